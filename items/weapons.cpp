/*
 * Holds the weapon and tier tables, built once at program start, and the rules that read them:
 * lookup, display names, damage, random finds and the removal of fists. Weapons refer to the
 * catalogue by their type key, so name and damage go through weapon_def and must cope with an
 * unknown key. When prune_faust changes a seat's list, it also has the first-person model rebuilt.
 */
#include "items/weapons.h"

#include <algorithm>

#include "base/random.h"
#include "base/util.h"
#include "core/player.h"
#include "core/run.h"
#include "items/models.h"

namespace mv {

namespace {

constexpr int TIER_ROLL_SPREAD = 3;  // ri(3): 0, 1 or 2 above the depth's base

// The base rises by one every three levels: depth 5 gives base 2 and tiers 2 to 4, while from
// depth 11 on every roll is cut to 4.
int tier_at(int depth, int roll) { return std::min(TIER_MAX, std::max(0, roll + static_cast<int>(floordiv(depth + 1, 3)))); }

// Melee weapons reach 0.6 farther than their table value; bows and bolt weapons do not.
std::vector<WeaponDef> build_weapons() {
    // Values are matched to WeaponDef fields by position, so a field inserted in the middle of the
    // struct shifts every row.
    std::vector<WeaponDef> w = {
        {"faust", "F\u00e4uste", 2, 0.45, 1.2, 0.55, 0.05},
        {"dolch", "Dolch", 6, 0.3, 2.4, 0.6, 0.25},
        {"schwert", "Schwert", 10, 0.55, 2.9, 0.5, 0.1},
        {"axt", "Axt", 14, 0.75, 2.7, 0.45, 0.1, true},
        {"hammer", "Kriegshammer", 16, 0.95, 2.6, 0.5, 0.08, false, 0.35, 1.6},
        {"speer", "Speer", 11, 0.6, 3.9, 0.8, 0.12},
        {"zweihaender", "Zweih\u00e4nder", 19, 1.1, 3.1, 0.3, 0.12, true, 0.2},
        {"stab", "Kampfstab", 6, 0.6, 2.6, 0.55, 0.1, false, 0.0, 1.0, 8},
        {"morgenstern", "Morgenstern", 15, 0.8, 2.6, 0.5, 0.1, false, 0.3},
        {"zauberstab", "Zauberstab", 4, 0.42, 2.0, 0.55, 0.1, false, 0.0, 1.0, 0, Bolt{9, 18, 2, "arkanbolzen", "#7ab0ff"}},
        {"feuerstab", "Feuerstab", 5, 0.85, 2.2, 0.55, 0.1, false, 0.0, 1.0, 0, Bolt{17, 13, 5, "feuerball", "#ff8820"}},
        {"bogen", "Bogen", 4, 0.45, 2.0, 0.55, 0.1, false, 0.0, 1.0, 0, std::nullopt, true},
    };
    // "dolch" goes from 2.4 to 3.0. "stab" has magic but no bolt, so it gains the bonus too.
    for (WeaponDef& d : w)
        if (!d.bow && !d.bolt) d.rng += 0.6;
    return w;
}

}  // namespace

const std::vector<WeaponDef> WEAPONS = build_weapons();

// Indexed by tier, so it must keep TIER_MAX + 1 entries.
const std::vector<TierDef> TIERS = {{"kaputt", 0.5}, {"rostig", 0.75}, {"", 1.0}, {"Stahl", 1.3}, {"Runen", 1.65}};

// The pointer leads into the constant catalogue and stays valid while the program runs; an unknown
// key gives null.
const WeaponDef* weapon_def(const std::string& key) {
    for (const WeaponDef& d : WEAPONS)
        if (d.key == key) return &d;
    return nullptr;
}

std::string wname(const WeaponInst& w) {
    const WeaponDef* d = weapon_def(w.type);
    if (!d) return w.type;
    if (w.type == "faust") return d->name;
    // The conditional yields a temporary string whose life the const reference extends. An
    // out-of-range tier gives an empty part and so the bare name.
    const std::string& part = (w.tier >= 0 && w.tier <= TIER_MAX) ? TIERS[w.tier].part : std::string();
    return part.empty() ? d->name : d->name + " (" + part + ")";
}

std::string tier_part(int tier) {
    if (tier < 0 || tier > TIER_MAX) return "normal";
    const std::string& part = TIERS[static_cast<size_t>(tier)].part;
    return part.empty() ? "normal" : part;
}

int wdmg(const WeaponInst& w) {
    const WeaponDef* d = weapon_def(w.type);
    if (!d) return 0;
    // Unlike wname, a bad tier is pulled to the nearest valid one. "dolch" at tier 4 gives 6 *
    // 1.65 = 9.9, so 9.
    int tier = std::clamp(w.tier, 0, TIER_MAX);
    return static_cast<int>(d->dmg * TIERS[static_cast<size_t>(tier)].factor);
}

int tier_roll(int depth) { return tier_at(depth, ri(TIER_ROLL_SPREAD)); }

int best_tier(int depth) { return tier_at(depth, TIER_ROLL_SPREAD - 1); }

WeaponInst random_weapon() {
    WeaponInst w;
    w.type = choice(WEAPONS).key;
    w.tier = tier_roll(run.depth);
    return w;
}

bool prune_faust(Player& p, const std::string& owner) {
    std::vector<WeaponInst> real;
    bool fists = false;
    for (const WeaponInst& w : p.weapons) {
        if (w.type == "faust") fists = true;
        else real.push_back(w);
    }
    // Nothing is touched when fists are all there is or none are present.
    if (real.empty() || !fists) return false;
    int wi = std::clamp(p.wi, 0, static_cast<int>(p.weapons.size()) - 1);
    // Copied before the list is replaced, because the old index no longer fits: from faust, dolch,
    // axt with wi 2 the list becomes dolch, axt and wi 1.
    WeaponInst held = p.weapons[static_cast<size_t>(wi)];
    p.weapons = real;
    p.wi = 0;
    if (held.type != "faust") {
        auto it = std::find(p.weapons.begin(), p.weapons.end(), held);
        if (it != p.weapons.end()) p.wi = static_cast<int>(it - p.weapons.begin());
    }
    // Runs last, since the rebuild reads the new list and index through the seat. Any other owner
    // gets no rebuild.
    if (owner == "P1") build_weapon_vm(players.seat[0]);
    else if (owner == "P2") build_weapon_vm(players.seat[1]);
    return true;
}

}  // namespace mv
