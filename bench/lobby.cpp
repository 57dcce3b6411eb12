// The lobby service: how many password logins a second it can answer (Argon2id with the
// interactive limits is nearly all of it), and what relaying through it costs a game message on
// its way to the dedicated server and back.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "lobby/console.h"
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
        mv::handle_message(lobby, cid, {{"t", "_connect"}});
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

// Two players matched through the lobby, both past `start`, their relays open.
struct RelayRig {
    TempDir tmp{"relay"};
    EchoServer echo{"bench-secret"};
    mv::LobbyService svc;
    std::atomic<bool> stop{false};
    std::thread loop;
    mv::NetClient a, b;
    bool ok = false;

    RelayRig() {
        mv::lobby_quiet(true);
        mv::LobbyConfig cfg;
        cfg.data_dir = (tmp.path / "data").string();
        cfg.bind = "127.0.0.1";
        cfg.port = 0;
        cfg.cost = mv::fastest_cost();
        cfg.msg_rate = 1000000;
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

}  // namespace
