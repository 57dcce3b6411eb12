// The real lobby service on loopback, driven by the game's own NetClient.
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>

#include "lobby/service.h"
#include "lobby/tls_front.h"
#include "lobby_fixture.h"
#include "online_fixture.h"
#include "net/net_client.h"
#include "net/net_server.h"

namespace fs = std::filesystem;
using lobbytest::EchoServer;
using lobbytest::Player;
using lobbytest::RunningLobby;
using lobbytest::settle;
using lobbytest::TempDir;
using lobbytest::wait_until;
using lobbytest::type_of;
using mv::Json;

namespace {

// Runs a real lobby on a free loopback port, with the echo server in the place of the game server
// and mails written to a directory. Members are destroyed in reverse order, so the lobby stops
// before the echo server and the temporary directory go.
class LobbyOnline : public ::testing::Test {
protected:
    TempDir tmp;
    EchoServer echo;
    std::optional<RunningLobby> lobby;
    mv::LobbyConfig cfg;

    void SetUp() override {
        mv::lobby_quiet(true);
        ASSERT_TRUE(echo.start("relay-secret"));
        cfg.data_dir = (tmp.path / "data").string();
        cfg.mail.dir = (tmp.path / "mail").string();
        cfg.bind = "127.0.0.1";
        // Port 0 lets the system choose a free one, so url() has to ask the running lobby for it.
        cfg.port = 0;
        cfg.cost = mv::fastest_cost();
        // With a fixed address, matches are relayed to the echo server that is already running.
        // Its secret must equal the one given to echo.start() above.
        cfg.servers.fixed = {"ws://127.0.0.1:" + std::to_string(echo.port())};
        cfg.servers.secret = "relay-secret";
        start();
    }

    void start() { ASSERT_TRUE(lobby.emplace().start(cfg)); }
    // The old lobby is destroyed before the new one opens the same data directory. The port is
    // chosen anew, so players made earlier still point at the old one and a test has to build new
    // ones from url().
    void restart() {
        lobby.reset();
        start();
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(lobby->port()); }

    // Registers through the mail code, as a player would.
    std::unique_ptr<Player> sign_up(const std::string& nick) {
        // The address is always the nick plus @example.org, which tests rely on when they look for
        // later mails. The player returned is logged in, and its token can be read with
        // last("logged_in").
        auto p = std::make_unique<Player>(url());
        p->send({{"t", "register"}, {"nick", nick}, {"pass", "geheim1"}, {"email", nick + "@example.org"}});
        EXPECT_EQ(p->wait("verify_needed")["email"], nick + "@example.org");
        std::string code = lobbytest::wait_code(tmp.path / "mail", nick + "@example.org");
        p->send({{"t", "verify"}, {"code", code}});
        EXPECT_EQ(p->wait("logged_in")["nick"], nick);
        return p;
    }

    // The uid of a friend or requester as p's friend list shows it, once it does.
    std::int64_t uid_in(Player& p, const std::string& nick) {
        // Searches friends and open requests alike, so it also finds somebody whose request has
        // not been answered yet. 0 stands for "not listed".
        auto find = [&](const Json& f) -> std::int64_t {
            for (const char* list : {"friends", "requests"})
                for (const auto& e : f[list])
                    if (e["nick"] == nick) return e["uid"];
            return 0;
        };
        // Asks for a fresh list and skips those without the nick, since a list pushed earlier may
        // still be on its way.
        p.send({{"t", "friends"}});
        return find(p.wait("friends", [&](const Json& f) { return find(f) != 0; }));
    }

    // Each wait holds the next step back until the lobby has handled the one before: b can answer
    // only after the request has reached its list, and a's final wait makes sure that a has heard
    // of the answer before the test goes on.
    void befriend(Player& a, const std::string& nick_a, Player& b, const std::string& nick_b) {
        a.send({{"t", "add_friend"}, {"nick", nick_b}});
        a.wait("info");
        b.wait("friends");
        b.send({{"t", "respond"}, {"from", uid_in(b, nick_a)}, {"accept", true}});
        b.wait("info");
        a.wait("friends");
    }

