#pragma once
// In-game panels that take the first player out of the world: inventory, shop, dialogue.
namespace mv {

bool p1_in_menu();  // the inventory, or the shop or dialogue for "P1", is open
bool inventory_open();
void toggle_inventory();
void close_inventory();
bool shop_open_for(const char* who);
void close_shop();
bool dialog_open_for(const char* who);
void close_dialog();
void dialog_press(int index);

}  // namespace mv
