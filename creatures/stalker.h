#pragma once
// The stalker: its tunnel vignette, the eyes in the dark and its lairs.
namespace mv {

void update_stalker_vignette(double dt);
void update_dark_eyes(double dt);
void check_lairs();

}  // namespace mv
