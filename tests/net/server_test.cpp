/*
 * Drives a real NetServer over loopback and checks what reaches the game through poll() against
 * what each peer sees on its socket. Every test starts its own server on port 0, connects raw
 * sockets, raw WebSocket peers or the game's own NetClient, and collects (client id, message)
 * pairs until an expected one arrives. Ids are given in the order of admission from 1, so tests
 * name clients by number and must finish one connect before the next. Where a place has to become
 * free, they wait for the "_disconnect" notice before they connect again.
 */
#include <algorithm>
#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "net/net_client.h"
#include "net/net_server.h"
#include "tests/net/raw_peer.h"
#include "tests/net/wait.h"

using mv::Json;
using mv::NetServer;
using mvtest::RawRead;
using mvtest::RawWs;
using Events = std::vector<std::pair<int, Json>>;

namespace {

// Sets only the host and leaves the other options as the caller filled them in.
mv::NetServerOptions local(mv::NetServerOptions opt = {}) {
    opt.host = "127.0.0.1";
    return opt;
}

// The fixed parts take 14 and 2 bytes, so a request for 20 gives four letters of filling. Below 16
// the unsigned subtraction would wrap round.
std::string msg_of_size(std::size_t bytes) {
    std::string head = R"({"t":"x","p":")", tail = R"("})";
    return head + std::string(bytes - head.size() - tail.size(), 'a') + tail;
}

// A depth of 3 gives "[[[]]]".
std::string deep_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A depth of 2 gives {"a":{"a":1}}; the innermost value is a number, so the text is complete JSON
// at any depth from 0 up.
std::string deep_objects(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += R"({"a":)";
    return s + "1" + std::string(depth, '}');
}

// Every message of one client, in order, notices included.
std::vector<std::string> types_of(const Events& events, int cid) {
    std::vector<std::string> out;
    for (const auto& [id, msg] : events)
        if (id == cid) out.push_back(mvtest::type_of(msg));
    return out;
}

// A TCP connection that never says a word: the kind that used to hold a server's places.
struct SilentSocket {
    int fd = -1;
    explicit SilentSocket(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect leaves fd at -1, which callers can check and the destructor skips. A
        // successful one shows only that the kernel completed the TCP handshake, not that the
        // server has accepted the socket.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~SilentSocket() {
        if (fd >= 0) ::close(fd);
    }
};

// A TCP connection from loopback address `from` (any of 127.0.0.0/8), or -1.
int connect_from(const char* from, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in src{}, dst{};
    src.sin_family = dst.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &src.sin_addr);
    dst.sin_port = htons(static_cast<std::uint16_t>(port));
    dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding before the connect fixes the source address while port 0 leaves the source port to
    // the kernel. Linux treats the whole 127 block as loopback, so one machine can appear as many
    // different peers.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server has ended the connection (its end reads as closed at once).
bool ended_by_server(int fd) {
    pollfd p{fd, POLLIN, 0};
    char c;
    // Poll with no waiting returns 0 on a quiet, open connection. Otherwise recv tells an end (0)
    // or a reset (-1) from waiting data (1), and MSG_PEEK leaves that data for a later read.
    return ::poll(&p, 1, 0) == 1 && ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

}  // namespace

TEST(NetServer, ClientIdsKeepGrowingAndNoticesFrameEachConnection) {
    NetServer server(local());
    ASSERT_TRUE(server.start(0));
    EXPECT_EQ(server.status(), "running");
    EXPECT_GT(server.port(), 0);
    Events events;

    RawWs a;
    ASSERT_TRUE(a.connect(server.port()));
    ASSERT_TRUE(a.send_text(R"({"t":"hello"})"));
    ASSERT_TRUE(a.close());
    // Once the "_disconnect" is in, nothing more can follow for client 1, so its whole history can
    // be compared.
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 1, "_disconnect"); }));
    EXPECT_EQ(types_of(events, 1), (std::vector<std::string>{"_connect", "hello", "_disconnect"}));
    EXPECT_TRUE(server.clients().empty());

    RawWs b, c;
    ASSERT_TRUE(b.connect(server.port()));
    ASSERT_TRUE(c.connect(server.port()));
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 3, "_connect"); }));
    // The first client has left, yet its number is not handed out again: the next two get 2 and 3.
    EXPECT_EQ(server.clients(), (std::vector<int>{2, 3}));

    b.drop();  // no closing handshake: the loss is noticed all the same
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 2, "_disconnect"); }));
    EXPECT_EQ(server.clients(), (std::vector<int>{3}));

    RawWs d;
    ASSERT_TRUE(d.connect(server.port()));
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 4, "_connect"); }));
    // The same holds while others are still connected: the place of client 2 is free, but the
    // newcomer is 4.
    EXPECT_EQ(server.clients(), (std::vector<int>{3, 4}));
}

