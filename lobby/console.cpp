#include "lobby/console.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace mv {

namespace {
std::mutex g_mu;  // the mail thread writes lines too
std::atomic<bool> g_quiet{false};
}  // namespace

namespace {

// Direction overrides, isolates and marks in a name (from before names were checked, or in a game
// server's line) would reorder the rest of the log line on the operator's terminal; they are
// shown as their code point instead.
std::string defuse_direction(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        auto b = [&](std::size_t k) { return k < line.size() ? static_cast<unsigned char>(line[k]) : 0; };
        unsigned cp = 0;
        std::size_t len = 0;
        if (b(i) == 0xE2 && b(i + 1) == 0x80 && (b(i + 2) == 0x8E || b(i + 2) == 0x8F || (b(i + 2) >= 0xAA && b(i + 2) <= 0xAE)))
            cp = 0x2000 + (b(i + 2) - 0x80), len = 3;
        else if (b(i) == 0xE2 && b(i + 1) == 0x81 && b(i + 2) >= 0xA6 && b(i + 2) <= 0xA9)
            cp = 0x2040 + (b(i + 2) - 0x80), len = 3;
        else if (b(i) == 0xD8 && b(i + 1) == 0x9C)
            cp = 0x061C, len = 2;
        if (!len) {
            out += line[i];
            continue;
        }
        char buf[12];
        std::snprintf(buf, sizeof buf, "<U+%04X>", cp);
        out += buf;
        i += len - 1;
    }
    return out;
}

}  // namespace

void lobby_say(const std::string& line) {
    if (g_quiet) return;
    std::string shown = defuse_direction(line);
    std::lock_guard lock(g_mu);
    std::fputs("LOBBY: ", stdout);
    std::fputs(shown.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void lobby_quiet(bool quiet) { g_quiet = quiet; }

}  // namespace mv