    // Two friends paired by an invitation.
    void pair_up(Player& a, Player& b, const std::string& nick_b) {
        // The invitation goes out by nick but is accepted by the token it carried. Both players
        // have seen "match" when this returns.
        a.send({{"t", "invite"}, {"nick", nick_b}});
        std::string token = b.wait("invited")["token"];
        b.send({{"t", "accept_invite"}, {"token", token}});
        a.wait("match");
        b.wait("match");
    }
};

}  // namespace

TEST_F(LobbyOnline, AccountLifeCycle) {
    auto a = sign_up("Anka");
    std::string token = a->last("logged_in")["token"];

    // Token login from a second device kicks the first.
    Player b(url());
    b.send({{"t", "login_token"}, {"token", token}});
    // The token login hands back the same token instead of a new one, so the logout below ends the
    // token that the first device was using too.
    EXPECT_EQ(b.wait("logged_in")["token"], token);
    a->wait("kicked_elsewhere");

    b.send({{"t", "logout"}});
    b.wait("logged_out");
    Player c(url());
    c.send({{"t", "login_token"}, {"token", token}});
    Json err = c.wait("auth_err");
    // clear_token tells the client to forget the stored token, which will not work again after the
    // logout.
    EXPECT_EQ(err["clear_token"], true);

    // Password reset through the mailed code, then deletion with the new password.
    c.send({{"t", "reset_request"}, {"email", "Anka@example.org"}});
    c.wait("reset_sent");
    std::string code = lobbytest::wait_code(tmp.path / "mail", "Anka@example.org");
    ASSERT_EQ(code.size(), 6u);
    // reset_confirm names no address, so it is sent on the connection that asked for the code.
    c.send({{"t", "reset_confirm"}, {"code", code}, {"pass", "neu-und-gut"}});
    c.wait("reset_ok");
    c.send({{"t", "login"}, {"nick", "Anka"}, {"pass", "neu-und-gut"}, {"email", ""}});
    c.wait("logged_in");
    // The old password must not delete the account any more; the reset has replaced it.
    c.send({{"t", "delete_account"}, {"pass", "geheim1"}});
    EXPECT_EQ(c.wait("info")["msg"], "Falsches Passwort — Konto nicht gelöscht.");
    c.send({{"t", "delete_account"}, {"pass", "neu-und-gut"}});
    c.wait("account_deleted");
    Player d(url());
    d.send({{"t", "login"}, {"nick", "Anka"}, {"pass", "neu-und-gut"}, {"email", ""}});
    // The same words as for a wrong password, so the answer does not tell that the account once
    // existed.
    EXPECT_EQ(d.wait("auth_err")["msg"], "Name oder Passwort falsch.");
}

