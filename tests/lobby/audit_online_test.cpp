// The second audit's attacks on a real lobby on loopback, one test machine playing many: silent
// and waiting connections from a crowd of 127.x addresses, a ping flood, and game traffic that
// must not wait for the service thread. Every attack is bounded in count and time, and the
// honest client from an address of its own still gets in.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lobby/accounts.h"
#include "lobby/matches.h"
#include "lobby/service.h"
#include "lobby_fixture.h"
#include "online_fixture.h"
#include "raw_client.h"

using lobbytest::EchoServer;
using lobbytest::Player;
using lobbytest::RawClient;
using lobbytest::TempDir;
using lobbytest::type_of;
using lobbytest::wait_until;
using mv::Json;

namespace {

// The lobby's service loop on a thread the test can pause (the transport and the relays keep
// running), with a clock the test can move forward.
class SteppedLobby {
public:
    std::atomic<std::int64_t> shift_ms{0};

    bool start(const mv::LobbyConfig& cfg) {
        svc_.lobby.clock = [this] {
            auto wall = std::chrono::system_clock::now().time_since_epoch();
            return std::chrono::duration_cast<std::chrono::milliseconds>(wall).count() + shift_ms.load();
        };
        std::string err;
        if (!mv::start_service(svc_, cfg, err)) {
            ADD_FAILURE() << err;
            return false;
        }
        resume();
        return true;
    }
    void resume() {
        paused_ = false;
        thread_ = std::thread([this] {
            while (!paused_)
                if (!mv::service_step(svc_)) svc_.wake->wait(std::chrono::milliseconds(20));
        });
    }
    void pause() {
        paused_ = true;
        svc_.wake->ring();
        if (thread_.joinable()) thread_.join();
    }
    ~SteppedLobby() {
        pause();
        mv::stop_all_matches(svc_.lobby);
    }
    int port() const { return svc_.port; }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(port()); }

private:
    mv::LobbyService svc_;
    std::atomic<bool> paused_{false};
    std::thread thread_;
};

class LobbyUnderAttack : public ::testing::Test {
protected:
    TempDir tmp;
    mv::LobbyConfig cfg;

    void SetUp() override {
        mv::lobby_quiet(true);
        cfg.data_dir = (tmp.path / "data").string();
        cfg.mail.dir = (tmp.path / "mail").string();
        cfg.bind = "127.0.0.1";
        cfg.port = 0;
        cfg.cost = mv::fastest_cost();
        cfg.servers.fixed = {"ws://127.0.0.1:9"};
        cfg.servers.secret = "x";
    }

    // An admitted connection from `source`, or nothing when the lobby refused it.
    static std::unique_ptr<RawClient> admitted(const std::string& source, int port) {
        auto c = std::make_unique<RawClient>();
        if (!c->open(source, port) || c->handshake() != 101) return nullptr;
        return c;
    }

    // Registers through the mailed code on a raw connection, as the game would.
    void sign_up_raw(RawClient& c, const std::string& nick) {
        ASSERT_TRUE(c.send_text(Json{{"t", "register"}, {"nick", nick}, {"pass", "geheim1"}, {"email", nick + "@example.org"}}.dump()));
        std::string answer = c.read_text();
        ASSERT_EQ(type_of(Json::parse(answer.empty() ? "null" : answer)), "verify_needed") << c.closed();
        std::string code = lobbytest::wait_code(tmp.path / "mail", nick + "@example.org");
        ASSERT_TRUE(c.send_text(Json{{"t", "verify"}, {"code", code}}.dump()));
        EXPECT_EQ(type_of(Json::parse(c.read_text())), "logged_in");
    }
};

}  // namespace

TEST_F(LobbyUnderAttack, ConnectionsWaitingForACodeCannotHoldEveryPlace) {
    cfg.max_clients = 64;
    cfg.max_per_address = 8;
    SteppedLobby lobby;
    ASSERT_TRUE(lobby.start(cfg));
    // Eight addresses fill every place, each connection asking for a reset code (for addresses
    // nobody has) so that it may wait for it.
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (int a = 1; a <= 8; ++a)
        for (int i = 0; i < 8; ++i) {
            auto c = admitted("127.0.1." + std::to_string(a), lobby.port());
            ASSERT_TRUE(c) << "crowd connection " << a << "/" << i;
            ASSERT_TRUE(c->send_text(Json{{"t", "reset_request"}, {"email", "x" + std::to_string(a * 8 + i) + "@example.org"}}.dump()));
            std::string answer = c->read_text();
            ASSERT_EQ(type_of(Json::parse(answer.empty() ? "null" : answer)), "reset_sent") << a << "/" << i;
            crowd.push_back(std::move(c));
        }
    EXPECT_FALSE(admitted("127.0.2.1", lobby.port())) << "every place is taken";

    // Past the login deadline only a quarter of the places may still wait; the rest are closed
    // and the honest player gets in.
    lobby.shift_ms += mv::LOGIN_DEADLINE_MS + 1000;
    std::unique_ptr<RawClient> honest;
    ASSERT_TRUE(wait_until([&] { return (honest = admitted("127.0.2.1", lobby.port())) != nullptr; }, 10.0));
    sign_up_raw(*honest, "Ehrlich");
    auto ended = [&] {
        int n = 0;
        for (auto& c : crowd) n += c->ended_now();
        return n;
    };
    ASSERT_TRUE(wait_until([&] { return ended() >= 64 - 64 / 4; }, 10.0));
    lobbytest::settle();
    EXPECT_EQ(ended(), 64 - 64 / 4);
}

