// Configuration, the database file, mail formatting and the game-server helpers.
#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "lobby/config.h"
#include "lobby/db.h"
#include "lobby/game_server.h"
#include "lobby/mail.h"
#include "lobby_fixture.h"

using lobbytest::TempDir;

namespace {

// Stands in for the process environment, so that the tests need not change the real one. As with
// getenv, an unset name gives null, which differs from a variable set to "". The map is held by a
// shared pointer: copies of the lookup share it, and the returned pointers stay valid while one
// copy lives.
mv::EnvLookup env_of(std::map<std::string, std::string> vars) {
    auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(vars));
    return [shared](const char* name) -> const char* {
        auto it = shared->find(name);
        return it == shared->end() ? nullptr : it->second.c_str();
    };
}

}  // namespace

// Starting without arguments or variables is valid: mail is then off and no fixed servers are
// known.
TEST(LobbyConfig, DefaultsAndSettings) {
    auto r = mv::read_lobby_config({}, env_of({}));
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.cfg.bind, "0.0.0.0");
    EXPECT_EQ(r.cfg.port, 8080);
    EXPECT_EQ(r.cfg.data_dir, "lobby-data");
    EXPECT_FALSE(r.cfg.mail.enabled());
    EXPECT_TRUE(r.cfg.servers.fixed.empty());

    // The data directory comes from the arguments, the rest from the environment. The blank after
    // the comma in the server list must not end up in the second URL.
    r = mv::read_lobby_config({"--data", "/srv/lobby"},
                              env_of({{"MORVATH_LOBBY_BIND", "127.0.0.1"},
                                      {"MORVATH_LOBBY_PORT", "9000"},
                                      {"MORVATH_MAIL_DIR", "/tmp/mails"},
                                      {"MORVATH_GAME_SERVERS", "ws://10.0.0.5:8765, ws://10.0.0.6:8765"},
                                      {"MORVATH_SERVER_SECRET", "s3cret"}}));
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.cfg.data_dir, "/srv/lobby");
    EXPECT_EQ(r.cfg.bind, "127.0.0.1");
    EXPECT_EQ(r.cfg.port, 9000);
    EXPECT_EQ(r.cfg.mail.dir, "/tmp/mails");
    EXPECT_EQ(r.cfg.servers.fixed, (std::vector<std::string>{"ws://10.0.0.5:8765", "ws://10.0.0.6:8765"}));
    EXPECT_EQ(r.cfg.servers.secret, "s3cret");
}

// Each row breaks one rule: an option without its value or one that is not accepted, a port above
// 65535 or with a trailing letter, a wrong URL scheme, or a setting whose partner is absent, such
// as a certificate without a key or a mail user without a password. The sender with a line break
// would otherwise add a header of its own to the mails.
TEST(LobbyConfig, BadSettingsStopTheService) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
    } cases[] = {
        {{"--data"}, {}},
        {{"--port", "1"}, {}},
        {{}, {{"MORVATH_LOBBY_PORT", "70000"}}},
        {{}, {{"MORVATH_LOBBY_PORT", "80a"}}},
        {{}, {{"MORVATH_LOBBY_TLS_CERT", "/c.pem"}}},
        {{}, {{"MORVATH_SMTP_URL", "http://mail"}, {"MORVATH_SMTP_FROM", "a@b.de"}}},
        {{}, {{"MORVATH_SMTP_URL", "smtp://mail"}}},
        {{}, {{"MORVATH_SMTP_URL", "smtp://mail"}, {"MORVATH_SMTP_FROM", "a@b.de"}, {"MORVATH_SMTP_USER", "u"}}},
        {{}, {{"MORVATH_SMTP_URL", "smtp://mail"}, {"MORVATH_SMTP_FROM", "a@b.de\r\nBcc: x@y.de"}}},
        {{}, {{"MORVATH_GAME_SERVERS", "ws://10.0.0.5:8765"}}},
        {{}, {{"MORVATH_GAME_SERVERS", "http://10.0.0.5"}, {"MORVATH_SERVER_SECRET", "s"}}},
    };
    for (const auto& c : cases) {
        auto r = mv::read_lobby_config(c.args, env_of(c.env));
        // A row without arguments needs at least one variable, since its first one names the row
        // in the failure message.
        EXPECT_FALSE(r.errors.empty()) << (c.args.empty() ? c.env.begin()->first : c.args[0]);
    }
}

