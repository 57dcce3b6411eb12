#pragma once
// The run from the class choice to the end screen: starting, each level's start, the descent
// and the two endings.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/overlay.h"

namespace mv {

// Everything a run owns back to its state before any run: level, furniture, the run record,
// the players' run state, creature timers, the message log and the screen effects.
void reset_run();
// Lets the rules below end a life or the run (reset_run installs them too).
void install_run_hooks();
// A run's levels all come from its seed: an online run's is the shared one, a replay's the
// recorded one, anything else's is drawn from the system's entropy. `tutorial` forces the
// training room on or off (a replay); none: the first run of a data folder gets it.
void start_game(const std::string& cls_key, std::optional<uint64_t> run_seed = std::nullopt,
                std::optional<bool> tutorial = std::nullopt);
void start_level();
void descend();
// The dedicated server's room starts its runs and steps down through these.
void install_room_hooks();
// A seat's player fell: a ghost while a partner lives on, else the end of the run.
void player_downed(int seat, const std::string& cause);
void game_over(const std::string& cause);
void victory();
std::string _time_str();
// The black quad in front of everything that the descent fades through; made on first use.
engine::Ui fade_overlay();

}  // namespace mv
