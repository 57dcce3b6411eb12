#include "app/run_watch.h"

#include <cstdio>

#include "core/game.h"
#include "core/player.h"
#include "core/run.h"

namespace mv {

const char* RunWatch::after_frame(State before, double real_dt) {
    if (!started) {
        started = true;
        depth = run.depth;
        kills0 = run.stats.kills;
    }
    ++frames;
    seconds += real_dt;
    if (in_state(State::dead)) {
        std::fprintf(stderr, "killed by %s\n", run.stats.killed_by.c_str());
        return "death";
    }
    if (in_state(State::win)) return "victory";
    if (before == State::play && in_state(State::fade)) {  // the exit is reached
        print_level();
        if (depth >= levels) {
            left_last = true;
            return "victory";
        }
    }
    if (run.depth != depth) {
        depth = run.depth;
        seconds = 0.0;
        kills0 = run.stats.kills;
    }
    return nullptr;
}

void RunWatch::print_level() const {
    const Player* p = run_exists() ? &P() : nullptr;
    std::printf("level %d seconds %.1f kills %d hp %d/%d\n", depth, seconds, run.stats.kills - kills0, p ? p->hp : 0,
                p ? p->maxhp : 0);
    std::fflush(stdout);
}

void RunWatch::print_result(const char* result, unsigned long long digest) const {
    std::printf("result %s depth %d frames %lld digest %016llx\n", result, depth, frames, digest);
    std::fflush(stdout);
}

}  // namespace mv
