#pragma once
// Freed prisoners that follow and fight beside the players.
namespace mv {

void spawn_companion(double x, double z, int hp_carried);

}  // namespace mv
