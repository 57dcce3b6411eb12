#pragma once
// A player made of code: it plays a seat through its input record alone, the same one keyboard
// and mouse (or the gamepad) fill, and never touches the game's state. It reads what a player could know
// (the level's floor plan, the doors and levers before it, the creatures in sight, its own bars
// and hotbar) and answers with movement, turning and presses. The autoplay tool and its tests
// drive runs with it.
#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "combat/attacks.h"
#include "combat/damage.h"
#include "core/furniture.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "creatures/projectiles.h"
#include "items/ground.h"
#include "items/weapons.h"
#include "ui/dialogue.h"
#include "ui/inventory.h"
#include "ui/panel_actions.h"
#include "ui/shop.h"

namespace bot {

using namespace mv;

// The seat the bot plays in the frame it is driving: 0 the first player, 1 the second.
inline int seat_now = 0;
inline Seat& me() { return players.seat[static_cast<size_t>(seat_now)]; }
inline const Player& mine() { return *me().P; }

struct Bot {
    int seat = 0;  // the seat whose input it fills
    // Tile distances to the goal (the exit, a lever, the boss), INT_MAX where it cannot walk.
    std::vector<int> dist;
    double replan_t = 0.0;
    int depth = -1;
    Pos goal{};
    std::optional<size_t> lever;  // the lever it walks to when gates stand between it and the exit
    // Getting stuck: the best distance reached and how long ago, and a sidestep in progress.
    int best = INT_MAX;
    double since_best = 0.0;
    double unstick_t = 0.0;
    double unstick_side = 1.0;
    // Presses need a pause between them, as fingers do.
    double use_cd = 0.0, item_cd = 0.0, draw_t = -1.0;
    int tried_item = -1, item_tries = 0;
    // A creature it cannot hurt (out of reach behind something) is let be for a while.
    int foe = -1, foe_hp = 0;
    double foe_t = 0.0;
    std::vector<std::pair<int, double>> ignored;  // net id, seconds left
    double block_t = -1.0;   // seconds the shield has been up; below 0: it is down
    double cycle_cd = 0.0;   // weapon changes need a moment to take
    bool resting = false;    // standing still out of sight until the wounds close
    // The chest it walks to, and how long it has tried; chests it gave up on stay given up.
    std::optional<size_t> chest;
    double chest_t = 0.0;
    std::vector<size_t> skipped_chests;
    // Keys and panel clicks for the game's input before the next frame, as a player's come in.
    std::vector<std::string> keys;
    double stock_cd = 0.0;
    double trade_t = -1.0;  // seconds spent walking to the trader; below 0: not going
    bool traded = false;    // once a level
};

inline double tile_centre(int t) { return (t + 0.5) * TILE; }
inline int tile_index(int tx, int tz) { return tz * level.GW + tx; }

inline const Door* closed_door_at(int tx, int tz) {
    for (const Door& d : furniture.doors)
        if (d.tx == tx && d.tz == tz && !d.open && !d.destroyed) return &d;
    return nullptr;
}

// Floor it can cross: open floor, or a closed door it can open on its way.
inline bool walkable(int tx, int tz) {
    if (grid_code(tx, tz) != 1) return false;
    return is_floor(tx, tz) || closed_door_at(tx, tz);
}

// Distances from `from` over walkable tiles (4-neighbourhood).
inline std::vector<int> flood(Tile from) {
    std::vector<int> d(static_cast<size_t>(level.GW * level.GH), INT_MAX);
    if (!in_grid(from.x, from.z)) return d;
    std::deque<Tile> q{from};
    d[tile_index(from.x, from.z)] = 0;
    const int DX[4] = {1, -1, 0, 0}, DZ[4] = {0, 0, 1, -1};
    while (!q.empty()) {
        Tile t = q.front();
        q.pop_front();
        int here = d[tile_index(t.x, t.z)];
        for (int k = 0; k < 4; ++k) {
            int nx = t.x + DX[k], nz = t.z + DZ[k];
            if (!in_grid(nx, nz) || !walkable(nx, nz) || d[tile_index(nx, nz)] != INT_MAX) continue;
            d[tile_index(nx, nz)] = here + 1;
            q.push_back({nx, nz});
        }
    }
    return d;
}

inline bool is_enemy(const Monster& m) {
    if (m.hp <= 0 || m.dying > 0 || m.t->friendly || m.key == "dummy") return false;
    return std::find(creatures.companions.begin(), creatures.companions.end(), m.net_id) == creatures.companions.end();
}

// The floor tile that stands for a lever on the wall: its own tile or the nearest walkable one.
inline Tile lever_tile(const Lever& l) {
    Tile t = tile_at(l.x, l.z);
    if (walkable(t.x, t.z)) return t;
    double best = 1e9;
    Tile out = t;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dx = -1; dx <= 1; ++dx) {
            int nx = t.x + dx, nz = t.z + dz;
            if (!walkable(nx, nz)) continue;
            double d = std::hypot(tile_centre(nx) - l.x, tile_centre(nz) - l.z);
            if (d < best) best = d, out = {nx, nz};
        }
    return out;
}

