#pragma once
// The stalker: its tunnel vignette, the eyes in the dark and its lairs.
namespace mv {

struct Monster;

// The stalker's frame; false while it has no hunt of its own and behaves like any creature.
bool update_jaeger(Monster& m, double dt);

void update_stalker_vignette(double dt);
void update_dark_eyes(double dt);
// Entering a lair raises the forced hunting stage of every living stalker by one, to at most 2.
void raise_stalker_stage();
// The stalker exists, lives and is hidden right now.
bool stalker_hidden();
// The jump scare behind an opened door at (x, z): no damage, a short scare state.
void stalker_door_scare(double x, double z);

}  // namespace mv
