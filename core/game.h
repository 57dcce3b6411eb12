#pragma once
// The top-level game state and the start-up values every subsystem reads.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace mv {

// Start-up values, fixed once the program has started.
struct Startup {
    bool SMOKE = false;
    bool SERVER = false;
    bool HEADLESS = false;
    std::string BASE_DIR;   // absolute; also the working directory
    std::string CRASH_LOG;  // BASE_DIR/crash_log.txt
    // The autoplay tool's --god: the players take no damage. Nothing in the game itself sets it.
    bool GOD = false;
    // Runs start on level 1 without the tutorial (the developer tools).
    bool NO_TUTORIAL = false;
    // Every run starts from this seed (the tools and the smoke run, which must repeat themselves).
    std::optional<uint64_t> RUN_SEED;
};
extern Startup startup;

// What a rule low down asks of the run flow at the top: installed by the run flow, so that a
// rule can end a life or the run without reaching up through the layers.
struct RunHooks {
    void (*downed)(int seat, const std::string& cause) = nullptr;  // a seat's player went down
    void (*victory)() = nullptr;                         // the boss died
    void (*seen)(const std::string& key) = nullptr;      // a creature kind met its end: the bestiary
};
extern RunHooks run_hooks;

// The frame loop's own values.
// The top-level state: the title and its menus, a running level, the pause menu, the descent's
// fade, and the two end screens.
enum class State { menu, play, paused, fade, dead, win };
const char* state_name(State s);

struct Game {
    State state = State::menu;
    double hitstop_left = 0.0;   // real seconds of slowed time left
    int shot_pending = 0;        // 2: hide the HUD next frame, 1: save the frame after
    bool shot_hud_was = false;
    std::vector<double> plus_presses;  // wall-clock times of recent "+" presses
    bool controller_prompt_shown = false;
    double glitch_t = 0.0;       // seconds of glitch flash left
    float dt = 0.0f;             // the current frame's scaled time step
    bool hotbar_dirty = false;
    int run_serial = 0;          // counts the runs begun: a timer of an ended run sees it changed   // item counts changed: the hotbar redraws on its next update
    double step_s = 0.0;  // how long the world's part of the last play frame took (real seconds)
};
extern Game game;

inline bool in_state(State s) { return game.state == s; }

}  // namespace mv
