#pragma once
// A run from level 1 to the boss: its depth, statistics and the level start.
#include <string>

namespace mv {

struct Stats {
    int kills = 0;
    int gold = 0;
    double start = 0.0;  // wall-clock seconds since the epoch
};

struct Run {
    int depth = 1;
    Stats stats;
    double level_time = 0.0;
    bool online = false;     // an online game is active (set by the online session)
    long long online_seed = 0;
    // One-shot guarantees for the next level, set by the "p" and "+" keys.
    bool force_jaeger = false;
    bool force_shrine = false;
    // Counters kept across the levels of one run.
    int shrines_cleared = 0;
    int calm_levels = 0;
};
extern Run run;

void start_game(const std::string& cls_key);
void start_level();
void descend();
void player_downed(const std::string& cause);
void game_over(const std::string& cause);
void victory();
std::string _time_str();

}  // namespace mv