TEST_F(LobbyOnline, FriendsAndChatBothWays) {
    auto a = sign_up("Bert");
    auto b = sign_up("Carla");
    auto c = sign_up("Dirk");
    befriend(*a, "Bert", *b, "Carla");
    c->send({{"t", "add_friend"}, {"nick", "Carla"}});
    b->wait("friends");
    // Declining needs the uid from Carla's open requests, as Dirk is not her friend.
    b->send({{"t", "respond"}, {"from", uid_in(*b, "Dirk")}, {"accept", false}});
    EXPECT_EQ(b->wait("info")["msg"], "Anfrage von Dirk abgelehnt.");

    // Each uid is read from the other player's list: Bert's from Carla's and Carla's from Bert's.
    std::int64_t bert = uid_in(*b, "Bert"), carla = uid_in(*a, "Carla");
    a->send({{"t", "chat_send"}, {"to", carla}, {"body", "Hallo Carla"}});
    // The sender gets the message back too, marked as its own. The receiver's copy carries the
    // sender's uid and mine = false.
    EXPECT_EQ(a->wait("chat_msg")["msg"]["mine"], true);
    Json in = b->wait("chat_msg");
    EXPECT_EQ(in["uid"], bert);
    EXPECT_EQ(in["msg"]["body"], "Hallo Carla");
    EXPECT_EQ(in["msg"]["mine"], false);
    // Unread counts are a list of [uid, count] pairs, here [[bert, 1]]. The predicate passes over
    // counts sent earlier.
    Json one_from_bert = Json::array({Json::array({bert, 1})});
    b->wait("chat_unread", [&](const Json& m) { return m["counts"] == one_from_bert; });

    b->send({{"t", "chat_open"}, {"uid", bert}});
    EXPECT_EQ(b->wait("chat_history")["msgs"].size(), 1u);
    // Opening the chat marks its messages as read, so the pair disappears from the list instead of
    // staying with a count of 0.
    b->wait("chat_unread", [](const Json& m) { return m["counts"].empty(); });
    b->send({{"t", "chat_send"}, {"to", bert}, {"body", "Hallo Bert"}});
    EXPECT_EQ(a->wait("chat_msg")["msg"]["body"], "Hallo Bert");
    Json one_from_carla = Json::array({Json::array({carla, 1})});
    a->wait("chat_unread", [&](const Json& m) { return m["counts"] == one_from_carla; });

    // Going offline is pushed to friends.
    b->net.close();
    // The predicate skips lists from the time when Carla was still online.
    a->wait("friends", [](const Json& f) { return f["friends"].size() == 1 && f["friends"][0]["online"] == false; });
}

TEST_F(LobbyOnline, RoomCodeAndInvitationEachPairTwoPlayers) {
    auto a = sign_up("Emma");
    auto b = sign_up("Finn");
    a->send({{"t", "create_code"}});
    std::string code = a->wait("code_created")["code"];
    b->send({{"t", "join_code"}, {"code", code}});
    // The whole message is compared, so an additional field would fail here as well as a wrong
    // peer.
    EXPECT_EQ(a->wait("match"), (Json{{"t", "match"}, {"peer", "Finn"}, {"countdown", 3}}));
    EXPECT_EQ(b->wait("match"), (Json{{"t", "match"}, {"peer", "Emma"}, {"countdown", 3}}));
    // Leaving before the run begins releases both.
    b->net.close();
    EXPECT_EQ(a->wait("ended")["why"], "Mitspieler hat die Runde verlassen.");

    auto c = sign_up("Gina");
    befriend(*a, "Emma", *c, "Gina");
    // Emma can be matched again only if the broken-off match has really let go of her.
    pair_up(*a, *c, "Gina");
}

