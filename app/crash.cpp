#include "app/crash.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <boost/stacktrace.hpp>

#include "app/replay.h"
#include "base/files.h"
#include "core/game.h"
#include "engine/app.h"
#include "engine/audio.h"
#include "engine/crash_window.h"

namespace mv {

std::string crash_report(const std::string& what) {
    std::ostringstream out;
    out << "Traceback (Aufrufstapel, innerster Aufruf zuerst):\n" << boost::stacktrace::stacktrace() << "Fehler: " << what << "\n";
    return out.str();
}

namespace {

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The first n characters, counted in code points so an umlaut is never cut in half.
std::string first_chars(const std::string& s, size_t n) {
    size_t count = 0, i = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (count == n) break;
            ++count;
        }
    }
    return s.substr(0, i);
}

}  // namespace

std::vector<std::string> crash_window_lines(const std::string& report, const std::string& log_path) {
    std::vector<std::string> lines = {"Das Spiel ist abgest\u00fcrzt \u2014 das tut uns leid!", "",
                                      "Der komplette Fehlerbericht liegt hier:", log_path, "", "Letzte Zeilen des Fehlers:"};
    std::vector<std::string> rep;
    std::istringstream in(trim(report));
    for (std::string l; std::getline(in, l);) rep.push_back(l);
    size_t from = rep.size() > 8 ? rep.size() - 8 : 0;
    for (size_t i = from; i < rep.size(); ++i) lines.push_back(first_chars(rep[i], 96));
    lines.push_back("");
    lines.push_back("[ESC] oder Fenster schlie\u00dfen zum Beenden");
    return lines;
}

void crash(const std::string& what) {
    std::string report = crash_report(what);
    // The input that led here, so the crash can be played again.
    if (recording_active()) {
        std::filesystem::path log = startup.CRASH_LOG.empty() ? "crash_log.txt" : startup.CRASH_LOG;
        std::string replay = (log.parent_path() / "crash_replay.mvr").string();
        if (recording_save(replay)) report += "\nAufzeichnung des Laufs: " + replay + " (morvath --replay " + replay + ")\n";
    }
    write_file_atomic(startup.CRASH_LOG.empty() ? "crash_log.txt" : startup.CRASH_LOG, report);
    std::fputs(report.c_str(), stderr);
    std::fflush(stderr);
    try {
        // Silence first: the wind loop must not go on under the crash window.
        engine::audio_shutdown();
        engine::app_shutdown();
    } catch (...) {
    }
    if (!startup.HEADLESS) {
        std::vector<std::string> lines = crash_window_lines(report, startup.CRASH_LOG);
        std::vector<engine::CrashLine> shown;
        for (size_t i = 0; i < lines.size(); ++i) {
            bool report_line = i >= 6 && i + 2 < lines.size();
            shown.push_back({lines[i], report_line ? 0xff9678u : 0xe8d8a8u});
        }
        try {
            engine::show_crash_window("Morvath \u2014 Absturzbericht", 780, 440, "ABSTURZ", 0xff5a3c, shown);
        } catch (...) {
        }
    }
    std::_Exit(1);
}

namespace {

// After a fault the crashed code may hold the heap's lock, stdio's or any other, so the handler
// touches none of them: everything it writes is prepared here, and it only formats numbers into
// a buffer on its own stack and hands them to write(). The full report with symbol names stays
// on the exception path.
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int MAX_FRAMES = 64;
// If unwinding ever blocks, the watchdog ends the process the way the signal would have.
constexpr unsigned WATCHDOG_SECONDS = 5;

struct SignalCrash {
    char log_path[4096] = {};
    char program[1024] = {};
    char program_name[256] = {};
    uintptr_t program_base = 0, program_end = 0;  // the executable's mapping, for addr2line offsets
    volatile sig_atomic_t signal = 0;             // the signal being handled, 0 before any
    void* frames[MAX_FRAMES] = {};
};

SignalCrash signal_crash;
// Room to run the handler after a stack overflow, where the thread's own stack is used up.
alignas(16) char alt_stack[64 * 1024];

const char* signal_text(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV (Speicherzugriffsfehler)";
        case SIGBUS: return "SIGBUS (Busfehler)";
        case SIGFPE: return "SIGFPE (Rechenfehler)";
        case SIGILL: return "SIGILL (ung\u00fcltiger Befehl)";
        case SIGABRT: return "SIGABRT (Abbruch)";
        default: return "Signal";
    }
}

