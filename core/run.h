#pragma once
// A run from level 1 to the boss: its depth, statistics and the values kept across its levels.
#include <cstdint>
#include <string>

namespace mv {

struct Stats {
    int kills = 0;
    int gold = 0;
    double start = 0.0;  // wall-clock seconds since the epoch
    std::string killed_by;  // what ended the run, once it ended in death
};

struct Run {
    int depth = 1;
    Stats stats;
    double level_time = 0.0;
    // The world's clock: seconds the world has stepped this run. Rules that need "when" read
    // it, never the wall clock, so a run replays alike from its inputs.
    double world_t = 0.0;
    // Every level of the run is seeded from it (level_seed) right before it is generated.
    uint64_t seed = 0;
    bool online = false;     // an online game is active (set by the online session)
    bool guest = false;      // this end mirrors the host's world (set by the online session)
    long long online_seed = 0;
    // One-shot guarantees for the next level, set by the "p" and "+" keys.
    bool force_jaeger = false;
    bool force_shrine = false;
    // Counters kept across the levels of one run.
    int shrines_cleared = 0;
    int calm_levels = 0;
};
extern Run run;

// The random stream's seed for a level of a run: both ends of an online run, and a replay, build
// the same level from it.
uint64_t level_seed(uint64_t run_seed, int depth);

}  // namespace mv