TEST(NetServer, HostileFramesAreDroppedAndTheConnectionCarriesOn) {
    struct Frame {
        bool binary;
        std::string data;
        const char* delivered_as;  // the message's "t" when it reaches the game, else nullptr
    };
    // Between a good first and last message come broken JSON, values that are not objects, very
    // deep nesting, numbers out of range, binary frames and the server's own notice names. 1e999
    // is beyond a double and is dropped, while the 30-digit integer is within a double's range and
    // gets through.
    const Frame frames[] = {
        {false, R"({"t":"first"})", "first"},
        {false, "not json at all", nullptr},
        {false, R"([{"t":"in-array"}])", nullptr},
        {false, "[1,2,3]", nullptr},
        {false, "null", nullptr},
        {false, "", nullptr},
        {false, R"({"t":"cut)", nullptr},
        {false, deep_arrays(8000), nullptr},
        {false, deep_objects(2500), nullptr},
        {false, R"({"t":"huge","v":1e999})", nullptr},
        {false, R"({"t":"long","v":123456789012345678901234567890})", "long"},
        {false, R"({"t":"\ud800"})", nullptr},  // a lone surrogate is no character
        {true, R"({"t":"binary"})", nullptr},
        {true, std::string("\x00\xff\xfe", 3), nullptr},
        {false, R"({"t":"_connect"})", nullptr},
        {false, R"({"t":"_disconnect"})", nullptr},
        {false, R"({"t":5})", "?"},  // the transport does not judge the type field
        {false, R"({"t":"last"})", "last"},
    };
    NetServer server(local());
    ASSERT_TRUE(server.start(0));
    RawWs peer;
    ASSERT_TRUE(peer.connect(server.port()));
    for (const Frame& f : frames) ASSERT_TRUE(f.binary ? peer.send_binary(f.data) : peer.send_text(f.data));

    Events events;
    // Messages of one connection stay in order, so the arrival of "last" means that every frame
    // before it has been dealt with. No pause is needed to show that the dropped ones never come.
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 1, "last"); }));
    // Built from the table, this gives "_connect", "first", "long", "?" and "last"; a new row
    // needs no change here.
    std::vector<std::string> expected{"_connect"};
    for (const Frame& f : frames)
        if (f.delivered_as) expected.push_back(f.delivered_as);
    EXPECT_EQ(types_of(events, 1), expected);

    // Still connected both ways: a spoofed "_disconnect" did not end anything.
    EXPECT_EQ(server.clients(), (std::vector<int>{1}));
    server.send(1, {{"t", "still-here"}});
    RawRead r = peer.read();
    ASSERT_EQ(r.kind, RawRead::text);
    EXPECT_EQ(Json::parse(r.data)["t"], "still-here");
}

TEST(NetServer, InvalidUtf8TextFrameEndsOnlyThatConnection) {
    NetServer server(local());
    ASSERT_TRUE(server.start(0));
    RawWs bad, good;
    ASSERT_TRUE(bad.connect(server.port()));
    ASSERT_TRUE(good.connect(server.port()));
    // The bytes ff and fe never occur in UTF-8, so the WebSocket frame itself is invalid and the
    // protocol ends the connection. The lone surrogate in the test above is an escape written in
    // plain ASCII: there the frame is valid and only its JSON is dropped.
    ASSERT_TRUE(bad.send_text("{\"t\":\"\xff\xfe\"}"));
    RawRead r = bad.read();
    EXPECT_EQ(r.kind, RawRead::closed);
    EXPECT_EQ(r.close_code, 1007);  // invalid frame payload data
    Events events;
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 1, "_disconnect"); }));
    // Sent after the bad peer is gone, so its arrival shows that client 2 outlived the closing of
    // client 1.
    ASSERT_TRUE(good.send_text(R"({"t":"fine"})"));
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 2, "fine"); }));
}

