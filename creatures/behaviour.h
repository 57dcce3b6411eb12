#pragma once
// How creatures move and look: stepping with wall collision, closing in, circling and flanking,
// and the pose and light of their models. update_monsters (creatures/monsters.h) drives them.
#include "creatures/monsters.h"

namespace mv {

// Moves by (nx, nz) * spd * dt with collision radius 0.55; whether it moved at all.
bool self_move(Monster& m, double nx, double nz, double spd, double dt);
// Closes in on the target at offset (dx, dz): straight with sight, else along the flow field.
bool approach(Monster& m, double dx, double dz, double dist, double spd, double dt, bool los);
// Sidesteps around the target on its `orbit` side; blocked, it turns to the other side.
bool strafe(Monster& m, double dx, double dz, double dist, double spd, double dt);
// Closes in on a curve from the side; far creatures weave.
bool flank_approach(Monster& m, double dx, double dz, double dist, double spd, double dt, bool los);

// Poses legs, arms, body and tail from the creature's timers alone.
void animate_monster(Monster& m, bool moving, double dt);
// Every 0.12 s: the light where it stands, or the red of a hit flash.
void update_monster_tint(Monster& m, double dt);

// The start of each frame: which melee creatures may close in (two per player).
void assign_attack_tokens();
// Pushes apart every two living creatures that stand too close.
void separate_creatures();

}  // namespace mv
