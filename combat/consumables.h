#pragma once
// A seat's player eats, drinks and reads: the effect of every consumable.
#include <string>

namespace mv {

// Uses one of `key`: food, potions (an unknown one is identified by drinking), the nova scroll.
void use_item(int seat, const std::string& key);
// The hotbar key 1..5 (slot 0..4).
void use_hotbar_slot(int seat, int slot);

}  // namespace mv
