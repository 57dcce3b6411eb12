#include "app/crash.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <unistd.h>

#include <boost/stacktrace.hpp>

#include "base/files.h"
#include "core/game.h"
#include "engine/app.h"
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
    write_file_atomic(startup.CRASH_LOG.empty() ? "crash_log.txt" : startup.CRASH_LOG, report);
    std::fputs(report.c_str(), stderr);
    std::fflush(stderr);
    try {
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

void on_fatal_signal(int sig) {
    // Only a best effort: after a fault little is safe. Write what we can and leave.
    const char* name = sig == SIGSEGV ? "SIGSEGV" : sig == SIGFPE ? "SIGFPE" : sig == SIGILL ? "SIGILL" : "SIGABRT";
    std::signal(sig, SIG_DFL);
    std::string report = crash_report(std::string("Signal ") + name);
    const char* path = startup.CRASH_LOG.empty() ? "crash_log.txt" : startup.CRASH_LOG.c_str();
    if (FILE* f = std::fopen(path, "wb")) {
        std::fputs(report.c_str(), f);
        std::fclose(f);
    }
    ssize_t ignored = write(2, report.data(), report.size());
    (void)ignored;
    std::_Exit(1);
}

}  // namespace

void install_crash_signals() {
    for (int sig : {SIGSEGV, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, on_fatal_signal);
}

}  // namespace mv
