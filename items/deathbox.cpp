/*
 * Moves a fallen player's equipment into a box in the level and back again. leave_death_box puts
 * down any carried box, snapshots the equipment into a new box and then strips the player.
 * interact_death_box later restores the box to its owner or lets someone else carry it. The
 * functions share one list and refer to boxes by index, so an index holds only until the list
 * changes. A lying box has a model and an empty carried_by; a carried one has a carrier and no
 * model.
 */
#include "items/deathbox.h"

#include <algorithm>

#include "assets/textures.h"
#include "base/random.h"
#include "base/util.h"
#include "core/boxes.h"
#include "core/color.h"
#include "core/events.h"
#include "core/game.h"
#include "core/lighting.h"
#include "core/player.h"
#include "items/models.h"

namespace mv {

DeathBoxes death_boxes;

namespace {

void tell(const std::string& owner, std::string line, const char* colour) {
    report({.kind = Ev::told, .seat = seat_of(owner), .text = std::move(line), .key = colour});
}

void sound(const std::string& owner, const char* name, double vol = 1.0) {
    // The volume travels in the event's x field.
    report({.kind = Ev::sounded, .seat = seat_of(owner), .key = name, .x = vol});
}

// The yaw is looks only, so it comes from the effects' stream and never shifts a level's draws.
engine::Entity build_death_box_entity(const DeathBox& db) {
    engine::Entity root = engine::create(engine::Model::none, level_root());
    engine::set_pos(root, {static_cast<float>(db.x), 0.0f, static_cast<float>(db.z)});
    engine::set_rot(root, {0.0f, static_cast<float>(fx_rr(0, 360)), 0.0f});
    // The light is sampled once, when the model is built, and multiplied into the body's colour.
    // Later changes in lighting do not reach a box that is already lying.
    const glm::dvec3 l = light_at(db.x, 1.0, db.z);
    add_box(root, {0.0f, 0.23f, 0.0f}, {0.7f, 0.42f, 0.52f},
            {static_cast<float>(0.9 * l.x), static_cast<float>(0.75 * l.y), static_cast<float>(0.55 * l.z), 1.0f},
            wood_texture());
    // The lid shows whose box it is: one colour for "P2", another for any other owner.
    add_box(root, {0.0f, 0.48f, 0.0f}, {0.74f, 0.08f, 0.56f}, C(db.owner == "P2" ? "#2a4a8a" : "#6a2a2a"), gray_tex(true));
    engine::Entity gem = add_box(root, {0.0f, 0.3f, -0.29f}, {0.14f, 0.14f, 0.08f}, C("#cfe8ff"));
    engine::set_unlit(gem, true);
    return root;
}

void rebuild_models(const std::string& owner) {
    const int seat = seat_of(owner);
    Seat& s = players.seat[static_cast<size_t>(seat)];
    // A seat without a player record has no equipment to model.
    if (!s.P) return;
    // Only models that exist at the moment are rebuilt; a seat that shows none does not gain one
    // here.
    if (engine::alive(s.rig.weapon_root)) build_weapon_vm(s);
    if (engine::alive(s.rig.shield_root)) build_shield_vm(s);
}

bool has_weapon(const std::vector<WeaponInst>& ws, const WeaponInst& w) {
    return std::find(ws.begin(), ws.end(), w) != ws.end();
}

}  // namespace

bool actor_alive(const std::string& owner) { return seat_active(seat_of(owner)); }

std::pair<double, double> actor_xy(const std::string& owner) {
    const Player& p = actor_state(owner);
    return {p.x, p.z};
}

DeathPayload death_payload_snapshot(const std::string& owner) {
    const Player& p = actor_state(owner);
    // The values are matched to DeathPayload's members by position, so a member added or moved
    // there must be added or moved here as well. The selected weapon index is not saved;
    // restore_death_box clamps the current one instead.
    return {p.inv, p.hotbar, p.gold, p.weapons, p.armor.helm, p.armor.brust, p.shield};
}

// Call this before strip_death_loot, since the payload is read from the player's record as it
// stands now. The returned reference points into the list and becomes invalid once a box is added
// or removed.
DeathBox& spawn_death_box(const std::string& owner, double x, double z) {
    // Models go before records, because the handle needed to destroy a model is lost with its
    // record. A box that the partner is carrying is replaced too.
    for (DeathBox& old : death_boxes.list)
        if (old.owner == owner) engine::destroy(old.e);
    std::erase_if(death_boxes.list, [&](const DeathBox& b) { return b.owner == owner; });
    DeathBox db{.owner = owner, .x = x, .z = z, .carried_by = "", .e = {}, .payload = death_payload_snapshot(owner)};
    db.e = build_death_box_entity(db);
    death_boxes.list.push_back(std::move(db));
    tell(owner, owner_label(owner) + " l\u00e4sst eine Seelenkiste fallen!", "red");
    return death_boxes.list.back();
}

void strip_death_loot(const std::string& owner) {
    Player& p = actor_state(owner);
    p.inv.clear();
    for (std::string& slot : p.hotbar) slot.clear();
    p.gold = 0;
    // The weapon list keeps one entry, so that index 0, set on the next line, is valid.
    p.weapons = {WeaponInst{"faust", 0}};
    p.wi = 0;
    p.armor = Armor{};
    p.shield.reset();
    game.hotbar_dirty = true;
    rebuild_models(owner);
}

int nearest_death_box(const std::string& owner, double rng) {
    if (!actor_alive(owner)) return -1;
    const auto [x, z] = actor_xy(owner);
    int best = -1;
    // Distances are compared squared, which saves the root: with the default range of 7 the limit
    // is 49, and a box 5 units away scores 25. The comparison is strict, so a box at exactly 7 is
    // out of reach, and of two equally near boxes the earlier one wins.
    double best_d = rng * rng;
    for (size_t i = 0; i < death_boxes.list.size(); ++i) {
        const DeathBox& db = death_boxes.list[i];
        // A carried box still holds the coordinates where it last lay, so it must not take part in
        // the search.
        if (!db.carried_by.empty() || !engine::alive(db.e)) continue;
        const double d = dist2(db.x, db.z, x, z);
        if (d < best_d) {
            best_d = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

int actor_carrying(const std::string& owner) {
    // The first match is enough, since carry_death_box refuses a second box to the same carrier.
    for (size_t i = 0; i < death_boxes.list.size(); ++i)
        if (death_boxes.list[i].carried_by == owner) return static_cast<int>(i);
    return -1;
}

bool interact_death_box(const std::string& actor) {
    const int idx = nearest_death_box(actor);
    if (idx < 0) return false;
    // Restoring does not check what the actor carries, so one's own box can be opened while
    // carrying the partner's.
    if (death_boxes.list[static_cast<size_t>(idx)].owner == actor) return restore_death_box(idx);
    return carry_death_box(idx, actor);
}

bool carry_death_box(int idx, const std::string& actor) {
    if (idx < 0 || idx >= static_cast<int>(death_boxes.list.size())) return false;
    if (actor_carrying(actor) >= 0) {
        tell(actor, owner_label(actor) + " tr\u00e4gt schon eine Seelenkiste.", "orange");
        return false;
    }
    DeathBox& db = death_boxes.list[static_cast<size_t>(idx)];
    engine::destroy(db.e);
    // The handle is blanked along with the model, because nearest_death_box and the level change
    // treat a carried box as having none.
    db.e = {};
    db.carried_by = actor;
    tell(actor, owner_label(actor) + " tr\u00e4gt die Seelenkiste von " + owner_label(db.owner) + ".", "yellow");
    sound(actor, "pickup");
    return true;
}

bool drop_carried_box(const std::string& owner, std::optional<std::pair<double, double>> at) {
    const int idx = actor_carrying(owner);
    if (idx < 0) return false;
    DeathBox& db = death_boxes.list[static_cast<size_t>(idx)];
    // Position first, model second: build_death_box_entity reads x and z from the record. value_or
    // evaluates actor_xy even when a place is given.
    std::tie(db.x, db.z) = at.value_or(actor_xy(owner));
    db.carried_by.clear();
    db.e = build_death_box_entity(db);
    tell(owner, owner_label(owner) + " legt die Seelenkiste ab.", "light_gray");
    sound(owner, "step", 0.5);
    return true;
}

bool restore_death_box(int idx) {
    if (idx < 0 || idx >= static_cast<int>(death_boxes.list.size())) return false;
    // A copy, not a reference: the entry is erased further down, while the owner's name is still
    // needed for the models, the message and the sound.
    const DeathBox db = death_boxes.list[static_cast<size_t>(idx)];
    Player& p = actor_state(db.owner);
    const DeathPayload& s = db.payload;
    // What was gathered since counts too: each count is the larger, never the sum.
    for (const auto& [key, n] : s.inv) {
        // For example, 5 saved and 3 gathered since gives 5, while 2 saved and 3 gathered stays 3.
        auto it = std::find_if(p.inv.begin(), p.inv.end(), [&key = key](const auto& e) { return e.first == key; });
        if (it == p.inv.end()) p.inv.emplace_back(key, n);
        else it->second = std::max(it->second, n);
    }
    // Runs after the items are merged, because a slot is refilled only if its item is in stock. A
    // slot the player has filled since keeps its new key.
    for (size_t i = 0; i < s.hotbar.size() && i < p.hotbar.size(); ++i)
        if (!s.hotbar[i].empty() && inv_count(p, s.hotbar[i]) > 0 && p.hotbar[i].empty()) p.hotbar[i] = s.hotbar[i];
    // Six is the same limit grant_item applies; a weapon the player already has is not added
    // twice.
    for (const WeaponInst& w : s.weapons)
        if (p.weapons.size() < 6 && !has_weapon(p.weapons, w)) p.weapons.push_back(w);
    p.gold = std::max(p.gold, s.gold);
    auto better = [](std::optional<TierInst>& cur, const std::optional<TierInst>& saved) {
        // Only a strictly higher tier replaces the current piece: saved tier 3 beats worn tier 1,
        // and equal tiers leave the worn piece. With nothing worn, any saved piece is taken.
        if (saved && (!cur || saved->tier > cur->tier)) cur = saved;
    };
    better(p.armor.helm, s.helm);
    better(p.armor.brust, s.brust);
    better(p.shield, s.shield);
    const bool real = std::any_of(p.weapons.begin(), p.weapons.end(), [](const WeaponInst& w) { return w.type != "faust"; });
    if (p.weapons.size() > 1 && real) std::erase_if(p.weapons, [](const WeaponInst& w) { return w.type == "faust"; });
    // Removing the fists may have shortened the list: index 2 with two weapons left becomes 1. The
    // inner max keeps the upper bound from falling below 0.
    p.wi = std::clamp(p.wi, 0, std::max(0, static_cast<int>(p.weapons.size()) - 1));
    engine::destroy(death_boxes.list[static_cast<size_t>(idx)].e);
    // Every later box moves down by one, so callers must not use an old index after this.
    death_boxes.list.erase(death_boxes.list.begin() + idx);
    // Comes after the weapon list and its index are settled, so the models are built from the
    // final state.
    rebuild_models(db.owner);
    game.hotbar_dirty = true;
    tell(db.owner, owner_label(db.owner) + " birgt seine Seelenkiste. Ausr\u00fcstung zur\u00fcck!", "yellow");
    sound(db.owner, "lvl");
    return true;
}

void leave_death_box(const std::string& owner) {
    // The position is read once, so both boxes land on the same spot. The order matters: the
    // snapshot in spawn_death_box has to be taken before strip_death_loot empties the record.
    const auto xy = actor_xy(owner);
    drop_carried_box(owner, xy);
    spawn_death_box(owner, xy.first, xy.second);
    strip_death_loot(owner);
}

void destroy_death_boxes() {
    for (DeathBox& db : death_boxes.list) engine::destroy(db.e);
    death_boxes.list.clear();
}

// Splits the list in two: carried boxes move over unchanged and get a model again when they are
// put down, and each lying one is destroyed with a message to its owner.
void carry_death_boxes_to_new_level() {
    std::vector<DeathBox> kept;
    for (DeathBox& db : death_boxes.list) {
        if (!db.carried_by.empty()) {
            db.e = {};
            kept.push_back(std::move(db));
            continue;
        }
        engine::destroy(db.e);
        tell(db.owner, "Die Seelenkiste von " + owner_label(db.owner) + " blieb zur\u00fcck \u2014 Ausr\u00fcstung verloren!", "red");
    }
    // The old list holds moved-from entries by now, so it is replaced whole.
    death_boxes.list = std::move(kept);
}

}  // namespace mv