TEST_F(LobbyUnderAttack, SilentConnectionsOfACrowdPushOutEachOtherNotASlowClient) {
    SteppedLobby lobby;
    ASSERT_TRUE(lobby.start(cfg));
    // The honest client is slow: it connects first and sends its opening request last.
    RawClient honest;
    ASSERT_TRUE(honest.open("127.0.3.1", lobby.port()));
    // Sixteen addresses, eight silent connections each: twice the places for openings.
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (int a = 1; a <= 16; ++a)
        for (int i = 0; i < 8; ++i) {
            crowd.push_back(std::make_unique<RawClient>());
            ASSERT_TRUE(crowd.back()->open("127.0.4." + std::to_string(a), lobby.port()));
        }
    // Once the crowd has pushed out as many of its own as it has too many, the honest client
    // sends its request.
    ASSERT_TRUE(wait_until(
        [&] {
            int ended = 0;
            for (auto& c : crowd) ended += c->ended_now();
            return ended >= static_cast<int>(crowd.size()) - 64 + 1;
        },
        10.0));
    EXPECT_EQ(honest.handshake(), 101);
    ASSERT_TRUE(honest.send_text(R"({"t":"ping"})"));
    EXPECT_EQ(Json::parse(honest.read_text()), (Json{{"t", "pong"}}));
}

TEST_F(LobbyUnderAttack, PingFramesCountAgainstTheMessageRate) {
    SteppedLobby lobby;
    ASSERT_TRUE(lobby.start(cfg));
    // Pings within the rate are answered and change nothing.
    auto calm = admitted("127.0.5.1", lobby.port());
    ASSERT_TRUE(calm);
    for (int i = 0; i < mv::DEFAULT_MSG_RATE / 2; ++i) ASSERT_TRUE(calm->send_ping());
    ASSERT_TRUE(calm->send_text(R"({"t":"ping"})"));
    EXPECT_EQ(Json::parse(calm->read_text()), (Json{{"t", "pong"}}));

    // A flood of them ends the connection as a flood of messages does.
    auto flood = admitted("127.0.5.2", lobby.port());
    ASSERT_TRUE(flood);
    for (int i = 0; i < 20 * mv::DEFAULT_MSG_RATE * mv::FLOOD_FACTOR && flood->send_ping(); ++i) {
    }
    EXPECT_TRUE(flood->ended_within(3000));
    EXPECT_EQ(flood->close_code(), 1008);

    auto honest = admitted("127.0.5.3", lobby.port());
    ASSERT_TRUE(honest);
    ASSERT_TRUE(honest->send_text(R"({"t":"ping"})"));
    EXPECT_EQ(Json::parse(honest->read_text()), (Json{{"t", "pong"}}));
}

TEST_F(LobbyUnderAttack, RelayedGameMessagesPassWithoutTheServiceThreadAndInOrder) {
    EchoServer echo;
    ASSERT_TRUE(echo.start("relay-secret"));
    cfg.servers.fixed = {"ws://127.0.0.1:" + std::to_string(echo.port())};
    cfg.servers.secret = "relay-secret";
    SteppedLobby lobby;
    ASSERT_TRUE(lobby.start(cfg));
    Player a(lobby.url()), b(lobby.url());
    for (auto [p, nick] : {std::pair{&a, "Anja"}, std::pair{&b, "Bodo"}}) {
        p->send({{"t", "register"}, {"nick", nick}, {"pass", "geheim1"}, {"email", std::string(nick) + "@example.org"}});
        p->wait("verify_needed");
        p->send({{"t", "verify"}, {"code", lobbytest::wait_code(tmp.path / "mail", std::string(nick) + "@example.org")}});
        p->wait("logged_in");
    }
    a.send({{"t", "create_code"}});
    b.send({{"t", "join_code"}, {"code", a.wait("code_created")["code"]}});
    a.wait("match");
    b.wait("match");
    a.send({{"t", "ready"}, {"name", "Anja"}, {"cls", "krieger"}, {"b", 1}});
    b.send({{"t", "ready"}, {"name", "Bodo"}, {"cls", "krieger"}, {"b", 1}});
    a.wait("start");
    b.wait("start");

    // Every kind of game message reaches the server in the order it was sent.
    const int STATES = 20;
    a.send({{"t", "kick"}});
    for (int i = 0; i < STATES; ++i) a.send({{"t", "s"}, {"n", i}});
    a.send({{"t", "ping"}});
    ASSERT_TRUE(wait_until([&] { return echo.count("ping") == 1; }));
    std::vector<std::string> order;
    for (const auto& [cid, m] : echo.seen())
        if (type_of(m) == "kick" || type_of(m) == "s" || type_of(m) == "ping") order.push_back(type_of(m));
    ASSERT_EQ(order.size(), static_cast<std::size_t>(STATES + 2));
    EXPECT_EQ(order.front(), "kick");
    EXPECT_EQ(order.back(), "ping");

    // With the service thread stopped (as when it is busy with a flood of chat), game messages
    // still go both ways: to the server and the server's answers, `ended` included, back.
    lobby.pause();
    b.send({{"t", "ping"}});
    EXPECT_EQ(b.wait("echo")["of"]["t"], "ping");
    b.send({{"t", "endroom"}});
    EXPECT_EQ(b.wait("ended")["why"], "host");
    lobby.resume();
    b.send({{"t", "create_code"}});
    b.wait("code_created");

    // The server counted the player's kills: a report claiming more is credited that many.
    b.send({{"t", "report_stats"}, {"kills", 50}, {"deaths", 0}});
    b.send({{"t", "logout"}});
    b.wait("logged_out");
    Player check(lobby.url());
    check.send({{"t", "login"}, {"nick", "Bodo"}, {"pass", "geheim1"}, {"email", ""}});
    EXPECT_EQ(check.wait("logged_in")["kills"], EchoServer::ENDED_KILLS);
}
