#pragma once
// The weapon catalogue and its quality tiers.
#include <optional>
#include <string>
#include <vector>

#include "core/instances.h"

namespace mv {

struct Bolt {
    int dmg;
    double spd;
    int cost;
    std::string tex;
    std::string col;
};

struct WeaponDef {
    std::string key;
    std::string name;
    int dmg;
    double cd;
    double rng;     // reach, with the melee bonus already added
    double cone;    // cosine
    double crit;
    bool cleave = false;
    double stagger = 0.0;
    double bone = 1.0;
    int magic = 0;
    std::optional<Bolt> bolt = std::nullopt;
    bool bow = false;
};

struct TierDef {
    std::string part;  // name part, "" for the plain tier
    double factor;
};

// In catalogue order (it matters for the random weapon roll).
extern const std::vector<WeaponDef> WEAPONS;
extern const std::vector<TierDef> TIERS;
constexpr int TIER_MAX = 4;

const WeaponDef* weapon_def(const std::string& key);
// "Schwert (rostig)", plain "Dolch" for tier 2, "Fäuste" whatever the tier.
std::string wname(const WeaponInst& w);
// A tier's name part for armour and shields: "normal" for the plain tier (and any out of range).
std::string tier_part(int tier);
// dmg times the tier factor, truncated toward zero.
int wdmg(const WeaponInst& w);
// The tier of something found on level `depth`: ri(3) + (depth + 1) div 3, clamped to 0..4.
int tier_roll(int depth);
// The best tier tier_roll can give on level `depth`.
int best_tier(int depth);
// A type drawn from every catalogue entry (fists included), then its tier for the current depth.
WeaponInst random_weapon();

struct Player;
// Fists exist only while a player has no real weapon: drops them once a real one is there, and
// keeps the wielded weapon wielded (the first real one when the fists were). Rebuilds the
// owner's ("P1", "P2") first-person weapon. True when the list changed, so an open inventory
// screen can redraw.
bool prune_faust(Player& p, const std::string& owner = "");

}  // namespace mv
