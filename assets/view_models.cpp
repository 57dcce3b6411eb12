#include "assets/view_models.h"

namespace mv {

// The models arrive with the item-model feature.
void build_weapon_vm() {}
void build_shield_vm() {}

}  // namespace mv