TEST_F(LobbyOnline, RelayCarriesGameTrafficToTheServerAndBack) {
    auto a = sign_up("Hanna");
    auto b = sign_up("Ivo");
    befriend(*a, "Hanna", *b, "Ivo");
    pair_up(*a, *b, "Ivo");

    a->send({{"t", "ready"}, {"name", "Hanna"}, {"cls", "krieger"}, {"b", 1}});
    b->send({{"t", "ready"}, {"name", "Ivo"}, {"cls", "magier"}, {"b", 1}});
    // The seed comes from the echo server, so receiving it shows that "ready" went out through the
    // relay and the answer came back.
    EXPECT_EQ(a->wait("start")["seed"], 77);
    EXPECT_EQ(b->wait("start")["seed"], 77);

    // Nested objects, arrays, a fraction and a negative number: the echo returns what the server
    // received, and comparing it whole shows that the relay alters nothing.
    Json state = {{"t", "s"}, {"d", {{"x", 1.5}, {"z", -2.0}, {"hits", Json::array({Json::array({3, 10})})}}}};
    a->send(state);
    EXPECT_EQ(a->wait("echo")["of"], state);
    // During a match even ping goes to the game server; outside one the lobby answers it with pong
    // itself.
    for (const char* t : {"kick", "ping"}) {
        b->send({{"t", t}});
        EXPECT_EQ(b->wait("echo")["of"]["t"], t);
    }
    // Lobby messages stay in the lobby; unknown ones go nowhere.
    a->send({{"t", "friends"}});
    a->wait("friends");
    a->send({{"t", "weird"}, {"x", 1}});
    // Gives a wrongly relayed message time to arrive; without the pause a count of 0 would prove
    // little.
    settle();
    for (const char* t : {"friends", "weird", "register", "login"}) EXPECT_EQ(echo.count(t), 0) << t;
    // The one echo is that of a's own state message; b's kick and ping were echoed to b alone.
    EXPECT_EQ(a->count("echo"), 1) << "nothing of b's reached a";

    // When the server ends the room, the lobby lets go of that player's relay; the player is
    // back in the lobby and free for the next match.
    b->send({{"t", "endroom"}});
    EXPECT_EQ(b->wait("ended")["why"], "host");
    // Exactly one relay has closed: b's. The match still goes on for a, whose relay makes the
    // count 2 further down.
    ASSERT_TRUE(wait_until([&] { return echo.count("_disconnect") == 1; }));
    // A player still held in a match would not show that the lobby had let go; getting a room code
    // does.
    b->send({{"t", "create_code"}});
    b->wait("code_created");

    // Closing a client's lobby connection closes its relay too.
    a->net.close();
    ASSERT_TRUE(wait_until([&] { return echo.count("_disconnect") == 2; }));

    // The match started, so the run's numbers count, once.
    Player again(url());
    again.send({{"t", "login"}, {"nick", "Hanna"}, {"pass", "geheim1"}, {"email", ""}});
    again.wait("logged_in");
    // The same report goes out twice, but one match allows one report, so the totals read below
    // are 9 and 1 and not 18 and 2.
    again.send({{"t", "report_stats"}, {"kills", 9}, {"deaths", 1}});
    again.send({{"t", "report_stats"}, {"kills", 9}, {"deaths", 1}});
    again.send({{"t", "logout"}});
    again.wait("logged_out");
    // A fresh login reads the totals from the account, after the logout has given the reports time
    // to be handled.
    Player check(url());
    check.send({{"t", "login"}, {"nick", "Hanna"}, {"pass", "geheim1"}, {"email", ""}});
    Json in = check.wait("logged_in");
    EXPECT_EQ(in["kills"], 9);
    EXPECT_EQ(in["deaths"], 1);
}

TEST_F(LobbyOnline, BadInputIsSurvivedAndRestartKeepsEverything) {
    auto a = sign_up("Jule");
    auto b = sign_up("Kai");
    befriend(*a, "Jule", *b, "Kai");
    std::int64_t kai = uid_in(*a, "Kai");
    // The text must come back unchanged from chat_history after the restart, which shows both that
    // it was stored as data and that the table is still there.
    a->send({{"t", "chat_send"}, {"to", kai}, {"body", "'; DROP TABLE messages; --"}});
    b->wait("chat_msg");
    // Kept from before the restart, to check that tokens outlive the process.
    std::string token = b->last("logged_in")["token"];

    Player x(url());
    // A type that is a number, a missing type, fields of the wrong kind, an oversized body and a
    // transport-only type. No answers are awaited here; what counts is that the connection
    // survives.
    for (const Json& m : {Json{{"t", 5}}, Json{{"nick", "Jule"}}, Json{{"t", "login"}, {"nick", Json::array()}},
                          Json{{"t", "register"}, {"nick", "Robert'); DROP TABLE accounts;--"}, {"pass", 1}, {"email", true}},
                          Json{{"t", "chat_send"}, {"to", kai}, {"body", std::string(15000, 'x')}},
                          Json{{"t", "respond"}, {"from", "1 OR 1=1"}, {"accept", "yes"}}, Json{{"t", "_disconnect"}}})
        x.send(m);
    x.send({{"t", "ping"}});
    // A pong on the same connection shows that none of the messages above ended it or the lobby.
    x.wait("pong");

    restart();
    Player b2(url());
    b2.send({{"t", "login_token"}, {"token", token}});
    b2.wait("logged_in");
    b2.send({{"t", "friends"}});
    Json f = b2.wait("friends");
    ASSERT_EQ(f["friends"].size(), 1u);
    EXPECT_EQ(f["friends"][0]["nick"], "Jule");
    // The uid is taken from the list sent by the restarted lobby, so friendship, account and chat
    // are all read back from disk.
    b2.send({{"t", "chat_open"}, {"uid", f["friends"][0]["uid"]}});
    EXPECT_EQ(b2.wait("chat_history")["msgs"][0]["body"], "'; DROP TABLE messages; --");
}

