#include "lobby/game_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <csignal>
#include <cstring>
#include <filesystem>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "net/net_client.h"
#include "net/net_common.h"

extern char** environ;

namespace mv {

namespace {

// What a started server must not inherit from the lobby: the lobby's own secrets and settings,
// and the transport settings the lobby sets itself.
const char* const CHILD_ENV_DROP[] = {
    "MORVATH_SMTP_",    "MORVATH_LOBBY_", "MORVATH_MAIL_DIR=", "MORVATH_GAME_SERVER", "MORVATH_SERVER_SECRET=",
    "MORVATH_PORT=",    "PORT=",          "MORVATH_BIND=",     "MORVATH_HOME=",
};

int free_loopback_port() {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// An allocated server nobody is going to use is handed back the way a pair that walks away
// does it: a connection that comes and goes, after which the server ends itself.
void hand_back(const GameServer& gs) {
    NetClient probe;
    probe.set_header(SECRET_HEADER, gs.secret);
    probe.connect(gs.url);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (std::string st = probe.status(); st != "connected" && st != "closed" && st != "error"; st = probe.status()) {
        if (std::chrono::steady_clock::now() > until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    probe.close();
}

std::vector<std::string> child_environment(int port, const std::string& secret, const std::string& home) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view kv(*e);
        bool drop = std::any_of(std::begin(CHILD_ENV_DROP), std::end(CHILD_ENV_DROP),
                                [&](const char* p) { return kv.rfind(p, 0) == 0; });
        if (!drop) env.emplace_back(kv);
    }
    env.push_back("MORVATH_BIND=127.0.0.1");
    env.push_back("MORVATH_PORT=" + std::to_string(port));
    env.push_back(std::string(SECRET_ENV) + "=" + secret);
    if (!home.empty()) env.push_back("MORVATH_HOME=" + home);
    return env;
}

bool start_process(const GameServerConfig& cfg, std::int64_t now_ms, GameServer& gs, std::string& err) {
    std::vector<std::string> args;
    if (cfg.command.empty()) {
        std::string exe = sibling_executable("morvath");
        if (exe.empty() || ::access(exe.c_str(), X_OK) != 0) {
            err = "kein ausführbares morvath neben der Lobby (MORVATH_GAME_SERVER_CMD setzen)";
            return false;
        }
        args = {exe, "--server"};
    } else {
        // A plain command line replaces the shell, so that the server itself is our child and
        // dies with the lobby. A compound one keeps its shell; stopping signals the whole
        // process group anyway.
        bool plain = cfg.command.find_first_of(";&|<>`$()\n") == std::string::npos;
        args = {"/bin/sh", "-c", plain ? "exec " + cfg.command : cfg.command};
    }
    int port = free_loopback_port();
    if (port == 0) {
        err = "kein freier Port auf 127.0.0.1";
        return false;
    }
    std::string secret = generate_secret();
    std::vector<std::string> env = child_environment(port, secret, cfg.home);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        err = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = ::fork();
    if (pid < 0) {
        err = std::string("fork: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        if (devnull >= 0) ::close(devnull);
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec: the lobby has other threads.
        ::setpgid(0, 0);  // a terminal's Ctrl-C reaches the lobby, which then stops its servers
        // Without the lobby its relays are gone and the server is of no use to anyone.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (devnull >= 0) ::dup2(devnull, 0);
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        // The transport's sockets are not close-on-exec: a server holding a copy would keep
        // every player connection the lobby closes open. The headers knowing close_range says
        // nothing of the running kernel, so its failure falls back to closing one by one.
        bool closed = false;
#ifdef SYS_close_range
        closed = ::syscall(SYS_close_range, 3U, ~0U, 0U) == 0;
#endif
        if (!closed)
            for (int fd = 3; fd < 4096; ++fd) ::close(fd);
        // The forking thread may have signals blocked; a server started with SIGTERM blocked
        // could only ever be killed.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);  // also here, so a stop can never race the child's own call
    ::close(fds[1]);
    if (devnull >= 0) ::close(devnull);
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    gs.pid = pid;
    gs.out_fd = fds[0];
    gs.secret = std::move(secret);
    gs.since = now_ms;
    return true;
}

}  // namespace

std::optional<int> start_line_port(const std::string& line) {
    static const std::string KEY = "headless auf Port ";
    auto at = line.find(KEY);
    if (at == std::string::npos) return std::nullopt;
    std::size_t i = at + KEY.size();
    int port = 0;
    std::size_t digits = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 6) {
        port = port * 10 + (line[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0 || port < 1 || port > 65535) return std::nullopt;
    return port;
}

std::string sibling_executable(const std::string& name) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (self.parent_path() / name).string();
}

bool acquire_game_server(const GameServerConfig& cfg, const std::vector<int>& busy, std::int64_t now_ms,
                         GameServer& out, std::string& err) {
    out = GameServer{};
    if (!cfg.fixed.empty()) {
        for (int i = 0; i < static_cast<int>(cfg.fixed.size()); ++i) {
            if (std::find(busy.begin(), busy.end(), i) != busy.end()) continue;
            out.fixed = i;
            out.url = cfg.fixed[static_cast<std::size_t>(i)];
            out.secret = cfg.secret;
            out.since = now_ms;
            return true;
        }
        err = "alle Spielserver belegt";
        return false;
    }
    if (cfg.allocator.on()) {
        out.allocation = std::make_shared<Allocation>(cfg.allocator);
        out.secret = cfg.secret;
        out.since = now_ms;
        return true;
    }
    return start_process(cfg, now_ms, out, err);
}

bool watch_game_server(GameServer& gs, const std::function<void(const std::string&)>& line) {
    bool any = false;
    std::string url, err;
    if (gs.allocation && gs.allocation->done(url, err)) {
        gs.allocation.reset();
        any = true;
        gs.allocated = !url.empty();
        gs.none_free = url.empty();
        gs.url = url;
        if (gs.none_free) line("keine Zuteilung: " + err);
    }
    if (gs.out_fd >= 0) {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(gs.out_fd, buf, sizeof buf);
            if (n > 0) {
                any = true;
                gs.out_buf.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) {  // every writer is gone
                ::close(gs.out_fd);
                gs.out_fd = -1;
                if (!gs.out_buf.empty()) gs.out_buf += '\n';
            }
            break;
        }
        std::size_t nl;
        while ((nl = gs.out_buf.find('\n')) != std::string::npos || gs.out_buf.size() > 4096) {
            std::size_t cut = nl == std::string::npos ? 4096 : nl;
            std::string text = gs.out_buf.substr(0, cut);
            gs.out_buf.erase(0, nl == std::string::npos ? cut : cut + 1);
            if (!text.empty() && text.back() == '\r') text.pop_back();
            if (gs.url.empty())
                if (auto port = start_line_port(text)) gs.url = "ws://127.0.0.1:" + std::to_string(*port);
            line(text);
        }
    }
    if (gs.pid > 0 && !gs.exited) {
        int status = 0;
        if (::waitpid(gs.pid, &status, WNOHANG) == gs.pid) {
            gs.exited = true;
            gs.pid = -1;
            any = true;
        }
    }
    return any;
}

void signal_game_server(GameServer& gs, bool hard) {
    if (gs.pid > 0 && !gs.exited) ::kill(-gs.pid, hard ? SIGKILL : SIGTERM);
}

bool reap_game_server(GameServer& gs) {
    // The allocator may still hand out a server for a match that is gone; one that is still
    // marked allocated here never had the pair's relays, so nothing else would hand it back.
    if (gs.allocation) return false;
    if (gs.allocated) {
        hand_back(gs);
        gs.allocated = false;
    }
    if (gs.pid > 0 && !gs.exited) {
        int status = 0;
        pid_t r = ::waitpid(gs.pid, &status, WNOHANG);
        if (r == gs.pid || (r < 0 && errno == ECHILD)) {
            gs.exited = true;
            gs.pid = -1;
        }
    }
    if (gs.pid > 0 && !gs.exited) return false;
    if (gs.out_fd >= 0) {
        ::close(gs.out_fd);
        gs.out_fd = -1;
    }
    return true;
}

}  // namespace mv