// The inner block closes the database before its file is examined and opened a second time.
TEST(LobbyDb, FreshDatabaseIsPrivateMigratedAndInWalMode) {
    TempDir tmp;
    std::string path = (tmp.path / "lobby.db").string();
    std::string err;
    {
        mv::Db db;
        ASSERT_TRUE(db.open(path, err)) << err;
        EXPECT_EQ(db.schema_version(), mv::db_schema_version());
        mv::Stmt st(db, "PRAGMA journal_mode");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.text(0), "wal");
        // SQLite keeps this setting per connection, not in the file, so opening has to switch it
        // on each time.
        mv::Stmt fk(db, "PRAGMA foreign_keys");
        ASSERT_TRUE(fk.step());
        EXPECT_EQ(fk.int64(0), 1);
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask removes the file-type bits that st_mode also carries; what is left must be read and
    // write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    mv::Db again;
    // With the schema already current, the second opening must get through the migration step
    // without an error.
    ASSERT_TRUE(again.open(path, err)) << "reopening an up-to-date database: " << err;
}

TEST(LobbyDb, RefusesADatabaseFromANewerLobby) {
    TempDir tmp;
    std::string path = (tmp.path / "lobby.db").string();
    // Plain SQLite prepares the file, because it must carry a version that the lobby's own code
    // does not write.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    std::string pragma = "PRAGMA user_version = " + std::to_string(mv::db_schema_version() + 1);
    sqlite3_exec(raw, pragma.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    mv::Db db;
    std::string err;
    EXPECT_FALSE(db.open(path, err));
    // The German word for "newer" shows that the refusal came from the version and not from some
    // other failure to open.
    EXPECT_NE(err.find("neueren"), std::string::npos) << err;
}

// The exception leaves the block without a commit. Locals are destroyed in reverse order, so the
// statement is finished before the transaction rolls back.
TEST(LobbyDb, FailedTransactionLeavesNothingBehind) {
    TempDir tmp;
    mv::Db db;
    std::string err;
    ASSERT_TRUE(db.open((tmp.path / "lobby.db").string(), err));
    try {
        mv::Tx tx(db);
        mv::Stmt st(db, "INSERT INTO accounts(nick, nick_key, email, email_key, pass_hash, created) VALUES('a','a','e','e','h',0)");
        st.run();
        throw std::runtime_error("mitten drin");
    } catch (const std::runtime_error&) {
    }
    // Counted on the same connection, which would also see its own uncommitted rows, so zero
    // proves the rollback.
    mv::Stmt count(db, "SELECT COUNT(*) FROM accounts");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.int64(0), 0);
}

TEST(LobbyMail, HeadersAreSafeAndTheBodyIsUtf8) {
    mv::Mail m{"spieler@example.org", "Morvath: dein Bestätigungscode", "Hallo Jörg,\ndein Code: 123456\n"};
    // Time and identifier are passed in, which makes the text predictable: 1800000000 seconds
    // after the epoch is the Friday expected below. The domain of the Message-ID is taken from the
    // sender's address.
    std::string text = mv::format_mail(m, "Morvath <noreply@morvath.example>", 1800000000, "abc");
    EXPECT_NE(text.find("From: Morvath <noreply@morvath.example>\r\n"), std::string::npos);
    EXPECT_NE(text.find("To: <spieler@example.org>\r\n"), std::string::npos);
    EXPECT_NE(text.find("Subject: =?UTF-8?B?"), std::string::npos) << "non-ASCII subjects are encoded";
    EXPECT_NE(text.find("Message-ID: <abc@morvath.example>\r\n"), std::string::npos);
    EXPECT_NE(text.find("Date: Fri, 15 Jan 2027 08:00:00 +0000\r\n"), std::string::npos);
    EXPECT_NE(text.find("charset=UTF-8"), std::string::npos);
    // The empty line ends the headers, and the body's bare \n must have become \r\n, as mail
    // requires.
    EXPECT_NE(text.find("\r\n\r\nHallo Jörg,\r\ndein Code: 123456\r\n"), std::string::npos);
    EXPECT_EQ(mv::bare_address("Morvath <noreply@x.de>"), "noreply@x.de");
    EXPECT_EQ(mv::bare_address("noreply@x.de"), "noreply@x.de");
}

