#pragma once
// A lobby with a real database and mail folder in a temporary directory, a clock the test moves
// by hand and no sockets: messages go in through handle_message, answers are sorted by
// connection.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "lobby/console.h"
#include "lobby/lobby.h"
#include "lobby/service.h"
#include "lobby/social.h"

namespace lobbytest {

namespace fs = std::filesystem;
using mv::Json;

inline std::string type_of(const Json& m) {
    auto t = m.find("t");
    return t != m.end() && t->is_string() ? t->get<std::string>() : "?";
}

struct TempDir {
    fs::path path;
    TempDir() {
        static int n = 0;
        path = fs::temp_directory_path() / ("morvath_lobby_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The six-digit code in a delivered mail to `to`, which is then removed; "" when there is none.
// A mail still being written sits under a temporary name: taking its code then would leave the
// delivered copy behind, to be found in place of the next code.
inline std::string take_code(const fs::path& mail_dir, const std::string& to) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(mail_dir, ec)) {
        if (e.path().extension() != ".eml") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        if (text.find("To: <" + to + ">") == std::string::npos) continue;
        std::string body = text.substr(text.find("\r\n\r\n") + 4);
        for (std::size_t i = 0; i + 6 <= body.size(); ++i) {
            bool digits = std::all_of(body.begin() + static_cast<long>(i), body.begin() + static_cast<long>(i + 6),
                                      [](char c) { return c >= '0' && c <= '9'; });
            bool alone = (i == 0 || !std::isdigit(static_cast<unsigned char>(body[i - 1]))) &&
                         (i + 6 == body.size() || !std::isdigit(static_cast<unsigned char>(body[i + 6])));
            if (digits && alone) {
                fs::remove(e.path(), ec);
                return body.substr(i, 6);
            }
        }
    }
    return "";
}

// take_code for a lobby that runs on its own: the mail is written on the mailer's thread, so it
// may land a moment after the answer that announced it (bounded wait).
inline std::string wait_code(const fs::path& mail_dir, const std::string& to) {
    for (int i = 0; i < 500; ++i) {
        std::string code = take_code(mail_dir, to);
        if (!code.empty()) return code;
        ::usleep(10 * 1000);
    }
    return "";
}

class LobbyTest : public ::testing::Test {
protected:
    TempDir tmp;
    std::int64_t clock_ms = 1'800'000'000'000;
    std::unique_ptr<mv::Lobby> lobby;
    std::map<int, std::vector<Json>> inbox;
    int next_cid = 1;
    bool with_mail = true;
    std::function<void(mv::LobbyConfig&)> adjust;  // a test's own settings, applied last

    fs::path mail_dir() const { return tmp.path / "mail"; }

    void SetUp() override {
        mv::lobby_quiet(true);
        reopen();
    }

    mv::LobbyConfig config() const {
        mv::LobbyConfig cfg;
        cfg.data_dir = (tmp.path / "data").string();
        if (with_mail) cfg.mail.dir = mail_dir().string();
        cfg.cost = mv::fastest_cost();
        // Fixed addresses: pairing never starts a process, and nothing connects before `ready`.
        cfg.servers.fixed = {"ws://127.0.0.1:9/a", "ws://127.0.0.1:9/b", "ws://127.0.0.1:9/c"};
        cfg.servers.secret = "test-secret";
        if (adjust) adjust(cfg);
        return cfg;
    }

    // A restart: everything in memory is gone, the data folder stays.
    void reopen() {
        lobby.reset();
        inbox.clear();
        lobby = std::make_unique<mv::Lobby>();
        lobby->clock = [this] { return clock_ms; };
        std::string err;
        ASSERT_TRUE(mv::open_lobby(*lobby, config(), err)) << err;
    }

    // Each connection from an address of its own, as players on different machines; a test
    // about one address's limits names the address.
    int connect() { return connect_from("10.0." + std::to_string(next_cid / 256) + "." + std::to_string(next_cid % 256)); }
    int connect_from(const std::string& addr) {
        int cid = next_cid++;
        deliver(cid, Json{{"t", "_connect"}, {"addr", addr}});
        return cid;
    }
    void disconnect(int cid) { deliver(cid, Json{{"t", "_disconnect"}}); }

    // Password work finishes before the answers are collected, as if the player waited for them.
    void deliver(int cid, const Json& msg) {
        submit(cid, msg);
        settle();
    }
    // Only hands the message over: password work it starts is still running afterwards, as when
    // many players send at once.
    void submit(int cid, const Json& msg) { mv::handle_message(*lobby, cid, msg); }
    // Waits for all password work and mail and collects every answer, friend lists that have
    // come due included.
    void settle() {
        mv::finish_hashing(*lobby, true);
        mv::send_due_friends(*lobby);
        lobby->mailer->flush();
        for (auto& [to, m] : lobby->out) inbox[to].push_back(std::move(m));
        lobby->out.clear();
    }

    // Sends and returns what this connection received in answer.
    std::vector<Json> ask(int cid, const Json& msg) {
        std::size_t before = inbox[cid].size();
        deliver(cid, msg);
        return std::vector<Json>(inbox[cid].begin() + static_cast<long>(before), inbox[cid].end());
    }

    // The last message of type t this connection received, or null.
    Json last(int cid, const std::string& t) const {
        auto it = inbox.find(cid);
        if (it == inbox.end()) return nullptr;
        for (auto m = it->second.rbegin(); m != it->second.rend(); ++m)
            if (type_of(*m) == t) return *m;
        return nullptr;
    }
    int count(int cid, const std::string& t) const {
        auto it = inbox.find(cid);
        if (it == inbox.end()) return 0;
        return static_cast<int>(std::count_if(it->second.begin(), it->second.end(),
                                              [&](const Json& m) { return type_of(m) == t; }));
    }

    static std::string email_of(const std::string& nick) { return nick + "@example.org"; }

    // Registers and confirms `nick` on a new connection; returns that connection.
    int sign_up(const std::string& nick, const std::string& pass = "geheim1") {
        int cid = connect();
        deliver(cid, Json{{"t", "register"}, {"nick", nick}, {"pass", pass}, {"email", email_of(nick)}});
        if (with_mail) {
            std::string code = take_code(mail_dir(), email_of(nick));
            EXPECT_EQ(code.size(), 6u) << "no code mailed to " << nick;
            deliver(cid, Json{{"t", "verify"}, {"code", code}});
        }
        EXPECT_FALSE(last(cid, "logged_in").is_null()) << nick << " not logged in";
        return cid;
    }

    std::int64_t uid_of(const std::string& nick) {
        mv::Stmt st(lobby->db, "SELECT id FROM accounts WHERE nick = ?");
        st.bind(1, nick);
        return st.step() ? st.int64(0) : 0;
    }

    void befriend(int a, const std::string& nick_a, int b, const std::string& nick_b) {
        deliver(a, Json{{"t", "add_friend"}, {"nick", nick_b}});
        deliver(b, Json{{"t", "respond"}, {"from", uid_of(nick_a)}, {"accept", true}});
    }
};

}  // namespace lobbytest
