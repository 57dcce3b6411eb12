// The dedicated server and the orchestrator's local SDK: the calls, their order, refusals and
// time-outs against a stand-in on loopback, first of the SDK client alone, then of the real
// `morvath --server`.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "net/net_common.h"
#include "net/orchestrator_sdk.h"
#include "tests/net/sdk_standin.h"
#include "tests/net/wait.h"

extern char** environ;

namespace {

using mvtest::SdkStandIn;
using mvtest::wait_until;

TEST(SdkPort, OnlyAPlainPortNumberCounts) {
    const struct {
        const char* text;
        int port;  // 0: refused
    } CASES[] = {
        {"9358", 9358}, {"1", 1}, {"65535", 65535}, {"0", 0},    {"65536", 0}, {"", 0},
        {" 9358", 0},   {"9358 ", 0}, {"+80", 0},   {"-1", 0},   {"0x50", 0},  {"123456", 0},
    };
    // A refusal is an empty optional, which value_or turns into the 0 used in the table.
    for (const auto& c : CASES) EXPECT_EQ(mv::sdk_port(c.text).value_or(0), c.port) << "'" << c.text << "'";
    // getenv returns null for a variable that is not set, so null has to be taken as "no port".
    EXPECT_FALSE(mv::sdk_port(nullptr));
}

class SdkCalls : public ::testing::Test {
protected:
    SdkStandIn sdk;
    std::mutex mu;
    std::vector<std::string> lines;

    mv::SdkOptions options(long timeout_ms = 10000) {
        mv::SdkOptions o;
        o.port = sdk.port();
        // A beat every 20 ms lets a test see several health calls in a fraction of a second.
        o.health_every_s = 0.02;
        o.timeout_ms = timeout_ms;
        // The lines may be added from another thread than the test's, hence the mutex here and in
        // said().
        o.say = [this](const std::string& l) {
            std::lock_guard lock(mu);
            lines.push_back(l);
        };
        return o;
    }
    bool said(const std::string& part) {
        std::lock_guard lock(mu);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
};

TEST_F(SdkCalls, ReadyFirstThenHealthBeatsAndOneShutdownLast) {
    {
        // The inner scope destroys the client before the checks below, which look at the finished
        // exchange and can read lines without the mutex.
        mv::OrchestratorSdk agent(options());
        agent.ready();
        ASSERT_TRUE(wait_until([&] { return sdk.count("/health") >= 3; }));
        agent.shutdown();
        agent.shutdown();
        ASSERT_TRUE(wait_until([&] { return sdk.count("/shutdown") == 1; }));
        agent.ready();  // the server is on its way out: nothing more is said
    }
    auto reqs = sdk.requests();
    // One ready, at least three health beats and one shutdown make five; the repeated shutdown()
    // and the late ready() must add nothing.
    ASSERT_GE(reqs.size(), 5u);
    EXPECT_EQ(reqs.front().path, "/ready");
    EXPECT_EQ(reqs.back().path, "/shutdown");
    EXPECT_EQ(sdk.count("/ready"), 1);
    EXPECT_EQ(sdk.count("/shutdown"), 1);
    for (const auto& r : reqs) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.body, "{}");
        EXPECT_EQ(r.content_type, "application/json");
    }
    EXPECT_TRUE(lines.empty());
}

// An absence can't be waited for, so the client is left alone for a settling time before the
// record is checked.
TEST_F(SdkCalls, NothingIsCalledBeforeReady) {
    { mv::OrchestratorSdk agent(options()); mvtest::settle(); }
    EXPECT_TRUE(sdk.requests().empty());
}

TEST_F(SdkCalls, RefusalsAreSaidAndReadyAndShutdownTriedAgain) {
    // A script lists the refusals only; the 200 that follows a used-up script is what ends the
    // retries. Two refusals thus make three ready calls (500, 503, 200), and one refusal makes two
    // shutdown calls (404, 200).
    sdk.script("/ready", {500, 503});
    sdk.script("/health", {500});
    sdk.script("/shutdown", {404});
    {
        mv::OrchestratorSdk agent(options());
        agent.ready();
        ASSERT_TRUE(wait_until([&] { return sdk.count("/ready") == 3 && sdk.count("/health") >= 2; }));
        agent.shutdown();
        ASSERT_TRUE(wait_until([&] { return sdk.count("/shutdown") == 2; }));
    }
    // The client's messages are German; "nicht angenommen" means "not accepted".
    EXPECT_TRUE(said("ready nicht angenommen (HTTP 500)"));
    EXPECT_TRUE(said("ready nicht angenommen (HTTP 503)"));
    EXPECT_TRUE(said("health nicht angenommen (HTTP 500)"));
    EXPECT_TRUE(said("shutdown nicht angenommen (HTTP 404)"));
    // Once the shutdown is taken nothing follows it, and a taken ready is not repeated.
    EXPECT_EQ(sdk.paths().back(), "/shutdown");
    EXPECT_EQ(sdk.count("/ready"), 3);
    EXPECT_EQ(sdk.count("/shutdown"), 2);
}

