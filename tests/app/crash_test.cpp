// Fatal signals, each in a child process: the child must end by the signal it got, soon, with the
// signal and its raw call stack in the crash log and on standard error, even when the fault hits
// while the crashed code holds the heap's lock.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/crash.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    bool ended = false;  // false: still running at the deadline, which only a hang reaches
    int status = 0;
    std::string log, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

Outcome crash_in_child(void (*fault)(), const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string log = (dir / "crash_log.txt").string();
    const std::string err = (dir / "stderr.txt").string();
    pid_t pid = fork();
    if (pid == 0) {
        int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDERR_FILENO);
        mv::install_crash_signals(log);
        fault();
        _exit(0);  // the fault did not end the process
    }
    Outcome out;
    // Generous: a working handler ends the child in milliseconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &out.status, WNOHANG) == pid) {
            out.ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!out.ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    out.log = slurp(log);
    out.err = slurp(err);
    return out;
}

volatile bool keep_going = true;

void write_to_bad_address() {
    volatile int* volatile p = reinterpret_cast<int*>(16);
    *p = 1;
}

int recurse(int n) {
    volatile char pad[512];
    pad[0] = static_cast<char>(n);
    if (!keep_going) return 0;
    return recurse(n + 1) + pad[0];
}
void overflow_stack() { std::printf("%d\n", recurse(0)); }

void call_abort() { std::abort(); }
void raise_fpe() { std::raise(SIGFPE); }
void raise_ill() { std::raise(SIGILL); }
void raise_bus() { std::raise(SIGBUS); }

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define HEAP_LOCK_CASE 1
// glibc notices the forged "already freed" bit of the chunk after p while it holds the arena's
// lock, and aborts from there: a handler that allocates waits for that lock forever. (A process
// with a single thread takes no lock, hence the idle second thread, as the game has its own.)
void abort_inside_malloc() {
    std::thread([] {
        for (;;) pause();
    }).detach();
    char* p = static_cast<char*>(std::malloc(0x500));  // past the thread cache and fast bins
    void* guard = std::malloc(0x20);
    auto* next_size = reinterpret_cast<size_t*>(p + malloc_usable_size(p));
    *next_size &= ~size_t(1);
    std::free(p);
    std::free(guard);
}
#endif

struct Case {
    const char* name;
    void (*fault)();
    int sig;
    const char* text;
};

}  // namespace

TEST(CrashSignals, EachFatalSignalEndsTheChildByThatSignalWithItsLog) {
    const Case cases[] = {
        {"segv", write_to_bad_address, SIGSEGV, "Signal SIGSEGV"},
        {"stack_overflow", overflow_stack, SIGSEGV, "Signal SIGSEGV"},
        {"abort", call_abort, SIGABRT, "Signal SIGABRT"},
        {"fpe", raise_fpe, SIGFPE, "Signal SIGFPE"},
        {"ill", raise_ill, SIGILL, "Signal SIGILL"},
        {"bus", raise_bus, SIGBUS, "Signal SIGBUS"},
    };
    fs::path root = fs::temp_directory_path() / ("morvath_crash_" + std::to_string(getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = crash_in_child(c.fault, root / c.name);
        ASSERT_TRUE(o.ended) << "the crash handler hung";
        ASSERT_TRUE(WIFSIGNALED(o.status)) << "status " << o.status;
        EXPECT_EQ(WTERMSIG(o.status), c.sig);
        EXPECT_NE(o.log.find(c.text), std::string::npos) << o.log;
        EXPECT_NE(o.log.find("#0 0x"), std::string::npos) << o.log;
        EXPECT_NE(o.err.find(c.text), std::string::npos) << o.err;
    }
    fs::remove_all(root);
}

TEST(CrashSignals, AFaultWhileTheHeapIsLockedStillWritesTheLogAndEnds) {
#ifndef HEAP_LOCK_CASE
    GTEST_SKIP() << "needs glibc's own allocator";
#else
    fs::path dir = fs::temp_directory_path() / ("morvath_crash_heap_" + std::to_string(getpid()));
    Outcome o = crash_in_child(abort_inside_malloc, dir);
    ASSERT_TRUE(o.ended) << "the crash handler hung";
    ASSERT_TRUE(WIFSIGNALED(o.status)) << "status " << o.status;
    EXPECT_EQ(WTERMSIG(o.status), SIGABRT);
    EXPECT_NE(o.log.find("Signal SIGABRT"), std::string::npos) << o.log;
    EXPECT_NE(o.log.find("#0 0x"), std::string::npos) << o.log;
    fs::remove_all(dir);
#endif
}
