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
    std::optional<Bolt> bolt;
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

}  // namespace mv