TEST(NetServer, RateWindowDropsExcessAndKicksFlooders) {
    struct Case {
        int rate;
        int sent;
        int delivered;
        bool kicked;
    };
    // The rows sit on both sides of two limits. Above the rate, messages are dropped: 81 sent at
    // rate 80 deliver 80. Above five times the rate, the client is kicked: 400 is still tolerated
    // and 401 is not, just as 15 and 16 at rate 3.
    const Case cases[] = {
        {80, 81, 80, false}, {80, 400, 80, false}, {80, 401, 80, true}, {3, 15, 3, false}, {3, 16, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + ", sent " + std::to_string(c.sent));
        mv::NetServerOptions opt;
        opt.msg_rate = c.rate;
        NetServer server(local(opt));
        ASSERT_TRUE(server.start(0));
        RawWs peer;
        ASSERT_TRUE(peer.connect(server.port()));
        // Sent without a pause, because the counts in the table hold only if the whole burst falls
        // into one window.
        for (int i = 0; i < c.sent; ++i) ASSERT_TRUE(peer.send_text(R"({"t":"m"})"));
        Events events;
        if (c.kicked) {
            // Reading up to the close, then draining up to the notice, makes sure that every
            // message delivered before the kick is in events when they are counted.
            RawRead r = peer.read();
            EXPECT_EQ(r.kind, RawRead::closed);
            EXPECT_EQ(r.close_code, 1008);  // policy violation
            ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 1, "_disconnect"); }));
        } else {
            // A new window opens with the first message a full second after the last one opened.
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            // Its delivery shows that the client was merely limited and is heard again in the next
            // window.
            ASSERT_TRUE(peer.send_text(R"({"t":"later"})"));
            ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 1, "later"); }));
            EXPECT_FALSE(mvtest::has_type(events, 1, "_disconnect"));
        }
        int delivered = 0;
        // Counts the burst alone; the notices and "later" carry other types.
        for (const auto& [id, msg] : events) delivered += msg["t"] == "m";
        EXPECT_EQ(delivered, c.delivered);
    }
}

// Compressed or not: a message that inflates past the limit is as oversized as one sent plain.
TEST(NetServer, OversizedMessageClosesWith1009) {
    // Four runs: exactly at the limit and one byte above it, each plain and compressed.
    for (bool compress : {false, true})
    for (std::size_t size : {mv::MAX_MSG_BYTES, mv::MAX_MSG_BYTES + 1}) {
        SCOPED_TRACE(std::to_string(size) + (compress ? " compressed" : ""));
        NetServer server(local());
        ASSERT_TRUE(server.start(0));
        RawWs peer;
        // Set before connect, because WebSocket compression is agreed in the opening handshake.
        peer.compress = compress;
        ASSERT_TRUE(peer.connect(server.port()));
        // A long run of one letter shrinks to a small fraction of its size. The compressed frame
        // is thus far below the limit on the wire, and only a check of the inflated size can
        // refuse it.
        ASSERT_TRUE(peer.send_text(msg_of_size(size)));
        Events events;
        // The limit itself is still allowed; the first refused size is one byte more.
        if (size <= mv::MAX_MSG_BYTES) {
            ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 1, "x"); }));
            EXPECT_EQ(server.clients(), (std::vector<int>{1}));
        } else {
            RawRead r = peer.read();
            EXPECT_EQ(r.kind, RawRead::closed);
            EXPECT_EQ(r.close_code, 1009);
            ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 1, "_disconnect"); }));
            EXPECT_FALSE(mvtest::has_type(events, 1, "x"));
        }
    }
}

