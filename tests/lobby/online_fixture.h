#pragma once
// The real lobby service on loopback and what talks to it: game clients driven by the game's own
// NetClient, and a stand-in for the dedicated server.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lobby/service.h"
#include "lobby_fixture.h"
#include "net/net_client.h"
#include "net/net_server.h"

namespace lobbytest {

inline bool wait_until(const std::function<bool()>& done, double timeout_s = 15.0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Lets whatever is in flight arrive; only used to show that something did NOT happen.
inline void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

class RunningLobby {
public:
    bool start(const mv::LobbyConfig& cfg) {
        std::string err;
        if (!mv::start_service(svc_, cfg, err)) {
            ADD_FAILURE() << err;
            return false;
        }
        thread_ = std::thread([this] { mv::serve(svc_, stop_); });
        return true;
    }
    ~RunningLobby() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return svc_.port; }

private:
    mv::LobbyService svc_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A game client as the lobby sees it.
class Player {
public:
    explicit Player(const std::string& url) { net.connect(url); }

    void send(const Json& m) { net.send(m); }

    // The next message of type t (for which `fits` holds) not returned before; fails the test
    // after a time-out.
    Json wait(const std::string& t, const std::function<bool(const Json&)>& fits = nullptr) {
        Json found;
        bool ok = wait_until([&] {
            for (auto& m : net.poll()) got.push_back(std::move(m));
            for (std::size_t i = next_[t]; i < got.size(); ++i)
                if (type_of(got[i]) == t && (!fits || fits(got[i]))) {
                    next_[t] = i + 1;
                    found = got[i];
                    return true;
                }
            return false;
        });
        EXPECT_TRUE(ok) << "no fitting '" << t << "' arrived; the last messages: " << tail();
        return found;
    }
    Json last(const std::string& t) const {
        for (auto it = got.rbegin(); it != got.rend(); ++it)
            if (type_of(*it) == t) return *it;
        return nullptr;
    }
    int count(const std::string& t) {
        for (auto& m : net.poll()) got.push_back(std::move(m));
        return static_cast<int>(std::count_if(got.begin(), got.end(), [&](const Json& m) { return type_of(m) == t; }));
    }

    // What arrived last, so that a time-out says what came instead.
    std::string tail() const {
        std::string out;
        for (std::size_t i = got.size() > 6 ? got.size() - 6 : 0; i < got.size(); ++i) out += got[i].dump() + " ";
        return out.empty() ? "(none)" : out;
    }

    mv::NetClient net;
    std::vector<Json> got;

private:
    std::map<std::string, std::size_t> next_;
};

// A stand-in for the dedicated server: checks the secret (the transport does), answers `ready`
// with `start` and `endroom` with `ended`, and echoes everything else.
class EchoServer {
public:
    static constexpr int ENDED_KILLS = 4;  // the server's own count, as a room reports it

    bool start(const std::string& secret) {
        mv::NetServerOptions opt;
        opt.host = "127.0.0.1";
        opt.require_secret = true;
        opt.secret = secret;
        net_ = std::make_unique<mv::NetServer>(opt);
        if (!net_->start(0)) return false;
        thread_ = std::thread([this] { loop(); });
        return true;
    }
    ~EchoServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return net_->port(); }
    std::vector<std::pair<int, Json>> seen() {
        std::lock_guard lock(mu_);
        return seen_;
    }
    int count(const std::string& t) {
        auto s = seen();
        return static_cast<int>(std::count_if(s.begin(), s.end(), [&](const auto& e) { return type_of(e.second) == t; }));
    }

private:
    void loop() {
        int slot = 0;
        while (!stop_) {
            for (auto& [cid, msg] : net_->poll()) {
                std::string t = type_of(msg);
                if (t == "ready") net_->send(cid, {{"t", "start"}, {"seed", 77}, {"slot", slot++ % 2}});
                else if (t == "endroom") net_->send(cid, {{"t", "ended"}, {"why", "host"}, {"kills", ENDED_KILLS}});
                else if (t != "_connect" && t != "_disconnect") net_->send(cid, {{"t", "echo"}, {"of", msg}});
                std::lock_guard lock(mu_);
                seen_.emplace_back(cid, msg);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::unique_ptr<mv::NetServer> net_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::vector<std::pair<int, Json>> seen_;
};

}  // namespace lobbytest
