#include "lobby/console.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace mv {

namespace {
std::mutex g_mu;  // the mail thread writes lines too
std::atomic<bool> g_quiet{false};
}  // namespace

void lobby_say(const std::string& line) {
    if (g_quiet) return;
    std::lock_guard lock(g_mu);
    std::fputs("LOBBY: ", stdout);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void lobby_quiet(bool quiet) { g_quiet = quiet; }

}  // namespace mv