TEST(NetServer, SecretIsRequiredBeforeAClientIdIsGiven) {
    const std::string secret = "a377dd59c8724391";
    mv::NetServerOptions opt;
    opt.require_secret = true;
    opt.secret = secret;
    NetServer server(local(opt));
    ASSERT_TRUE(server.start(0));

    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        bool admitted;
    };
    // The near misses matter most: the secret without its last character, with one more, and the
    // right secret under another header name. Only the last row, an exact match under the right
    // name, gets in.
    const Case cases[] = {
        {{}, false},
        {{{mv::SECRET_HEADER, ""}}, false},
        {{{mv::SECRET_HEADER, "wrong"}}, false},
        {{{mv::SECRET_HEADER, secret.substr(0, secret.size() - 1)}}, false},
        {{{mv::SECRET_HEADER, secret + "0"}}, false},
        {{{"X-Other-Header", secret}}, false},
        {{{mv::SECRET_HEADER, secret}}, true},
    };
    // Keeps every peer alive to the end of the test. If the admitted one were destroyed in the
    // loop, its "_disconnect" would upset the count of events below.
    std::vector<std::unique_ptr<RawWs>> peers;
    for (const Case& c : cases) {
        peers.push_back(std::make_unique<RawWs>());
        // Starts at 0 for each attempt, so a status left from the row before can't pass for this
        // one's.
        int http_status = 0;
        EXPECT_EQ(peers.back()->connect(server.port(), c.headers, &http_status), c.admitted);
        if (!c.admitted) {
            // The refusal is a plain HTTP answer to the opening request, given before there is a
            // WebSocket connection.
            EXPECT_EQ(http_status, 403);
        }
    }
    // The refused attempts used up no ids: the one admitted peer is client 1.
    Events events;
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return !e.empty(); }));
    // Leaves time for notices from the refused attempts to appear, then takes in whatever has
    // come; a single event must remain.
    mvtest::settle();
    for (auto& e : server.poll()) events.push_back(std::move(e));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, 1);
    EXPECT_EQ(events[0].second["t"], "_connect");

    // The way the lobby service connects: the game's own client with the header set.
    mv::NetClient lobby;
    lobby.set_header(mv::SECRET_HEADER, secret);
    lobby.connect("ws://127.0.0.1:" + std::to_string(server.port()));
    ASSERT_TRUE(mvtest::wait_until([&] { return lobby.status() == "connected"; }));
    lobby.send({{"t", "ready"}});
    // Client 1 is still connected, so the lobby's client is number 2.
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 2, "ready"); }));

    mv::NetClient stranger;
    stranger.connect("ws://127.0.0.1:" + std::to_string(server.port()));
    // Same client class and same address, but no header set: the missing secret is the only
    // difference.
    ASSERT_TRUE(mvtest::wait_until([&] { return stranger.status() == "error"; }));
}

TEST(NetServer, RequiringASecretWithoutOneRefusesToStart) {
    mv::NetServerOptions opt;
    // The secret itself is left at its default. A server told to demand one it doesn't have must
    // fail to start rather than run without the check.
    opt.require_secret = true;
    NetServer server(local(opt));
    EXPECT_FALSE(server.start(0));
    // rfind with position 0 tests for a prefix only, so the wording after "error: " is free to
    // change.
    EXPECT_EQ(server.status().rfind("error: ", 0), 0u);
}

TEST(NetServer, ConnectionsBeyondTheCapAreRefused) {
    mv::NetServerOptions opt;
    opt.max_clients = 2;
    NetServer server(local(opt));
    ASSERT_TRUE(server.start(0));
    RawWs a, b, c;
    ASSERT_TRUE(a.connect(server.port()));
    ASSERT_TRUE(b.connect(server.port()));
    // Two places are taken, so the third connection fails although nothing else is wrong with it.
    EXPECT_FALSE(c.connect(server.port()));
    Events events;
    ASSERT_TRUE(a.close());
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 1, "_disconnect"); }));
    RawWs d;
    ASSERT_TRUE(d.connect(server.port()));
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 3, "_connect"); }));
    // The newcomer is 3, not 4: the refused connection used up no id.
    EXPECT_EQ(server.clients(), (std::vector<int>{2, 3}));
}

TEST(NetServer, OneAddressHoldsOnlyItsShareAndCanBeClosedByTheServer) {
    mv::NetServerOptions opt;
    // Every peer here comes from the same loopback address, so a share of 2 is reached with the
    // second one.
    opt.max_per_address = 2;
    NetServer server(local(opt));
    ASSERT_TRUE(server.start(0));
    RawWs a, b, c;
    ASSERT_TRUE(a.connect(server.port()));
    ASSERT_TRUE(b.connect(server.port()));
    int http_status = 0;
    EXPECT_FALSE(c.connect(server.port(), {}, &http_status));
    // An address with its share in use gets 503, unlike the 403 for a wrong secret.
    EXPECT_EQ(http_status, 503);

    Events events;
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 2, "_connect"); }));
    // The "_connect" notice carries the peer's address, which lets the game tell who is
    // connecting.
    EXPECT_EQ(events[0].second["addr"], "127.0.0.1");

    // The server ends a connection it has no more use for; that frees the address's place.
    server.close(1);
    RawRead r = a.read();
    EXPECT_EQ(r.kind, RawRead::closed);
    EXPECT_EQ(r.close_code, 1008);
    // The peer may see its close before the server has dealt with the end of the connection, so
    // the test waits for the notice before it tries the freed place.
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 1, "_disconnect"); }));
    RawWs d;
    EXPECT_TRUE(d.connect(server.port()));
}

