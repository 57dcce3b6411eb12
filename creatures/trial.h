#pragma once
// Shrine trials and their champions.
#include "creatures/targets.h"

namespace mv {

struct Monster;

// A champion's own way of fighting its target at (tx, tz); false while champions have none and
// fight like any creature.
bool champion_fight(Monster& m, double tx, double tz, PlayerRef ref, double dt);

void update_shrine_trial(double dt);

}  // namespace mv
