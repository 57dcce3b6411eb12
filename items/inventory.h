#pragma once
// Items on the floor and in the players' hands.
namespace mv {

void update_items(double dt);
void interact_p1();         // the "e" key
void use_hotbar_slot(int slot);  // 0..4; reports an empty slot itself
void cycle_weapon();

}  // namespace mv
