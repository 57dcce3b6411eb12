#include "creatures/trial.h"

namespace mv {

// Trials arrive with their own feature.
void update_shrine_trial(double) {}
bool champion_fight(Monster&, double, double, PlayerRef, double) { return false; }

}  // namespace mv
