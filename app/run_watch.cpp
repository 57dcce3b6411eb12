/*
 * Judges a run from outside: after each stepped frame it compares the game's state with what it
 * remembers and names the ending, if there is one. Time and kills are kept per level and start
 * afresh when run.depth changes, while frames counts the whole run. after_frame has to be called
 * once per frame, because every call adds time and, in co-op, the kills found in the event list.
 */
#include "app/run_watch.h"

#include <cstdio>

#include "core/events.h"
#include "core/game.h"
#include "core/player.h"
#include "core/run.h"

namespace mv {

namespace {

// Creatures the second player's blow killed in the frame just stepped: a death in the same
// frame's events as a hit of that seat on it.
int p2_kills_in_frame() {
    int n = 0;
    for (const Event& d : events.list) {
        if (d.kind != Ev::creature_died) continue;
        for (const Event& h : events.list)
            if (h.kind == Ev::creature_hit && h.seat == 1 && h.id == d.id) {
                // One matching hit settles it: two hits by seat 1 on the same dead creature still
                // make one kill.
                ++n;
                break;
            }
    }
    return n;
}

}  // namespace

const char* RunWatch::after_frame(State before, double real_dt) {
    if (coop) p2_kills += p2_kills_in_frame();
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
    // Only the step from play into fade matches, so the line is printed once although the fade
    // lasts many frames.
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
        p2_kills = 0;
    }
    return nullptr;
}

void RunWatch::print_level() const {
    const Player* p = run_exists() ? &P() : nullptr;
    std::printf("level %d seconds %.1f kills %d hp %d/%d", depth, seconds, run.stats.kills - kills0, p ? p->hp : 0,
                p ? p->maxhp : 0);
    if (coop) {
        const Player* p2 = players.seat[1].P ? &*players.seat[1].P : nullptr;
        std::printf(" p2_kills %d p2_hp %d/%d", p2_kills, p2 ? p2->hp : 0, p2 ? p2->maxhp : 0);
    }
    std::printf("\n");
    std::fflush(stdout);
}

void RunWatch::print_result(const char* result, unsigned long long digest) const {
    std::printf("result %s depth %d frames %lld digest %016llx\n", result, depth, frames, digest);
    std::fflush(stdout);
}

}  // namespace mv
