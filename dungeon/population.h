#pragma once
// What a level is filled with.
namespace mv {

void populate_level();
void update_chatter(double dt);

}  // namespace mv
