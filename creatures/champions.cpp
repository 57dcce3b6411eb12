// The champions' special moves: the Steinwächter's stomp, the Seuchenhexe's blinking and poison,
// the Flammen-Berserker's burning charge. Everything else about them is an ordinary creature's.
#include <algorithm>
#include <cmath>
#include <vector>

#include "assets/sounds.h"
#include "base/random.h"
#include "base/util.h"
#include "core/grid.h"
#include "creatures/behaviour.h"
#include "creatures/monsters.h"
#include "creatures/projectiles.h"
#include "creatures/routes.h"
#include "creatures/trial.h"

namespace mv {

namespace {

// A champion's blow: a companion or the other player through the combat's npc rules, the first
// player through the ordinary player damage. Out of reach it misses.
void _champ_hit_target(Monster& m, const ChampTarget& tg) {
    if (tg.dist > m.t->atkR * 1.35) return;
    cr_land_blow(m, tg.companion, tg.ref, std::max(1, m.dmg + ri(3)));
}

bool champ_melee_basic(Monster& m, const ChampTarget& tg, double dt) {
    const MonDef& t = *m.t;
    if (m.wind_t > 0) {
        m.wind_t -= dt;
        if (m.wind_t <= 0) {
            m.lunge_t = 0.18;
            _champ_hit_target(m, tg);
        }
        return false;
    }
    if (tg.dist > t.atkR * 0.85) return approach(m, tg.dx, tg.dz, tg.dist, tg.spd, dt, tg.los);
    m.atk_t -= dt;
    if (m.atk_t <= 0) {
        m.atk_t = t.cd;
        m.wind_t = 0.3;
        if (tg.dist < 9) sfx("windup", 0.6);
    }
    return false;
}

void shout_move(const Monster& m, const char* text, const char* hex) { cr_floater(m.x, m.t->h + 0.4, m.z, text, hex); }

// The stomp winds up for 0.9 s, the body leaning back (the pose follows stampf_t), and lands as
// a shockwave that the players must jump.
bool champ_stampf(Monster& m, const ChampTarget& tg, double dt) {
    m.champ_t -= dt;
    if (m.stampf_t > 0) {
        m.stampf_t -= dt;
        if (m.stampf_t <= 0) {
            m.stampf_t = 0;
            spawn_schockwelle(m.x, m.z, m.dmg);
        }
        return false;
    }
    if (m.champ_t <= 0 && tg.dist < 6.5 && tg.los) {
        m.champ_t = rr(3.0, 4.5);
        m.stampf_t = 0.9;
        shout_move(m, "STAMPF!", "#ffd23a");
        sfx("windup", 0.9);
        cr_shake(0.2f);
        return false;
    }
    return champ_melee_basic(m, tg, dt);
}

// Blinks to a floor tile 7 to 12 units from the target; false when none of 24 draws lies there.
bool hexe_blink(Monster& m, double tx, double tz) {
    std::vector<Tile> floors;
    for (int z = 0; z < level.GH; ++z)
        for (int x = 0; x < level.GW; ++x)
            if (is_floor(x, z)) floors.push_back({x, z});
    if (floors.empty()) return false;
    for (int i = 0; i < 24; ++i) {
        const Tile& t = choice(floors);
        const double cx = (t.x + 0.5) * TILE, cz = (t.z + 0.5) * TILE;
        const double d2 = dist2(cx, cz, tx, tz);
        if (d2 <= 49.0 || d2 >= 144.0) continue;
        cr_puff(m.x, 1.2, m.z);
        m.x = cx;
        m.z = cz;
        cr_puff(m.x, 1.2, m.z);
        m.tp_t = 4.0;
        sfx("alert", 0.5);
        return true;
    }
    return false;
}

// Keeps her distance and never strikes: too close, she blinks away; from afar she drops poison
// puddles where the target stands.
bool champ_hexe(Monster& m, const ChampTarget& tg, double dt) {
    const double tx = m.x + tg.dx, tz = m.z + tg.dz;
    bool moved = false;
    m.tp_t -= dt;
    if (tg.dist < 3.0 && m.tp_t <= 0) {
        hexe_blink(m, tx, tz);
    } else if (tg.dist < 5.0 && tg.los) {
        moved = self_move(m, -tg.dx / tg.dist, -tg.dz / tg.dist, tg.spd, dt);
    } else if (tg.dist > 9.0 || !tg.los) {
        moved = approach(m, tg.dx, tg.dz, tg.dist, tg.spd, dt, tg.los);
    } else {
        moved = strafe(m, tg.dx, tg.dz, tg.dist, tg.spd * 0.6, dt);
    }
    m.champ_t -= dt;
    if (m.champ_t <= 0 && tg.los && tg.dist < 11.0) {
        m.champ_t = rr(1.8, 2.8);
        spawn_ground_fire(tx, tz, 5.0, true);
        shout_move(m, "SEUCHE!", "#8ae04a");
    }
    return moved;
}

// The charge runs straight at three times its speed for 0.8 s, dropping a fire every 0.18 s,
// and ends at a wall or in a blow.
bool champ_berserker(Monster& m, const ChampTarget& tg, double dt) {
    if (m.ansturm_t > 0) {
        const double x0 = m.x, z0 = m.z;
        m.ansturm_t -= dt;
        if (!self_move(m, m.ansturm_dir.x, m.ansturm_dir.y, tg.spd * 3.0, dt)) m.ansturm_t = 0;
        m.feuer_drop -= dt;
        if (m.feuer_drop <= 0) {
            m.feuer_drop = 0.18;
            spawn_ground_fire(m.x, m.z, 2.5);
        }
        // The target stood still for the step; how far it is now decides the blow.
        ChampTarget now = tg;
        now.dx = tg.dx - (m.x - x0);
        now.dz = tg.dz - (m.z - z0);
        now.dist = std::hypot(now.dx, now.dz);
        if (now.dist <= m.t->atkR) {
            _champ_hit_target(m, now);
            m.ansturm_t = 0;
        }
        return true;
    }
    m.champ_t -= dt;
    if (m.champ_t <= 0 && tg.los && tg.dist > 3.0 && tg.dist < 12.0) {
        m.champ_t = rr(3.5, 5.0);
        m.ansturm_dir = {tg.dx / tg.dist, tg.dz / tg.dist};
        m.ansturm_t = 0.8;
        m.feuer_drop = 0;
        shout_move(m, "ANSTURM!", "#ff8020");
        sfx("roar", 0.6);
        return false;
    }
    return champ_melee_basic(m, tg, dt);
}

}  // namespace

bool champion_fight(Monster& m, const ChampTarget& tg, double dt) {
    if (!m.t->champ) return false;
    switch (*m.t->champ) {
        case Champ::stampf: return champ_stampf(m, tg, dt);
        case Champ::hexe: return champ_hexe(m, tg, dt);
        case Champ::berserker: return champ_berserker(m, tg, dt);
    }
    return false;
}

}  // namespace mv
