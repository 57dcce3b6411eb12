#pragma once
// Creatures: their per-frame behaviour and the flow field they follow.
namespace mv {

struct Creatures {
    double flow_t = 0.0;  // seconds until the flow field is rebuilt
};
extern Creatures creatures;

void update_monsters(double dt);
void rebuild_flow();
double flow_timer_step(double dt);  // counts the flow-field timer down; rebuilds at 0
// Some living creature stands within r units of (x, z).
bool living_creature_within(double x, double z, double r);

}  // namespace mv