// The lobby's connection has sent all but the end of its opening request, secret included, when
// a crowd from forty addresses, one silent connection each, floods the opening places. It is the
// oldest of them all, yet it is never the one to give way.
TEST(NetServer, AnOpeningThatShowsTheSecretNeverGivesWayToAFlood) {
    const std::string secret = "9d2c431a3e788c69";
    mv::NetServerOptions opt;
    opt.require_secret = true;
    opt.secret = secret;
    opt.max_opening = 4;
    NetServer server(local(opt));
    ASSERT_TRUE(server.start(0));

    const int lobby = connect_from("127.0.0.1", server.port());
    ASSERT_GE(lobby, 0);
    // Complete but for the empty line that ends an HTTP request. The server can already read the
    // secret, yet the connection still counts as opening.
    const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                             std::string(mv::SECRET_HEADER) + ": " + secret + "\r\n";
    ASSERT_EQ(::send(lobby, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    std::vector<int> crowd;
    // Runs from 2 to 41, forty addresses with one connection each, so a limit per address can't be
    // what stops the crowd.
    for (int i = 2; i < 42; ++i) crowd.push_back(connect_from(("127.0.0." + std::to_string(i)).c_str(), server.port()));
    // The crowd has pushed out all but the last few of its own.
    ASSERT_TRUE(mvtest::wait_until([&] {
        // Of the 4 opening places the lobby keeps one, which leaves three for the crowd: up to 37
        // of the 40 can be ended. The wait asks for 36, which is enough to show that the places
        // were fought over.
        return std::count_if(crowd.begin(), crowd.end(), [](int fd) { return fd >= 0 && ended_by_server(fd); }) >= 36;
    }));
    EXPECT_FALSE(ended_by_server(lobby));
    // The missing empty line completes the request, so the upgrade can now be answered.
    ASSERT_EQ(::send(lobby, "\r\n", 2, MSG_NOSIGNAL), 2);
    // One byte longer than the 12 that are read and filled with zeros, so the text is terminated
    // for the comparison. Status 101 is the switch to the WebSocket protocol.
    char answer[13] = {};
    pollfd p{lobby, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    ASSERT_GT(::recv(lobby, answer, 12, 0), 0);
    EXPECT_STREQ(answer, "HTTP/1.1 101");
    for (int fd : crowd)
        if (fd >= 0) ::close(fd);
    ::close(lobby);
}

TEST(NetServer, SilentConnectionsNeverTakeAnAdmittedPlace) {
    const std::string secret = "5e470a0d9b6f0e9d";
    mv::NetServerOptions opt;
    opt.require_secret = true;
    opt.secret = secret;
    // Two admitted places and four opening ones are counted apart; with one shared count the
    // silent sockets would use up the places of the relays.
    opt.max_clients = 2;
    opt.max_opening = 4;
    opt.opening_per_address = 3;
    NetServer server(local(opt));
    ASSERT_TRUE(server.start(0));

    // Far more silent sockets than there are opening places, from the lobby's own address even.
    std::vector<std::unique_ptr<SilentSocket>> silent;
    for (int i = 0; i < 20; ++i) {
        silent.push_back(std::make_unique<SilentSocket>(server.port()));
        // Holds for all twenty, since connect succeeds as soon as the kernel has completed the
        // handshake, whatever the server does with the socket later.
        ASSERT_GE(silent.back()->fd, 0);
    }
    // Both relays of a match get in, and only they count against the admitted places.
    std::vector<std::unique_ptr<mv::NetClient>> relays;
    for (int i = 0; i < 2; ++i) {
        relays.push_back(std::make_unique<mv::NetClient>());
        relays.back()->set_header(mv::SECRET_HEADER, secret);
        relays.back()->connect("ws://127.0.0.1:" + std::to_string(server.port()));
        ASSERT_TRUE(mvtest::wait_until([&] { return relays.back()->status() == "connected"; }));
        // Five more silent sockets after each relay put the second one under the same pressure and
        // also press on relays already admitted.
        for (int k = 0; k < 5; ++k) silent.push_back(std::make_unique<SilentSocket>(server.port()));
    }
    EXPECT_EQ(server.clients().size(), 2u);
    // The cap still counts: this client has the right secret, but the two relays hold both
    // admitted places.
    mv::NetClient third;
    third.set_header(mv::SECRET_HEADER, secret);
    third.connect("ws://127.0.0.1:" + std::to_string(server.port()));
    ASSERT_TRUE(mvtest::wait_until([&] { return third.status() == "error"; }));
}

TEST(NetServer, ClientThatStopsReadingIsDisconnectedOnceItsQueueIsFull) {
    struct Case {
        const char* name;
        std::size_t max_queue;
        std::size_t message_bytes;
        int messages;  // far more than the socket buffers of both ends hold, so the queue has to grow
    };
    // By count with small messages, and by size with large ones: a thousand queued messages of
    // a mebibyte each would hold a gigabyte for one peer that stopped reading.
    const Case cases[] = {
        {"count", 4, 64 * 1024, 500},
        {"bytes", mv::NetServerOptions{}.max_queue, mv::CLIENT_MAX_MSG_BYTES, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mv::NetServerOptions opt;
        opt.max_queue = c.max_queue;
        NetServer server(local(opt));
        ASSERT_TRUE(server.start(0));
        // Never calls read, so the socket buffers fill up first and the server's own queue grows
        // after that.
        RawWs sleeper;
        ASSERT_TRUE(sleeper.connect(server.port()));
        Events events;
        ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 1, "_connect"); }));
        Json big = {{"t", "state"}, {"p", std::string(c.message_bytes, 'x')}};
        // Stops sending as soon as the notice is in, so the number of messages is an upper bound
        // rather than a fixed load.
        for (int i = 0; i < c.messages && !mvtest::has_type(events, 1, "_disconnect"); ++i) {
            server.send(1, big);
            for (auto& e : server.poll()) events.push_back(std::move(e));
        }
        // The notice may still be on its way when the loop has sent its last message.
        ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 1, "_disconnect"); }));
        EXPECT_TRUE(server.clients().empty());
    }
}