// Where to go now: the exit, or on the boss level the boss; a lever first when gates cut it off.
inline void plan(Bot& b) {
    const Player& p = mine();
    Tile me = tile_at(p.x, p.z);
    b.lever.reset();
    if (level.exit_pos) {
        b.goal = *level.exit_pos;
    } else if (const Monster* boss_m = boss()) {
        b.goal = {boss_m->x, boss_m->z};
    } else {
        b.goal = {p.x, p.z};
    }
    b.dist = flood(tile_at(b.goal.x, b.goal.z));
    if (!in_grid(me.x, me.z) || b.dist[tile_index(me.x, me.z)] != INT_MAX) return;
    // Cut off: the nearest unpulled lever it can reach.
    std::vector<int> from_me = flood(me);
    int best = INT_MAX;
    for (size_t i = 0; i < furniture.levers.size(); ++i) {
        const Lever& l = furniture.levers[i];
        if (l.used) continue;
        Tile t = lever_tile(l);
        if (!in_grid(t.x, t.z)) continue;
        int d = from_me[tile_index(t.x, t.z)];
        if (d < best) best = d, b.lever = i;
    }
    if (!b.lever) return;
    const Lever& l = furniture.levers[*b.lever];
    b.goal = {l.x, l.z};
    b.dist = flood(lever_tile(l));
}

inline int dist_at(const Bot& b, double x, double z) {
    Tile t = tile_at(x, z);
    if (!in_grid(t.x, t.z) || b.dist.empty()) return INT_MAX;
    return b.dist[tile_index(t.x, t.z)];
}

// The next point on the way: the centre of the lowest neighbour, looking one tile further when
// that is in plain sight, and the goal itself on its own tile.
inline Pos waypoint(const Bot& b, double x, double z, std::optional<Tile>& door_ahead) {
    Tile t = tile_at(x, z);
    int here = dist_at(b, x, z);
    if (here == 0 || here == INT_MAX) return b.goal;
    const int DX[4] = {1, -1, 0, 0}, DZ[4] = {0, 0, 1, -1};
    Pos out{x, z};
    Tile cur = t;
    for (int step = 0; step < 2; ++step) {
        int best = b.dist[tile_index(cur.x, cur.z)];
        std::optional<Tile> next;
        for (int k = 0; k < 4; ++k) {
            int nx = cur.x + DX[k], nz = cur.z + DZ[k];
            if (!in_grid(nx, nz)) continue;
            int d = b.dist[tile_index(nx, nz)];
            if (d < best) best = d, next = Tile{nx, nz};
        }
        if (!next) break;
        if (closed_door_at(next->x, next->z)) {
            if (step == 0) door_ahead = next;
            if (step == 0) out = {tile_centre(next->x), tile_centre(next->z)};
            break;
        }
        Pos c{tile_centre(next->x), tile_centre(next->z)};
        if (best == 0) c = b.goal;
        if (step > 0 && !has_los(x, z, c.x, c.z)) break;
        out = c;
        cur = *next;
        if (best == 0) break;
    }
    return out;
}

