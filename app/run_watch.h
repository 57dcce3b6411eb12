#pragma once
// Follows a headless run frame by frame, as autoplay and --replay play it, and prints one line
// per level as it is left: "level D seconds S kills K hp H/M", in a co-op run followed by
// "p2_kills K2 p2_hp H2/M2".
namespace mv {

enum class State;

struct RunWatch {
    int levels = 10;            // leaving this level counts as a victory
    long long frames = 0;
    double seconds = 0.0;       // on the current level
    int depth = 0, kills0 = 0;
    bool started = false;
    bool left_last = false;     // the run ended by leaving the last level asked for
    bool coop = false;          // print the second player's part
    int p2_kills = 0;           // on the current level: creatures that died of the second player's blow
    // After each frame, with the state before it and the frame's real time: "victory", "death"
    // or nullptr while the run goes on.
    const char* after_frame(State before, double real_dt);
    void print_level() const;
    // The level line of the level the run ended on, unless leaving it printed it already.
    void print_last_level() const {
        if (!left_last) print_level();
    }
    // "result R depth D frames F digest X", flushed.
    void print_result(const char* result, unsigned long long digest) const;
};

}  // namespace mv
