#include "core/game.h"

namespace mv {

Game game;
RunHooks run_hooks;
Startup startup;

const char* state_name(State s) {
    // Indexed by the enum's value, so the order must match State.
    static const char* const NAMES[] = {"menu", "play", "paused", "fade", "dead", "win"};
    return NAMES[static_cast<int>(s)];
}

}  // namespace mv