inline double wrap_deg(double a) {
    a = std::fmod(a + 180.0, 360.0);
    if (a < 0) a += 360.0;
    return a - 180.0;
}

// Turns toward (x, z) at a hand's speed; how far off it still looks, in degrees.
inline double face(PlayerInput& in, double x, double z) {
    const Player& p = mine();
    double want = std::atan2(x - p.x, z - p.z) * 180.0 / M_PI;
    double off = wrap_deg(want - me().yaw);
    in.look_yaw = std::clamp(off, -12.0, 12.0);
    in.look_pitch = std::clamp(-me().pitch, -5.0, 5.0);
    return std::abs(off - in.look_yaw);
}

inline int hotbar_slot_with(const std::vector<std::string>& keys) {
    const Player& p = mine();
    for (const std::string& k : keys)
        for (int i = 0; i < 5; ++i)
            if (p.hotbar[i] == k && inv_count(p, k) > 0) return i;
    return -1;
}

inline bool ignored(const Bot& b, int nid) {
    for (const auto& [id, t] : b.ignored)
        if (id == nid) return true;
    return false;
}

inline Monster* nearest_enemy(const Bot& b, double range) {
    const Player& p = mine();
    Monster* best = nullptr;
    double bd = range;
    for (auto& mp : creatures.monsters) {
        Monster& m = *mp;
        if (!is_enemy(m) || ignored(b, m.net_id)) continue;
        double d = std::hypot(m.x - p.x, m.z - p.z);
        if (d >= bd || !has_los(p.x, p.z, m.x, m.z)) continue;
        if (!m.aggro && d > 6.0 && !m.t->boss) continue;  // sleeping ones far off are left alone
        bd = d, best = &m;
    }
    return best;
}

// Moves along the world direction (dx, dz) whichever way it looks, so it can keep its eyes on a
// creature while it steps aside or backs away.
inline void move_toward(PlayerInput& in, double dx, double dz) {
    double len = std::hypot(dx, dz);
    if (len < 1e-6) return;
    dx /= len, dz /= len;
    double yr = me().yaw * M_PI / 180.0;
    in.fwd = std::clamp(std::sin(yr) * dx + std::cos(yr) * dz, -1.0, 1.0);
    in.side = std::clamp(std::cos(yr) * dx - std::sin(yr) * dz, -1.0, 1.0);
}

// The way out of a burning or poisoned patch on the floor it stands in or is about to step into.
inline std::optional<Pos> hazard_escape(double x, double z) {
    for (const GroundFire& g : shots.ground_fires) {
        double d = std::hypot(x - g.x, z - g.z);
        if (g.t > 0 && d < g.rad + 0.9) {
            if (d < 1e-3) return Pos{1.0, 0.0};
            return Pos{(x - g.x) / d, (z - g.z) / d};
        }
    }
    return std::nullopt;
}

// A creature in reach winding up a blow or rushing in: the moment to raise a shield.
inline const Monster* blow_coming(double x, double z) {
    for (auto& mp : creatures.monsters) {
        const Monster& m = *mp;
        if (!is_enemy(m)) continue;
        double d = std::hypot(m.x - x, m.z - z);
        if ((m.wind_t > 0 && d < m.t->atkR * 1.35 + 0.8) || (m.rushing > 0 && d < 4.0)) return &m;
    }
    return nullptr;
}

// A creature's shot flying at it that would pass within arm's reach.
inline const Projectile* shot_coming(double x, double z) {
    for (const Projectile& s : shots.projectiles) {
        if (s.own || s.life <= 0) continue;
        double rx = x - s.x, rz = z - s.z, v2 = s.vx * s.vx + s.vz * s.vz;
        if (v2 < 1e-6 || rx * rx + rz * rz > 100.0) continue;
        double t = (rx * s.vx + rz * s.vz) / v2;  // seconds to its closest pass
        if (t < 0 || t > 1.2) continue;
        if (std::hypot(rx - s.vx * t, rz - s.vz * t) < 1.3) return &s;
    }
    return nullptr;
}

inline int enemies_near(double x, double z, double r) {
    int n = 0;
    for (auto& mp : creatures.monsters)
        if (is_enemy(*mp) && mp->aggro && std::hypot(mp->x - x, mp->z - z) < r) ++n;
    return n;
}

