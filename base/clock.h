#pragma once
// The game's wall clock in seconds (hitstop ends, flicker, ducking, key-press windows). It runs
// from program start; tests move it forward instead of waiting.
namespace mv {

double wall();
void skip_wall(double seconds);

}  // namespace mv