TEST_F(SdkCalls, AStalledSdkTimesOutAndIsAskedAgain) {
    sdk.script("/ready", {SdkStandIn::STALL});
    {
        mv::OrchestratorSdk agent(options(300));
        agent.ready();
        ASSERT_TRUE(wait_until([&] { return sdk.count("/ready") == 2; }));
    }
    // The bracket is left open on purpose: whatever follows "Timeout" in the message is not part
    // of the check.
    EXPECT_TRUE(said("ready nicht angenommen (Timeout"));
    EXPECT_EQ(sdk.paths().front(), "/ready");
}

TEST_F(SdkCalls, StoppingCutsOffACallInFlight) {
    sdk.script("/shutdown", {SdkStandIn::STALL});
    // Held by pointer so that the test chooses the moment of destruction. The 600000 ms time-out
    // is far longer than a test run should last, so a destructor that waited for it would be
    // noticed.
    auto agent = std::make_unique<mv::OrchestratorSdk>(options(600000));
    agent->shutdown();
    ASSERT_TRUE(wait_until([&] { return sdk.count("/shutdown") == 1; }));
    agent.reset();  // returns without waiting out the ten-minute time-out
    EXPECT_FALSE(said("Timeout"));
}

// The real dedicated server, its output read until the start line.
class ServerProcess {
public:
    ServerProcess(const std::filesystem::path& home, int port, const std::string& secret, int sdk_port) {
        std::vector<std::string> env;
        for (char** e = environ; e && *e; ++e) {
            std::string kv = *e;
            // Settings from the shell that runs the tests are left out, so the child sees only the
            // values added below.
            if (kv.rfind("MORVATH_", 0) != 0 && kv.rfind("AGONES_", 0) != 0) env.push_back(kv);
        }
        env.push_back("MORVATH_HOME=" + home.string());
        env.push_back("MORVATH_BIND=127.0.0.1");
        env.push_back("MORVATH_PORT=" + std::to_string(port));
        env.push_back(std::string(mv::SECRET_ENV) + "=" + secret);
        // An sdk_port of 0 leaves the variable unset, which is how a test starts the server
        // without an SDK.
        if (sdk_port) env.push_back(std::string(mv::SDK_PORT_ENV) + "=" + std::to_string(sdk_port));
        std::vector<char*> envp;
        // envp points into the strings of env, so env must not change from here until the fork.
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string bin = MORVATH_BIN, flag = "--server";
        char* argv[] = {bin.data(), flag.data(), nullptr};
        int fds[2];
        // Both ends close on exec, but the copy that dup2 makes as descriptor 1 does not carry the
        // flag. The new program thus keeps the pipe only as its standard output.
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        // All strings and arrays are built before the fork; the child then calls just dup2, execve
        // and _exit, which may be used even if another thread held a lock at the time of the fork.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        out_fd_ = fds[0];
    }
    ~ServerProcess() {
        stop();
        ::close(out_fd_);
    }
    // Reads output until a line holding `part` (true) or the end or the deadline (false).
    bool wait_line(const std::string& part) {
        return wait_until([&] {
            pollfd p{out_fd_, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                char buf[4096];
                ssize_t n = ::read(out_fd_, buf, sizeof buf);
                if (n > 0) out_.append(buf, static_cast<std::size_t>(n));
            }
            // The search covers everything read so far, so text split between two reads is still
            // found, and so is a line that an earlier call already took in.
            return out_.find(part) != std::string::npos;
        }, 60.0);
    }
    void stop() {
        // Makes a second call harmless, as when a test stops the server and the destructor
        // follows. It also covers a failed fork: kill with -1 would signal every process the user
        // may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        // waitpid with WNOHANG returns 0 while the child runs and its pid once it has ended. After
        // 30 seconds without an exit the child is killed, and the second waitpid reaps it.
        if (!wait_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 30.0)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    // Returns only what wait_line has read; it does not read the pipe itself.
    const std::string& output() const { return out_; }

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string out_;
};

// Binds to port 0 so that the kernel chooses, then closes the socket, because the server process
// has to bind the number itself.
int free_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

std::unique_ptr<mv::NetClient> player(int port, const std::string& secret) {
    auto c = std::make_unique<mv::NetClient>();
    c->set_header(mv::SECRET_HEADER, secret);
    c->connect("ws://127.0.0.1:" + std::to_string(port));
    EXPECT_TRUE(wait_until([&] { return c->status() == "connected"; }, 30.0));
    return c;
}

bool got_type(mv::NetClient& c, std::vector<mv::Json>& got, const char* t) {
    return mvtest::drain_until(c, got, [&](const std::vector<mv::Json>& g) {
        return std::any_of(g.begin(), g.end(), [&](const mv::Json& m) { return mvtest::type_of(m) == t; });
    }, 60.0);
}

class ServerSdk : public ::testing::Test {
protected:
    // The process id keeps test programs that run side by side out of each other's directory. Ids
    // come round again, so SetUp also clears what an earlier run may have left.
    std::filesystem::path home = std::filesystem::temp_directory_path() / ("morvath_sdk_" + std::to_string(::getpid()));
    const std::string secret = "sdk-test-secret";
    void SetUp() override {
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
    }
    void TearDown() override { std::filesystem::remove_all(home); }
};

TEST_F(ServerSdk, ReadyOnceThePortIsBoundAndShutdownWhenTheSessionEnds) {
    // Declared before the server, so it is destroyed after it and still answers while the server
    // process shuts down.
    SdkStandIn sdk;
    int port = free_port();
    ServerProcess server(home, port, secret, sdk.port());
    ASSERT_TRUE(server.wait_line("warte auf Spieler")) << server.output();
    ASSERT_TRUE(wait_until([&] { return sdk.count("/ready") == 1; }, 30.0));
    // Ready means the game port takes players.
    auto a = player(port, secret), b = player(port, secret);
    std::vector<mv::Json> got_a, got_b;
    a->send({{"t", "ready"}, {"name", "Anka"}, {"cls", "krieger"}});
    b->send({{"t", "ready"}, {"name", "Bert"}, {"cls", "magier"}});
    ASSERT_TRUE(got_type(*a, got_a, "start"));
    ASSERT_TRUE(got_type(*b, got_b, "start"));
    // Taken after both players have their "start": a running session must not hand the server
    // back.
    EXPECT_EQ(sdk.count("/shutdown"), 0);
    b.reset();  // a player leaves: the session ends
    ASSERT_TRUE(got_type(*a, got_a, "ended"));
    ASSERT_TRUE(wait_until([&] { return sdk.count("/shutdown") == 1; }, 30.0));
    a.reset();
    // The process has ended before the record is checked, so a late health call would show up
    // behind the shutdown.
    server.stop();
    EXPECT_EQ(sdk.paths().front(), "/ready");
    EXPECT_EQ(sdk.paths().back(), "/shutdown");
    EXPECT_EQ(sdk.count("/ready"), 1);
    EXPECT_EQ(sdk.count("/shutdown"), 1);
}

TEST_F(ServerSdk, APairThatLeavesBeforeItsRunHandsTheServerBack) {
    SdkStandIn sdk;
    int port = free_port();
    ServerProcess server(home, port, secret, sdk.port());
    ASSERT_TRUE(server.wait_line("warte auf Spieler")) << server.output();
    auto a = player(port, secret), b = player(port, secret);
    a.reset();
    // Without this pause the zero below would hold trivially, before the server had noticed that
    // the first player left.
    mvtest::settle();
    EXPECT_EQ(sdk.count("/shutdown"), 0) << "one of the pair is still there";
    b.reset();
    ASSERT_TRUE(wait_until([&] { return sdk.count("/shutdown") == 1; }, 30.0));
}

TEST_F(ServerSdk, WithoutTheVariableTheSdkIsNeverAsked) {
    SdkStandIn sdk;
    int port = free_port();
    {
        ServerProcess server(home, port, secret, 0);
        ASSERT_TRUE(server.wait_line("warte auf Spieler")) << server.output();
        auto a = player(port, secret);
        a->send({{"t", "ready"}, {"name", "Anka"}});
        a.reset();
        server.stop();
        EXPECT_EQ(server.output().find("Orchestrator"), std::string::npos);
    }
    EXPECT_TRUE(sdk.requests().empty());
}

}  // namespace
