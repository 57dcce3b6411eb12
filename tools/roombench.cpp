// roombench [DEPTH] [--seconds N] [--seed S] [--hunter]: the dedicated server's room in play,
// measured (--hunter: a stalker level, the most creatures a level holds). Two
// players join through counting relays on loopback, the run starts and is moved to DEPTH (the
// level that seed builds there), and both report at 20 Hz for N seconds: one stands at the
// entrance, the other paces beside it, so the creatures come for them. Prints the room frame's
// CPU time as a share of one core at 30 frames a second, the bytes each client receives on the
// wire (after compression) and as JSON text, and how long a report takes to reach the partner.
// The last line reads
//   room_cpu_percent X wire_kBps_per_client Y json_kBps_per_client Z relay_median_ms M relay_p99_ms P
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/data_folder.h"
#include "app/run_flow.h"
#include "app/tables.h"
#include "assets/textures.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "engine/app.h"
#include "engine/tween.h"
#include "net/dedicated.h"
#include "net/net_client.h"
#include "net/room.h"
#include "base/util.h"

using namespace mv;

namespace {

double thread_cpu_s() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double now_s() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Passes one client's connection on to the server and counts what the server sends back.
struct Relay {
    int listen_fd = -1, port = 0;
    std::atomic<long long> down_bytes{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;

    bool start(int server_port) {
        listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd, 1) != 0) return false;
        socklen_t len = sizeof a;
        ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        threads.emplace_back([this, server_port] {
            int c = ::accept(listen_fd, nullptr, nullptr);
            if (c < 0) return;
            int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sa.sin_port = htons(static_cast<uint16_t>(server_port));
            if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return;
            for (int fd : {c, s}) {
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            }
            std::thread up([this, c, s] { pump(c, s, nullptr); });
            pump(s, c, &down_bytes);
            ::shutdown(c, SHUT_RDWR);
            up.join();
            ::close(c);
            ::close(s);
        });
        return true;
    }
    void pump(int from, int to, std::atomic<long long>* count) {
        char buf[65536];
        while (!stop) {
            ssize_t n = ::recv(from, buf, sizeof buf, 0);
            if (n <= 0) break;
            if (count) *count += n;
            for (ssize_t off = 0; off < n;) {
                ssize_t w = ::send(to, buf + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
                if (w <= 0) return;
                off += w;
            }
        }
        ::shutdown(to, SHUT_WR);
    }
    ~Relay() {
        stop = true;
        if (listen_fd >= 0) ::shutdown(listen_fd, SHUT_RDWR), ::close(listen_fd);
        for (std::thread& t : threads) t.join();
    }
};

struct Player2 {
    Relay relay;
    NetClient c;
    long long json_bytes = 0;
    std::vector<Json> got;
};

double pct(std::vector<double> v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    int depth = 9, seconds = 20;
    bool hunter = false;
    long long seed = 4;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) seconds = std::clamp(std::atoi(argv[++i]), 1, 600);
        else if (a == "--seed" && i + 1 < argc) seed = std::max(1LL, std::atoll(argv[++i]));
        else if (a == "--hunter") hunter = true;
        else depth = std::clamp(std::atoi(argv[i]), 1, 10);
    }
    std::filesystem::path home = std::filesystem::temp_directory_path() / ("roombench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("MORVATH_HOME", home.c_str(), 1);
    enter_data_folder();
    startup.SERVER = startup.HEADLESS = true;
    startup.NO_TUTORIAL = true;
    engine::AppConfig cfg;
    cfg.headless = true;
    if (!engine::app_init(cfg)) return 1;
    build_game_tables();
    make_startup_textures();
    install_run_hooks();
    install_room_hooks();
    room_configure({});
    NetServerOptions opt;
    opt.host = "127.0.0.1";
    dedicated.server = std::make_unique<NetServer>(opt);
    if (!dedicated.server->start(0)) return 1;

    const double frame = 1.0 / 30.0;
    auto step = [&] {
        room_frame(frame);
        engine::tweens_step(static_cast<float>(frame));
    };
    std::vector<std::unique_ptr<Player2>> ps;
    for (const char* name : {"Anna", "Bert"}) {
        ps.push_back(std::make_unique<Player2>());
        Player2& p = *ps.back();
        if (!p.relay.start(dedicated.server->port())) return 1;
        p.c.connect("ws://127.0.0.1:" + std::to_string(p.relay.port));
        p.c.send({{"t", "ready"}, {"name", name}, {"cls", "krieger"}, {"b", 1}});
    }
    for (int i = 0; i < 600 && !srv_room.started; ++i) {
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!srv_room.started) {
        std::fprintf(stderr, "roombench: the run did not start\n");
        return 1;
    }
    // The level the run's seed builds at this depth, as a descent would make it.
    srv_room.seed = static_cast<uint64_t>(seed);
    run.seed = static_cast<uint64_t>(seed);
    run.depth = depth;
    run.force_jaeger = hunter;
    // An online run meets a stalker level only by chance; the bench forces one as the offline
    // key does, for the largest population a level holds.
    run.online = !hunter;
    start_level();
    run.online = true;
    srv_room.track = {};  // the players stand at the new level's entrance
    const size_t creatures_at_start = creatures.monsters.size();
    const Pos e = level.entrance;
    const Tile ahead = tile_at(e.x + 1.0, e.z);
    const double dir = is_floor(ahead.x, ahead.z) ? 1.0 : -1.0;
    for (auto& p : ps) p->c.poll();

    std::vector<double> relay_ms;
    std::vector<std::pair<double, double>> pending;  // Anna's reported x and when she sent it
    double cpu = 0.0;
    long long down0[2] = {ps[0]->relay.down_bytes, ps[1]->relay.down_bytes};
    const int frames = seconds * 30;
    double next_report = 0.0;
    int k = 0;
    const double t0 = now_s();
    for (int f = 0; f < frames; ++f) {
        const double frame_start = now_s();
        const double c0 = thread_cpu_s();
        step();
        cpu += thread_cpu_s() - c0;
        if (frame_start - t0 >= next_report) {
            next_report = frame_start - t0 + 0.05;
            // Anna walks back and forth a unit a second, every report a new place.
            const int i = k++ % 40;
            const double x = round_to(e.x + dir * std::min(i, 40 - i) * 0.05, 2);
            ps[0]->c.send({{"t", "s"}, {"d", {{"x", x}, {"z", e.z}, {"y", 0}, {"rot", 0}, {"hp", 100}, {"alive", true}, {"b", 1}}}});
            ps[1]->c.send({{"t", "s"}, {"d", {{"x", e.x}, {"z", e.z}, {"y", 0}, {"rot", 0}, {"hp", 100}, {"alive", true}, {"b", 1}}}});
            pending.emplace_back(x, now_s());
            if (pending.size() > 10) pending.erase(pending.begin());
        }
        for (int i = 0; i < 2; ++i)
            for (Json& m : ps[static_cast<size_t>(i)]->c.poll()) {
                ps[static_cast<size_t>(i)]->json_bytes += static_cast<long long>(m.dump().size());
                if (i != 1 || m.value("t", "") != "s" || !m["d"].contains("x")) continue;
                const double seen = m["d"]["x"].get<double>();
                for (size_t j = pending.size(); j-- > 0;)
                    if (std::abs(pending[j].first - seen) < 0.006) {
                        relay_ms.push_back((now_s() - pending[j].second) * 1000.0);
                        pending.erase(pending.begin(), pending.begin() + static_cast<long>(j) + 1);
                        break;
                    }
            }
        const double left = frame - (now_s() - frame_start);
        if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
    }
    const double wall = now_s() - t0;
    const double wire = 0.5 * static_cast<double>((ps[0]->relay.down_bytes - down0[0]) + (ps[1]->relay.down_bytes - down0[1])) / wall / 1000.0;
    const double json = 0.5 * static_cast<double>(ps[0]->json_bytes + ps[1]->json_bytes) / wall / 1000.0;
    std::printf("depth %d seed %lld%s: %zu creatures at the start, %zu at the end, %d seconds, %zu reports relayed\n", depth, seed,
                level.hunter_level ? " (stalker level)" : "", creatures_at_start, creatures.monsters.size(), seconds,
                relay_ms.size());
    std::printf("room_cpu_percent %.2f wire_kBps_per_client %.2f json_kBps_per_client %.2f relay_median_ms %.1f relay_p99_ms %.1f\n",
                100.0 * cpu / wall, wire, json, pct(relay_ms, 0.5), pct(relay_ms, 0.99));
    ps.clear();
    dedicated.server.reset();
    std::filesystem::remove_all(home);
    return 0;
}
