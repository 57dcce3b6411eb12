#include "creatures/companions.h"

namespace mv {

// Companions and the bats' own flight arrive with their own feature.
void spawn_companion(double, double, int) {}
void update_companion(Monster&, double) {}
bool update_bat(Monster&, double) { return false; }

}  // namespace mv
