/*
 * Runs NetClient over real loopback sockets, against either a NetServer or a RawServer whose
 * script decides what the peer sends and how it ends the session. The client and server work in
 * the background, so a test changes something, then waits on status() or drains poll() until a
 * condition holds, and only then checks the details. Drained messages pile up in one vector per
 * test, which lets later checks look at order and counts since the start. Servers start on port 0
 * and the tests read the real port back with port(), so parallel runs do not collide.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "net/net_client.h"
#include "net/net_server.h"
#include "tests/net/raw_peer.h"
#include "tests/net/wait.h"

using mv::Json;
using mv::NetClient;
using mv::NetServer;
using mvtest::RawRead;
using mvtest::RawServer;
using mvtest::RawWs;
using Events = std::vector<std::pair<int, Json>>;
using Clock = std::chrono::steady_clock;

namespace {

std::string ws_url(int port) { return "ws://127.0.0.1:" + std::to_string(port); }

// Binds to loopback only; every other option keeps its default.
mv::NetServerOptions local() {
    mv::NetServerOptions opt;
    opt.host = "127.0.0.1";
    return opt;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Keeps a scripted server connection open until the client goes away.
void until_client_leaves(RawWs& peer) {
    // Bounded at ten reads, so a client that fails to leave cannot hold the script forever.
    // Messages that arrive meanwhile are read and ignored.
    for (int i = 0; i < 10; ++i)
        if (peer.read(2.0).kind == RawRead::closed) return;
}

}  // namespace

TEST(NetClient, RoundTripUnderLoadLosesAndReordersNothing) {
    NetServer server(local());
    ASSERT_TRUE(server.start(0));
    NetClient a, b;
    EXPECT_EQ(a.status(), "idle");
    a.connect(ws_url(server.port()));
    b.connect(ws_url(server.port()));
    // No wait comes before this check: connect() has to mark the client live before it returns,
    // even though the session is not open yet.
    EXPECT_TRUE(a.is_live());
    ASSERT_TRUE(mvtest::wait_until([&] { return a.status() == "connected" && b.status() == "connected"; }));
    EXPECT_EQ(a.url(), ws_url(server.port()));
    Events events;
    // Takes the two _connect events out first, which is where the 2 in the later total of 2 + 2 *
    // N comes from.
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return e.size() == 2; }));

    // The game's own pace: one state message each way every 50 ms, for three seconds.
    const int N = 60;
    std::vector<Json> got_a, got_b;
    for (int i = 0; i < N; ++i) {
        a.send({{"t", "up"}, {"seq", i}, {"from", "a"}});
        b.send({{"t", "up"}, {"seq", i}, {"from", "b"}});
        // Both clients get every "down" message, so each must end up with N of them, while the
        // server collects N from each client.
        for (int cid : server.clients()) server.send(cid, {{"t", "down"}, {"seq", i}});
        for (auto& e : server.poll()) events.push_back(std::move(e));
        for (auto& m : a.poll()) got_a.push_back(std::move(m));
        for (auto& m : b.poll()) got_b.push_back(std::move(m));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Waiting for at least N and then asserting exactly N separates the two faults: a lost message
    // times out here, a duplicated one fails the count below.
    ASSERT_TRUE(mvtest::drain_until(a, got_a, [&](const std::vector<Json>& g) { return int(g.size()) >= N; }));
    ASSERT_TRUE(mvtest::drain_until(b, got_b, [&](const std::vector<Json>& g) { return int(g.size()) >= N; }));
    // With N = 60 this is 2 connects plus 120 "up" messages, 122 events in all.
    ASSERT_TRUE(mvtest::drain_until(server, events, [&](const Events& e) { return int(e.size()) >= 2 + 2 * N; }));

    for (const auto* got : {&got_a, &got_b}) {
        ASSERT_EQ(int(got->size()), N);
        for (int i = 0; i < N; ++i) EXPECT_EQ((*got)[i]["seq"], i);
    }
    // The two clients' messages may interleave freely at the server, so order is checked per
    // client id and not across the whole list.
    std::map<int, std::vector<int>> up;
    // The type test has to come first, because a _connect event is not expected to carry a "seq"
    // to read.
    for (const auto& [cid, msg] : events)
        if (msg["t"] == "up") up[cid].push_back(msg["seq"].get<int>());
    ASSERT_EQ(up.size(), 2u);
    for (const auto& [cid, seqs] : up) {
        ASSERT_EQ(int(seqs.size()), N) << cid;
        for (int i = 0; i < N; ++i) EXPECT_EQ(seqs[i], i);
    }
    EXPECT_EQ(a.error(), "");
}

TEST(NetClient, MessagesQueuedBeforeTheConnectionGoOutInOrderOnceItOpens) {
    NetServer server(local());
    ASSERT_TRUE(server.start(0));
    NetClient client;
    // Sent while the client is still idle, so these must be kept until a session exists.
    for (int i = 0; i < 3; ++i) client.send({{"t", "early"}, {"seq", i}});
    client.connect(ws_url(server.port()));
    Events events;
    // Four events are one _connect followed by the three early messages, hence the 1 + i index
    // below.
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return e.size() == 4; }));
    EXPECT_EQ(events[0].second["t"], "_connect");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(events[1 + i].second["seq"], i);
}

// The time-outs themselves are the behaviour under test here, so the checks are on elapsed time,
// each with a wide margin on the side where a slow machine could push it.
TEST(NetClient, FallbackGivesEachAddressTwoSecondsAndTheLastFifteen) {
    mvtest::SilentListener h1, h2, h3;
    NetServer server(local());
    ASSERT_TRUE(server.start(0));
    auto t0 = Clock::now();
    // Both clients start together so that the long single-address wait overlaps the fallback run
    // instead of adding to it.
    NetClient fallback, last_only;
    fallback.connect({ws_url(h1.port()), ws_url(h2.port()), ws_url(server.port())});
    last_only.connect(ws_url(h3.port()));

    ASSERT_TRUE(mvtest::wait_until([&] { return fallback.status() == "connected"; }, 30.0)) << fallback.error();
    double took = seconds_since(t0);
    // Two silent addresses at two seconds each make 4 s; the bound sits 0.1 s lower to allow for
    // timer rounding.
    EXPECT_GE(took, 3.9);
    EXPECT_LT(took, 12.0);  // far below what one 15 s wait would need
    EXPECT_EQ(fallback.url(), ws_url(server.port()));
    // The reason for the last failed address stays readable in error() even after a later address
    // has connected.
    EXPECT_NE(fallback.error().find(ws_url(h2.port())), std::string::npos) << fallback.error();

    // The single address is the last one: it is still being tried long after two seconds.
    EXPECT_EQ(last_only.status(), "connecting");
    ASSERT_TRUE(mvtest::wait_until([&] { return last_only.status() == "error"; }, 40.0));
    // Measured from the same t0, so this is the full fifteen seconds less the same 0.1 s
    // allowance.
    EXPECT_GE(seconds_since(t0), 14.9);
    EXPECT_NE(last_only.error().find("timed out"), std::string::npos) << last_only.error();
    EXPECT_FALSE(last_only.is_live());
}

TEST(NetClient, UnusableAddressesAreSkipped) {
    NetServer server(local());
    ASSERT_TRUE(server.start(0));
    NetClient client;
    // Fails in three different ways before the working address: text that does not parse, a scheme
    // that is not WebSocket, and a port nobody listens on.
    client.connect({"not an address", "http://127.0.0.1:1", ws_url(mvtest::closed_port()), ws_url(server.port())});
    ASSERT_TRUE(mvtest::wait_until([&] { return client.status() == "connected"; })) << client.error();
    EXPECT_EQ(client.url(), ws_url(server.port()));

    NetClient nowhere;
    // The server speaks plain WebSocket, so the TLS handshake of wss fails although the port is
    // open. As it is the last address, the client ends in error.
    nowhere.connect({ws_url(mvtest::closed_port()), "wss://127.0.0.1:" + std::to_string(server.port())});
    ASSERT_TRUE(mvtest::wait_until([&] { return nowhere.status() == "error"; }));
    EXPECT_FALSE(nowhere.error().empty());
}

// Fallback applies only until a session opens. After that, however the session ends, the client
// must stop there: codes 1000 and 1001 count as "closed", other codes tried here and a dropped
// socket as "error".
TEST(NetClient, AnEstablishedSessionIsNeverSwitchedToAnotherAddress) {
    struct Case {
        const char* label;
        std::function<void(RawWs&)> script;
        const char* status;
    };
    const Case cases[] = {
        {"normal close", [](RawWs& p) { p.close(1000); }, "closed"},
        {"going away", [](RawWs& p) { p.close(1001); }, "closed"},
        {"server error close", [](RawWs& p) { p.close(1011); }, "error"},
        {"policy close", [](RawWs& p) { p.close(1008); }, "error"},
        {"dropped socket", [](RawWs& p) { p.drop(); }, "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RawServer first(c.script);
        RawServer second(until_client_leaves);
        NetClient client;
        client.connect({ws_url(first.port()), ws_url(second.port())});
        ASSERT_TRUE(mvtest::wait_until([&] { return client.status() == c.status; })) << client.status();
        // Gives a mistaken switch or reconnect time to show up before the session counts are read.
        mvtest::settle();
        EXPECT_EQ(client.status(), c.status);
        // Exactly one also rules out a reconnect to the same address.
        EXPECT_EQ(first.sessions(), 1);
        EXPECT_EQ(second.sessions(), 0);
        EXPECT_EQ(client.url(), ws_url(first.port()));
    }
}

TEST(NetClient, HostileFramesFromTheServerAreDropped) {
    // Only the first and last frames are acceptable. Between them come non-objects, broken text,
    // 200000 nested arrays, a number too large for a double, a lone surrogate, and valid JSON in a
    // binary frame. The list is declared before the server, so it outlives the script that refers
    // to it.
    const std::vector<std::pair<bool, std::string>> frames = {
        {false, R"({"t":"first"})"},
        {false, "not json"},
        {false, R"([{"t":"in-array"}])"},
        {false, "42"},
        {false, ""},
        {false, std::string(200000, '[') + std::string(200000, ']')},
        {false, R"({"t":"huge","v":1e999})"},
        {false, R"({"t":"\udfff"})"},
        {true, R"({"t":"binary"})"},
        {false, R"({"t":"last"})"},
    };
    RawServer server([&](RawWs& peer) {
        for (const auto& [binary, data] : frames) binary ? peer.send_binary(data) : peer.send_text(data);
        until_client_leaves(peer);
    });
    NetClient client;
    client.connect(ws_url(server.port()));
    std::vector<Json> got;
    // Frames arrive in order, so once "last" is here all the bad ones before it have been handled.
    ASSERT_TRUE(mvtest::drain_until(client, got, [](const std::vector<Json>& g) {
        return !g.empty() && mvtest::type_of(g.back()) == "last";
    }));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["t"], "first");
    EXPECT_EQ(client.status(), "connected");
}

TEST(NetClient, InvalidUtf8TextFrameFailsTheConnection) {
    RawServer server([](RawWs& peer) {
        // 0xc3 opens a two-byte sequence, but 0x28 is not a continuation byte. WebSocket requires
        // text frames to be valid UTF-8, so this ends the connection, unlike bad JSON, which costs
        // only the one message.
        peer.send_text("{\"t\":\"\xc3\x28\"}");
        until_client_leaves(peer);
    });
    NetClient client;
    client.connect(ws_url(server.port()));
    ASSERT_TRUE(mvtest::wait_until([&] { return client.status() == "error"; }));
    EXPECT_TRUE(client.poll().empty());
}

TEST(NetClient, AcceptsMessagesUpToOneMebibyte) {
    NetServer server(local());
    ASSERT_TRUE(server.start(0));
    NetClient client;
    client.connect(ws_url(server.port()));
    ASSERT_TRUE(mvtest::wait_until([&] { return client.status() == "connected"; }));
    // {"t":"big","p":"…"} is 18 bytes around the payload.
    server.send(1, {{"t", "big"}, {"p", std::string(mv::CLIENT_MAX_MSG_BYTES - 18, 'x')}});
    std::vector<Json> got;
    ASSERT_TRUE(mvtest::drain_until(client, got, [](const std::vector<Json>& g) { return !g.empty(); }));
    EXPECT_EQ(got[0]["p"].get_ref<const std::string&>().size(), mv::CLIENT_MAX_MSG_BYTES - 18);

    // One byte more of payload makes the whole message one byte over the limit, and that ends the
    // session instead of dropping the message.
    server.send(1, {{"t", "big"}, {"p", std::string(mv::CLIENT_MAX_MSG_BYTES - 17, 'x')}});
    ASSERT_TRUE(mvtest::wait_until([&] { return client.status() == "error"; }));
    EXPECT_TRUE(client.poll().empty());
    Events events;
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 1, "_disconnect"); }));
}

TEST(NetClient, CloseEndsTheSessionCleanly) {
    NetServer server(local());
    ASSERT_TRUE(server.start(0));
    NetClient client;
    client.connect(ws_url(server.port()));
    ASSERT_TRUE(mvtest::wait_until([&] { return client.status() == "connected"; }));
    client.send({{"t", "bye"}});
    client.close();
    ASSERT_TRUE(mvtest::wait_until([&] { return client.status() == "closed"; }));
    EXPECT_FALSE(client.is_live());
    Events events;
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 1, "_disconnect"); }));
    // Connecting again on a client whose thread has ended opens a fresh session.
    ASSERT_TRUE(mvtest::wait_until([&] {
        // Repeated inside the wait because the status can read "closed" shortly before the old
        // thread has ended, when a single call might have no effect.
        client.connect(ws_url(server.port()));
        return client.status() == "connecting" || client.status() == "connected";
    }));
    ASSERT_TRUE(mvtest::wait_until([&] { return client.status() == "connected"; }));
    // The second session gets id 2: ids are not reused after a disconnect.
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 2, "_connect"); }));

    // Closing while an address is still being tried stops at once instead of waiting it out.
    mvtest::SilentListener silent;
    NetClient pending;
    pending.connect(ws_url(silent.port()));
    pending.close();
    // The 10 s limit is below the 15 s a lone address is given, so sitting out the attempt would
    // fail here.
    ASSERT_TRUE(mvtest::wait_until([&] { return pending.status() == "closed"; }, 10.0));

    NetClient never;
    never.close();
    // With no session to end, close() takes effect at once, so no wait is needed.
    EXPECT_EQ(never.status(), "closed");
}

TEST(NetClient, DestroyingAClientMidSessionIsHarmless) {
    NetServer server(local());
    ASSERT_TRUE(server.start(0));
    Events events;
    for (int i = 0; i < 5; ++i) {
        auto client = std::make_unique<NetClient>();
        client->connect(ws_url(server.port()));
        client->send({{"t", "spam"}});
        // Odd rounds (1 and 3) are destroyed with an open session, even rounds possibly while
        // still connecting. That guarantees at least the two sessions required below.
        if (i % 2) {
            ASSERT_TRUE(mvtest::wait_until([&] { return client->status() == "connected"; }));
        }
    }
    mvtest::SilentListener silent;
    { NetClient pending; pending.connect(ws_url(silent.port())); }
    // Every session that opened also ends, and the server keeps serving.
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) {
        int opened = 0, closed = 0;
        for (const auto& [id, msg] : e) {
            opened += msg["t"] == "_connect";
            closed += msg["t"] == "_disconnect";
        }
        return opened >= 2 && opened == closed;
    }));
    EXPECT_TRUE(mvtest::wait_until([&] { return server.clients().empty(); }));
}
