#include "dungeon/population.h"

namespace mv {

// Population arrives with its own feature.
void populate_level() {}
void update_chatter(double) {}

}  // namespace mv
