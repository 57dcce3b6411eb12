#pragma once
// Freed prisoners that follow and fight beside the players, and the bats.
namespace mv {

struct Monster;

void spawn_companion(double x, double z, int hp_carried);
// A companion's frame. Until companions follow the players they stand where they are.
void update_companion(Monster& m, double dt);
// A bat's frame; false while bats have no flight of their own and behave like any creature.
bool update_bat(Monster& m, double dt);

}  // namespace mv
