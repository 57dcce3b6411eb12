/*
 * Advances the world one step at a time, clears it between runs, starts levels and hashes the
 * result. These functions share the global run, level, players, creatures, ground and furniture
 * records. A run begins from reset_world; start_level_world then seeds, builds and fills a level
 * from run.seed and run.depth, so both must be set before it is called. simulate_world moves that
 * state forward, and world_digest reads it without changing it.
 */
#include "dungeon/world.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base/random.h"
#include "combat/damage.h"
#include "combat/gore.h"
#include "core/events.h"
#include "core/furniture.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/companions.h"
#include "creatures/monsters.h"
#include "creatures/projectiles.h"
#include "creatures/trial.h"
#include "dungeon/generator.h"
#include "dungeon/geometry.h"
#include "dungeon/population.h"
#include "items/deathbox.h"
#include "items/ground.h"
#include "engine/scene.h"

namespace mv {

// Both clocks grow by dt, but start_level_world sets only level_time back to zero, so world_t runs
// on across levels.
void simulate_world(double dt) {
    run.world_t += dt;
    run.level_time += dt;
    flow_timer_step(dt);
    if (!run.guest) update_monsters(dt);
    update_projectiles(dt);
    update_ground_fires(dt);
    update_schockwellen(dt);
    if (!run.guest) update_shrine_trial(dt);
    update_ratholes();
    update_items(dt);
}

namespace {

// A seat that fell on the last level returns in its body when its partner lived on.
void revive_if_partner_lives(Seat& s) {
    // The caller must have checked that s.P holds a player. If every seat has fallen, none finds a
    // living partner and all stay down.
    Player& p = *s.P;
    if (p.alive) return;
    bool partner = std::any_of(players.seat.begin(), players.seat.end(),
                               [&](const Seat& o) { return &o != &s && o.P && o.P->alive; });
    if (!partner) return;
    p.alive = true;
    // Integer halving with a floor of 1: maxhp 25 gives 12, and maxhp 1 gives 1 instead of 0.
    p.hp = std::max(1, p.maxhp / 2);
    p.poison_t = 0;
    p.burn_t = 0;
    s.invuln = 1.5;
    report({.kind = Ev::seat_revived, .seat = seat_index(s)});
}

}  // namespace

void reset_world() {
    // Start from a default Run and copy back just the session fields, so a field added to Run is
    // reset unless it is also copied here.
    Run fresh;
    fresh.online = run.online;
    fresh.online_seed = run.online_seed;
    fresh.guest = run.guest;
    run = fresh;
    level = Level{};
    reset_furniture();
    reset_creatures();
    // The entities go first, because replacing ground discards the list that holds their handles.
    for (GroundItem& it : ground.items) engine::destroy(it.e);
    ground = Ground{};
    for (Seat& s : players.seat) {
        Seat fresh_seat;
        fresh_seat.rig = s.rig;
        fresh_seat.mouse = s.mouse;
        fresh_seat.attack.attack_t = 1.0;  // no attack during the first second of a run
        s = fresh_seat;
    }
    players.ptarget = NetPeer{};
    combat = CombatState{};
    gore = Gore{};
    game.hitstop_left = 0.0;
    game.glitch_t = 0.0;
    destroy_death_boxes();
    // Cleared last, so events reported during the reset are dropped as well.
    events.list.clear();
}

namespace {

// FNV-1a over the values' bytes: doubles hash by their bits, which the rules compute alike on
// every build with strict floating point.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, size_t n) {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ c[i]) * 1099511628211ull;
    }
    template <class T>
    void add(T v) {
        // Hashes raw memory, so pass plain scalars: padding in a struct would add stray bytes, and
        // a const char* would hash its address, not its text.
        bytes(&v, sizeof v);
    }
    void add(const std::string& s) {
        // The length goes in first, so "ab" then "c" differs from "a" then "bc".
        add(s.size());
        bytes(s.data(), s.size());
    }
};

}  // namespace

uint64_t world_digest() {
    Digest d;
    d.add(run.depth);
    d.add(run.stats.kills);
    d.add(run.seed);
    for (const Seat& s : players.seat) {
        // Presence is hashed even for an empty seat, so a seat without a player still counts.
        d.add(s.P.has_value());
        if (!s.P) continue;
        const Player& p = *s.P;
        for (double v : {p.x, p.z, p.poison_t, p.burn_t}) d.add(v);
        for (int v : {int(p.alive), p.hp, p.maxhp, p.mp, p.maxmp, p.hunger, p.level, p.xp, p.gold, p.wi})
            d.add(v);
        for (const auto& [key, n] : p.inv) {
            d.add(key);
            d.add(n);
        }
        for (const WeaponInst& w : p.weapons) {
            d.add(w.type);
            d.add(w.tier);
        }
    }
    for (const std::unique_ptr<Monster>& m : creatures.monsters) {
        d.add(m->net_id);
        d.add(m->key);
        d.add(m->x);
        d.add(m->z);
        d.add(m->hp);
    }
    // Item ids count on across runs of one process, so an item is named by its place in the list.
    for (const GroundItem& it : ground.items) {
        d.add(it.key);
        d.add(it.x);
        d.add(it.z);
    }
    // Two bits per door: open alone gives 1, destroyed alone 2, both 3.
    for (const std::vector<Door>* list : {&furniture.doors, &furniture.gates})
        for (const Door& door : *list) d.add(int(door.open) | int(door.destroyed) << 1);
    for (const Lever& lv : furniture.levers) d.add(lv.used);
    for (const Chest& ch : furniture.chests) d.add(ch.opened);
    for (const Shrine& sh : furniture.shrines) d.add(sh.used);
    return d.h;
}

void start_level_world() {
    // Seeding must precede generation and population, which draw from this stream; the same seed
    // and depth then give the same level.
    seed(level_seed(run.seed, run.depth));
    carry_death_boxes_to_new_level();
    generate_level();
    build_level();
    populate_level();
    for (Seat& s : players.seat) {
        if (!s.P) continue;
        s.P->x = level.entrance.x;
        s.P->z = level.entrance.z;
        revive_if_partner_lives(s);
    }
    // run_exists() is tested first so that P() is not called without a run. An entrance at (10,
    // 10) puts the companion at (11.4, 10.9), or on the entrance itself if that tile is not floor.
    if (run_exists() && P().companion_hp && !run.guest) {
        double cx = level.entrance.x + 1.4, cz = level.entrance.z + 0.9;
        Tile t = tile_at(cx, cz);
        if (!is_floor(t.x, t.z)) {
            cx = level.entrance.x;
            cz = level.entrance.z;
        }
        spawn_companion(cx, cz, *P().companion_hp);
    }
    run.level_time = 0;
    report({.kind = Ev::level_started, .amount = run.depth});
}

}  // namespace mv
