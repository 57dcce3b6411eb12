#pragma once
// The world as the rules see it: one step for every seat, and the start of a level. Everything
// that runs a world calls these, the window's frame, the dedicated server, the smoke run, the
// tools and the tests, so no copy of the step can drift from another. Neither draws, plays or
// writes anything; what they did is in the step's events.
#include <cstdint>

namespace mv {

// Advances the world by dt: the world clock, the flow field, the creatures, projectiles, ground
// fires and shockwaves, the shrine trial, the rat holes and the items. It needs no player: a
// dedicated server steps it with none, a co-op run with two. An online guest mirrors its host's
// creatures and trial instead of running them.
void simulate_world(double dt);

// Everything a run owns in the world back to its state before any run: the run record, the
// level, furniture, creatures, shots, items, death boxes, the seats' players, attacks and bodies,
// combat's and the frame's run values, the step's events. A seat's rig and mouse belong to the
// program and stay; so do the online session's seed and mode.
void reset_world();

// Seeds the level stream from the run's seed and depth, then generates, builds and populates the
// level and places every seat on the entrance: a fallen seat stands up again when another seat
// is still alive, death boxes follow their carriers, a companion comes along.
void start_level_world();

// A hash of the world as the rules left it: the run, the seats' players, the creatures, the items
// and the furniture. Two runs that played alike have the same digest; it is what a replay checks.
uint64_t world_digest();

}  // namespace mv