namespace {

struct TestCert {
    std::string cert_pem, key_pem;
};

// BIO_get_mem_data points into the buffer that the BIO owns, so the text is copied here before the
// caller frees the BIO.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(n));
}

// Makes a P-256 key and a certificate signed with it, both as PEM text. The certificate names
// itself as issuer, so a client can trust it by having this one file as its list of authorities.
TestCert self_signed_for_loopback() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(x, 2);
    // The validity begins an hour ago and ends in a day, so a small clock difference does not make
    // it invalid.
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    // Clients that connect to an IP address compare it with the IP entries of subjectAltName, so
    // the common name alone would not be enough.
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(x, ext, -1);
    // X509_add_ext stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
    // Signing comes last, because the signature covers the fields and extensions set above.
    X509_sign(x, key, EVP_sha256());
    TestCert out;
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, x);
    out.cert_pem = bio_text(bio);
    BIO_free(bio);
    bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    out.key_pem = bio_text(bio);
    BIO_free(bio);
    X509_free(x);
    EVP_PKEY_free(key);
    return out;
}

// A TLS client that completes its handshake and then never reads, so that everything sent to it
// stalls once the socket buffers on the way are full.
struct StalledTlsClient {
    int fd = -1;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;

    bool connect(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Set before connecting, so that the small receive window applies from the start and the
        // sender stalls after little data.
        int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // Five seconds at most for a blocking read or write, so a handshake that gets no answer
        // fails instead of hanging the test.
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        ctx = SSL_CTX_new(TLS_client_method());
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        // True only after a finished handshake. A TCP connection that the front accepts and closes
        // again counts as a failure.
        return SSL_connect(ssl) == 1;
    }
    // SSL_set_fd leaves the descriptor to its caller, so it is closed separately, after the SSL
    // object. The checks cover a connect() that failed before ctx and ssl were made.
    ~StalledTlsClient() {
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
        if (fd >= 0) ::close(fd);
    }
};

// A plain listener on loopback standing in for the lobby behind the front.
struct InnerListener {
    int fd = -1;
    int port = 0;
    // sin_port stays 0, so the system picks the port, and getsockname reads it back for the front
    // to connect to.
    InnerListener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 8);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~InnerListener() { ::close(fd); }
    // Waits up to ten seconds and gives -1 if nobody came. The descriptor belongs to the caller.
    int accept_one() {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 10000) == 1 ? ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    }
};

}  // namespace

