// The lobby service: how many password logins a second it can answer (Argon2id with the
// interactive limits is nearly all of it), how long an honest login waits while one address
// floods the password worker, what relaying through it costs a game message on its way to the
// dedicated server and back (idle and while hundreds of players chat), and how often an idle
// lobby wakes up.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "lobby/console.h"
#include "lobby/secrets.h"
#include "lobby/service.h"
#include "net/net_client.h"
#include "net/net_server.h"

namespace {

namespace fs = std::filesystem;
using mv::Json;

struct TempDir {
    fs::path path;
    explicit TempDir(const char* tag) {
        path = fs::temp_directory_path() / (std::string("morvath_bench_") + tag + "_" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string type_of(const Json& m) {
    auto t = m.find("t");
    return t != m.end() && t->is_string() ? t->get<std::string>() : "";
}

// Waits for the first message of type t, dropping others.
Json wait_for(mv::NetClient& c, const std::string& t) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
        for (auto& m : c.poll())
            if (type_of(m) == t) return m;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return nullptr;
}

void BM_LobbyPasswordLogin(benchmark::State& state) {
    mv::lobby_quiet(true);
    TempDir tmp("login");
    mv::Lobby lobby;
    mv::LobbyConfig cfg;
    cfg.data_dir = (tmp.path / "data").string();
    cfg.servers.fixed = {"ws://127.0.0.1:9"};
    cfg.servers.secret = "x";
    std::string err;
    if (!mv::open_lobby(lobby, cfg, err)) return state.SkipWithError(err.c_str());
    mv::handle_message(lobby, 1, {{"t", "_connect"}});
    mv::handle_message(lobby, 1, {{"t", "register"}, {"nick", "Bench"}, {"pass", "geheim123"}, {"email", "b@example.org"}});
    mv::finish_hashing(lobby, true);
    int cid = 2;
    for (auto _ : state) {
        // Each from an address of its own: the per-address hashing budget is not what is measured.
        mv::handle_message(lobby, cid, {{"t", "_connect"}, {"addr", "10.1." + std::to_string(cid / 256) + "." + std::to_string(cid % 256)}});
        mv::handle_message(lobby, cid, {{"t", "login"}, {"nick", "Bench"}, {"pass", "geheim123"}, {"email", ""}});
        mv::finish_hashing(lobby, true);
        mv::handle_message(lobby, cid, {{"t", "_disconnect"}});
        ++cid;
        bool in = false;
        for (const auto& [to, m] : lobby.out) in |= type_of(m) == "logged_in";
        if (!in) return state.SkipWithError("login refused");
        lobby.out.clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LobbyPasswordLogin)->Unit(benchmark::kMillisecond)->UseRealTime();

// Token logins skip Argon2id: what is left is the database and the bookkeeping.
void BM_LobbyTokenLogin(benchmark::State& state) {
    mv::lobby_quiet(true);
    TempDir tmp("token");
    mv::Lobby lobby;
    mv::LobbyConfig cfg;
    cfg.data_dir = (tmp.path / "data").string();
    cfg.cost = mv::fastest_cost();
    cfg.servers.fixed = {"ws://127.0.0.1:9"};
    cfg.servers.secret = "x";
    std::string err;
    if (!mv::open_lobby(lobby, cfg, err)) return state.SkipWithError(err.c_str());
    mv::handle_message(lobby, 1, {{"t", "_connect"}});
    mv::handle_message(lobby, 1, {{"t", "register"}, {"nick", "Bench"}, {"pass", "geheim123"}, {"email", "b@example.org"}});
    mv::finish_hashing(lobby, true);
    std::string token = lobby.out.back().second.value("token", "");
    lobby.out.clear();
    int cid = 2;
    for (auto _ : state) {
        mv::handle_message(lobby, cid, {{"t", "_connect"}});
        mv::handle_message(lobby, cid, {{"t", "login_token"}, {"token", token}});
        mv::handle_message(lobby, cid, {{"t", "_disconnect"}});
        ++cid;
        lobby.out.clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LobbyTokenLogin)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One address sends a stream of hash-costing requests from fresh connections (its budget's worth
// every minute, as fast as it likes); an honest player logs in from another. What the honest
// player waits is one attacker job at most, not the attacker's queue.
void BM_HonestLoginDuringHashFlood(benchmark::State& state) {
    mv::lobby_quiet(true);
    TempDir tmp("flood");
    mv::Lobby lobby;
    std::int64_t clock_ms = 1'800'000'000'000;
    lobby.clock = [&] { return clock_ms; };
    mv::LobbyConfig cfg;
    cfg.data_dir = (tmp.path / "data").string();
    cfg.servers.fixed = {"ws://127.0.0.1:9"};
    cfg.servers.secret = "x";
    std::string err;
    if (!mv::open_lobby(lobby, cfg, err)) return state.SkipWithError(err.c_str());
    int cid = 1;
    mv::handle_message(lobby, cid, {{"t", "_connect"}, {"addr", "198.51.100.1"}});
    mv::handle_message(lobby, cid++, {{"t", "register"}, {"nick", "Ehrlich"}, {"pass", "geheim123"}, {"email", "e@example.org"}});
    mv::finish_hashing(lobby, true);
    lobby.out.clear();
    int refused = 0;
    for (auto _ : state) {
        clock_ms += 61 * 1000;  // a fresh budget for the attacker every round
        for (int i = 0; i < 40; ++i) {
            mv::handle_message(lobby, cid, {{"t", "_connect"}, {"addr", "203.0.113.66"}});
            mv::handle_message(lobby, cid++, {{"t", "login"}, {"nick", "Ehrlich"}, {"pass", "rate" + std::to_string(i)}, {"email", ""}});
        }
        int honest = cid++;
        mv::handle_message(lobby, honest, {{"t", "_connect"}, {"addr", "198.51.100." + std::to_string(2 + cid % 200)}});
        mv::handle_message(lobby, honest, {{"t", "login"}, {"nick", "Ehrlich"}, {"pass", "geheim123"}, {"email", ""}});
        bool answered = false;
        while (!answered) {
            mv::finish_hashing(lobby, false);
            for (const auto& [to, m] : lobby.out) {
                if (to != honest) continue;
                answered = true;
                refused += type_of(m) != "logged_in";
            }
            if (!answered) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        state.PauseTiming();
        mv::finish_hashing(lobby, true);  // the attacker's jobs drain between rounds
        lobby.out.clear();
        state.ResumeTiming();
    }
    state.counters["honest_refused"] = refused;
}
BENCHMARK(BM_HonestLoginDuringHashFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Stands in for the dedicated server: answers `ready` with `start`, echoes the rest.
class EchoServer {
public:
    explicit EchoServer(const std::string& secret) {
        mv::NetServerOptions opt;
        opt.host = "127.0.0.1";
        opt.require_secret = true;
        opt.secret = secret;
        opt.msg_rate = 1000000;
        net_ = std::make_unique<mv::NetServer>(opt);
        net_->start(0);
        thread_ = std::thread([this] {
            while (!stop_) {
                bool any = false;
                for (auto& [cid, msg] : net_->poll()) {
                    any = true;
                    std::string t = type_of(msg);
                    if (t == "ready") net_->send(cid, {{"t", "start"}, {"seed", 1}, {"slot", 0}});
                    else if (t != "_connect" && t != "_disconnect") net_->send(cid, msg);
                }
                if (!any) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    ~EchoServer() {
        stop_ = true;
        thread_.join();
    }
    int port() const { return net_->port(); }

private:
    std::unique_ptr<mv::NetServer> net_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// Accounts made straight in the database before the lobby starts (registrations from one
// address are limited), each with a login token and a friend: 2k and 2k + 1 are friends.
std::vector<std::string> seed_players(const std::string& data_dir, int n) {
    std::vector<std::string> tokens;
    fs::create_directories(data_dir);
    mv::Db db;
    std::string err;
    if (!db.open(data_dir + "/lobby.db", err)) return tokens;
    auto hash = mv::hash_password("geheim123", mv::fastest_cost()).value_or("");
    std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    mv::Tx tx(db);
    for (int i = 0; i < n; ++i) {
        std::string nick = "Chat" + std::to_string(i);
        mv::Stmt a(db, "INSERT INTO accounts(id, nick, nick_key, email, email_key, pass_hash, verified, created) "
                       "VALUES(?, ?, ?, ?, ?, ?, 1, ?)");
        a.bind(1, 1000 + i).bind(2, nick).bind(3, "chat" + std::to_string(i)).bind(4, nick + "@example.org");
        a.bind(5, "chat" + std::to_string(i) + "@example.org").bind(6, hash).bind(7, now).run();
        tokens.push_back(mv::new_token());
        mv::Stmt t(db, "INSERT INTO tokens(hash, account, created, used) VALUES(?, ?, ?, ?)");
        t.bind_blob(1, mv::token_digest(tokens.back())).bind(2, 1000 + i).bind(3, now).bind(4, now).run();
        if (i % 2 == 1) {
            mv::Stmt f(db, "INSERT INTO friends(a, b, since) VALUES(?1, ?2, ?3), (?2, ?1, ?3)");
            f.bind(1, 1000 + i - 1).bind(2, 1000 + i).bind(3, now).run();
        }
    }
    tx.commit();
    return tokens;
}

// Two players matched through the lobby, both past `start`, their relays open.
struct RelayRig {
    TempDir tmp{"relay"};
    EchoServer echo{"bench-secret"};
    mv::LobbyService svc;
    std::atomic<bool> stop{false};
    std::thread loop;
    mv::NetClient a, b;
    bool ok = false;

    std::vector<std::string> chat_tokens;

    explicit RelayRig(int chatters = 0) {
        mv::lobby_quiet(true);
        if (chatters) chat_tokens = seed_players((tmp.path / "data").string(), chatters);
        mv::LobbyConfig cfg;
        cfg.data_dir = (tmp.path / "data").string();
        cfg.bind = "127.0.0.1";
        cfg.port = 0;
        cfg.cost = mv::fastest_cost();
        cfg.msg_rate = 1000000;
        cfg.max_per_address = 0;  // every bench client comes from loopback
        cfg.servers.fixed = {"ws://127.0.0.1:" + std::to_string(echo.port())};
        cfg.servers.secret = "bench-secret";
        std::string err;
        if (!mv::start_service(svc, cfg, err)) return;
        loop = std::thread([this] { mv::serve(svc, stop); });
        std::string url = "ws://127.0.0.1:" + std::to_string(svc.port);
        a.connect(url);
        b.connect(url);
        a.send({{"t", "register"}, {"nick", "Anna"}, {"pass", "geheim1"}, {"email", "a@example.org"}});
        b.send({{"t", "register"}, {"nick", "Bruno"}, {"pass", "geheim1"}, {"email", "b@example.org"}});
        if (wait_for(a, "logged_in").is_null() || wait_for(b, "logged_in").is_null()) return;
        a.send({{"t", "create_code"}});
        Json code = wait_for(a, "code_created");
        b.send({{"t", "join_code"}, {"code", code.value("code", "")}});
        if (wait_for(a, "match").is_null() || wait_for(b, "match").is_null()) return;
        a.send({{"t", "ready"}, {"name", "Anna"}, {"cls", "krieger"}, {"b", 1}});
        b.send({{"t", "ready"}, {"name", "Bruno"}, {"cls", "krieger"}, {"b", 1}});
        ok = !wait_for(a, "start").is_null() && !wait_for(b, "start").is_null();
    }
    ~RelayRig() {
        a.close();
        b.close();
        stop = true;
        if (loop.joinable()) loop.join();
    }
};

Json state_message(int n) {
    return {{"t", "s"},
            {"n", n},
            {"d", {{"x", 12.5}, {"z", -3.25}, {"y", 0.0}, {"rot", 1.57}, {"hp", 87}, {"alive", true}, {"w", "schwert"},
                   {"hits", Json::array({Json::array({1042, 14})})}}}};
}

// One `s` message at a time, there and back: arg 0 straight to the game server, arg 1 through
// the lobby (client → lobby → server → lobby → client). The difference is the lobby's latency.
void BM_RelayRoundTrip(benchmark::State& state) {
    RelayRig rig;
    if (!rig.ok) return state.SkipWithError("rig did not come up");
    mv::NetClient direct;
    mv::NetClient* c = &rig.a;
    if (state.range(0) == 0) {
        direct.set_header(mv::SECRET_HEADER, "bench-secret");
        direct.connect("ws://127.0.0.1:" + std::to_string(rig.echo.port()));
        c = &direct;
    }
    int n = 0;
    for (auto _ : state) {
        c->send(state_message(++n));
        bool back = false;
        while (!back) {
            for (auto& m : c->poll())
                if (type_of(m) == "s" && m.value("n", 0) == n) back = true;
            if (!back) std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) ? "via lobby" : "direct");
}
BENCHMARK(BM_RelayRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Both players streaming at once, in bursts of 200 each, through the lobby.
void BM_RelayThroughput(benchmark::State& state) {
    RelayRig rig;
    if (!rig.ok) return state.SkipWithError("rig did not come up");
    constexpr int BURST = 200;
    int n = 0;
    for (auto _ : state) {
        int first = n + 1;
        for (int i = 0; i < BURST; ++i) {
            ++n;
            rig.a.send(state_message(n));
            rig.b.send(state_message(n));
        }
        int got_a = 0, got_b = 0;
        while (got_a < BURST || got_b < BURST) {
            for (auto& m : rig.a.poll()) got_a += type_of(m) == "s" && m.value("n", 0) >= first;
            for (auto& m : rig.b.poll()) got_b += type_of(m) == "s" && m.value("n", 0) >= first;
            std::this_thread::yield();
        }
    }
    state.SetItemsProcessed(state.iterations() * BURST * 2);
}
BENCHMARK(BM_RelayThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// The relay round trip while `chatters` players, each logged in on a connection of their own,
// chat once a second each with their friend (the chat writes go to disk). Reports the median
// and the 99th percentile.
void BM_RelayRoundTripUnderChat(benchmark::State& state) {
    int chatters = static_cast<int>(state.range(0));
    RelayRig rig(chatters);
    if (!rig.ok) return state.SkipWithError("rig did not come up");
    std::vector<std::unique_ptr<mv::NetClient>> players;
    std::string url = "ws://127.0.0.1:" + std::to_string(rig.svc.port);
    for (int i = 0; i < chatters; ++i) {
        players.push_back(std::make_unique<mv::NetClient>());
        players.back()->connect(url);
        players.back()->send({{"t", "login_token"}, {"token", rig.chat_tokens[static_cast<std::size_t>(i)]}});
        if (wait_for(*players.back(), "logged_in").is_null()) return state.SkipWithError("chatter not logged in");
    }
    std::atomic<bool> stop{false};
    std::thread chat([&] {
        // Evenly spread: one message every 1/chatters of a second.
        auto gap = std::chrono::microseconds(chatters ? 1000000 / chatters : 1000000);
        auto next = std::chrono::steady_clock::now();
        int i = 0;
        while (!stop && chatters) {
            auto& p = *players[static_cast<std::size_t>(i)];
            p.send({{"t", "chat_send"}, {"to", 1000 + (i ^ 1)}, {"body", "Hallo, wie läuft die Runde? " + std::to_string(i)}});
            p.poll();
            i = (i + 1) % chatters;
            next += gap;
            std::this_thread::sleep_until(next);
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<double> us;
    int n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        rig.a.send(state_message(++n));
        bool back = false;
        while (!back) {
            for (auto& m : rig.a.poll())
                if (type_of(m) == "s" && m.value("n", 0) == n) back = true;
            if (!back) std::this_thread::yield();
        }
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        // Game messages come every 50 ms, not back to back.
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        state.ResumeTiming();
    }
    stop = true;
    chat.join();
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.SetLabel(std::to_string(chatters) + " chatting");
}
BENCHMARK(BM_RelayRoundTripUnderChat)->Arg(0)->Arg(500)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// How often a lobby with nothing to do wakes up, per second.
void BM_LobbyIdleWakeups(benchmark::State& state) {
    mv::lobby_quiet(true);
    TempDir tmp("idle");
    mv::LobbyConfig cfg;
    cfg.data_dir = (tmp.path / "data").string();
    cfg.bind = "127.0.0.1";
    cfg.port = 0;
    cfg.servers.fixed = {"ws://127.0.0.1:9"};
    cfg.servers.secret = "x";
    mv::LobbyService svc;
    std::string err;
    if (!mv::start_service(svc, cfg, err)) return state.SkipWithError(err.c_str());
    std::atomic<bool> stop{false};
    std::thread loop([&] { mv::serve(svc, stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double per_s = 0;
    for (auto _ : state) {
        auto before = svc.rounds.load();
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        per_s = static_cast<double>(svc.rounds.load() - before) / s;
    }
    stop = true;
    loop.join();
    state.counters["wakeups_per_s"] = per_s;
}
BENCHMARK(BM_LobbyIdleWakeups)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
