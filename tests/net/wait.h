#pragma once
// Waiting in the transport tests: poll until a condition holds, with a deadline far beyond what
// any healthy run needs, so a slow machine never fails a test that a fast one passes.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/net_client.h"
#include "net/net_server.h"

namespace mvtest {

inline bool wait_until(const std::function<bool()>& done, double timeout_s = 10.0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Drains the server into `events` until `done` holds for them (or the time-out passes).
inline bool drain_until(mv::NetServer& server, std::vector<std::pair<int, mv::Json>>& events,
                        const std::function<bool(const std::vector<std::pair<int, mv::Json>>&)>& done,
                        double timeout_s = 10.0) {
    return wait_until(
        [&] {
            for (auto& e : server.poll()) events.push_back(std::move(e));
            return done(events);
        },
        timeout_s);
}

inline bool drain_until(mv::NetClient& client, std::vector<mv::Json>& got,
                        const std::function<bool(const std::vector<mv::Json>&)>& done, double timeout_s = 10.0) {
    return wait_until(
        [&] {
            for (auto& m : client.poll()) got.push_back(std::move(m));
            return done(got);
        },
        timeout_s);
}

// A message's "t" when it is a string, else "?".
inline std::string type_of(const mv::Json& msg) {
    auto t = msg.find("t");
    return t != msg.end() && t->is_string() ? t->get<std::string>() : std::string("?");
}

inline bool has_type(const std::vector<std::pair<int, mv::Json>>& events, int cid, const char* t) {
    for (const auto& [id, msg] : events)
        if (id == cid && type_of(msg) == t) return true;
    return false;
}

// Settles a short while so that anything still in flight arrives; used only to show that
// something did NOT happen, never to wait for something that should.
inline void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

}  // namespace mvtest