// Walkable neighbours of a tile: 2 or fewer is a corridor, where only one creature reaches at a time.
inline int open_sides(int tx, int tz) {
    int n = 0;
    const int DX[4] = {1, -1, 0, 0}, DZ[4] = {0, 0, 1, -1};
    for (int k = 0; k < 4; ++k) n += in_grid(tx + DX[k], tz + DZ[k]) && is_floor(tx + DX[k], tz + DZ[k]);
    return n;
}

// The nearest corridor tile within a few steps that is no nearer to `m` than it stands now.
inline std::optional<Pos> corridor_near(double x, double z, const Monster& m) {
    Tile me = tile_at(x, z);
    if (!in_grid(me.x, me.z) || open_sides(me.x, me.z) <= 2) return std::nullopt;
    double here = std::hypot(m.x - x, m.z - z);
    std::deque<std::pair<Tile, int>> q{{me, 0}};
    std::vector<Tile> seen{me};
    const int DX[4] = {1, -1, 0, 0}, DZ[4] = {0, 0, 1, -1};
    while (!q.empty()) {
        auto [t, steps] = q.front();
        q.pop_front();
        if (steps > 0 && open_sides(t.x, t.z) <= 2 &&
            std::hypot(m.x - tile_centre(t.x), m.z - tile_centre(t.z)) >= here)
            return Pos{tile_centre(t.x), tile_centre(t.z)};
        if (steps >= 4) continue;
        for (int k = 0; k < 4; ++k) {
            Tile n{t.x + DX[k], t.z + DZ[k]};
            if (!in_grid(n.x, n.z) || !is_floor(n.x, n.z)) continue;
            if (std::any_of(seen.begin(), seen.end(), [&](Tile s) { return s.x == n.x && s.z == n.z; })) continue;
            seen.push_back(n);
            q.push_back({n, steps + 1});
        }
    }
    return std::nullopt;
}

// The weapon it wants for a foe `d` away: a bow with arrows from a distance, else the best blade.
inline int weapon_for(const Player& p, double d) {
    int bow = -1, blade = -1, best = -1;
    for (size_t i = 0; i < p.weapons.size(); ++i) {
        const WeaponDef* wd = weapon_def(p.weapons[i].type);
        if (!wd) continue;
        if (wd->bow) {
            if (bow < 0) bow = static_cast<int>(i);
        } else if (wd->dmg * p.weapons[i].tier > best) {
            best = wd->dmg * p.weapons[i].tier;
            blade = static_cast<int>(i);
        }
    }
    if (bow >= 0 && inv_count(p, p.arrow_type) > 0 && (d > 6.0 || blade < 0)) return bow;
    return blade >= 0 ? blade : p.wi;
}

