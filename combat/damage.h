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

// The weapon in a player's hand (fists when the list is empty) and its catalogue entry.
WeaponInst cur_w(const Player& p);
const WeaponDef& cur_wdef(const Player& p);
std::string weapon_name(const Player& p);

// One melee damage roll: the weapon, the class bonus, half the level, 0..3 and the strength potion.
int player_dmg(const Player& p);

int armor_value(const Player& p);
// Armour takes up to 60 % off (4.5 % a point), rounded ties to even, at least 1 left.
int reduce_damage(int amount, const Player& p);

// Experience needed to leave level `lvl`: the integer part of 55 * lvl^1.4.
int next_xp(int lvl);
// Adds experience to the seat's player, levelling up as often as it reaches.
void gain_xp(int seat, int n);

// Start or extend (never lengthen past the new duration) poison or burning on a seat's player.
void player_poison(int seat, double dur);
void player_burn(int seat, double dur);

struct Monster;

// What a player hit last, for the HUD's target display.
struct CombatState {
    int target_nid = -1;  // net id of the creature hit last
    double target_t = 0;  // seconds its health bar stays up
};
extern CombatState combat;

// How a seat's raised guard meets a blow. A parry (within 0.3 s of raising it) always needs a
// shield.
struct BlockRule {
    bool needs_shield;   // without one the guard cannot go up
    bool all_round;      // blows from behind are blocked too
    double shield_keep;  // share of a blocked blow that still hurts; below 0: 0.4 - 0.05 per tier
    double bare_keep;    // the same without a shield
    bool armour_after_block;  // armour also softens what a block lets through
};
extern const BlockRule BLOCK_RULES[SEATS];
// The seat's rule; an online partner guards as the first player does.
const BlockRule& block_rule(const Seat& s);

// A seat's player takes a blow from `source` (a creature's name or a fixed text), coming from
// `src`: the shield blocks or parries blows from the front, armour softens the rest. Whether it
// counted.
bool damage_player(Seat& s, int amount, const std::string& source, std::optional<Pos> src = std::nullopt,
                   Monster* attacker = nullptr);
// A creature takes a blow from a seat (-1: no player's): flash, knock-back away from the hitter,
// stagger, the pack wakes; at 0 hit points it dies. An online guest marks the hit on its mirror at
// once and reports it for the host to decide.
void apply_damage(Monster& m, int dmg, bool magic = false, bool crit = false, double stagger = 0.22, int seat = 0);
// A companion or the stalker hits a creature; `src` is where the hitter stands.
void npc_hit(Monster& m, int dmg, glm::dvec2 src);
// A creature hits a companion.
void npc_take(Monster& companion, int dmg, Monster& attacker);
// Wakes every creature that is near m and sees it.
void alert_pack(const Monster& m);
// A companion hit twice becomes a hostile bandit.
void turn_hostile(Monster& m);
// Installs damage_player, the blows, deaths, afflictions and hit feedback as the creatures' ways
// of reaching combat.
void install_damage_routes();

}  // namespace mv
