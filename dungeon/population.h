#pragma once
// What a level is filled with.
namespace mv {

void populate_level();
// Rat holes a player comes near release their rats (the host's world only).
void update_ratholes();
void update_chatter(double dt);

}  // namespace mv
