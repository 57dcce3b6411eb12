#include "creatures/companions.h"

namespace mv {

// Companions arrive with their own feature.
void spawn_companion(double, double, int) {}

}  // namespace mv