// Fights `m` as a careful player: the shield against a wound-up blow (a parry when raised in
// time), a step out of reach without one, the bow or the fire spell from a distance, a corridor
// against a group, and backing off when the wounds are bad.
inline void fight(Bot& b, PlayerInput& in, const Monster& m, double dt) {
    const Player& p = mine();
    double d = std::hypot(m.x - p.x, m.z - p.z);
    const Monster* threat = blow_coming(p.x, p.z);
    const Projectile* shot = shot_coming(p.x, p.z);
    if (p.shield && (threat || shot)) {
        if (threat) face(in, threat->x, threat->z);
        else face(in, shot->x, shot->z);
        if (!me().attack.blocking) {
            in.block = true;
            b.block_t = 0.0;
        }
        return;
    }
    if (b.block_t >= 0) {
        b.block_t += dt;
        // Held a little past the parry window, then down again to strike back at the stagger.
        if (b.block_t > 0.4 || !threat) {
            in.block_release = true;
            b.block_t = -1.0;
        }
    }
    double off = face(in, m.x, m.z);
    if (b.cycle_cd <= 0 && me().attack.bow_draw < 0 && weapon_for(p, d) != p.wi) {
        in.cycle_weapon = true;
        b.cycle_cd = 0.5;
        return;
    }
    const WeaponDef& wd = cur_wdef(p);
    bool ranged = wd.bow || wd.bolt;
    if (auto away = hazard_escape(p.x, p.z)) {
        move_toward(in, away->x, away->z);
        return;
    }
    if (threat) {  // a blow is coming and no shield: step out of its reach
        move_toward(in, p.x - threat->x, p.z - threat->z);
        return;
    }
    if (shot) {  // and a shot: a step across its line
        double side = (p.x - shot->x) * shot->vz - (p.z - shot->z) * shot->vx >= 0 ? 1.0 : -1.0;
        move_toward(in, shot->vz * side, -shot->vx * side);
        return;
    }
    const bool low = p.hp < p.maxhp * 0.3 && !m.t->boss;
    if (wd.bow) {
        if (b.draw_t < 0 && off < 25.0 && me().attack.attack_t <= 0) {
            in.attack = true;
            b.draw_t = 0.0;
        } else if (b.draw_t >= 0) {
            b.draw_t += dt;
            if (b.draw_t > 0.7) {
                in.attack_release = true;
                b.draw_t = -1.0;
            }
        }
    } else if (off < 20.0 && d < (ranged ? 14.0 : wd.rng)) {
        in.attack = true;
    }
    if (p.mp >= 8 && p.cls->fire > 0 && off < 15.0 && d < 10.0 && d > 2.0 && (p.cls->key == "magier" || d > 4.0))
        in.cast = true;
    if (enemies_near(p.x, p.z, 7.0) >= 2) {
        if (auto c = corridor_near(p.x, p.z, m)) {
            move_toward(in, c->x - p.x, c->z - p.z);
            return;
        }
    }
    if (ranged) in.fwd = d < 4.0 ? -1.0 : (d > 9.0 ? 1.0 : 0.0);
    else if (low) in.fwd = d < wd.rng * 0.9 ? -0.6 : 0.0;  // let it come, strike, give ground
    else in.fwd = d > wd.rng * 0.7 ? 1.0 : 0.0;
}

// What it keeps on the hotbar, most wanted first: healing, then food, mana for a mage, a head
// for a hungry moment.
inline std::vector<std::string> hotbar_wanted(const Player& p) {
    std::vector<std::string> keys = {"htrank", "fleisch", "kaese", "brot", "apfel"};
    if (p.cls->key == "magier") keys.insert(keys.begin() + 1, "mtrank");
    keys.push_back("kopf");
    return keys;
}

// Between fights it opens the inventory and clicks an item it carries but has not on the bar
// into the first free slot, as the tutorial teaches; one item at a time, a moment apart.
inline void stock_hotbar(Bot& b, const Player& p) {
    if (b.stock_cd > 0 || !b.keys.empty() || inv_open() || shop_open_for("P1") || dialog_open_for("P1")) return;
    if (std::find(p.hotbar.begin(), p.hotbar.end(), std::string()) == p.hotbar.end()) return;
    for (const std::string& key : hotbar_wanted(p)) {
        if (inv_count(p, key) <= 0 || std::find(p.hotbar.begin(), p.hotbar.end(), key) != p.hotbar.end()) continue;
        b.keys = {"tab", panel_action("hotbar", {key}), "tab"};
        b.stock_cd = 1.5;
        return;
    }
}

inline int shop_price(std::string_view key) {
    for (const ShopOffer& o : SHOP_OFFERS)
        if (o.key == key) return o.price;
    return 0;
}

inline bool has_bow(const Player& p) {
    for (const WeaponInst& w : p.weapons)
        if (const WeaponDef* wd = weapon_def(w.type); wd && wd->bow) return true;
    return false;
}

// At the trader's stall, with the shop open: healing potions up to three, arrows for a bow, a
// roast when the bag holds no food; then it closes the shop.
inline void shop(Bot& b, const Player& p) {
    int gold = p.gold;
    auto buy = [&](const char* key, int times) {
        const int price = shop_price(key);
        for (int i = 0; i < times && gold >= price; ++i) {
            b.keys.push_back(panel_action("buy", {key}));
            gold -= price;
        }
    };
    buy("htrank", 3 - std::min(3, inv_count(p, "htrank")));
    if (has_bow(p) && inv_count(p, "pfeil") < 10) buy("pfeil", 2);
    int food = 0;
    for (const char* f : {"fleisch", "kaese", "brot", "apfel"}) food += inv_count(p, f);
    if (food == 0) buy("fleisch", 1);
    b.keys.push_back("escape");
    b.traded = true;
    b.trade_t = -1.0;
}

