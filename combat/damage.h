#pragma once
// Hit points in combat: the first player's melee roll, armour, poison and burning on the players,
// and experience with its level-ups. (Damage between players and creatures joins these with the
// creature record.)
#include <string>

#include "core/instances.h"
#include "core/player.h"
#include "items/inventory.h"
#include "items/weapons.h"

namespace mv {

// The weapon in the first player's hand (fists when the list is empty) and its catalogue entry.
WeaponInst cur_w();
const WeaponDef& cur_wdef();
std::string weapon_name();

// One melee damage roll: the weapon, the class bonus, half the level, 0..3 and the strength potion.
int player_dmg();

int armor_value_for(const std::string& owner = "P1");
inline int armor_value() { return armor_value_for("P1"); }
// Armour takes up to 60 % off (4.5 % a point), rounded ties to even, at least 1 left.
int reduce_damage_for(int amount, const std::string& owner);
inline int reduce_damage(int amount) { return reduce_damage_for(amount, "P1"); }
inline int reduce_damage_p2(int amount) { return reduce_damage_for(amount, "P2"); }

// Experience needed to leave level `lvl`: the integer part of 55 * lvl^1.4.
int next_xp(int lvl);
// Adds experience to the first player, levelling up as often as it reaches.
void gain_xp(int n);

// Start or extend (never lengthen past the new duration) poison or burning on the first player.
void player_poison(double dur);
void player_burn(double dur);

}  // namespace mv
