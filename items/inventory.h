#pragma once
// What players carry: armour points, the hotbar's rules, and putting things down again.
#include <string>

#include "core/player.h"

namespace mv {

// Armour points per tier step: a helmet 1, a breastplate 2 (tier t counts t + 1 steps).
constexpr int ARMOR_BASE_HELM = 1;
constexpr int ARMOR_BASE_BRUST = 2;
int armor_points(const Player& p);

// Adds n of an item to the player's items (a new key goes last).
void inv_add(Player& p, const std::string& key, int n);

// The first player's five quick-use slots. A key stands in at most one slot.
void assign_hotbar(const std::string& key, int slot);
void clear_hotbar(int slot);
// Empties every slot whose key has nothing left; runs before every hotbar redraw.
void prune_hotbar();

// The owner's facing on the floor plane: (sin yaw, cos yaw).
glm::dvec2 actor_forward(const std::string& owner);
// In front of the owner where a dropped thing fits (1.25, 0.75, 1.75 or 0 units ahead).
glm::dvec2 actor_drop_spot(const std::string& owner);
// Puts one thing down in front of the owner: "item" (val: item key), "weapon" (val: index),
// "shield", "armor" (val: "helm" or "brust"). False when nothing was dropped.
bool drop_inventory_entry(const std::string& owner, const std::string& kind, const std::string& val = "");
// The owner's first-person models and item views after the equipment changed.
void refresh_actor_inventory(const std::string& owner);

}  // namespace mv
