#include "ui/menus.h"

#include "ui/inventory.h"

namespace mv {

bool p1_in_menu() { return inventory_open() || shop_open_for("P1") || dialog_open_for("P1"); }
bool inventory_open() { return inv_open(); }
void toggle_inventory() { toggle_inv(); }
void close_inventory() { toggle_inv(false); }
// The shop, dialogue, pause and settings panels arrive with their own features.
bool shop_open_for(const char*) { return false; }
void close_shop() {}
bool dialog_open_for(const char*) { return false; }
void close_dialog() {}
void dialog_press(int) {}

}  // namespace mv
