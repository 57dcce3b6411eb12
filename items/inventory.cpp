/*
 * Changes what players carry and puts things back on the floor. The hotbar functions act on the
 * first player only and do nothing without a run; they store item keys, while the amounts stay in
 * the inventory. drop_inventory_entry takes one thing out of the owner's record, finds a place
 * with actor_drop_spot and hands it to drop_item, then has the models and the hotbar refreshed.
 * Its branches check their input before they change anything, so a false result means the record
 * is untouched.
 */
#include "items/inventory.h"

#include <algorithm>
#include <cmath>

#include "assets/sounds.h"
#include "base/random.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/log.h"
#include "items/catalogue.h"
#include "items/ground.h"
#include "items/models.h"
#include "items/weapons.h"

namespace mv {

void inv_add(Player& p, const std::string& key, int n) {
    for (auto& [k, count] : p.inv)
        if (k == key) {
            count += n;
            return;
        }
    p.inv.emplace_back(key, n);
}

int armor_points(const Player& p) {
    int points = 0;
    // Tier 0 already counts one step. A tier 2 helmet gives 1 * 3 and a tier 1 breastplate 2 * 2,
    // together 7 points.
    if (p.armor.helm) points += ARMOR_BASE_HELM * (p.armor.helm->tier + 1);
    if (p.armor.brust) points += ARMOR_BASE_BRUST * (p.armor.brust->tier + 1);
    return points;
}

void assign_hotbar(const std::string& key, int slot) {
    if (!run_exists() || slot < 0 || slot >= 5) return;
    // The key is cleared from every slot before it is written, which is what keeps it in at most
    // one. Whatever was in the target slot is replaced.
    for (std::string& s : P().hotbar)
        if (s == key) s.clear();
    P().hotbar[static_cast<size_t>(slot)] = key;
    sfx("equip");
    game.hotbar_dirty = true;
}

void clear_hotbar(int slot) {
    // An already empty slot returns early too, without a sound or a redraw.
    if (!run_exists() || slot < 0 || slot >= 5 || P().hotbar[static_cast<size_t>(slot)].empty()) return;
    P().hotbar[static_cast<size_t>(slot)].clear();
    sfx("equip", 0.6);
    game.hotbar_dirty = true;
}

void prune_hotbar() {
    if (!run_exists()) return;
    for (std::string& s : P().hotbar)
        if (!s.empty() && inv_count(P(), s) <= 0) s.clear();
}

glm::dvec2 actor_forward(const std::string& owner) {
    // The first player's yaw is read from p1 and the second's from its seat. It is in degrees: 0
    // gives (0, 1) and 90 gives (1, 0).
    double yaw = glm::radians(owner == "P2" ? players.seat[1].yaw : p1.yaw);
    return {std::sin(yaw), std::cos(yaw)};
}

glm::dvec2 actor_drop_spot(const std::string& owner) {
    const Player& p = actor_state(owner);
    glm::dvec2 f = actor_forward(owner);
    // The preferred distance comes first, then a nearer and a farther one. The last, 0, is the
    // owner's own position and is accepted without a collision test, so the loop always returns
    // and the line after it is never reached.
    for (double off : {1.25, 0.75, 1.75, 0.0}) {
        double x = p.x + f.x * off + rr(-0.12, 0.12);
        double z = p.z + f.y * off + rr(-0.12, 0.12);
        if (off == 0.0 || !collides(x, z, 0.25)) return {x, z};
    }
    return {p.x, p.z};
}

void refresh_actor_inventory(const std::string& owner) {
    Seat& s = players.seat[owner == "P2" ? 1 : 0];
    build_weapon_vm(s);
    build_shield_vm(s);
    game.hotbar_dirty = true;
}

bool drop_inventory_entry(const std::string& owner, const std::string& kind, const std::string& val) {
    Player& p = actor_state(owner);
    const std::string who = owner_label(owner);
    if (kind == "item") {
        auto at = std::find_if(p.inv.begin(), p.inv.end(), [&](const auto& e) { return e.first == val; });
        if (at == p.inv.end() || at->second <= 0) return false;
        // When the last one goes, so does its entry, and nothing may go on pointing to it: its
        // hotbar slots are emptied and the selected arrow type falls back to "pfeil".
        if (--at->second == 0) {
            p.inv.erase(at);
            for (std::string& s : p.hotbar)
                if (s == val) s.clear();
            if (p.arrow_type == val) p.arrow_type = "pfeil";
        }
        const std::string name = item_name(val);
        glm::dvec2 spot = actor_drop_spot(owner);
        // The prefix is 7 characters long, so the rest is the colour, and the potion lies on the
        // floor in the form valid_grant accepts. The amount of 1 matters: without it, a single
        // dropped arrow would be picked up as a freshly rolled bundle.
        if (val.rfind("utrank_", 0) == 0) drop_item("utrank", spot.x, spot.y, true, val.substr(7), 1);
        else drop_item(val, spot.x, spot.y, true, {}, 1);
        msg(who + " legt " + name + " ab.", "light_gray");
    } else if (kind == "weapon") {
        char* end = nullptr;
        long idx = std::strtol(val.c_str(), &end, 10);
        // The whole text must be a number within the list: "" and "2x" are refused, as is an index
        // past the end.
        if (val.empty() || *end || idx < 0 || idx >= static_cast<long>(p.weapons.size())) return false;
        // Copied before the erase, since the weapon is still needed for the ground item and the
        // message.
        const WeaponInst w = p.weapons[static_cast<size_t>(idx)];
        if (w.type == "faust") {
            msg("Die eigenen F\u00e4uste kann man nicht ablegen.", "orange");
            return false;
        }
        p.weapons.erase(p.weapons.begin() + idx);
        // The list must not become empty, because the index below has to point at something.
        if (p.weapons.empty()) p.weapons.push_back({"faust", 0});
        // Keeps the same weapon in hand: with index 2 selected, dropping index 0 makes it 1. If
        // the selected weapon itself is dropped, the next one moves into its place, or the new
        // last one if it was at the end.
        if (idx < p.wi) p.wi -= 1;
        else p.wi = std::min(p.wi, static_cast<int>(p.weapons.size()) - 1);
        glm::dvec2 spot = actor_drop_spot(owner);
        drop_item("waffe", spot.x, spot.y, true, w);
        msg(who + " legt " + wname(w) + " ab.", "light_gray");
    } else if (kind == "shield") {
        if (!p.shield) return false;
        TierInst s = *p.shield;
        p.shield.reset();
        glm::dvec2 spot = actor_drop_spot(owner);
        drop_item("schild", spot.x, spot.y, true, s);
        msg(who + " legt den Schild ab.", "light_gray");
    } else if (kind == "armor") {
        if (val != "helm" && val != "brust") return false;
        std::optional<TierInst>& slot = val == "helm" ? p.armor.helm : p.armor.brust;
        if (!slot) return false;
        // The piece goes along as the forced value, so picking it up again gives the same tier and
        // not a new roll.
        TierInst piece = *slot;
        slot.reset();
        glm::dvec2 spot = actor_drop_spot(owner);
        drop_item(val, spot.x, spot.y, true, piece);
        msg(who + " legt " + std::string(val == "helm" ? "Helm" : "Brustpanzer") + " ab.", "light_gray");
    } else {
        return false;
    }
    // Reached only when something was really put down, as every refusal has returned by now.
    sfx("step", 0.6);
    refresh_actor_inventory(owner);
    return true;
}

}  // namespace mv