// A small append-only text buffer on the caller's stack.
struct Line {
    char buf[1536];
    size_t n = 0;
    void add(const char* s) {
        while (*s && n < sizeof buf) buf[n++] = *s++;
    }
    void hex(uintptr_t v) {
        char digits[2 * sizeof v];
        int k = 0;
        do {
            digits[k++] = "0123456789abcdef"[v & 0xf];
            v >>= 4;
        } while (v);
        add("0x");
        while (k > 0 && n < sizeof buf) buf[n++] = digits[--k];
    }
    void dec(unsigned v) {
        char digits[12];
        int k = 0;
        do {
            digits[k++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (k > 0 && n < sizeof buf) buf[n++] = digits[--k];
    }
};

void write_all(int fd, const char* p, size_t n) {
    while (fd >= 0 && n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void emit(int log, const Line& l) {
    write_all(log, l.buf, l.n);
    write_all(STDERR_FILENO, l.buf, l.n);
}

// The default action of the signal, now: the process ends by the signal it got, as a shell or a
// parent expects, and a core dump still happens where enabled.
[[noreturn]] void die_by(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    _exit(128 + sig);
}

extern "C" void on_watchdog(int) { die_by(signal_crash.signal ? signal_crash.signal : SIGABRT); }

extern "C" void on_fatal_signal(int sig) {
    // A fault inside the handler (or in a second thread meanwhile) must not start another report.
    if (signal_crash.signal) die_by(sig);
    signal_crash.signal = sig;
    struct sigaction wd {};
    wd.sa_handler = on_watchdog;
    sigemptyset(&wd.sa_mask);
    sigaction(SIGALRM, &wd, nullptr);
    alarm(WATCHDOG_SECONDS);

    int log = ::open(signal_crash.log_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The cause first: should the unwinding below fail, the log still says what happened.
    Line head;
    head.add("Fehler: Signal ");
    head.add(signal_text(sig));
    head.add("\nProgramm: ");
    head.add(signal_crash.program);
    head.add(" (geladen bei ");
    head.hex(signal_crash.program_base);
    head.add(")\nAufrufstapel (Rohadressen, innerster Aufruf zuerst):\n");
    emit(log, head);

    int n = backtrace(signal_crash.frames, MAX_FRAMES);
    for (int i = 0; i < n; ++i) {
        auto addr = reinterpret_cast<uintptr_t>(signal_crash.frames[i]);
        Line l;
        l.add("  #");
        l.dec(static_cast<unsigned>(i));
        l.add(" ");
        l.hex(addr);
        if (addr >= signal_crash.program_base && addr < signal_crash.program_end) {
            l.add(" (");
            l.add(signal_crash.program_name);
            l.add("+");
            l.hex(addr - signal_crash.program_base);
            l.add(")");
        }
        l.add("\n");
        emit(log, l);
    }
    Line tail;
    tail.add("Aufl\u00f6sen: addr2line -f -C -e ");
    tail.add(signal_crash.program);
    tail.add(" <Versatz hinter dem +>\n");
    emit(log, tail);
    if (log >= 0) ::close(log);
    die_by(sig);
}

int find_program(dl_phdr_info* info, size_t, void*) {
    // The first object the loader lists is the executable itself.
    uintptr_t end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD) end = std::max<uintptr_t>(end, ph.p_vaddr + ph.p_memsz);
    }
    signal_crash.program_base = info->dlpi_addr;
    signal_crash.program_end = info->dlpi_addr + end;
    return 1;
}

void copy_text(char* dst, size_t cap, const std::string& src) {
    size_t n = std::min(cap - 1, src.size());
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

}  // namespace

void install_crash_signals(const std::string& log_path) {
    copy_text(signal_crash.log_path, sizeof signal_crash.log_path, log_path.empty() ? "crash_log.txt" : log_path);
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    copy_text(signal_crash.program, sizeof signal_crash.program, ec ? "?" : exe.string());
    copy_text(signal_crash.program_name, sizeof signal_crash.program_name, ec ? "?" : exe.filename().string());
    dl_iterate_phdr(find_program, nullptr);
    // The first backtrace() loads the unwinder, which allocates: do it now, not after a fault.
    void* warm[2];
    backtrace(warm, 2);

    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);
    for (int sig : FATAL_SIGNALS) {
        struct sigaction sa {};
        sa.sa_handler = on_fatal_signal;
        sigemptyset(&sa.sa_mask);
        // SA_NODEFER: re-raising from inside the handler takes effect at once.
        sa.sa_flags = SA_ONSTACK | SA_NODEFER;
        sigaction(sig, &sa, nullptr);
    }
}

}  // namespace mv
