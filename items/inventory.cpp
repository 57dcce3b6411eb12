#include "items/inventory.h"

#include "core/log.h"
#include "core/player.h"

namespace mv {

// Floor items and using them arrive with the inventory feature.
void update_items(double) {}
void cycle_weapon() {}
void drop_item(const std::string&, double, double, bool) {}

void use_hotbar_slot(int slot) {
    if (!run_exists() || slot < 0 || slot >= 5) return;
    if (P().hotbar[slot].empty()) msg("Leerer Hotbar-Slot \u2014 belege ihn im Inventar [TAB].", "orange");
}

}  // namespace mv
