// The game's lobby session: against the real lobby service on loopback (a temporary data folder
// and no mail, so registering needs no code), and against a hostile stand-in lobby built on our
// own transport that answers whatever a test tells it to.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/online_wiring.h"
#include "base/files.h"
#include "core/log.h"
#include "core/run.h"
#include "engine/overlay.h"
#include "lobby/console.h"
#include "lobby/service.h"
#include "net/lobby_fields.h"
#include "net/net_server.h"
#include "net/session.h"
#include "tests/net/wait.h"
#include "ui/pause_menu.h"

namespace fs = std::filesystem;
using namespace mv;
using mvtest::type_of;
using mvtest::wait_until;

namespace {

// The process id and a counter that grows with each call keep folders apart. A leftover folder
// under the same name, from an earlier process with that id, is emptied first, so a test never
// starts with old login data.
fs::path temp_dir(const std::string& name) {
    static int n = 0;
    fs::path p = fs::temp_directory_path() / ("morvath_session_" + std::to_string(::getpid()) + "_" + name + std::to_string(++n));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// Every text and button label the current online screen shows.
std::vector<std::string> screen_texts() {
    std::vector<std::string> out;
    // Without a live content widget the list stays empty, so on_screen answers false instead of
    // touching a dead handle.
    if (!engine::ui_alive(online.content)) return out;
    for (engine::Ui u : engine::ui_children(online.content)) {
        auto k = engine::ui_kind(u);
        if (k == engine::UiKind::text || k == engine::UiKind::button) out.push_back(engine::ui_text(u));
    }
    return out;
}
// Compares whole texts, not parts: a label "1 neu" does not satisfy on_screen("1"), which the
// countdown checks rely on.
bool on_screen(const std::string& s) {
    auto t = screen_texts();
    return std::find(t.begin(), t.end(), s) != t.end();
}

// The menu frame, until `done` holds; a generous bound, never a timing assumption.
bool pump(const std::function<bool()>& done) {
    // Each turn passes 0.0 seconds, so pumping advances no clock that is fed by the frame time.
    // Tests that need time to pass call update_online_countdown or online_play_update with
    // explicit seconds.
    return wait_until([&] {
        online_menu_update(0.0);
        return done();
    }, 20.0);
}

// The pointer is tested first because the session has no client between two connection attempts.
bool connected() { return online.client && online.client->status() == "connected"; }

// A failed ASSERT leaves only this helper, not the calling test: the failure is recorded and the
// test runs on.
void type(engine::Ui field, const std::string& text) {
    ASSERT_TRUE(engine::ui_alive(field));
    engine::ui_set_text(field, text);
}

// The session under test lives in the globals `online`, `online_hooks` and `run`, so every test
// has to start from fresh ones. login_path is built from tmp and must stay declared after it.
class SessionBase : public ::testing::Test {
protected:
    fs::path tmp = temp_dir("t");
    std::string login_path = (tmp / ".morvath_login.json").string();

    void SetUp() override {
        lobby_quiet(true);
        engine::ui_reset();
        online = OnlineSession{};
        online_hooks = OnlineHooks{};
        run = mv::Run{};
        // Set after the reset above, which would otherwise wipe it. The login file thus lands in
        // the test's own folder.
        online.login_path = login_path;
    }
    void TearDown() override {
        // TearDown runs before the fixture's members are destroyed, so the session lets go of its
        // connection while the lobby or fake server of a derived fixture still exists.
        online = OnlineSession{};
        run = mv::Run{};
        engine::ui_reset();
        std::error_code ec;
        // The error_code overload keeps a failed deletion from throwing out of TearDown. The real
        // lobby may still be running on its data folder here, as it stops only when the fixture is
        // destroyed.
        fs::remove_all(tmp, ec);
    }
};

// ---- Against the real lobby --------------------------------------------------------------------

class RunningLobby {
public:
    // The service is started on the calling thread and only then served on its own, so port() can
    // be read as soon as this returns true. On failure no thread exists and the reason is recorded
    // as a test failure.
    bool start(const LobbyConfig& cfg) {
        std::string err;
        if (!start_service(svc_, cfg, err)) {
            ADD_FAILURE() << err;
            return false;
        }
        thread_ = std::thread([this] { serve(svc_, stop_); });
        return true;
    }
    ~RunningLobby() {
        // The flag has to be set before the join, since serve() gets it as its signal to end.
        // After a failed start the thread is not joinable and the join is skipped.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return svc_.port; }

private:
    LobbyService svc_;
    // Written by the test's thread and read by the serving one, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The dedicated server's part as far as the session needs it: `ready` is answered with
// `start` (slot 0 first), `endroom` with `ended`.
class StandInGameServer {
public:
    bool start() {
        NetServerOptions opt;
        opt.host = "127.0.0.1";
        // The secret must equal cfg.servers.secret in SessionWithLobby, because the lobby's
        // connections have to present it here.
        opt.require_secret = true;
        opt.secret = "relay-secret";
        net_ = std::make_unique<NetServer>(opt);
        if (!net_->start(0)) return false;
        thread_ = std::thread([this] {
            // Touched by the server thread alone, so it needs no lock. It counts across all
            // matches: the first `ready` gets slot 0, the second 1, the third 0 again, whichever
            // room they come from.
            int slot = 0;
            while (!stop_) {
                for (auto& [cid, m] : net_->poll()) {
                    std::string t = type_of(m);
                    if (t == "ready") {
                        // The `ready` is stored before `start` goes out. A test that sees the game
                        // enter "play" can therefore count on finding it in readies().
                        std::lock_guard lock(mu_);
                        readies_.push_back(m);
                        net_->send(cid, {{"t", "start"}, {"seed", 77}, {"slot", slot++ % 2}, {"peer_name", "x"}, {"peer_cls", "magier"}});
                    } else if (t == "endroom") {
                        net_->send(cid, {{"t", "ended"}, {"why", "host"}});
                    }
                }
                // Keeps the polling loop from taking a whole processor core while nothing arrives.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        return true;
    }
    ~StandInGameServer() {
        // The thread uses net_, so it must have ended before the members are destroyed.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Valid only after start(), which creates net_.
    int port() const { return net_->port(); }
    // Returns a copy made under the lock, so the caller can read it while the server thread goes
    // on adding.
    std::vector<Json> readies() {
        std::lock_guard lock(mu_);
        return readies_;
    }

private:
    std::unique_ptr<NetServer> net_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::vector<Json> readies_;
};

// A second player, speaking the lobby's protocol directly.
class Friend {
public:
    // Returns once the lobby has confirmed the registration, so a test can use the friend at once.
    // If the confirmation never comes, wait() records a failure and the constructor still
    // finishes.
    Friend(const std::string& url, const std::string& nick) : nick_(nick) {
        net.connect(url);
        net.send({{"t", "register"}, {"nick", nick}, {"pass", "geheim1"}, {"email", nick + "@example.org"}});
        wait("logged_in");
    }
    // Messages are kept in got_ and next_ holds one read position per type, so waiting for one
    // type loses none of another. If got_ holds `friends` then `chat_msg`, a wait for `chat_msg`
    // moves that type's position to 2 while `friends` still starts at 0. On a timeout the result
    // is an empty Json and the failure is not fatal.
    Json wait(const std::string& t, const std::function<bool(const Json&)>& fits = nullptr) {
        Json found;
        bool ok = wait_until([&] {
            // The game's session keeps running while its partner waits.
            online_menu_update(0.0);
            for (auto& m : net.poll()) got_.push_back(std::move(m));
            for (std::size_t i = next_[t]; i < got_.size(); ++i)
                if (type_of(got_[i]) == t && (!fits || fits(got_[i]))) {
                    // The position moves only on a match, so messages that do not fit are looked
                    // at again each turn. Once one fits, earlier ones of the same type are passed
                    // over for good.
                    next_[t] = i + 1;
                    found = got_[i];
                    return true;
                }
            return false;
        }, 20.0);
        EXPECT_TRUE(ok) << nick_ << ": no fitting '" << t << "' arrived";
        return found;
    }
    NetClient net;

private:
    std::string nick_;
    std::vector<Json> got_;
    std::map<std::string, std::size_t> next_;
};

class SessionWithLobby : public SessionBase {
protected:
    // Declared before the lobby, so it is destroyed after it and the lobby never outlives the game
    // server it was given.
    StandInGameServer game_server;
    // Optional because the lobby is started in SetUp, once the game server's port is known. Its
    // thread and atomic flag rule out copying, so it is built in place with emplace.
    std::optional<RunningLobby> lobby;

    void SetUp() override {
        SessionBase::SetUp();
        // Must come before the configuration, which contains this server's port.
        ASSERT_TRUE(game_server.start());
        LobbyConfig cfg;
        cfg.data_dir = (tmp / "lobby").string();
        cfg.bind = "127.0.0.1";
        // Port 0 leaves the choice to the system, so parallel test runs do not collide; url()
        // reads the port actually obtained.
        cfg.port = 0;
        cfg.cost = fastest_cost();
        // One stand-in under two addresses: the lobby plays each match on a free one.
        std::string gs = "ws://127.0.0.1:" + std::to_string(game_server.port());
        cfg.servers.fixed = {gs + "/a", gs + "/b"};
        cfg.servers.secret = "relay-secret";
        ASSERT_TRUE(lobby.emplace().start(cfg));
        online.urls = {url()};
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(lobby->port()); }

    // Returns 0 for a nick that is not in the list, which the tests read as "not a friend yet".
    std::int64_t uid_of(const std::string& nick) const {
        for (const auto& f : online.friends)
            if (f.nick == nick) return f.uid;
        return 0;
    }
};

}  // namespace

// One continuous story: each section uses the account, token, friend or screen left by the one
// before, so sections cannot be reordered or run alone.
TEST_F(SessionWithLobby, RegisterTokenLoginFriendsChatInviteCodeAndARunToItsEnd) {
    // Registering: the form is checked, sent once connected, and the lobby follows.
    show_online_setup();
    EXPECT_EQ(online.phase, "auth");
    EXPECT_EQ(online.authmode, "login");
    ASSERT_TRUE(pump(connected));
    online_switch_mode();
    // The surrounding spaces are deliberate: the lobby must end up knowing the nick as "Anka".
    type(online.nickfield, "  Anka ");
    type(online.emailfield, "anka@example.org");
    type(online.pwfield, "geheim1");
    type(online.pw2field, "geheim1");
    online_submit_auth();
    ASSERT_TRUE(pump([] { return online.phase == "lobby"; }));
    EXPECT_EQ(online.me->nick, "Anka");
    EXPECT_TRUE(on_screen("WILLKOMMEN, Anka"));
    SavedLogin saved = read_login(login_path);
    EXPECT_FALSE(saved.token.empty());
    // The address is saved with the token because a later start offers the token only to the lobby
    // it came from.
    EXPECT_EQ(saved.server, url());
    struct stat st{};
    ASSERT_EQ(::stat(login_path.c_str(), &st), 0);
    // The mask removes the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Back to the title and online again: the saved token logs in by itself.
    online_shut();
    show_online_setup();
    EXPECT_EQ(online.authmode, "auto");
    EXPECT_TRUE(on_screen("Melde dich an \u2026"));
    ASSERT_TRUE(pump([] { return online.phase == "lobby"; }));

    // A friend request, accepted on the other side.
    Friend bodo(url(), "Bodo");
    online_enter("addfriend");
    type(online.nickfield, "Bodo");
    online_add_friend();
    EXPECT_EQ(online.phase, "lobby");
    // A `friends` message with no requests may arrive first, so the predicate waits for one that
    // carries Anka's.
    Json req = bodo.wait("friends", [](const Json& f) { return !f["requests"].empty(); });
    std::int64_t anka_uid = req["requests"][0]["uid"];
    bodo.net.send({{"t", "respond"}, {"from", anka_uid}, {"accept", true}});
    // The uid check comes first: a uid other than 0 proves that the list is not empty, so
    // friends[0] may be read.
    ASSERT_TRUE(pump([&] { return uid_of("Bodo") != 0 && online.friends[0].online; }));
    EXPECT_TRUE(on_screen("Einladen"));
    std::int64_t bodo_uid = uid_of("Bodo");

    // Chat: unread while the chat is closed, then both ways.
    bodo.net.send({{"t", "chat_send"}, {"to", anka_uid}, {"body", "Hallo Anka"}});
    // count() guards the index, since operator[] on a map would insert a zero entry on every turn
    // of the wait.
    ASSERT_TRUE(pump([&] { return online.unread.count(bodo_uid) && online.unread[bodo_uid] == 1; }));
    EXPECT_TRUE(on_screen("1 neu"));
    EXPECT_TRUE(on_screen("Chat \u2022"));
    online_open_chat(bodo_uid, "Bodo");
    // The message arrived while the chat was closed, so it can only appear here through the
    // history fetched on opening.
    ASSERT_TRUE(pump([] { return online.chat_msgs.size() == 1; }));
    EXPECT_EQ(online.chat_msgs[0].body, "Hallo Anka");
    EXPECT_FALSE(online.chat_msgs[0].mine);
    type(online.chatfield, "  Hallo Bodo ");
    online_chat_send();
    ASSERT_TRUE(pump([] { return online.chat_msgs.size() == 2; }));
    EXPECT_TRUE(online.chat_msgs[1].mine);
    // The text was typed with spaces around it and must reach the other side without them.
    bodo.wait("chat_msg", [](const Json& m) { return m["msg"]["body"] == "Hallo Bodo"; });
    online_enter("lobby");

    // An invitation pairs the two: the countdown, `ready` with name and class, and `start`.
    online_next_class();
    EXPECT_EQ(online.cls, "schurke");
    online_invite("Bodo");
    EXPECT_EQ(online.info, "Einladung an Bodo gesendet \u2026");
    // The token identifies this invitation, and Bodo has to send it back to accept.
    std::string token = bodo.wait("invited")["token"];
    bodo.net.send({{"t", "accept_invite"}, {"token", token}});
    ASSERT_TRUE(pump([] { return online.phase == "countdown"; }));
    EXPECT_EQ(online.peer, "Bodo");
    EXPECT_EQ(online.countdown_t, 3.0);
    EXPECT_TRUE(on_screen("Match mit Bodo!"));
    // The shown number is the remaining time rounded up: 3.0 - 0.5 = 2.5 shows "3", a further 2.0
    // leaves 0.5 and shows "1", and the last 0.6 takes it below zero, which is when `ready` is
    // sent.
    update_online_countdown(0.5);
    EXPECT_TRUE(on_screen("3"));
    update_online_countdown(2.0);
    EXPECT_TRUE(on_screen("1"));
    EXPECT_FALSE(online.ready_sent);
    update_online_countdown(0.6);
    EXPECT_TRUE(online.ready_sent);
    update_online_countdown(0.5);  // `ready` goes out once
    ASSERT_TRUE(pump([] { return online.phase == "play"; }));
    // Two updates ran at or below zero, so exactly one entry proves that the second did not repeat
    // the `ready`.
    ASSERT_EQ(game_server.readies().size(), 1u);
    EXPECT_EQ(game_server.readies()[0]["name"], "Anka");
    EXPECT_EQ(game_server.readies()[0]["cls"], "schurke");
    EXPECT_TRUE(online.active);
    // Role and room ownership are separate: the game plays as "guest" against the dedicated
    // server, yet is the room's host because it was given slot 0.
    EXPECT_EQ(online.role, "guest");
    EXPECT_EQ(online.seed, 77);
    EXPECT_TRUE(run.online && run.guest);
    EXPECT_EQ(run.online_seed, 77);
    EXPECT_TRUE(online_is_room_host());

    // The host ends the room: back in the lobby by the token, the run counted, the reason shown.
    run.stats.kills = 4;
    online_endroom();
    // pump() would drive the menu frame; during play it is online_play_update that reads the
    // connection, so the loop is written out here.
    ASSERT_TRUE(wait_until([] {
        online_play_update(0.0);
        return online.phase != "play";
    }, 20.0));
    EXPECT_FALSE(run.online);
    ASSERT_TRUE(pump([] { return online.phase == "lobby"; }));
    EXPECT_EQ(online.info, "Runde gez\u00e4hlt: +4 Kills");
    EXPECT_EQ(online.err, "Die Runde wurde vom Host beendet.");
    EXPECT_TRUE(on_screen("Die Runde wurde vom Host beendet."));

    // A room code for someone who is not a friend.
    Friend cleo(url(), "Cleo");
    online_enter("code");
    online_create_code();
    ASSERT_TRUE(pump([] { return online.phase == "code" && online.code.size() == 4; }));
    EXPECT_TRUE(on_screen(online.code));
    cleo.net.send({{"t", "join_code"}, {"code", online.code}});
    // Nobody accepts anything here: joining by code starts the match directly.
    ASSERT_TRUE(pump([] { return online.phase == "countdown"; }));
    EXPECT_EQ(online.peer, "Cleo");

    // Logging out forgets the token at once.
    online_enter("lobby");
    online_logout();
    // Checked before any further frame, so the file must be removed by the logout call itself and
    // not by the lobby's answer.
    EXPECT_FALSE(file_exists(login_path));
    ASSERT_TRUE(pump([] { return online.phase == "auth" && online.err == "Abgemeldet."; }));
    EXPECT_EQ(online.authmode, "login");
}

TEST_F(SessionWithLobby, ResetAndDeletionAskForTheirChecksBeforeSending) {
    show_online_setup();
    ASSERT_TRUE(pump(connected));
    online_switch_mode();
    type(online.nickfield, "Dora");
    type(online.emailfield, "dora@example.org");
    type(online.pwfield, "abc");
    type(online.pw2field, "abc");
    // The validity output is optional: this call passes null, the one further down reads the flag.
    EXPECT_EQ(online_auth_hint(nullptr), "Passwort zu kurz \u2014 min. 4 (hast 3).");
    online_submit_auth();  // nothing goes out
    type(online.pwfield, "geheim1");
    type(online.pw2field, "geheim1");
    bool valid = false;
    EXPECT_EQ(online_auth_hint(&valid), "Bereit \u2713");
    EXPECT_TRUE(valid);
    online_submit_auth();
    ASSERT_TRUE(pump([] { return online.phase == "lobby"; }));

    // Without mail the lobby cannot reset passwords and says so.
    online_shut();
    // With the saved token gone, the setup opens for manual login, from where the reset screen is
    // reached.
    delete_login(login_path);
    show_online_setup();
    online_open_forgot();
    type(online.emailfield, "dora-at-example");
    online_reset_request();
    // Set without a frame in between, so the address is refused by the form itself, before
    // anything is sent.
    EXPECT_EQ(online.err, "Bitte eine g\u00fcltige E-Mail eingeben.");
    ASSERT_TRUE(pump(connected));
    type(online.emailfield, "dora@example.org");
    online_reset_request();
    // The previous error may still be showing, so waiting for any error could pass at once. Only a
    // different text proves that the lobby answered.
    ASSERT_TRUE(pump([] { return !online.err.empty() && online.err != "Bitte eine g\u00fcltige E-Mail eingeben."; }));
    EXPECT_EQ(online.phase, "forgot");
    online_back_to_login();
    type(online.nickfield, "Dora");
    type(online.pwfield, "geheim1");
    online_submit_auth();
    ASSERT_TRUE(pump([] { return online.phase == "lobby"; }));

    // Deleting: a short password is refused here, a wrong one by the lobby, the right one works.
    online_enter("delaccount");
    type(online.delpwfield, "abc");
    online_delete_account();
    // Again no frame runs in between: three characters fail the local check.
    EXPECT_EQ(online.info, "Bitte dein Passwort eingeben.");
    // Long enough to pass the local check, so the refusal has to come from the lobby.
    type(online.delpwfield, "falsch1");
    online_delete_account();
    ASSERT_TRUE(pump([] { return online.info == "Falsches Passwort \u2014 Konto nicht gel\u00f6scht."; }));
    type(online.delpwfield, "geheim1");
    online_delete_account();
    ASSERT_TRUE(pump([] { return online.phase == "off"; }));
    EXPECT_FALSE(file_exists(login_path));
}

// ---- Against a hostile stand-in lobby ----------------------------------------------------------

namespace {

class FakeLobby {
public:
    FakeLobby() {
        NetServerOptions opt;
        opt.host = "127.0.0.1";
        // Raised far above what a test sends, so that the server's own limits do not cut off the
        // test traffic. The byte limit below is 256 * 2^20 = 268435456.
        opt.msg_rate = 100000;
        opt.max_queue = 100000;  // a flood is what the hostile tests send
        opt.max_queue_bytes = 256u << 20;
        net_ = std::make_unique<NetServer>(opt);
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(net_->start(0));
    }
    std::string url() const { return "ws://127.0.0.1:" + std::to_string(net_->port()); }

    // Runs the game's frame (`frame`) until a message of type t from the current connection
    // arrives, and returns it.
    Json wait(const std::string& t, const std::function<void()>& frame) {
        Json found;
        bool ok = wait_until([&] {
            frame();
            drain();
            // One position serves all types here: a match moves it past everything received
            // before, so waits must follow the order of arrival. The cid check skips messages from
            // connections that have since been replaced.
            for (std::size_t i = next_; i < got_.size(); ++i)
                if (got_[i].first == cid && type_of(got_[i].second) == t) {
                    next_ = i + 1;
                    found = got_[i].second;
                    return true;
                }
            return false;
        }, 20.0);
        EXPECT_TRUE(ok) << "no '" << t << "' arrived";
        return found;
    }
    // Counts over everything received since the start, from all connections, whatever wait() has
    // already passed.
    int count(const std::string& t) {
        drain();
        return static_cast<int>(std::count_if(got_.begin(), got_.end(), [&](const auto& e) { return type_of(e.second) == t; }));
    }
    void send(const Json& m) { net_->send(cid, m); }
    // The text must still parse as JSON, so what it can get wrong are types, ranges and missing
    // fields, not syntax.
    void send_text(const std::string& text) { net_->send(cid, Json::parse(text)); }
    void drop() { net_->close(cid); }
    int cid = 0;

private:
    void drain() {
        for (auto& e : net_->poll()) {
            // The newest connection becomes the current one. After a drop, send() and wait()
            // therefore follow the game to its new connection once the connect event has been
            // drained.
            if (type_of(e.second) == "_connect") cid = e.first;
            got_.push_back(std::move(e));
        }
    }
    std::unique_ptr<NetServer> net_;
    std::vector<std::pair<int, Json>> got_;
    std::size_t next_ = 0;
};

void menu_frame() { online_menu_update(0.0); }

class SessionWithFake : public SessionBase {
protected:
    FakeLobby fake;

    void SetUp() override {
        SessionBase::SetUp();
        online.urls = {fake.url()};
    }
    // Logs in by password and answers with a token, so later connections log in by it.
    void log_in() {
        show_online_setup();
        ASSERT_TRUE(pump(connected));
        type(online.nickfield, "Anka");
        type(online.pwfield, "geheim1");
        online_submit_auth();
        fake.wait("login", menu_frame);
        // The token in this answer is what gets saved; without it a reconnect could not log in by
        // itself.
        fake.send({{"t", "logged_in"}, {"nick", "Anka"}, {"token", "tok-1"}, {"kills", 3}, {"deaths", 1}});
        ASSERT_TRUE(pump([] { return online.phase == "lobby"; }));
    }
};

}  // namespace

TEST_F(SessionWithFake, HostileAnswersNeitherCrashNorHangTheClient) {
    show_online_setup();
    ASSERT_TRUE(pump(connected));
    type(online.nickfield, "Anka");
    type(online.pwfield, "geheim1");
    online_submit_auth();
    fake.wait("login", menu_frame);
    // Each field but the type is unusable: a number as nick, text as kills, a negative count of
    // deaths, a list as token. The login still succeeds, with both counters at 0.
    fake.send_text(R"({"t":"logged_in","nick":5,"kills":"x","deaths":-3,"token":[1]})");
    ASSERT_TRUE(pump([] { return online.phase == "lobby"; }));
    EXPECT_EQ(online.me->kills, 0);
    EXPECT_EQ(online.me->deaths, 0);
    EXPECT_FALSE(file_exists(login_path));  // no usable token, nothing saved

    struct Row {
        const char* frame;
        std::function<bool()> holds;
    } rows[] = {
        {R"({"t":"friends","friends":[{"uid":"1","nick":"a"},{"uid":3,"nick":"<red>Evil\n","online":"yes"},5],"requests":"no"})",
         [] { return online.friends.size() == 1 && online.friends[0].nick == "\u2039red\u203aEvil " && online.requests.empty(); }},
        {R"({"t":"chat_unread","counts":[[3,2],[2,"3"],["x",1],[4,-1]]})",
         [] { return online.unread.size() == 1 && online.unread[3] == 2; }},
        {R"({"t":"info","msg":"<yellow>Gib\ndein Passwort"})", [] { return online.info == "\u2039yellow\u203aGib dein Passwort"; }},
        {R"({"t":"info","msg":["x"]})", [] { return online.info.empty(); }},
        {R"({"t":"friends"})", [] { return online.friends.empty(); }},
        {R"({"t":"no such type","x":1})", [] { return online.phase == "lobby"; }},
    };
    // Each row is followed by an invitation as a marker: once the marker is in, so is the row.
    int mark = 0;
    for (const Row& r : rows) {
        fake.send_text(r.frame);
        // A new name each time, so an earlier marker still in the list cannot end the wait too
        // soon.
        std::string m = "mark" + std::to_string(++mark);
        fake.send({{"t", "invited"}, {"from", m}, {"token", "x"}});
        ASSERT_TRUE(pump([&] { return !online.invites_in.empty() && online.invites_in.back().from == m; })) << r.frame;
        EXPECT_TRUE(r.holds()) << r.frame;
        EXPECT_EQ(online.phase, "lobby");
    }
    // The markers would otherwise count towards the limit checked next.
    online.invites_in.clear();

    // Invitations from nobody in particular: only the last ten are kept.
    for (int i = 0; i < 15; ++i) fake.send_text(R"({"t":"invited","from":{"a":1},"token":7})");
    ASSERT_TRUE(pump([] { return online.invites_in.size() == INVITES_KEEP; }));
    EXPECT_EQ(online.invites_in[0].from, "?");
    EXPECT_TRUE(on_screen("? l\u00e4dt dich ein!"));

    // Endless chat: the open chat keeps its last fifty and asks for the history once a frame.
    online_open_chat(3, "Evil");
    fake.wait("chat_open", menu_frame);
    Json history = {{"t", "chat_history"}, {"uid", 3}, {"msgs", Json::array()}};
    for (int i = 0; i < 500; ++i) history["msgs"].push_back({{"body", "h" + std::to_string(i)}, {"mine", false}});
    fake.send(history);
    // The live messages come after 500 history entries, so m1999 at the end shows that all 2500
    // were worked through while only the last CHAT_KEEP stayed.
    for (int i = 0; i < 2000; ++i) fake.send({{"t", "chat_msg"}, {"uid", 3}, {"msg", {{"body", "m" + std::to_string(i)}}}});
    ASSERT_TRUE(pump([] { return !online.chat_msgs.empty() && online.chat_msgs.back().body == "m1999"; }));
    EXPECT_EQ(online.chat_msgs.size(), CHAT_KEEP);
    // A request for every message would make about 2000. Staying under 1000 shows that many
    // messages handled in one frame share a single request.
    EXPECT_LT(fake.count("chat_open"), 1000);
    online_enter("lobby");

    // A countdown that is no number counts 3; a huge seed starts no run.
    fake.send_text(R"({"t":"match","peer":"\u001b[31mX","countdown":"5"})");
    ASSERT_TRUE(pump([] { return online.phase == "countdown"; }));
    EXPECT_EQ(online.countdown_t, 3.0);
    // The escape character that would start a terminal colour code is replaced by a space; the
    // rest of the name stays.
    EXPECT_EQ(online.peer, " [31mX");
    update_online_countdown(3.0);
    fake.wait("ready", menu_frame);
    // The seed is above 18446744073709551615, the largest unsigned 64-bit value, so it fits no
    // integer type the run could use.
    fake.send_text(R"({"t":"start","seed":99999999999999999999,"slot":0})");
    ASSERT_TRUE(pump([] { return online.phase == "lobby"; }));
    EXPECT_EQ(online.err, "Ung\u00fcltiger Rundenstart vom Server \u2014 zur\u00fcck in der Lobby.");
    EXPECT_FALSE(online.active);
    EXPECT_FALSE(run.online);

    // A countdown of a million seconds is thirty; no `start` within 30 s of `ready` returns.
    fake.send_text(R"({"t":"match","peer":"X","countdown":1e6})");
    ASSERT_TRUE(pump([] { return online.phase == "countdown"; }));
    EXPECT_EQ(online.countdown_t, 30.0);
    update_online_countdown(30.0);
    fake.wait("ready", menu_frame);
    // After `ready` the waiting time starts anew: 29.0 seconds are within the limit of 30, and
    // 29.0 + 1.5 = 30.5 are over it.
    update_online_countdown(29.0);
    EXPECT_EQ(online.phase, "countdown");
    update_online_countdown(1.5);
    EXPECT_EQ(online.phase, "lobby");
    EXPECT_EQ(online.err, "Der Spielserver hat nicht geantwortet \u2014 zur\u00fcck in der Lobby.");

    // A `match` before any login is ignored.
    online.me.reset();
    fake.send_text(R"({"t":"match","peer":"X"})");
    // Serves as a marker: it was sent after the `match`, so once it shows, the `match` has been
    // handled.
    fake.send({{"t", "info"}, {"msg", "after"}});
    ASSERT_TRUE(pump([] { return online.info == "after"; }));
    EXPECT_EQ(online.phase, "lobby");
}

TEST_F(SessionWithFake, OnlyJsonTrueClearsTheSavedToken) {
    log_in();
    ASSERT_EQ(read_login(login_path).token, "tok-1");
    online_shut();
    show_online_setup();
    EXPECT_EQ(fake.wait("login_token", menu_frame)["token"], "tok-1");
    // The flag is the text "true", not the boolean. The login is refused and the form returns, but
    // the file must survive.
    fake.send_text(R"({"t":"auth_err","msg":"nein","clear_token":"true"})");
    ASSERT_TRUE(pump([] { return online.err == "nein"; }));
    EXPECT_EQ(online.authmode, "login");
    EXPECT_TRUE(file_exists(login_path));
    fake.send_text(R"({"t":"auth_err","clear_token":true})");
    // The second refusal has no `msg`, so the game's own text appears, which also tells it apart
    // from the first.
    ASSERT_TRUE(pump([] { return online.err == "Anmeldung fehlgeschlagen."; }));
    EXPECT_FALSE(file_exists(login_path));
}

TEST_F(SessionWithFake, TheTokenGoesOnlyToTheLobbyThatIssuedIt) {
    log_in();
    online_shut();
    // The same file, but the game now points at another lobby.
    FakeLobby other;
    online.urls = {other.url()};
    show_online_setup();
    EXPECT_EQ(online.authmode, "login");  // the token belongs elsewhere: a manual login
    ASSERT_TRUE(pump(connected));
    // Absence can only be shown by giving a wrong message the chance to arrive: some frames to
    // send it, then a pause before counting.
    for (int i = 0; i < 20; ++i) online_menu_update(0.0);
    mvtest::settle();
    EXPECT_EQ(other.count("login_token"), 0);
    // The first login went by password, so the old lobby must not have seen a token either.
    EXPECT_EQ(fake.count("login_token"), 0);
    // An older login file names no address: one manual login.
    online_shut();
    online.urls = {fake.url()};
    write_file_atomic(login_path, R"({"nick":"Anka","token":"tok-1"})");
    show_online_setup();
    EXPECT_EQ(online.authmode, "login");
    // The nick is still taken from the old file, so only the password has to be typed.
    EXPECT_TRUE(engine::ui_text(online.nickfield) == "Anka");
}

TEST_F(SessionWithFake, NoPasswordGoesOverPlainWsBeyondThePrivateRanges) {
    // Before the connection opens nothing secret is queued for whichever address answers.
    online.urls = {"ws://203.0.113.5:8080"};
    show_online_setup();
    type(online.nickfield, "Anka");
    type(online.pwfield, "geheim1");
    online_submit_auth();
    EXPECT_EQ(online.err, "Noch keine Verbindung zum Server \u2014 bitte einen Moment.");
    online_shut();

    // The machine's own name reaches the loopback fake, but as a name it could be anywhere.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    addrinfo hints{}, *res = nullptr;
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    bool loopback = ::getaddrinfo(host, nullptr, &hints, &res) == 0 && res &&
                    reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    if (res) ::freeaddrinfo(res);
    if (!loopback) GTEST_SKIP() << "the host name does not lead to 127.0.0.1 here";
    std::string port = fake.url().substr(fake.url().rfind(':'));
    online.urls = {std::string("ws://") + host + port};
    show_online_setup();
    ASSERT_TRUE(pump(connected));
    type(online.nickfield, "Anka");
    type(online.pwfield, "geheim1");
    online_submit_auth();
    EXPECT_EQ(online.err, "Unverschl\u00fcsselte Verbindung \u2014 Passw\u00f6rter nur \u00fcber wss:// (Server-Code pr\u00fcfen).");
    // Registering also sends a password, so it has to be stopped in the same way as the login.
    online_switch_mode();
    type(online.nickfield, "Anka");
    type(online.emailfield, "anka@example.org");
    type(online.pwfield, "geheim1");
    type(online.pw2field, "geheim1");
    online_submit_auth();
    for (int i = 0; i < 20; ++i) online_menu_update(0.0);
    mvtest::settle();
    EXPECT_EQ(fake.count("login") + fake.count("register"), 0);
}

TEST_F(SessionWithFake, ADroppedConnectionOnEveryScreenComesBackUsable) {
    const char* phases[] = {"lobby", "addfriend", "code", "chat", "delaccount", "verify", "forgot", "countdown", "play"};
    log_in();
    for (const char* phase : phases) {
        SCOPED_TRACE(phase);
        if (std::string(phase) == "play") {
            // The fake has no game server behind it, so the state of a running round is set by
            // hand.
            online.phase = "play";
            online.active = true;
            run.online = run.guest = true;
            online_hide_screens();
        } else {
            if (std::string(phase) == "countdown") online.countdown_t = 3.0;
            online_enter(phase);
        }
        // Read before the drop, because wait() below replaces cid when the new connection arrives.
        int before = fake.cid;
        fake.drop();  // a normal close the game never asked for
        if (std::string(phase) == "play") {
            ASSERT_TRUE(wait_until([] {
                online_play_update(0.0);
                return online.phase != "play";
            }, 20.0));
            EXPECT_FALSE(run.online);
        }
        // The session notices, connects anew and logs in again by its token.
        Json again = fake.wait("login_token", menu_frame);
        EXPECT_NE(fake.cid, before);
        EXPECT_EQ(again["token"], "tok-1");
        EXPECT_EQ(online.phase, "auth");
        // Answers with the token again, as the next round of the loop has to log in by it.
        fake.send({{"t", "logged_in"}, {"nick", "Anka"}, {"token", "tok-1"}});
        ASSERT_TRUE(pump([] { return online.phase == "lobby"; }));
        // The reason must outlast the new login, or the player would land in the lobby without
        // knowing why.
        EXPECT_EQ(online.err, "Verbindung zum Server verloren.");
        EXPECT_TRUE(on_screen("Verbindung zum Server verloren."));
        EXPECT_TRUE(on_screen("FREUND HINZUF\u00dcGEN"));
    }
}

TEST_F(SessionWithFake, AServerSilentForTenSecondsInPlayReturnsToTheLobby) {
    log_in();
    online.phase = "play";
    online.active = true;
    run.online = run.guest = true;
    online_hide_screens();
    // The silence adds up over calls: 6.0 now, back to 0 with the message below, then 9.0, which
    // is still play, and 10.5, which is over the limit. Without the reset, 6.0 + 9.0 = 15.0 would
    // already have ended the round.
    online_play_update(6.0);
    fake.send({{"t", "s"}, {"d", Json::object()}});
    ASSERT_TRUE(wait_until([] {
        online_play_update(0.0);
        return online.quiet_t == 0.0;
    }, 20.0));
    online_play_update(9.0);
    EXPECT_EQ(online.phase, "play");
    online_play_update(1.5);
    EXPECT_NE(online.phase, "play");
    fake.wait("login_token", menu_frame);
    fake.send({{"t", "logged_in"}, {"nick", "Anka"}, {"token", "tok-1"}});
    ASSERT_TRUE(pump([] { return online.phase == "lobby"; }));
    EXPECT_EQ(online.err, "Der Spielserver schweigt \u2014 zur\u00fcck in die Lobby.");
    EXPECT_EQ(online.info, "Runde gez\u00e4hlt: +0 Kills");
}

TEST_F(SessionWithFake, OnlyTheRoomHostKicksOrEndsTheRoom) {
    install_online_hooks();
    log_in();
    online.phase = "play";
    online.active = true;
    run.online = run.guest = true;
    online.slot = 1;
    EXPECT_FALSE(online_host());
    // Sent from slot 1, this and the next call must have no effect. The final counts of 1 would
    // show 2 if either had gone out.
    online_kick();
    online_endroom();
    online.slot = 0;
    EXPECT_TRUE(online_host());
    online_kick();
    EXPECT_EQ(msglog.LOG.empty() ? "" : msglog.LOG.back().first, "Mitspieler wird gekickt \u2026");
    // The frame is empty because the message was already handed over by online_kick(); running the
    // menu frame would disturb the round.
    fake.wait("kick", [] {});
    online_endroom();
    fake.wait("endroom", [] {});
    EXPECT_EQ(fake.count("kick"), 1);
    EXPECT_EQ(fake.count("endroom"), 1);
    online.active = false;
    // Slot 0 alone is not enough: outside an active round nobody is host.
    EXPECT_FALSE(online_host());
    // TearDown does not reset the hooks, so they are removed here before other tests run.
    online_hooks = OnlineHooks{};
}

TEST_F(SessionBase, AnUnreachableLobbyIsAskedAgainAndTheScreenStaysUsable) {
    online.urls = {"ws://127.0.0.1:1"};  // nothing listens there
    show_online_setup();
    ASSERT_TRUE(pump([] { return !online.err.empty(); }));
    EXPECT_EQ(online.phase, "auth");
    EXPECT_EQ(online.err, "Kein Server erreichbar \u2014 l\u00e4uft der Pi? (WLAN / Server-Code pr\u00fcfen)");
    EXPECT_TRUE(on_screen(online.err));
    EXPECT_TRUE(on_screen("\u2039 Zur\u00fcck"));
    EXPECT_FALSE(online.client);  // a pause before the next attempt
    // The pause ends although every frame passes 0.0 seconds, so it does not depend on the frame
    // time handed in.
    ASSERT_TRUE(pump([] { return online.client != nullptr; }));
}
