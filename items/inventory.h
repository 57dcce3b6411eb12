#pragma once
// Items on the floor and in the players' hands.
#include <string>

namespace mv {

void update_items(double dt);
void use_hotbar_slot(int slot);  // 0..4; reports an empty slot itself
void cycle_weapon();
// A ground item at (x, z); `pop` throws it up into the air first.
void drop_item(const std::string& key, double x, double z, bool pop = false);

}  // namespace mv