TEST(NetServer, SendAndBroadcastReachTheRightClients) {
    NetServer server(local());
    server.send(1, {{"t", "before-start"}});  // ignored, not fatal
    server.broadcast({{"t", "before-start"}});
    ASSERT_TRUE(server.start(0));
    RawWs a, b;
    ASSERT_TRUE(a.connect(server.port()));
    ASSERT_TRUE(b.connect(server.port()));
    Events events;
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 2, "_connect"); }));

    server.send(1, {{"t", "one"}});
    server.send(99, {{"t", "nobody"}});
    server.broadcast({{"t", "all"}});
    auto next = [](RawWs& peer) {
        RawRead r = peer.read();
        return r.kind == RawRead::text ? mvtest::type_of(Json::parse(r.data)) : std::string("<none>");
    };
    // The order counts as well: the message to client 1 was sent before the broadcast and has to
    // arrive first.
    EXPECT_EQ(next(a), "one");
    EXPECT_EQ(next(a), "all");
    EXPECT_EQ(next(b), "all");  // b's first message: "one" never reached it

    // Sending to a client that has just gone is silently ignored.
    b.drop();
    ASSERT_TRUE(mvtest::drain_until(server, events, [](const Events& e) { return mvtest::has_type(e, 2, "_disconnect"); }));
    server.send(2, {{"t", "gone"}});
    server.broadcast({{"t", "after"}});
    // Also shows that "gone" was not passed on to another client, since it would have come first.
    EXPECT_EQ(next(a), "after");
}

TEST(NetServer, PortInUseIsReportedNotIgnored) {
    NetServer first(local());
    ASSERT_TRUE(first.start(0));
    NetServer second(local());
    // The port is held by a server in the same process, so the bind has to fail.
    EXPECT_FALSE(second.start(first.port()));
    EXPECT_EQ(second.status().rfind("error: ", 0), 0u) << second.status();
    // No port is reported after a failed start, so a caller can't take the wanted number for one
    // in use.
    EXPECT_EQ(second.port(), 0);
    // The refused second start must leave the running server as it was, which the status below
    // confirms.
    EXPECT_FALSE(first.start(0));  // a server starts once
    EXPECT_EQ(first.status(), "running");

    mv::NetServerOptions bad;
    // 256 is more than one part of an IPv4 address can hold. These options go in without local(),
    // which would replace the host with the loopback address.
    bad.host = "256.1.1.1";
    NetServer third(bad);
    EXPECT_FALSE(third.start(0));
    EXPECT_EQ(third.status().rfind("error: ", 0), 0u) << third.status();
}
