#pragma once
// Death boxes: a fallen player's equipment in a box ("Seelenkiste") where it fell. Its owner
// gets everything back at the box; the partner can carry it, for example down the ladder,
// because a box left lying is lost with its level. Owners are named "P1" and "P2".
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/instances.h"
#include "engine/scene.h"

namespace mv {

// The owner's equipment at the moment of death: copies, so later changes do not reach it.
struct DeathPayload {
    std::vector<std::pair<std::string, int>> inv;
    std::array<std::string, 5> hotbar;
    int gold = 0;
    std::vector<WeaponInst> weapons;
    std::optional<TierInst> helm, brust, shield;
};

struct DeathBox {
    std::string owner;           // "P1" or "P2"
    double x = 0.0, z = 0.0;     // where it lies; meaningless while carried
    std::string carried_by;      // "P1", "P2" or "" while it lies
    engine::Entity e;            // its model while it lies on the current level
    DeathPayload payload;
};

struct DeathBoxes {
    std::vector<DeathBox> list;  // every box of the run
};
extern DeathBoxes death_boxes;

// Whether the owner is an active player, and where it stands.
bool actor_alive(const std::string& owner);
std::pair<double, double> actor_xy(const std::string& owner);

DeathPayload death_payload_snapshot(const std::string& owner);
// The owner's box at (x, z); an earlier box of the same owner is replaced and its contents lost.
DeathBox& spawn_death_box(const std::string& owner, double x, double z);
// The owner keeps only its fists: no items, gold, armour or shield; hotbar slots empty.
void strip_death_loot(const std::string& owner);
// The nearest lying box of any owner within `rng` of an active `owner`; -1 for none.
int nearest_death_box(const std::string& owner, double rng = 7.0);
// The interaction key at a box: one's own is restored, another's is carried. Whether something
// happened.
bool interact_death_box(const std::string& actor);
bool carry_death_box(int idx, const std::string& actor);
bool restore_death_box(int idx);
// Puts the owner's carried box down at (x, z), or where the owner stands. False when it carries none.
bool drop_carried_box(const std::string& owner, std::optional<std::pair<double, double>> at = std::nullopt);
// The index of the box the owner carries, or -1.
int actor_carrying(const std::string& owner);

// A player falls while the partner stands: a carried box goes down where it fell, its own box
// appears there and its equipment is gone.
void leave_death_box(const std::string& owner);
// A new run: every box and its model gone.
void destroy_death_boxes();
// A level start, before the new level is built: carried boxes come along, lying ones are lost.
void carry_death_boxes_to_new_level();

}  // namespace mv
