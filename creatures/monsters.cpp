#include "creatures/monsters.h"

namespace mv {

Creatures creatures;

// Creatures arrive with their own feature; until then the level is empty.
void update_monsters(double) {}
void rebuild_flow() {}
bool living_creature_within(double, double, double) { return false; }

double flow_timer_step(double dt) {
    creatures.flow_t -= dt;
    if (creatures.flow_t <= 0) {
        creatures.flow_t = 0.4;
        rebuild_flow();
    }
    return creatures.flow_t;
}

}  // namespace mv
