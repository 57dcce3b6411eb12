#pragma once
// The lobby service: one function turns a client's message into the lobby's answers (testable
// without any socket), and a loop feeds it from the transport.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "lobby/lobby.h"
#include "net/net_server.h"

namespace mv {

class TlsFront;

// One message (or the transport's "_connect" / "_disconnect" notice) from connection `cid`.
// The answers are appended to lobby.out. Never throws.
void handle_message(Lobby& lobby, int cid, const Json& msg);

// Lapsed invitations and room codes, old registrations and tokens; cheap enough to run often.
void sweep(Lobby& lobby);

// What the service thread sleeps on: the transport, the relays and the password worker ring it
// when they have something, so an idle lobby sleeps and a relayed message is handled at once.
class Wakeup {
public:
    void ring();
    // Until rung or `limit` has passed; false on time-out.
    bool wait(std::chrono::milliseconds limit);

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool rung_ = false;
};

struct LobbyService {
    std::shared_ptr<Wakeup> wake = std::make_shared<Wakeup>();
    std::atomic<std::uint64_t> rounds{0};  // service rounds run, busy or not (wake-ups)
    Lobby lobby;
    std::unique_ptr<NetServer> net;
    std::unique_ptr<TlsFront> tls;
    int port = 0;  // where clients connect
    LobbyService();
    ~LobbyService();
};

// Opens the data folder and starts listening. False with `err`; nothing keeps running then.
bool start_service(LobbyService& svc, const LobbyConfig& cfg, std::string& err);
// One round: messages in, matches pumped, answers out. True when there was anything to do.
bool service_step(LobbyService& svc);
// Rounds until `stop` is set, then every match and server is stopped.
void serve(LobbyService& svc, const std::atomic<bool>& stop);

}  // namespace mv