// A panel open stops the first player's input record (and so the driver): between frames it buys
// at the trader's and closes the shop, and leaves a prisoner's talk for later.
inline void tend_panels(Bot& b) {
    seat_now = b.seat;
    if (b.seat != 0 || !b.keys.empty() || !run_exists() || !me().P || !in_state(State::play)) return;
    if (shop_open_for("P1")) shop(b, mine());
    else if (dialog_open_for("P1")) b.keys = {"escape"};
}

// Walks up to a chest or the trader's stall and, once there, presses the use key.
inline void walk_up_and_use(Bot& b, PlayerInput& in, const Player& p, double x, double z) {
    double off = face(in, x, z);
    if (std::hypot(x - p.x, z - p.z) < 2.2) {
        if (b.use_cd <= 0) {
            in.interact = true;
            b.use_cd = 0.6;
        }
    } else {
        in.fwd = off < 50.0 ? 1.0 : 0.0;
    }
    b.since_best = 0.0;
}

// Worth the walk: a stall in sight not far off, and gold for a potion at least.
inline bool trader_worth_it(const Bot& b, const Player& p) {
    return b.seat == 0 && !b.traded && furniture.trader && p.gold >= shop_price("htrank") &&
           std::hypot(furniture.trader->x - p.x, furniture.trader->z - p.z) < 14.0 &&
           has_los(p.x, p.z, furniture.trader->x, furniture.trader->z);
}

