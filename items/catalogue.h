#pragma once
// The catalogue of consumables, ammunition and scrolls, and how items are named for players.
#include <string>
#include <vector>

#include "core/instances.h"

namespace mv {

struct ItemDef {
    std::string key;
    std::string name;
    std::string desc;  // shown in the inventory and the shop
    std::string icon;  // pixel-art image; always the key
};

// The fixed entries, then one "utrank_{colour}" entry per potion colour, in colour order.
extern const std::vector<ItemDef> ITEMS;
const ItemDef* item_def(const std::string& key);

// The potion name of an effect ("Heiltrank", "GIFT-Trank", ...).
std::string pot_fx_name(const std::string& fx);
// What an identified potion of that effect says of itself.
std::string pot_fx_desc(const std::string& fx);

// Names of inventory keys. An unknown potion reads "Trank ({farbe})" until the first player's
// record knows its colour, then "{effect name} ({farbe})".
std::string item_name(const std::string& key);
std::string item_desc(const std::string& key);
// The pick-up prompt's name of a ground item with its value.
std::string item_label(const std::string& key, const ItemValue& w);

}  // namespace mv
