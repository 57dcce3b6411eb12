/*
 * Runs the frame-by-frame behaviour of bats and of human companions, both built on the shared
 * Monster record and its countdown timers. A bat passes from roosting through a short drop into
 * swooping, and returns to the roost once its target has been out of sight and far away for long
 * enough. A companion sits until it has joined, then each frame either fights the nearest suitable
 * creature or trails the first player. Decisions and movement come first in a frame, and the model
 * is placed from the resulting position afterwards.
 */
#include "creatures/companions.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "assets/sounds.h"
#include "base/random.h"
#include "base/util.h"
#include "core/grid.h"
#include "core/log.h"
#include "core/player.h"
#include "creatures/behaviour.h"
#include "creatures/routes.h"

namespace mv {

namespace {

constexpr double DEG = std::numbers::pi / 180.0;
constexpr double ROOST_Y = WALL_H - 0.35;
constexpr double FLY_Y = 1.9;

// Degrees with 0 along +z and 90 along +x: dx = 1, dz = 0 gives 90. The sideways vector in swoop
// depends on this convention.
double heading(double dx, double dz) { return std::atan2(dx, dz) / DEG; }
float f(double v) { return static_cast<float>(v); }
Pos tile_centre(double x, double z) {
    Tile t = tile_at(x, z);
    return {(t.x + 0.5) * TILE, (t.z + 0.5) * TILE};
}

// Called from the first update_bat of a creature, so that a bat already alerted by then starts in
// the air instead of on the ceiling.
void init_bat(Monster& m) {
    m.bat_ready = true;
    m.bstate = m.aggro ? BState::swoop : BState::roost;
    m.by = m.aggro ? FLY_Y : ROOST_Y;
    m.bt = rr(0.3, 1.5);
    m.weave = rr(0.0, 6.0);
    m.dive_cd = rr(1.0, 2.2);
    m.diving = false;
    m.calm_t = 0;
    Pos c = tile_centre(m.x, m.z);
    m.roost_x = c.x;
    m.roost_z = c.z;
    // The model is turned upside down at once, because pose_bat only eases the roll and would show
    // the bat rotating into place.
    if (m.bstate == BState::roost) {
        glm::vec3 r = engine::rot(m.model);
        r.z = 180.0f;
        engine::set_rot(m.model, r);
        engine::set_pos(m.model, {f(m.x), f(m.by), f(m.z)});
    }
}

// Flies along (vx, vz), normalised here; whether it moved.
bool fly(Monster& m, double vx, double vz, double spd, double dt) {
    const double len = std::sqrt(vx * vx + vz * vz);
    // The caller's inward and sideways terms can cancel out, and dividing by such a length would
    // produce a useless direction.
    if (len < 1e-9) return false;
    return self_move(m, vx / len, vz / len, spd, dt);
}

// In the air the bat alternates between circling and diving, with dive_cd as the wait between
// dives. It divides by dist, so the caller must pass a value above zero.
void swoop(Monster& m, PlayerChoice tg, double dx, double dz, double dist, bool los, double spd, double dt) {
    const double nx = dx / dist, nz = dz / dist;
    const double h = m.face * DEG;
    const double px = std::cos(h), pz = -std::sin(h);  // its right-hand side
    m.aggro = true;
    m.face = lerp_angle(m.face, heading(dx, dz), dt * 8);
    m.weave += 7 * dt;
    // Swings between -1 and 1 about every 0.9 s, since weave grows by 7 radians per second. Scaled
    // by the sideways vector, it makes the flight path snake.
    const double wob = std::sin(m.weave);
    if (m.diving) {
        m.by = lerp_f(m.by, 1.45, dt * 5);
        fly(m, nx + px * wob * 0.35, nz + pz * wob * 0.35, 1.7 * spd, dt);
        // For fledermaus the catalogue reach of 1.5 becomes 2.0 after rescaling, so the bite lands
        // within 2.5 units. One bite ends the dive, which keeps a single pass from hitting on
        // every frame.
        if (dist < m.t->atkR * 1.25) {
            target_damage(tg.ref, std::max(1, m.dmg + ri(2)), m.t->name, Pos{m.x, m.z}, &m);
            m.diving = false;
            m.dive_cd = rr(1.2, 2.4);
        } else if (dist > 5.5) {
            m.diving = false;
            m.dive_cd = rr(0.8, 1.6);
        }
    } else {
        m.by = lerp_f(m.by, 2.5, dt * 3);
        // Closer than 3.2 units it backs off while weaving, and beyond 8 or without sight it
        // closes in. Between those it circles sideways with a slight inward pull.
        if (dist < 3.2) fly(m, -nx + px * wob, -nz + pz * wob, spd, dt);
        else if (dist > 8 || !los) fly(m, nx + px * wob * 0.5, nz + pz * wob * 0.5, spd, dt);
        else fly(m, px + 0.2 * nx, pz + 0.2 * nz, spd, dt);
        m.dive_cd -= dt;
        if (m.dive_cd <= 0 && los && dist > 2.5 && dist < 8) {
            m.diving = true;
            sfx("twang", 0.35);
            cr_floater(m.x, m.by + 0.4, m.z, "\u21af", "#ff6a5a");
        }
    }
    // Both conditions must hold without a break for more than 4 s, as seeing the target or coming
    // nearer resets calm_t.
    if (!los && dist > 11) {
        m.calm_t += dt;
        if (m.calm_t > 4) {
            Pos c = tile_centre(m.x, m.z);
            m.roost_x = c.x;
            m.roost_z = c.z;
            m.bstate = BState::roost;
            m.diving = false;
            // Has to be cleared together with the state change, because a roosting bat with aggro
            // set drops again on its next frame.
            m.aggro = false;
            m.calm_t = 0;
        }
    } else {
        m.calm_t = 0;
    }
}

// Places the model from by and face, which the state code has already updated this frame. The two
// wings get opposite angles, and the roll eases toward 180 degrees when roosting and 0 in flight.
void pose_bat(Monster& m, double dt) {
    const bool roost = m.bstate == BState::roost;
    const double amp = roost ? 18.0 : (m.diving ? 58.0 : 40.0);
    const double a = std::sin(m.walk) * amp;
    for (size_t i = 0; i < m.arms.size() && i < 2; ++i) {
        glm::vec3 r = engine::rot(m.arms[i].e);
        r.z = f(i == 0 ? a : -a);
        engine::set_rot(m.arms[i].e, r);
    }
    const double bob = roost ? 0.0 : 0.05 * std::sin(0.7 * m.walk);
    engine::set_pos(m.model, {f(m.x), f(m.by + bob), f(m.z)});
    glm::vec3 r = engine::rot(m.model);
    r = {0.0f, f(m.face), f(lerp_f(r.z, roost ? 180.0 : 0.0, dt * 8))};
    engine::set_rot(m.model, r);
    update_monster_tint(m, dt);
}

// The nearest creature a companion should fight, or null.
Monster* companion_foe(const Monster& c) {
    Monster* best = nullptr;
    // Distances here are squared: the search reaches 10 units for creatures that are already
    // alerted, but only 6 for unaware ones, so a companion does not wake distant sleepers.
    double bd = 100.0;
    for (const std::unique_ptr<Monster>& o : creatures.monsters) {
        if (o.get() == &c || o->dying > 0 || o->t->friendly || o->key == "dummy") continue;
        const double d = dist2(c.x, c.z, o->x, o->z);
        if (d >= bd || !(o->aggro || d < 36.0)) continue;
        bd = d;
        best = o.get();
    }
    return best;
}

}  // namespace

// The carried value plus 10 is capped at the maximum for the current depth. Setting joined makes
// update_companion skip the sitting branch from the first frame.
void spawn_companion(double x, double z, int hp_carried) {
    Monster* m = spawn_monster("mensch", x, z);
    if (!m) return;
    m->hp = std::min(hp_carried + 10, m->maxhp);
    m->joined = true;
    m->sitting = false;
}

bool update_bat(Monster& m, double dt) {
    if (!m.bat_ready) init_bat(m);
    PlayerChoice tg = choose_ai_player(m);
    double dx = tg.x - m.x, dz = tg.z - m.z;
    double dist = std::sqrt(dx * dx + dz * dz);
    // Standing exactly on the target would otherwise divide by zero in swoop.
    if (dist == 0) dist = 0.001;
    const bool los = has_los(m.x, m.z, tg.x, tg.z);
    const double spd = m.t->spd * m.spd_mult;
    m.walk += dt * (m.bstate == BState::roost ? 2.5 : 16.0);

    switch (m.bstate) {
        case BState::roost:
            m.x = lerp_f(m.x, m.roost_x, dt * 3);
            m.z = lerp_f(m.z, m.roost_z, dt * 3);
            m.by = ROOST_Y;
            m.face = lerp_angle(m.face, heading(dx, dz), dt * 2);
            // Any lost hit point is enough to bring it down, even when the target is far away or
            // hidden.
            if (m.hp < m.maxhp || m.aggro || (dist < m.t->aggro && los)) {
                m.bstate = BState::drop;
                m.bt = 0.3;
                m.aggro = true;
                sfx("alert", 0.6);
            }
            break;
        case BState::drop:
            // The drop lasts 0.3 s while the height eases toward flying level, and the first dive
            // follows after a further wait of 0.4 to 1.0 s at least.
            m.bt -= dt;
            m.by = lerp_f(m.by, FLY_Y, dt * 7);
            if (m.bt <= 0) {
                m.bstate = BState::swoop;
                m.dive_cd = rr(0.4, 1.0);
            }
            break;
        case BState::swoop:
            swoop(m, tg, dx, dz, dist, los, spd, dt);
            break;
    }
    pose_bat(m, dt);
    return true;
}

void update_companion(Monster& m, double dt) {
    Pos p = player_xy(PlayerRef::none);
    if (!m.joined) {
        if (dist2(m.x, m.z, p.x, p.z) < 64.0) m.face = lerp_angle(m.face, heading(p.x - m.x, p.z - m.z), dt * 4);
        animate_monster(m, false, dt);
        // Set after animate_monster so that the folded legs have the last word over whatever pose
        // it gave them. The model is also lowered by 0.14 to sit on the ground.
        for (const Limb& l : m.legs) engine::set_rot(l.e, {-82.0f, 0.0f, 0.0f});
        engine::set_pos(m.model, {f(m.x), -0.14f, f(m.z)});
        glm::vec3 r = engine::rot(m.model);
        r.y = f(m.face);
        engine::set_rot(m.model, r);
        update_monster_tint(m, dt);
        return;
    }
    m.sitting = false;
    const MonDef& t = *m.t;
    const double spd = t.spd;
    bool moving = false;
    if (Monster* foe = companion_foe(m)) {
        const double dx = foe->x - m.x, dz = foe->z - m.z;
        const double dist = std::sqrt(dx * dx + dz * dz);
        m.face = lerp_angle(m.face, heading(dx, dz), dt * 9);
        // While the blow winds up the companion only turns and does not walk. The foe is chosen
        // afresh each frame, so the blow goes to whichever creature is nearest when it lands.
        if (m.wind_t > 0) {
            m.wind_t -= dt;
            if (m.wind_t <= 0) {
                m.wind_t = -1;
                m.lunge_t = 0.18;
                // Reach is measured again at impact and more generously than at the start: with
                // atkR 2.0 a swing begins within 1.7 units and still connects below 2.8.
                if (dist < t.atkR * 1.4) cr_npc_hit(*foe, m.dmg + ri(4), {m.x, m.z});
            }
        } else if (dist > t.atkR * 0.85) {
            moving = dist > 1e-9 && self_move(m, dx / dist, dz / dist, spd, dt);
        } else {
            m.atk_t -= dt;
            if (m.atk_t <= 0) {
                m.atk_t = t.cd;
                m.wind_t = 0.25;
            }
        }
    } else {
        const double dx = p.x - m.x, dz = p.z - m.z;
        const double dist = std::sqrt(dx * dx + dz * dz);
        // Inside 3.2 units it stops and slowly takes on the player's facing, which keeps it from
        // crowding the player.
        if (dist > 3.2) {
            moving = approach(m, dx, dz, dist, spd, dt, has_los(m.x, m.z, p.x, p.z));
            m.face = lerp_angle(m.face, heading(dx, dz), dt * 8);
        } else {
            m.face = lerp_angle(m.face, player_yaw(PlayerRef::none), dt * 3);
        }
    }
    engine::set_pos(m.model, {f(m.x), 0.0f, f(m.z)});
    glm::vec3 r = engine::rot(m.model);
    r.y = f(m.face);
    engine::set_rot(m.model, r);
    animate_monster(m, moving, dt);
    update_monster_tint(m, dt);
    // Written every frame while alive, so the stored value is current whenever the level ends. At
    // zero or below nothing is written.
    if (run_exists() && m.hp > 0) P().companion_hp = m.hp;
}

void talk_companion(Monster& c) {
    // Only words: no peer repeats them, so they leave the level stream alone.
    msg("\"" + std::string(COMP_LINES[static_cast<size_t>(fx_ri(static_cast<int>(COMP_LINES.size())))]) + "\"", "yellow");
    cr_floater(c.x, c.t->h + 0.3, c.z, "\u2665", "#ff8090");
}

}  // namespace mv
