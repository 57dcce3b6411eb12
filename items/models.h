#pragma once
// Items as players see them, built of coloured boxes: the ground model of an item lying in a
// level, and the first-person weapon and shield held in front of a player's camera.
#include <string>

#include "core/instances.h"
#include "core/player.h"
#include "engine/scene.h"

namespace mv {

// Tier colours, index = tier 0..4: blades, heads, shields and armour.
extern const char* const TIER_COL[5];

// The ground model of a ground item key with its value, under the level's root, turned to a
// random yaw rr(0, 360): the only draw it makes, after all parts exist.
engine::Entity build_item_model(const std::string& key, const ItemValue& w = {});

// The bow's separately movable parts (both missing unless the weapon is a bow): the string, and
// the nocked-arrow group, switched off until the bow is drawn.
struct BowParts {
    engine::Entity string_e;
    engine::Entity arrow_e;
};
// Replaces whatever `root` holds with the first-person model of `w` (fists or nothing: an empty
// hand) and sets the root's scale.
BowParts build_weapon_model(engine::Entity root, const WeaponInst* w);
// The slot's wielded weapon into its weapon root, remembering the bow parts.
void build_weapon_vm(Seat& s);
inline void build_weapon_vm() { build_weapon_vm(p1); }

// Replaces whatever `root` holds with the shield, when there is one.
void build_shield_model(engine::Entity root, const TierInst* shield);
void build_shield_vm(Seat& s);
inline void build_shield_vm() { build_shield_vm(p1); }

// The simplified hand weapon of a humanoid body: "" (bare hands) for fists, else "axe", "club",
// "staff", "bow" or "sword".
std::string body_weapon_kind(const std::string& type);
inline std::string body_weapon_kind(const WeaponInst& w) { return body_weapon_kind(w.type); }

}  // namespace mv
