#include "ui/menus.h"

namespace mv {

// The panels arrive with their own features.
bool p1_in_menu() { return inventory_open() || shop_open_for("P1") || dialog_open_for("P1"); }
bool inventory_open() { return false; }
void toggle_inventory() {}
void close_inventory() {}
bool shop_open_for(const char*) { return false; }
void close_shop() {}
bool dialog_open_for(const char*) { return false; }
void close_dialog() {}
void dialog_press(int) {}

}  // namespace mv