// One frame of play: what it would press, hold and turn now.
inline void drive(Bot& b, PlayerInput& in, double dt) {
    in.fwd = in.side = 0.0;
    in.look_yaw = in.look_pitch = 0.0;
    in.sprint = false;
    seat_now = b.seat;
    if (!run_exists() || !me().P || !mine().alive || !in_state(State::play)) return;
    const Player& p = mine();
    b.use_cd -= dt;
    b.item_cd -= dt;
    b.cycle_cd -= dt;
    b.stock_cd -= dt;

    if (b.depth != run.depth) {
        b = Bot{};
        b.depth = run.depth;
    }
    b.replan_t -= dt;
    if (b.replan_t <= 0 || b.dist.empty() || (b.lever && furniture.levers[*b.lever].used)) {
        plan(b);
        b.replan_t = level.exit_pos ? 1.0 : 0.3;
    }

    // Bars first, as a player glances at them between blows.
    if (b.item_cd <= 0) {
        int slot = -1;
        if (p.hp < p.maxhp * 0.4) slot = hotbar_slot_with({"htrank"});
        // Wounds close only on a full stomach, so it eats before the hunger gets that far.
        if (slot < 0 && (p.hunger < 35 || (p.hunger <= 70 && p.hp < p.maxhp * 0.7)))
            slot = hotbar_slot_with({"fleisch", "kaese", "brot", "apfel"});
        if (slot < 0 && p.hunger < 10) slot = hotbar_slot_with({"kopf"});
        if (slot < 0 && p.cls->key == "magier" && p.mp < 8) slot = hotbar_slot_with({"mtrank"});
        if (slot >= 0) {
            in.hotbar = slot;
            b.item_cd = 1.0;
        }
    }

    for (auto& [id, t] : b.ignored) t -= dt;
    std::erase_if(b.ignored, [](const auto& e) { return e.second <= 0; });
    if (const Monster* m = nearest_enemy(b, 12.0)) {
        b.resting = false;
        if (m->net_id != b.foe || m->hp != b.foe_hp) b.foe = m->net_id, b.foe_hp = m->hp, b.foe_t = 0.0;
        b.foe_t += dt;
        if (b.foe_t > 15.0) b.ignored.emplace_back(m->net_id, 30.0);
        fight(b, in, *m, dt);
        b.since_best = 0.0;
        return;
    }
    if (b.draw_t >= 0) {  // nothing left to shoot at: let the string go
        in.attack_release = true;
        b.draw_t = -1.0;
    }
    if (b.block_t >= 0) {
        in.block_release = true;
        b.block_t = -1.0;
    }
    if (auto away = hazard_escape(p.x, p.z)) {
        move_toward(in, away->x, away->z);
        return;
    }
    // Out of sight of anything awake, a wounded player waits for its wounds to close, which they
    // do only while it is well fed; the boss does not wait.
    if (p.hunger > 70 && !boss()) {
        if (p.hp < p.maxhp * 0.5) b.resting = true;
        if (b.resting && p.hp < p.maxhp * 0.9) return;
    }
    b.resting = false;

    // The item prompt is the first player's; the second picks up through its own (yet to come).
    if (b.seat == 0 && ground.near_item && b.use_cd <= 0) {
        if (*ground.near_item != b.tried_item) b.tried_item = *ground.near_item, b.item_tries = 0;
        if (b.item_tries < 3) {
            ++b.item_tries;
            in.interact = true;
            b.use_cd = 0.4;
            return;
        }
    }

    if (b.seat == 0) stock_hotbar(b, p);
    if (trader_worth_it(b, p) || b.trade_t >= 0) {
        const Trader& t = *furniture.trader;
        b.trade_t = std::max(b.trade_t, 0.0) + dt;
        if (b.trade_t > 10.0) {  // the way there is not as short as it looked
            b.traded = true;
            b.trade_t = -1.0;
        } else {
            walk_up_and_use(b, in, p, t.x, t.z);
            return;
        }
    }

    if (!b.chest) {
        for (size_t i = 0; i < furniture.chests.size(); ++i) {
            const Chest& c = furniture.chests[i];
            if (c.opened || std::find(b.skipped_chests.begin(), b.skipped_chests.end(), i) != b.skipped_chests.end()) continue;
            if (std::hypot(c.x - p.x, c.z - p.z) < 10.0 && has_los(p.x, p.z, c.x, c.z)) {
                b.chest = i;
                b.chest_t = 0.0;
                break;
            }
        }
    }
    if (b.chest) {
        const Chest& c = furniture.chests[*b.chest];
        b.chest_t += dt;
        if (c.opened || b.chest_t > 8.0) {
            if (!c.opened) b.skipped_chests.push_back(*b.chest);
            b.chest.reset();
        } else {
            walk_up_and_use(b, in, p, c.x, c.z);
            return;
        }
    }

    if (b.lever) {
        const Lever& l = furniture.levers[*b.lever];
        if (std::hypot(l.x - p.x, l.z - p.z) < 2.0) {
            face(in, l.x, l.z);
            if (b.use_cd <= 0) {
                in.interact = true;
                b.use_cd = 0.8;
            }
            return;
        }
    }

    std::optional<Tile> door;
    Pos w = waypoint(b, p.x, p.z, door);
    double off = face(in, w.x, w.z);
    if (door) {
        double dd = std::hypot(tile_centre(door->x) - p.x, tile_centre(door->z) - p.z);
        if (dd < 3.2) {
            if (b.use_cd <= 0) {
                in.interact = true;
                b.use_cd = 0.8;
            }
            return;
        }
    }

    int here = dist_at(b, p.x, p.z);
    if (here < b.best) {
        b.best = here;
        b.since_best = 0.0;
    } else {
        b.since_best += dt;
    }
    if (b.unstick_t > 0) {
        b.unstick_t -= dt;
        in.side = b.unstick_side;
        in.fwd = 0.5;
        return;
    }
    if (b.since_best > 3.0) {
        // Held up (a corner, a creature, a spot the plan got wrong): a sidestep and a jump.
        b.since_best = 0.0;
        b.best = INT_MAX;
        b.unstick_t = 0.6;
        b.unstick_side = -b.unstick_side;
        in.jump = true;
        b.replan_t = 0.0;
        return;
    }
    in.fwd = off < 50.0 ? 1.0 : 0.0;
}

}  // namespace bot
