// The lobby and the game as they are built: the real morvath-lobby executable, started from the
// build's program folder, must find morvath beside itself and start it for a match.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lobby_fixture.h"
#include "net/net_client.h"

namespace fs = std::filesystem;
using lobbytest::TempDir;
using lobbytest::type_of;
using mv::Json;

namespace {

// The condition is tested before the clock, so one that already holds succeeds whatever the
// timeout. After that it is polled every 5 ms, and false means it still failed once the deadline
// had passed.
bool wait_until(const std::function<bool()>& done, double timeout_s = 30.0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The lobby program in a process group of its own, its console lines collected.
class LobbyProcess {
public:
    // True only means the fork worked. If exec fails, the child exits with 127 and no port line
    // ever appears, so the caller must still wait for port().
    bool start(const std::string& exe, const std::string& data) {
        int out[2];
        if (::pipe(out) != 0) return false;
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(out[0]);
            ::close(out[1]);
            // Settings inherited from the shell running the tests must not reach the lobby: with
            // no game server or command named there, it has to find morvath by itself.
            for (const char* v : {"MORVATH_SMTP_URL", "MORVATH_MAIL_DIR", "MORVATH_GAME_SERVERS", "MORVATH_GAME_SERVER_CMD",
                                  "MORVATH_SERVER_SECRET", "MORVATH_LOBBY_TLS_CERT", "MORVATH_LOBBY_TLS_KEY"})
                ::unsetenv(v);
            ::setenv("MORVATH_LOBBY_BIND", "127.0.0.1", 1);
            ::setenv("MORVATH_LOBBY_PORT", "0", 1);
            ::execl(exe.c_str(), exe.c_str(), "--data", data.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The reader runs until end of file, which comes only when every process holding the
        // pipe's write end has closed it, this one included.
        reader_ = std::thread([this, fd = out[0]] {
            FILE* f = ::fdopen(fd, "r");
            char buf[4096];
            while (f && std::fgets(buf, sizeof buf, f)) {
                std::lock_guard lock(mu_);
                text_ += buf;
            }
            if (f) std::fclose(f);
        });
        return true;
    }
    // SIGTERM goes to the whole group, and the lobby gets about 5 s (500 polls of 10 ms) to exit.
    // SIGKILL then ends whatever is left in the group, because a surviving child holding the pipe
    // open would keep the join below waiting forever.
    ~LobbyProcess() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 500 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        if (reader_.joinable()) reader_.join();
    }
    std::string text() {
        std::lock_guard lock(mu_);
        return text_;
    }
    int port() {
        std::string t = text();
        size_t at = t.find("lauscht auf 127.0.0.1:");
        if (at == std::string::npos) return 0;
        return std::atoi(t.c_str() + at + 22);
    }

private:
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mu_;
    std::string text_;
};

struct Client {
    mv::NetClient net;
    std::vector<Json> got;
    // Messages of other types stay in got for later calls, and nothing is removed: waiting twice
    // for one type returns the first message again. On timeout the test is marked failed but goes
    // on with a null Json.
    Json wait(const std::string& t) {
        Json found;
        bool ok = wait_until([&] {
            for (auto& m : net.poll()) got.push_back(std::move(m));
            for (const Json& m : got)
                if (type_of(m) == t) {
                    found = m;
                    return true;
                }
            return false;
        });
        EXPECT_TRUE(ok) << "no '" << t << "' arrived";
        return found;
    }
};

}  // namespace

TEST(BuildLayout, TheLobbyStartsTheGameServerFromBesideItself) {
    const fs::path bin = MORVATH_BIN_DIR;
    ASSERT_TRUE(fs::exists(bin / "morvath")) << "the game is not in the program folder " << bin;
    TempDir tmp;
    // Declared after tmp, so it is destroyed first: the processes are stopped before their data
    // folder is deleted.
    LobbyProcess lobby;
    ASSERT_TRUE(lobby.start((bin / "morvath-lobby").string(), (tmp.path / "data").string()));
    ASSERT_TRUE(wait_until([&] { return lobby.port() > 0; })) << lobby.text();
    std::string url = "ws://127.0.0.1:" + std::to_string(lobby.port());

    Client a, b;
    a.net.connect(url);
    b.net.connect(url);
    a.net.send({{"t", "register"}, {"nick", "Mats"}, {"pass", "geheim1"}, {"email", "mats@example.org"}});
    b.net.send({{"t", "register"}, {"nick", "Nora"}, {"pass", "geheim1"}, {"email", "nora@example.org"}});
    // No mail settings reach the lobby, so registering logs in directly, without a code to verify.
    a.wait("logged_in");
    b.wait("logged_in");
    a.net.send({{"t", "create_code"}});
    // The inner wait blocks until a's code has arrived, since b cannot join without it.
    b.net.send({{"t", "join_code"}, {"code", a.wait("code_created")["code"]}});
    a.wait("match");
    b.wait("match");
    a.net.send({{"t", "ready"}, {"name", "Mats"}, {"cls", "krieger"}, {"b", 1}});
    b.net.send({{"t", "ready"}, {"name", "Nora"}, {"cls", "krieger"}, {"b", 1}});

    // The started server's own start line comes back through the lobby's console.
    EXPECT_TRUE(wait_until([&] { return lobby.text().find("Spiel #1 | MORVATH-SERVER") != std::string::npos; }))
        << lobby.text();
    // Checked last, when the console output up to the server's start line has been collected.
    EXPECT_EQ(lobby.text().find("kein ausf\u00fchrbares morvath"), std::string::npos) << lobby.text();
}
