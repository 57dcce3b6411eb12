#pragma once
// The game's wall clock in seconds (hitstop ends, flicker, ducking, key-press windows). It runs
// from program start; tests move it forward instead of waiting.
namespace mv {

double wall();
void skip_wall(double seconds);
// From now on the clock moves only by skip_wall: a tool that must repeat a run exactly (the
// autoplay bot) advances it by each simulated frame instead of the machine's time.
void hold_wall();

}  // namespace mv
