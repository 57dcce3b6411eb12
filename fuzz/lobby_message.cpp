// Every message a client may send the lobby, through the lobby's own handler as its tests drive
// it: a real database and mail folder in a scratch folder, a clock moved by hand, no sockets.
//
// Each line of an input is one message: its first character says whose connection sends it
// ('a' and 'b' are two logged-in friends, anything else a connection that never logged in), the
// rest is the message's text as the transport decodes it; "$CODE" and "$TOKEN" in it stand for the
// last room code and invitation token the lobby handed out, which no fuzzer could guess, so that
// matches start and their relay is reached. Whatever a message did to the accounts
// (a logout, a deletion, a disconnect), the next input starts from two logged-in players again.
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "fuzz/fuzz.h"
#include "lobby/console.h"
#include "lobby/input.h"
#include "lobby/lobby.h"
#include "lobby/service.h"
#include "lobby/social.h"

namespace {

namespace fs = std::filesystem;
using mv::Json;

constexpr int A = 1, B = 2, STRANGER = 3;

struct World {
    std::unique_ptr<mv::Lobby> lobby;
    std::int64_t clock_ms = 1'800'000'000'000;
    int opened = 0;
    std::int64_t uid[2] = {0, 0};
    std::string code = "ABCD", token = "0";  // the last handed out

    fs::path dir() const { return fuzz::scratch() / ("lobby" + std::to_string(opened)); }

    void settle() {
        mv::finish_hashing(*lobby, true);
        mv::send_due_friends(*lobby);
        lobby->mailer->flush();
        for (auto& [cid, m] : lobby->out) {
            const auto t = mv::str_field(m, "t");
            if (t == "logged_in" && (cid == A || cid == B)) uid_seen(cid);
            if (t == "code_created") code = mv::str_field(m, "code").value_or(code);
            if (t == "invited") token = mv::str_field(m, "token").value_or(token);
        }
        lobby->out.clear();
    }
    void uid_seen(int cid) { uid[cid - 1] = lobby->sessions[cid].account; }
    void deliver(int cid, const Json& msg) {
        mv::handle_message(*lobby, cid, msg);
        settle();
    }

    // The six-digit code of the one mail to `to`, which is then removed.
    std::string take_code(const std::string& to) {
        static const std::regex six("(^|[^0-9])([0-9]{6})([^0-9]|$)");
        for (const auto& e : fs::directory_iterator(dir() / "mail")) {
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            const std::string text = ss.str();
            if (e.path().extension() != ".eml" || text.find("To: <" + to + ">") == std::string::npos) continue;
            std::smatch m;
            const std::string body = text.substr(text.find("\r\n\r\n") + 4);
            fs::remove(e.path());
            if (std::regex_search(body, m, six)) return m[2];
        }
        return "";
    }

    void sign_up(int cid, const std::string& nick) {
        deliver(cid, Json{{"t", "_connect"}, {"addr", "10.0.0." + std::to_string(cid)}});
        const std::string email = nick + "@example.org";
        deliver(cid, Json{{"t", "register"}, {"nick", nick}, {"pass", "geheim1"}, {"email", email}});
        deliver(cid, Json{{"t", "verify"}, {"code", take_code(email)}});
    }

    // A fresh lobby with two players who are friends, both logged in.
    void open() {
        lobby.reset();
        std::error_code ec;
        fs::remove_all(dir(), ec);
        ++opened;
        mv::LobbyConfig cfg;
        cfg.data_dir = (dir() / "data").string();
        cfg.mail.dir = (dir() / "mail").string();
        cfg.cost = mv::fastest_cost();
        cfg.servers.fixed = {"ws://127.0.0.1:9/a", "ws://127.0.0.1:9/b"};
        cfg.servers.secret = "fuzz-secret";
        lobby = std::make_unique<mv::Lobby>();
        lobby->clock = [this] { return clock_ms; };
        std::string err;
        fuzz::expect(mv::open_lobby(*lobby, cfg, err), "the lobby opens in a scratch folder");
        sign_up(A, "Anna");
        sign_up(B, "Bert");
        deliver(A, Json{{"t", "add_friend"}, {"nick", "Bert"}});
        deliver(B, Json{{"t", "respond"}, {"from", uid[0]}, {"accept", true}});
        deliver(STRANGER, Json{{"t", "_connect"}, {"addr", "10.0.1.3"}});
        fuzz::expect(ready(), "two players log in to a fresh lobby");
    }

    bool ready() const {
        for (int cid : {A, B}) {
            auto it = lobby->sessions.find(cid);
            if (it == lobby->sessions.end() || it->second.account == 0 || it->second.account != uid[cid - 1]) return false;
        }
        return lobby->sessions.count(STRANGER) > 0;
    }
};

std::string with_secrets(std::string_view line, const World& world) {
    std::string out(line);
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"$CODE", world.code}, {"$TOKEN", world.token}})
        for (size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + value.size()))
            out.replace(at, name.size(), value);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (!world.lobby) mv::lobby_quiet(true);
    if (!world.lobby || !world.ready()) world.open();
    const std::string text = fuzz::bytes(data, size);
    for (std::string_view line : fuzz::lines(text)) {
        if (line.empty()) continue;
        const int cid = line[0] == 'a' ? A : line[0] == 'b' ? B : STRANGER;
        std::optional<Json> msg = mv::decode_message(with_secrets(line.substr(1), world));
        if (!msg) continue;
        // The transport's own notices: no client can send them.
        if (const auto t = mv::str_field(*msg, "t"); t == "_connect" || t == "_disconnect") continue;
        world.clock_ms += 250;
        world.deliver(cid, *msg);
    }
    mv::sweep(*world.lobby);
    world.settle();
    return 0;
}
