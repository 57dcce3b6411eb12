#pragma once
// A player made of code: it plays the first player through the input record alone, the same one
// keyboard and mouse fill, and never touches the game's state. It reads what a player could know
// (the level's floor plan, the doors and levers before it, the creatures in sight, its own bars
// and hotbar) and answers with movement, turning and presses. The autoplay tool and its tests
// drive runs with it.
#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <optional>
#include <string>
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
#include "items/ground.h"

namespace bot {

using namespace mv;

struct Bot {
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
    const Player& p = P();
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
    const Player& p = P();
    double want = std::atan2(x - p.x, z - p.z) * 180.0 / M_PI;
    double off = wrap_deg(want - p1.yaw);
    in.look_yaw = std::clamp(off, -12.0, 12.0);
    in.look_pitch = std::clamp(-p1.pitch, -5.0, 5.0);
    return std::abs(off - in.look_yaw);
}

inline int hotbar_slot_with(const std::vector<std::string>& keys) {
    const Player& p = P();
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
    const Player& p = P();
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

// Fights `m`: faces it, closes in or keeps its distance by weapon, and strikes when it can hit.
inline void fight(Bot& b, PlayerInput& in, const Monster& m, double dt) {
    const Player& p = P();
    double d = std::hypot(m.x - p.x, m.z - p.z);
    double off = face(in, m.x, m.z);
    const WeaponDef& wd = cur_wdef(p);
    bool ranged = wd.bow || wd.bolt;
    if (m.wind_t > 0 && d < m.t->atkR * 1.35 + 0.8) {  // a blow is coming: step out of its reach
        in.fwd = -1.0;
        return;
    }
    if (wd.bow) {
        if (b.draw_t < 0 && off < 25.0 && p1.attack.attack_t <= 0) {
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
    if (p.cls->key == "magier" && p.mp >= 8 && off < 15.0 && d < 10.0 && d > 2.0) in.cast = true;
    if (ranged) in.fwd = d < 4.0 ? -1.0 : (d > 9.0 ? 1.0 : 0.0);
    else in.fwd = d > wd.rng * 0.7 ? 1.0 : 0.0;
}

// One frame of play: what it would press, hold and turn now.
inline void drive(Bot& b, PlayerInput& in, double dt) {
    in.fwd = in.side = 0.0;
    in.look_yaw = in.look_pitch = 0.0;
    in.sprint = false;
    if (!run_exists() || !P().alive || !in_state(State::play)) return;
    const Player& p = P();
    b.use_cd -= dt;
    b.item_cd -= dt;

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
        if (slot < 0 && p.hunger < 35) slot = hotbar_slot_with({"fleisch", "kaese", "brot", "apfel"});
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

    if (ground.near_item && b.use_cd <= 0) {
        if (*ground.near_item != b.tried_item) b.tried_item = *ground.near_item, b.item_tries = 0;
        if (b.item_tries < 3) {
            ++b.item_tries;
            in.interact = true;
            b.use_cd = 0.4;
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
