/*
 * Turns the live creatures, shots, fires, ground items and furniture into the JSON lists of one
 * state message. world_part is the entry point: it advances the tick in the caller's StreamState,
 * and that tick together with the last furniture text decides which lists go in. The builders
 * above it read the global game state and write each entry as a positional array, with coordinates
 * rounded to two decimals. Listing is not purely reading, because shots, fires and waves receive
 * their numbers on the way.
 */
#include "net/host_stream.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/util.h"
#include "core/buildinfo.h"
#include "core/furniture.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "creatures/projectiles.h"
#include "engine/scene.h"
#include "items/ground.h"

namespace mv {

namespace {

// Shots, fires and shockwaves are numbered the first time they are sent, from one counter for
// all three, so a guest can follow each across messages.
int next_lazy_nid = 1;
int lazy_nid(int& nid) {
    // A negative nid means not numbered yet. Once set it is kept, so the next message names the
    // same shot by the same number.
    if (nid < 0) nid = next_lazy_nid++;
    return nid;
}

double r2(double v) { return round_to(v, 2); }

Json monster_list() {
    Json out = Json::array();
    for (const std::unique_ptr<Monster>& m : creatures.monsters) {
        if (m->t->friendly) continue;
        double y = m->model ? static_cast<double>(engine::pos(m->model).y) : 0.0;
        // Values are told apart by position alone, so their order is the wire format. Health is
        // floored at 0, and the last value is 1 for a creature that can be seen.
        out.push_back({m->net_id, m->key, r2(m->x), r2(m->z), static_cast<int>(std::lround(m->face)), std::max(0, m->hp),
                       m->dying > 0 ? 1 : 0, r2(y), hidden(*m) ? 0 : 1});
    }
    return out;
}

Json item_list() {
    Json out = Json::array();
    for (const GroundItem& it : ground.items) {
        // Unlike shots, an item gets no number here; one with a negative nid is left out.
        if (it.nid < 0) continue;
        out.push_back({it.nid, it.key, r2(it.x), r2(it.z), r2(it.y), item_value_json(it.w),
                       it.qty ? Json(*it.qty) : Json(nullptr)});
    }
    return out;
}

Json fire_list() {
    Json out = Json::array();
    for (GroundFire& f : shots.ground_fires)
        out.push_back({lazy_nid(f.nid), r2(f.x), r2(f.z), f.gift ? 1 : 0, round_to(f.t, 1)});
    return out;
}

Json wave_list() {
    Json out = Json::array();
    for (Schockwelle& w : shots.schockwellen) out.push_back({lazy_nid(w.nid), r2(w.x), r2(w.z), w.dmg > 0 ? w.dmg : 10});
    return out;
}

// An object is named by its place in the list: doors closed, open, destroyed give [1, 2]. Both
// ends must therefore hold the list in the same order.
template <class T, class F>
Json indices_where(const std::vector<T>& list, F&& f) {
    Json out = Json::array();
    for (size_t i = 0; i < list.size(); ++i)
        if (f(list[i])) out.push_back(i);
    return out;
}

}  // namespace

Json item_value_json(const ItemValue& v) {
    if (const WeaponInst* w = std::get_if<WeaponInst>(&v)) return {{"type", w->type}, {"tier", w->tier}};
    if (const TierInst* t = std::get_if<TierInst>(&v)) return {{"tier", t->tier}};
    if (const std::string* s = std::get_if<std::string>(&v)) return *s;
    return nullptr;
}

Json monster_shots() {
    Json out = Json::array();
    for (Projectile& s : shots.projectiles)
        if (!s.own) out.push_back({lazy_nid(s.nid), "mob", r2(s.x), r2(s.y), r2(s.z)});
    return out;
}

Json world_part(StreamState& st, Json& marks) {
    // Raised before the tests below, so the first message is tick 1 and carries no creatures; they
    // come at 2, 4, 6.
    st.tick += 1;
    Json d = {{"b", BUILD}, {"lvl", run.depth}};
    if (st.tick % 2 == 0) {
        d["m"] = monster_list();
        d["pr"] = monster_shots();
    }
    if (!shots.schockwellen.empty()) d["sw2"] = wave_list();
    const Furniture& f = furniture;
    Json world = {
        {"ds", indices_where(f.doors, [](const Door& x) { return x.open || x.destroyed; })},
        {"gs", indices_where(f.gates, [](const Door& x) { return x.open || x.destroyed; })},
        {"ls", indices_where(f.levers, [](const Lever& x) { return x.used; })},
        {"cs", indices_where(f.chests, [](const Chest& x) { return x.opened; })},
        {"rh", indices_where(f.ratholes, [](const RatHole& x) { return x.used; })},
        {"shu", indices_where(f.shrines, [](const Shrine& x) { return x.used; })},
    };
    std::string sig = world.dump();
    // The stored text starts empty and a dump never is, so the first message always carries the
    // furniture.
    if (sig != st.world_sig || st.tick % 40 == 0) {
        st.world_sig = std::move(sig);
        d.update(world);
    }
    if (st.tick % 5 == 0) {
        d["it"] = item_list();
        d["gf"] = fire_list();
    }
    if (marks.is_array() && !marks.empty()) {
        d["mk"] = std::move(marks);
        // Emptied after the move, so the same toggles are not sent twice.
        marks = Json::array();
    }
    return d;
}

}  // namespace mv