TEST(LobbyTls, ClientThatStopsReadingDoesNotHoldItsPlaceForEver) {
    std::signal(SIGPIPE, SIG_IGN);  // as in the lobby: a refused client's handshake writes into a closed socket
    TempDir tmp;
    TestCert cert = self_signed_for_loopback();
    std::ofstream(tmp.path / "cert.pem") << cert.cert_pem;
    std::ofstream(tmp.path / "key.pem") << cert.key_pem;
    InnerListener inner;
    mv::TlsFront front(std::chrono::milliseconds(300));
    std::string err;
    ASSERT_TRUE(front.start("127.0.0.1", 0, inner.port, (tmp.path / "cert.pem").string(),
                            (tmp.path / "key.pem").string(), 1, err))
        << err;

    StalledTlsClient sleeper;
    ASSERT_TRUE(sleeper.connect(front.port()));
    // The front's inner connection for the sleeper; whatever is written to it has to pass through
    // the front to a client that does not read.
    int lobby_side = inner.accept_one();
    ASSERT_GE(lobby_side, 0);
    // The lobby sends until nothing more goes through, then gives up on the client and closes,
    // as its transport does with a peer that stopped reading.
    ::fcntl(lobby_side, F_SETFL, ::fcntl(lobby_side, F_GETFL) | O_NONBLOCK);
    std::string chunk(64 * 1024, 'x');
    // Any progress resets the counter, so the loop ends only after 100 failed sends in a row,
    // about half a second, when the buffers along the way have stayed full. A broken connection
    // also counts as idle and ends the loop.
    for (int idle = 0; idle < 100;) {
        if (::send(lobby_side, chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) idle = 0;
        else ++idle, std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(lobby_side);

    // With room for one connection only, a newcomer gets in once the stalled one is dropped.
    ASSERT_TRUE(wait_until([&] {
        // Each try is a new client, and its destructor closes the socket at the end of the try, so
        // refused attempts do not pile up.
        StalledTlsClient next;
        return next.connect(front.port());
    }));
}

TEST(LobbyTls, ServesWssWithTheGivenCertificate) {
    mv::lobby_quiet(true);
    TempDir tmp;
    TestCert cert = self_signed_for_loopback();
    std::ofstream(tmp.path / "cert.pem") << cert.cert_pem;
    std::ofstream(tmp.path / "key.pem") << cert.key_pem;
    ::setenv("SSL_CERT_FILE", (tmp.path / "cert.pem").c_str(), 1);  // the client trusts exactly this one
    ::setenv("SSL_CERT_DIR", "/nonexistent", 1);

    mv::LobbyConfig cfg;
    cfg.data_dir = (tmp.path / "data").string();
    cfg.bind = "127.0.0.1";
    cfg.port = 0;
    cfg.cost = mv::fastest_cost();
    cfg.tls_cert = (tmp.path / "cert.pem").string();
    cfg.tls_key = (tmp.path / "key.pem").string();
    // No match is played here, so this address only fills in the setting.
    cfg.servers.fixed = {"ws://127.0.0.1:9"};
    cfg.servers.secret = "x";
    {
        // The inner block ends the lobby and both players before the certificate variables are
        // unset.
        RunningLobby lobby;
        ASSERT_TRUE(lobby.start(cfg));
        Player p("wss://127.0.0.1:" + std::to_string(lobby.port()));
        p.send({{"t", "register"}, {"nick", "Lara"}, {"pass", "geheim1"}, {"email", "lara@example.org"}});
        // No mail directory is configured in this test, so registering logs in at once instead of
        // asking for a code.
        EXPECT_EQ(p.wait("logged_in")["nick"], "Lara");
        Player plain("ws://127.0.0.1:" + std::to_string(lobby.port()));
        // A plain client sends an HTTP upgrade where the port expects a TLS handshake, so its
        // connection must fail.
        ASSERT_TRUE(wait_until([&] { return !plain.net.is_live(); }));
        EXPECT_EQ(plain.net.status(), "error") << "no plain WebSocket on a TLS port";
    }
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");

    cfg.tls_key = (tmp.path / "missing.pem").string();
    // Started directly rather than through RunningLobby, to get at the error text, which has to
    // name the key file that could not be loaded.
    mv::LobbyService svc;
    std::string err;
    EXPECT_FALSE(mv::start_service(svc, cfg, err));
    EXPECT_NE(err.find("missing.pem"), std::string::npos) << err;
}

// The lobby starts a server process per match: the stand-in script publishes the secret it was
// given, serves through the test's echo server on that secret, and must be gone once both
// players have left.
TEST(LobbyProcesses, MatchRunsOnItsOwnServerProcessWhichStopsAfterwards) {
    mv::lobby_quiet(true);
    TempDir tmp;
    // The script and the test meet through these files: the script writes its pid and the secret,
    // then waits for the port that the test writes once its echo server is up.
    fs::path secret_file = tmp.path / "secret", port_file = tmp.path / "port", pid_file = tmp.path / "pid";
    mv::LobbyConfig cfg;
    cfg.data_dir = (tmp.path / "data").string();
    cfg.bind = "127.0.0.1";
    cfg.port = 0;
    cfg.cost = mv::fastest_cost();
    // The secret is written under another name and then moved, so a reader that sees the file
    // finds it complete. The final exec replaces the shell with sleep under the same pid, so the
    // pid written at the start is that of the process to be stopped.
    cfg.servers.command = "echo $$ > " + pid_file.string() + "; printf %s \"$MORVATH_SERVER_SECRET\" > " +
                          secret_file.string() + ".tmp; mv " + secret_file.string() + ".tmp " + secret_file.string() +
                          "; while [ ! -s " + port_file.string() + " ]; do sleep 0.01; done; " +
                          "echo \"MORVATH-SERVER (Build 1): headless auf Port $(cat " + port_file.string() +
                          ") — warte auf Spieler\"; exec sleep 600";
    RunningLobby lobby;
    ASSERT_TRUE(lobby.start(cfg));
    std::string url = "ws://127.0.0.1:" + std::to_string(lobby.port());
    Player a(url), b(url);
    a.send({{"t", "register"}, {"nick", "Mats"}, {"pass", "geheim1"}, {"email", "mats@example.org"}});
    b.send({{"t", "register"}, {"nick", "Nora"}, {"pass", "geheim1"}, {"email", "nora@example.org"}});
    a.wait("logged_in");
    b.wait("logged_in");
    a.send({{"t", "create_code"}});
    b.send({{"t", "join_code"}, {"code", a.wait("code_created")["code"]}});
    a.wait("match");
    b.wait("match");
    a.send({{"t", "ready"}, {"name", "Mats"}, {"cls", "krieger"}, {"b", 1}});
    b.send({{"t", "ready"}, {"name", "Nora"}, {"cls", "krieger"}, {"b", 1}});

    // The script runs only once the lobby has launched it, so the file's appearance also shows
    // that a process was started for the match.
    ASSERT_TRUE(wait_until([&] { return fs::exists(secret_file); }));
    std::string secret;
    {
        std::ifstream in(secret_file);
        std::getline(in, secret);
    }
    // No secret is configured in cfg, so this one was supplied by the lobby to the process it
    // started.
    EXPECT_EQ(secret.size(), 64u);
    EchoServer server;
    ASSERT_TRUE(server.start(secret));
    // The temporary stream is closed at the end of the statement, which writes the port out. The
    // script's loop waits for a file that is not empty, so creating it is not yet enough.
    std::ofstream(port_file) << server.port();
    // Messages sent before the server was up were held and arrive now.
    EXPECT_EQ(a.wait("start")["seed"], 77);
    EXPECT_EQ(b.wait("start")["seed"], 77);

    pid_t pid = 0;
    {
        std::ifstream in(pid_file);
        in >> pid;
    }
    ASSERT_GT(pid, 0);
    // Signal 0 is not delivered; the call only tells whether the process exists.
    EXPECT_EQ(::kill(pid, 0), 0);
    a.net.close();
    // Leaves time for a stop that comes too early to show itself.
    settle();
    EXPECT_EQ(::kill(pid, 0), 0) << "one player is still in the match";
    b.net.close();
    // A process that has ended but has not been waited for still exists for kill, so this passes
    // only once the child has been reaped as well as stopped.
    ASSERT_TRUE(wait_until([&] { return ::kill(pid, 0) != 0; })) << "server process not stopped";
}
