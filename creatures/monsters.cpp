#include "creatures/monsters.h"

namespace mv {

namespace {
double flow_t = 0.0;
}

// Creatures arrive with their own feature; until then the level is empty.
void update_monsters(double) {}
void rebuild_flow() {}
bool living_creature_within(double, double, double) { return false; }

double flow_timer_step(double dt) {
    flow_t -= dt;
    if (flow_t <= 0) {
        flow_t = 0.4;
        rebuild_flow();
    }
    return flow_t;
}

}  // namespace mv