TEST(LobbyGameServer, StartLinePort) {
    struct Case {
        const char* line;
        // 0 stands for a line that yields no port. The build number in the first row must not be
        // mistaken for one, and 70000 is out of range.
        int port;
    } cases[] = {
        {"MORVATH-SERVER (Build 12): headless auf Port 40123 \u2014 warte auf Spieler \u2026", 40123},
        {"MORVATH-SERVER (Build 0): headless auf Port 1 — warte", 1},
        {"SERVER: Verbindung 1 (1 offen)", 0},
        {"headless auf Port 70000", 0},
        {"headless auf Port x", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(mv::start_line_port(c.line).value_or(0), c.port) << c.line;
}

TEST(LobbyGameServer, FixedServersAreHandedOutOnlyWhenFree) {
    mv::GameServerConfig cfg;
    cfg.fixed = {"ws://a:1", "ws://b:1"};
    cfg.secret = "geheim";
    mv::GameServer gs;
    std::string err;
    // The list names the servers in use by index. With 0 taken the second one is handed out; with
    // both taken the call fails.
    ASSERT_TRUE(mv::acquire_game_server(cfg, {0}, 0, gs, err));
    EXPECT_EQ(gs.fixed, 1);
    EXPECT_EQ(gs.url, "ws://b:1");
    EXPECT_EQ(gs.secret, "geheim");
    EXPECT_FALSE(mv::acquire_game_server(cfg, {0, 1}, 0, gs, err));
}

// The started process gets loopback, a port of its own and a fresh secret, none of the lobby's
// own secrets, and is stopped with its process group.
TEST(LobbyGameServer, StartedProcessEnvironmentAndStop) {
    TempDir tmp;
    std::string env_file = (tmp.path / "env").string();
    ::setenv("MORVATH_SMTP_PASS", "smtp-geheim", 1);
    mv::GameServerConfig cfg;
    // The shell writes its environment to a file named after its port before it prints the start
    // line, so the file is complete once that line has been seen. Then exec turns the shell into a
    // sleep that keeps the process alive.
    cfg.command = "env > " + env_file + ".$MORVATH_PORT; echo \"MORVATH-SERVER (Build 1): headless auf Port $MORVATH_PORT — warte\"; exec sleep 60";
    mv::GameServer a, b;
    std::string err;
    // Both are started from one configuration while the mail password is set, so the test can
    // compare their secrets and look for the leak.
    ASSERT_TRUE(mv::acquire_game_server(cfg, {}, 0, a, err)) << err;
    ASSERT_TRUE(mv::acquire_game_server(cfg, {}, 0, b, err)) << err;
    ::unsetenv("MORVATH_SMTP_PASS");
    std::vector<std::string> lines;
    // The URL stays empty until the start line has been read, so the output is polled, for about
    // 10 seconds at most.
    for (int i = 0; i < 5000 && a.url.empty(); ++i) {
        mv::watch_game_server(a, [&](const std::string& l) { lines.push_back(l); });
        ::usleep(2000);
    }
    ASSERT_FALSE(a.url.empty()) << "start line not seen";
    EXPECT_EQ(a.url.rfind("ws://127.0.0.1:", 0), 0u);
    EXPECT_NE(a.secret, b.secret);
    EXPECT_EQ(a.secret.size(), 64u);

    std::string port = a.url.substr(a.url.rfind(':') + 1);
    std::ifstream in(env_file + "." + port);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string env = ss.str();
    EXPECT_NE(env.find("MORVATH_BIND=127.0.0.1\n"), std::string::npos);
    EXPECT_NE(env.find("MORVATH_SERVER_SECRET="), std::string::npos);
    EXPECT_NE(env.find("MORVATH_PORT=" + port + "\n"), std::string::npos);
    // Searches for the value rather than the variable's name, so that passing it on under another
    // name would fail too.
    EXPECT_EQ(env.find("smtp-geheim"), std::string::npos);

    // Stopping takes two steps: the signal is sent, then reaping is repeated until the process is
    // gone. The wait of about 10 seconds is far shorter than the sleep of 60, so an exit by itself
    // cannot pass for a stop.
    for (auto* gs : {&a, &b}) {
        mv::signal_game_server(*gs, false);
        bool gone = false;
        for (int i = 0; i < 5000 && !gone; ++i) {
            gone = mv::reap_game_server(*gs);
            if (!gone) ::usleep(2000);
        }
        EXPECT_TRUE(gone);
    }
}
