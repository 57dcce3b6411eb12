/*
 * Owns the list of creatures and covers their life from spawning to removal, along with the
 * clearing between levels and runs. Other records refer to creatures by net_id and not by pointer,
 * so a stale reference resolves to null after a removal. Models are engine entities that must be
 * destroyed explicitly before the records holding their handles are dropped.
 */
#include "creatures/monsters.h"

#include <algorithm>
#include <cmath>

#include "base/random.h"
#include "base/util.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/flow.h"
#include "creatures/projectiles.h"
#include "creatures/stalker.h"
#include "creatures/trial.h"

namespace mv {

Creatures creatures;

namespace {

// Before any level began (tools, tests), models get a root of their own, which the next level
// start or run reset clears with them.
engine::Entity models_parent() {
    if (engine::alive(creatures.models_root)) return creatures.models_root;
    if (!engine::alive(creatures.spare_root)) creatures.spare_root = engine::create(engine::Model::none);
    return creatures.spare_root;
}

void destroy_models() {
    for (const std::unique_ptr<Monster>& m : creatures.monsters) engine::destroy(m->model);
    engine::destroy(creatures.spare_root);
}

}  // namespace

// True when the second seat is taken by a player on this machine; a remote second player does not
// count.
bool coop_balance_active() { return players.seat[1].P.has_value() && !players.seat[1].remote; }

// Reads the catalogue entry at once, so the key must be known. spawn_monster checks that before
// constructing.
Monster::Monster(const std::string& key_, double x_, double z_) : key(key_), t(mon_def(key_)), x(x_), z(z_) {
    const bool is_boss = t->boss;
    const double sc = 1 + (run.depth - 1) * 0.17;
    // At depth 5 sc is 1.68, so a troll with 90 base points gets 151, or 189 in local co-op. Its
    // damage grows only by the square root, from 21 to 27. The boss ignores depth but takes the
    // co-op factor: 420 becomes 588.
    const double factor = (is_boss ? 1.0 : sc) * (coop_balance_active() ? (is_boss ? 1.4 : 1.25) : 1.0);
    hp = maxhp = static_cast<int>(round_even(t->hp * factor));
    dmg = static_cast<int>(round_even(t->dmg * (is_boss ? 1.0 : std::sqrt(sc))));

    MonsterModel mm = build_monster_model(key, t->h, models_parent());
    engine::set_pos(mm.root, {static_cast<float>(x), 0.0f, static_cast<float>(z)});
    model = mm.root;
    parts = std::move(mm.parts);
    legs = std::move(mm.legs);
    arms = std::move(mm.arms);
    leg_axis = mm.leg_axis;
    headg = mm.headg;
    tail = mm.tail;
    mimik_lid = mm.mimik_lid;

    // The level stream, in this order: both ends of an online run spawn the same creatures.
    atk_t = rr(0, 0.5);
    walk = rr(0, 6);
    face = rr(0, 360);
    tint_t = rr(0, 0.15);
    spd_mult = rr(0.88, 1.12);
    orbit = choice(std::vector<int>{-1, 1});
    rw_t = rr(0.5, 1.5);
    last_x = x;
    last_z = z;
    rush_cd = rr(1.5, 3.5);
    last_hp = maxhp;
    champ_t = rr(2.0, 3.5);
    sup_t = rr(1, 3);
    mimik_ready = key != "mimik";
}

Monster* spawn_monster(const std::string& key, double x, double z) {
    const MonDef* def = mon_def(key);
    if (!def) return nullptr;
    // Each creature has its own heap allocation, so the returned pointer survives later growth of
    // the list and ends only when that creature is removed.
    creatures.monsters.push_back(std::make_unique<Monster>(key, x, z));
    Monster& m = *creatures.monsters.back();
    m.net_id = creatures._mob_nid++;
    if (def->boss) creatures.boss_ref = m.net_id;
    if (def->friendly) creatures.companions.push_back(m.net_id);
    return &m;
}

// Multiplies the current values, so it belongs once on a freshly spawned creature: it also refills
// hit points. Fractions are cut off, so damage 27 becomes 40.
void make_elite(Monster& m) {
    if (m.key == "dummy" || m.t->boss || m.t->jaeger || m.t->friendly) return;
    m.elite = true;
    m.maxhp = static_cast<int>(m.maxhp * 2.0);
    m.hp = m.maxhp;
    m.dmg = static_cast<int>(m.dmg * 1.5);
    engine::set_scale(m.model, engine::scale(m.model) * 1.3f);
    elite_shift(m.parts);
    m.lit = glm::dvec3(-1.0);
}

Monster* find_monster(int net_id) {
    for (const std::unique_ptr<Monster>& m : creatures.monsters)
        if (m->net_id == net_id) return m.get();
    return nullptr;
}

// boss_ref is left in place when the boss is removed, and the lookup then yields null.
Monster* boss() { return creatures.boss_ref < 0 ? nullptr : find_monster(creatures.boss_ref); }

// Erasing frees the record, so pointers to it must not be used afterwards. An unknown id changes
// nothing.
void remove_monster(int net_id) {
    auto& list = creatures.monsters;
    auto it = std::find_if(list.begin(), list.end(), [net_id](const auto& m) { return m->net_id == net_id; });
    if (it == list.end()) return;
    engine::destroy((*it)->model);
    list.erase(it);
    std::erase(creatures.companions, net_id);
}

void begin_level_creatures(engine::Entity level_root) {
    // Must come before the list is cleared, since the model handles are read from it.
    destroy_models();
    creatures.monsters.clear();
    creatures.companions.clear();
    creatures.boss_ref = -1;
    creatures.models_root = level_root;
    // An expired timer makes the first flow_timer_step rebuild the field at once. The id counter
    // is left alone, so ids are not reused from one level to the next.
    creatures.flow_t = 0.0;
    FLOW = FlowField{};
    clear_world_effects();
    end_shrine_trial();
    begin_level_stalker();
}

void reset_creatures() {
    destroy_models();
    // Replaces the whole record, so unlike a level start this also restarts the id counter and
    // forgets the model root.
    creatures = Creatures{};
    FLOW = FlowField{};
    clear_world_effects();
    end_shrine_trial();
    begin_level_stalker();
}

bool living_creature_within(double x, double z, double r) {
    for (const std::unique_ptr<Monster>& m : creatures.monsters)
        if (m->dying <= 0 && dist2(m->x, m->z, x, z) < r * r) return true;
    return false;
}

// The timer is set to 0.4 and not advanced by it, so a long frame of 1 s triggers one rebuild
// instead of several.
double flow_timer_step(double dt) {
    creatures.flow_t -= dt;
    if (creatures.flow_t <= 0) {
        creatures.flow_t = 0.4;
        rebuild_flow();
    }
    return creatures.flow_t;
}

}  // namespace mv
