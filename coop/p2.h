#pragma once
// The second local player. Whether it is in play (p2_active) is a question about the player
// records, answered beside them in core/player.h.
#include "core/player.h"

namespace mv {

bool p2_exists();
void update_p2(double dt);
double p2_x();
double p2_z();
void enable_coop(const char* cls_key);
// Ends the local co-op setup wizard if it is running.
void end_coop_wizard();

}  // namespace mv
