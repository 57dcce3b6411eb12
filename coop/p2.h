#pragma once
// The second local player.
namespace mv {

bool p2_exists();
bool p2_active();
void update_p2(double dt);
double p2_x();
double p2_z();
void enable_coop(const char* cls_key);
// Ends the local co-op setup wizard if it is running.
void end_coop_wizard();

}  // namespace mv
