#pragma once
// Hit points in combat: the first player's melee roll, armour, poison and burning on the players,
// and experience with its level-ups. (Damage between players and creatures joins these with the
// creature record.)
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "core/instances.h"
#include "core/level.h"
#include "creatures/targets.h"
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

struct Monster;

// What the first player hit last, for the HUD's target display, and what online play must send.
struct CombatState {
    int target_nid = -1;  // net id of the creature hit last
    double target_t = 0;  // seconds its health bar stays up
    std::vector<std::pair<int, std::string>> pdmg0;  // the dedicated server's hits on players
    std::vector<std::pair<int, int>> hitbuf;         // a guest's hits: (net id, damage)
};
extern CombatState combat;

// The first player takes a blow from `source` (a creature's name or a fixed text), coming from
// `src`: the shield blocks or parries blows from the front, armour softens the rest. Whether it
// counted. On the dedicated server it is queued for the session to forward.
bool damage_player(int amount, const std::string& source, std::optional<Pos> src = std::nullopt,
                   Monster* attacker = nullptr);
// A creature takes a player's blow: flash, knock-back, stagger, the pack wakes, blood and a
// number; at 0 hit points it dies.
void apply_damage(Monster& m, int dmg, bool magic = false, bool crit = false, double stagger = 0.22);
// A companion or the stalker hits a creature; `src` is where the hitter stands.
void npc_hit(Monster& m, int dmg, glm::dvec2 src);
// A creature hits someone other than the first player: the second or online player ...
void npc_take(PlayerRef who, int dmg, Monster& attacker);
// ... or a companion.
void npc_take(Monster& companion, int dmg, Monster& attacker);
// Wakes every creature that is near m and sees it.
void alert_pack(const Monster& m);
// A companion hit twice becomes a hostile bandit.
void turn_hostile(Monster& m);
// Installs damage_player, the blows, deaths, afflictions and hit feedback as the creatures' ways
// of reaching combat.
void install_damage_routes();

}  // namespace mv
