#include "items/deathbox.h"

namespace mv {

// Death boxes arrive with their own feature.
void destroy_death_boxes() {}
void carry_death_boxes_to_new_level() {}

}  // namespace mv
