/*
 * Runs one kind of monster as a state machine and, beside it, the eyes and the vignette that hang
 * on whether it can be seen. Each frame update_jaeger settles the hunting stage, takes one Sight
 * snapshot of the target, lets the handler for m.jstate act on it, then claws nearby creatures and
 * poses the model. The handlers share m.jt as the state's countdown and hand over through to_state
 * or jaeger_vanish, which leads back to hiding, where choose_appearance picks the next act.
 * Corpses, eyes and vignette live in horror, which begin_level_stalker resets for each level.
 */
#include "creatures/stalker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "assets/sounds.h"
#include "base/clock.h"
#include "base/random.h"
#include "base/util.h"
#include "core/color.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/lighting.h"
#include "core/log.h"
#include "core/run.h"
#include "core/settings.h"
#include "creatures/behaviour.h"
#include "creatures/flow.h"
#include "creatures/monsters.h"
#include "creatures/projectiles.h"
#include "creatures/routes.h"

namespace mv {

Horror horror;

namespace {

constexpr double DEG = std::numbers::pi / 180.0;

// Degrees with 0 along +z and 90 along +x: heading(1, 0) gives 90. The arguments of atan2 are
// swapped for this, which matches player_forward's (sin, cos).
double heading(double dx, double dz) { return std::atan2(dx, dz) / DEG; }

Pos tile_centre(int tx, int tz) { return {(tx + 0.5) * TILE, (tz + 0.5) * TILE}; }

bool floor_tile_at(double x, double z) {
    Tile t = tile_at(x, z);
    return is_floor(t.x, t.z);
}

// The alive test must come first, so that a missing model is never asked for its switch.
bool visible(const Monster& m) { return engine::alive(m.model) && engine::enabled(m.model); }

// What the stalker knows of its target this frame.
struct Sight {
    PlayerChoice tg;
    double dxp = 0, dzp = 0, dp = 1;
    bool los = false;
    // A direction on the ground: its y holds world z.
    glm::dvec2 f{0.0, 1.0};
    double towards = 0;  // cosine between the target's facing and the way to the stalker
    bool watched = false;
    bool behind = false;
};

// Taken once per frame, before the state handler moves anything, so distances in a Sight are those
// from before this frame's step. The monster is not const because choosing a target may store the
// choice in it.
Sight look(Monster& m) {
    Sight s;
    s.tg = choose_jaeger_target(m);
    s.dxp = s.tg.x - m.x;
    s.dzp = s.tg.z - m.z;
    s.dp = std::sqrt(s.dxp * s.dxp + s.dzp * s.dzp);
    // Standing exactly on the target leaves dxp and dzp at 0; dividing by 1 then gives a zero
    // direction instead of NaN.
    if (s.dp <= 0) s.dp = 1;
    s.los = has_los(m.x, m.z, s.tg.x, s.tg.z);
    s.f = player_forward(s.tg.ref);
    // With the target facing +z and the stalker 4 units ahead of it, dzp is -4 and dp is 4, so
    // this is 1 * 4 / 4 = 1: looking straight at it.
    s.towards = (s.f.x * -s.dxp + s.f.y * -s.dzp) / s.dp;
    // Within 20 units and about 44 degrees either side of the facing, since cos 44 is roughly
    // 0.72.
    s.watched = player_watches(s.tg.ref, m.x, m.z, 20.0, 0.72);
    s.behind = target_behind(s.tg.ref, m.x, m.z);
    return s;
}

void turn_to(Monster& m, const Sight& s, double rate_dt) { m.face = lerp_angle(m.face, heading(s.dxp, s.dzp), rate_dt); }

void alarm(Monster& m, double vol) {
    cr_floater(m.x, m.t->h + 0.3, m.z, "!", "#ff5040");
    sfx("alert", vol);
}

void to_state(Monster& m, JState st, double jt) {
    m.jstate = st;
    m.jt = jt;
}

// The corpse is looked up by value, not by index, so the list may change during the meal. Without
// a meal in progress this does nothing, so callers need not check the state first.
void drop_corpse(Monster& m) {
    if (m.feast_c) std::erase(horror.corpses, *m.feast_c);
    m.feast_c.reset();
}

// Only the yaw is replaced; pitch and roll stay as they were, and pose sets those afterwards.
void place_model(Monster& m) {
    engine::set_pos(m.model, {static_cast<float>(m.x), 0.0f, static_cast<float>(m.z)});
    glm::vec3 r = engine::rot(m.model);
    r.y = static_cast<float>(m.face);
    engine::set_rot(m.model, r);
}

// The player whose sight the stalker fears most for a corpse: none near it, or none that sees it.
std::optional<Pos> unwatched_corpse() {
    // The oldest corpse that qualifies wins. 144 is 12 units squared, and the cheap distance test
    // spares the sight test for corpses farther off.
    for (const Pos& c : horror.corpses)
        if (min_player_dist2(c.x, c.z) > 144.0 || !players_can_see(c.x, c.z)) return c;
    return std::nullopt;
}

// Tries a meal, then a sneak, a stare and a peek. A meal without a fitting corpse falls through to
// the others, but a failed search for one of those only sets jt to 0.8: the state stays hide and
// the whole choice is drawn again after that.
void choose_appearance(Monster& m, const Sight& s) {
    // With 200 maximum health this needs fewer than 190. The random draw comes last, so it is
    // spent only when a meal is possible at all.
    if (m.hp < 0.95 * m.maxhp && !horror.corpses.empty() && rnd() < 0.5) {
        if (std::optional<Pos> c = unwatched_corpse()) {
            jaeger_appear_fx(m, c->x, c->z);
            m.feast_c = *c;
            // Zero makes the first bite fall on the first frame of the meal.
            m.eat_t = 0;
            to_state(m, JState::feast, rr(4.5, 6.5));
            return;
        }
    }
    // When no meal is chosen, stage 2 sneaks 60% of the time; of the other 40%, 22% go to staring
    // (8.8% overall) and the rest to peeking (31.2%).
    if (m.hunt == 2 && rnd() < 0.6) {
        if (std::optional<Pos> p = find_sneak_spot(s.tg.ref)) {
            jaeger_appear_fx(m, p->x, p->z);
            to_state(m, JState::stalk, 6.0);
        } else {
            m.jt = 0.8;
        }
        return;
    }
    if (rnd() < 0.22) {
        if (std::optional<Pos> p = find_stare_spot(s.tg.ref)) {
            jaeger_appear_fx(m, p->x, p->z);
            // s.dxp and s.dzp still measure from the hiding place, so the facing is worked out
            // anew from the spot. pose puts it on the model later in the same frame.
            m.face = heading(s.tg.x - p->x, s.tg.z - p->z);
            to_state(m, JState::stare, rr(4, 7));
            m.stare_seen = false;
            m.unseen_t = 0;
        } else {
            m.jt = 0.8;
        }
        return;
    }
    // Squared distances that shrink with the stage: about 9.5 to 17.9 units at stage 0, 6.7 to
    // 14.1 at stage 1 and 4.5 to 11 at stage 2.
    const double lo = m.hunt == 2 ? 20.0 : m.hunt == 1 ? 45.0 : 90.0;
    const double hi = m.hunt == 2 ? 120.0 : m.hunt == 1 ? 200.0 : 320.0;
    std::optional<PeekSpot> ps = find_peek_spot(lo, hi, s.tg.ref);
    if (ps && !player_watches(s.tg.ref, m.x, m.z)) {
        // Both peek vectors keep world z in their y.
        m.peek_base = {ps->base.x, ps->base.z};
        m.peek_dir = {ps->dir.x, ps->dir.z};
        m.peek_amt = 0;
        jaeger_appear_fx(m, ps->base.x, ps->base.z);
        m.face = heading(s.tg.x - ps->base.x, s.tg.z - ps->base.z);
        to_state(m, JState::peek, rr(3.5, 7));
        m.seen_t = 0;
        m.was_watched = false;
    } else {
        m.jt = 0.8;
    }
}

// The model is switched off on every hidden frame, not just on entry, so nothing that enables it
// meanwhile can leave a hidden stalker on show.
void hide(Monster& m, const Sight& s, double dt) {
    engine::set_enabled(m.model, false);
    m.jt -= dt;
    if (m.jt <= 0) choose_appearance(m, s);
}

void peek(Monster& m, const Sight& s, double dt) {
    turn_to(m, s, dt * 6);
    // Swings between 0 and 1 about every 7 seconds, so the amount aimed at below runs from 0.35 to
    // 1 and it never aims to duck away fully.
    const double duck = 0.5 + 0.5 * std::sin(run.world_t * 0.9);
    m.peek_amt = lerp_f(m.peek_amt, 0.35 + 0.65 * duck, dt * 2.2);
    // The position is rebuilt from the fixed base each frame, so it cannot drift. The base lies
    // 0.8 units inside the cover's edge; at a full lean the 0.85 brings it 0.05 past that edge.
    m.x = m.peek_base.x + m.peek_dir.x * m.peek_amt * 0.85;
    m.z = m.peek_base.y + m.peek_dir.y * m.peek_amt * 0.85;
    m.lean = 14 * m.peek_amt;
    if (s.watched) {
        m.seen_t += dt;
        // Only the moment a look begins counts, not each watched frame. seen_count carries over
        // from one peek to the next, so looks 3 and 6 can lift the forced stage from 0 to 2.
        if (!m.was_watched) {
            m.seen_count += 1;
            // Caught again and again, it stops being shy.
            if (m.seen_count % 3 == 0) m.forced_stage = std::min(2, m.forced_stage + 1);
        }
    } else {
        // Being seen is forgotten twice as fast as it builds up: 0.6 s of it is gone after 0.3 s
        // unwatched.
        m.seen_t = std::max(0.0, m.seen_t - 2 * dt);
    }
    m.was_watched = s.watched;
    m.jt -= dt;
    if (s.dp < 6.5 || m.seen_t > 0.85) {
        alarm(m, 0.5);
        // Vanishing must come first, because it sets the hide state itself. to_state then
        // overrides that, and the stalker runs on for 2 s with its model off before it truly
        // hides.
        jaeger_vanish(m);
        to_state(m, JState::retreat, 2.0);
    } else if (m.jt <= 0) {
        // When the peek runs out, it attacks in a quarter of cases at stage 1 and in half at stage
        // 2; at stage 0 it just disappears.
        if (m.hunt >= 1 && rnd() < (m.hunt == 2 ? 0.5 : 0.25)) {
            to_state(m, JState::attack, 6.0);
            sfx("windup", 0.5);
        } else {
            jaeger_vanish(m);
        }
    } else if (m.hunt >= 1 && s.los && s.dp > 7 && m.rw_t <= 0) {
        // rw_t is counted down in update_jaeger in every state, so the wait between shots goes on
        // through hiding and the rest.
        m.rw_t = 7.0;
        jaeger_shoot(m, s.tg.ref);
    }
}

bool stalk(Monster& m, const Sight& s, double dt) {
    m.jt -= dt;
    turn_to(m, s, dt * 7);
    // The goal is 3 units behind the target's back, given relative to the stalker: a target at
    // (10, 10) facing +z is approached at (10, 7).
    const double gx = s.tg.x - 3 * s.f.x - m.x, gz = s.tg.z - 3 * s.f.y - m.z;
    const double gd = std::sqrt(gx * gx + gz * gz);
    const bool moving = approach(m, gx, gz, gd, m.t->spd * 1.15, dt, has_los(m.x, m.z, m.x + gx, m.z + gz));
    if (s.watched) {
        const bool can_scare = level.scare_armed && !level.scare_used && run.level_time > 45.0 && m.hunt >= 1 &&
                               s.dp > 3.0 && s.dp < 8.0;
        // do_jumpscare is called only if can_scare holds, and may still refuse, for instance with
        // no floor in front of the target. It then flees like any stalker caught creeping.
        if (!(can_scare && do_jumpscare(m, true, std::nullopt, s.tg.ref))) {
            alarm(m, 0.6);
            jaeger_vanish(m);
            to_state(m, JState::retreat, 2.2);
        }
    } else if (s.behind && s.dp < m.t->atkR * 1.5) {
        // Entered within 1.5 times the reach, while backstab strikes under 1.3 times, so only a
        // short dash remains.
        to_state(m, JState::backstab, 0.5);
        sound_mix.quiet_until = wall() + 1.0;
    } else if (m.jt <= 0) {
        jaeger_vanish(m);
    }
    return moving;
}

// A meal of 4.5 to 6.5 s at one bite per 0.7 s comes to roughly 7 to 10 bites, or 21 to 30 health,
// capped at the maximum.
void feast(Monster& m, const Sight& s, double dt) {
    m.jt -= dt;
    m.eat_t -= dt;
    if (m.eat_t <= 0) {
        m.eat_t = 0.7;
        sfx("hit", 0.45);
        cr_burst(m.x, 0.7, m.z, "#a01818", 3, 5.0);
        if (m.hp < m.maxhp) {
            m.hp = std::min(m.maxhp, m.hp + 3);
            cr_floater(m.x, m.t->h + 0.3, m.z, "+3", "#8ade8a");
        }
    }
    if (s.watched && s.dp < 22) {
        msg("Du hast sein Mahl gest\u00f6rt \u2014 der Wendigo KREISCHT!", "red");
        jaeger_scream(true);
        // The corpse is used up however the meal ends, so a disturbed stalker cannot come back to
        // the same one.
        drop_corpse(m);
        jaeger_vanish(m);
        to_state(m, JState::retreat, 2.0);
    } else if (m.jt <= 0) {
        drop_corpse(m);
        jaeger_vanish(m);
    }
}

void stare(Monster& m, const Sight& s, double dt) {
    m.jt -= dt;
    turn_to(m, s, dt * 8);
    if (s.watched) {
        m.stare_seen = true;
        m.unseen_t = 0;
    } else if (m.stare_seen) {
        // The clock starts only after a first look. A player who sees it and looks away for more
        // than 0.45 s finds it gone; one who never notices it gets the full jt.
        m.unseen_t += dt;
    }
    if (s.dp < 9.0) {
        game.glitch_t = 0.28;
        sfx("alert", 0.5);
        jaeger_vanish(m);
    } else if (m.unseen_t > 0.45 || m.jt <= 0) {
        jaeger_vanish(m);
    }
}

bool backstab(Monster& m, const Sight& s, double dt) {
    m.jt -= dt;
    turn_to(m, s, dt * 14);
    const bool moving = self_move(m, s.dxp / s.dp, s.dzp / s.dp, m.t->spd * 1.9, dt);
    if (s.dp < m.t->atkR * 1.3) {
        jaeger_scream(true);
        // The product is cut to a whole number before the random part is added: a damage of 7
        // gives 12.6, so 12.
        target_damage(s.tg.ref, static_cast<int>(m.dmg * 1.8) + static_cast<int>(randint(0, 3)), "Der J\u00e4ger (Hinterhalt)",
                      Pos{m.x, m.z}, &m);
        cr_shake(1.2f);
        to_state(m, JState::retreat, 2.2);
    } else if (m.jt <= 0) {
        to_state(m, JState::retreat, 1.6);
    }
    return moving;
}

bool retreat(Monster& m, const Sight& s, double dt) {
    m.jt -= dt;
    glm::dvec2 dir;
    if (auto a = flow_step_away(m.x, m.z)) dir = *a;
    else dir = {-s.dxp / s.dp, -s.dzp / s.dp};
    const double spd = m.t->spd * 1.4;
    // The second call runs only if the first reports no movement. It tries the step at a right
    // angle, so dir (0, 1) becomes (1, 0), which lets it slide along an obstacle.
    const bool moving = self_move(m, dir.x, dir.y, spd, dt) || self_move(m, dir.y, -dir.x, spd, dt);
    m.face = lerp_angle(m.face, heading(dir.x, dir.y), dt * 10);
    if (m.jt <= 0) {
        // It will not vanish while the target has a clear line and faces it within 60 degrees
        // (cosine 0.5). The retreat is instead prolonged by half a second at a time.
        if (s.los && s.towards > 0.5) m.jt = 0.5;
        else jaeger_vanish(m);
    }
    return moving;
}

// Each frame does one of three things: finish a wind-up, close in, or wait in reach for the next
// wind-up. atk_t stands still during a wind-up, so swings in reach come 1.5 + 0.26 = 1.76 s apart.
bool attack(Monster& m, const Sight& s, double dt) {
    m.jt -= dt;
    turn_to(m, s, dt * 10);
    bool moving = false;
    const double reach = m.t->atkR;
    if (m.wind_t > 0) {
        m.wind_t -= dt;
        if (m.wind_t <= 0) {
            m.lunge_t = 0.18;
            // A wind-up starts within 0.85 of the reach but lands up to 1.35 of it, so the target
            // has to step well back during the 0.26 s to escape.
            if (s.dp <= reach * 1.35) {
                target_damage(s.tg.ref, m.dmg + static_cast<int>(randint(0, 3)), "Der J\u00e4ger", Pos{m.x, m.z}, &m);
                // A hit leaves at most one more second of attack, less than the 1.5 s until the
                // next wind-up, so it strikes home and then withdraws.
                m.jt = std::min(m.jt, 1.0);
            }
        }
    } else if (s.dp > reach * 0.85) {
        moving = approach(m, s.dxp, s.dzp, s.dp, m.t->spd * (m.charging ? 1.6 : 1.0), dt, s.los);
        if (s.los && s.dp > 5 && m.rw_t <= 0) {
            jaeger_shoot(m, s.tg.ref);
            m.rw_t = m.charging ? 3.0 : 5.0;
        }
    } else {
        // The charge, with its faster run and quicker shots, ends on reaching the target.
        m.charging = false;
        m.atk_t -= dt;
        if (m.atk_t <= 0) {
            m.atk_t = 1.5;
            m.wind_t = 0.26;
            if (s.dp < 9) sfx("windup", 0.6);
        }
    }
    if (m.jt <= 0) to_state(m, JState::retreat, 2.0);
    return moving;
}

// Its claws find whatever other creature stands in its way while it is out in the open.
void claw_creatures(Monster& m, double dt) {
    // Counted down in every state and left to go below zero, so the first creature to come close
    // is struck at once.
    m.npc_t -= dt;
    if (m.npc_t > 0) return;
    switch (m.jstate) {
        case JState::hide:
        case JState::stalk:
        case JState::feast:
        case JState::stare:
        case JState::scare: return;
        default: break;
    }
    for (const std::unique_ptr<Monster>& o : creatures.monsters) {
        if (o.get() == &m || o->dying > 0 || o->t->friendly || o->t->jaeger || o->key == "dummy") continue;
        // 5.5 is a squared distance, about 2.3 units. The first match in list order takes the
        // blow, one creature per 0.8 s.
        if (dist2(o->x, o->z, m.x, m.z) >= 5.5) continue;
        m.npc_t = 0.8;
        cr_npc_hit(*o, 12 + static_cast<int>(randint(0, 5)), {m.x, m.z});
        return;
    }
}

void pose(Monster& m, bool moving, double dt) {
    // Read before animate_monster runs, so the pitch eases on from last frame's value whatever the
    // animation writes into it.
    const glm::vec3 before = engine::rot(m.model);
    place_model(m);
    animate_monster(m, moving, dt);
    const bool feasting = m.jstate == JState::feast;
    glm::vec3 r = engine::rot(m.model);
    r.x = static_cast<float>(lerp_f(before.x, feasting ? 34.0 : 0.0, dt * 8));
    if (m.jstate == JState::peek) r.z = static_cast<float>(m.lean);
    engine::set_rot(m.model, r);
    // It leans out toward the open side, whichever way that lies from its facing.
    if (m.jstate == JState::peek && engine::alive(m.headg) && m.lean > 0.01) {
        // Measured only now that the roll is on the model. A negative product with peek_dir means
        // the head tipped toward the cover, so the roll is mirrored.
        const glm::vec3 off = engine::world_pos(m.headg) - engine::world_pos(m.model);
        if (off.x * m.peek_dir.x + off.z * m.peek_dir.y < 0) {
            r.z = -r.z;
            engine::set_rot(m.model, r);
        }
    }
    if (feasting && m.arms.size() >= 2) {
        const double tear = 12 * std::sin(wall() * 7);
        engine::set_rot(m.arms[0].e, {static_cast<float>(-55 + tear), 0.0f, 0.0f});
        engine::set_rot(m.arms[1].e, {static_cast<float>(-55 - tear), 0.0f, 0.0f});
    }
    // Stored at the end of the frame, after any healing, so that update_jaeger can tell next time
    // how much was lost in between.
    m.last_hp = m.hp;
    update_monster_tint(m, dt);
}

}  // namespace

// Copies the first delay from the level, so the level's values must be drawn before this is
// called.
void begin_level_stalker() {
    horror = Horror{};
    horror.eyes.t = level.dark_eyes_t;
}

int jaeger_stage(const Monster& m) {
    const int by_time = run.level_time > 70.0 ? 2 : run.level_time > 30.0 ? 1 : 0;
    return std::max(by_time, m.forced_stage);
}

// Draws random tiles until one in view of the target has a neighbour that is not; that neighbour
// is the cover. An empty result may just mean 90 unlucky draws, and the caller tries again later.
std::optional<PeekSpot> find_peek_spot(double lo, double hi, std::optional<PlayerRef> target) {
    const Pos p = player_xy(target);
    for (int i = 0; i < 90; ++i) {
        const int tx = ri(level.GW), tz = ri(level.GH);
        if (!is_floor(tx, tz)) continue;
        const Pos w = tile_centre(tx, tz);
        const double d2 = dist2(w.x, w.z, p.x, p.z);
        if (d2 <= lo || d2 >= hi || !has_los(w.x, w.z, p.x, p.z)) continue;
        for (Tile n : {Tile{tx + 1, tz}, Tile{tx - 1, tz}, Tile{tx, tz + 1}, Tile{tx, tz - 1}}) {
            if (!is_floor(n.x, n.z)) continue;
            const Pos a = tile_centre(n.x, n.z);
            if (has_los(a.x, a.z, p.x, p.z)) continue;
            const Pos dir{(w.x - a.x) / TILE, (w.z - a.z) / TILE};
            // Neighbouring centres are one TILE apart, so dir has length 1. Were TILE 4, with
            // cover centred at x = 2 and the open tile at 6, the edge is at 4 and the base at 3.2.
            return PeekSpot{{(a.x + w.x) / 2 - dir.x * 0.8, (a.z + w.z) / 2 - dir.z * 0.8}, dir};
        }
    }
    return std::nullopt;
}

// Looks for floor 6 to about 14 units away that the target has no line to. A spot behind its back
// is returned at once; otherwise the first hidden one found serves, if there was one.
std::optional<Pos> find_sneak_spot(std::optional<PlayerRef> target) {
    const Pos p = player_xy(target);
    const glm::dvec2 back = -player_forward(target);
    std::optional<Pos> first;
    for (int i = 0; i < 60; ++i) {
        const int tx = ri(level.GW), tz = ri(level.GH);
        if (!is_floor(tx, tz)) continue;
        const Pos w = tile_centre(tx, tz);
        const double d2 = dist2(w.x, w.z, p.x, p.z);
        if (d2 <= 36.0 || d2 >= 200.0 || has_los(w.x, w.z, p.x, p.z)) continue;
        if ((w.x - p.x) * back.x + (w.z - p.z) * back.y > 0) return w;
        if (!first) first = w;
    }
    return first;
}

std::optional<Pos> find_stare_spot(std::optional<PlayerRef> target) {
    const Pos p = player_xy(target);
    const glm::dvec2 f = player_forward(target);
    for (int i = 0; i < 120; ++i) {
        const int tx = ri(level.GW), tz = ri(level.GH);
        if (!is_floor(tx, tz)) continue;
        const Pos w = tile_centre(tx, tz);
        const double d2 = dist2(w.x, w.z, p.x, p.z);
        // Starts beyond 9 units, the distance at which stare breaks off, so it does not vanish the
        // moment it appears. This also keeps the square root below away from zero.
        if (d2 <= 81.0 || d2 >= 420.0 || !has_los(w.x, w.z, p.x, p.z)) continue;
        if ((f.x * (w.x - p.x) + f.y * (w.z - p.z)) / std::sqrt(d2) > 0.42) return w;
    }
    return std::nullopt;
}

// Moves and shows the stalker but leaves its state alone; the caller has to set that, or the next
// hidden frame switches the model off again.
void jaeger_appear_fx(Monster& m, double x, double z) {
    m.x = x;
    m.z = z;
    engine::set_enabled(m.model, true);
    place_model(m);
    if (run_hooks.seen) run_hooks.seen(m.key);
    cr_puff(x, 1.6, z);
    game.glitch_t = 0.18;
}

void jaeger_vanish(Monster& m) {
    // Already gone from sight (a retreat after vanishing), it leaves no second puff behind.
    if (visible(m)) {
        cr_puff(m.x, 1.6, m.z);
        game.glitch_t = 0.18;
    }
    // From here it is in hide for 2.5 to 6 s. Callers wanting another state or a shorter wait must
    // set it after this call.
    engine::set_enabled(m.model, false);
    m.jstate = JState::hide;
    m.jt = rr(2.5, 6);
}

void jaeger_scream(bool loud) {
    const double v = SETTINGS.jumpscare;
    if (loud) {
        sfx("schrei_nah", v);
        sfx("schrei", 0.9 * v);
        sound_mix.quiet_until = wall() + 0.5;
        if (SETTINGS.horror_fx) game.glitch_t = 0.35;
    } else {
        sfx("schrei", 0.9 * v);
    }
}

// Every refusal comes before anything is changed, so a failed attempt does not spend the level's
// scare. It does not test scare_used itself; stalk does that before calling.
bool do_jumpscare(Monster& m, bool dmg, std::optional<Pos> pos, std::optional<PlayerRef> target) {
    if (SETTINGS.jumpscare <= 0) return false;
    if (!target) target = nearest_player(m.x, m.z).ref;
    const Pos p = player_xy(target);
    if (!pos) {
        const glm::dvec2 f = player_forward(target);
        // Tries 1.6 units ahead of the target, then 1.0 if that is not floor, as when it stands
        // close to a wall.
        for (double d : {1.6, 1.0})
            if (floor_tile_at(p.x + f.x * d, p.z + f.y * d)) {
                pos = Pos{p.x + f.x * d, p.z + f.y * d};
                break;
            }
        if (!pos) return false;
    }
    level.scare_used = true;
    m.x = pos->x;
    m.z = pos->z;
    m.face = heading(p.x - m.x, p.z - m.z);
    engine::set_enabled(m.model, true);
    place_model(m);
    if (run_hooks.seen) run_hooks.seen(m.key);
    cr_puff(m.x, 1.6, m.z);
    jaeger_scream(true);
    cr_shake(1.2f);
    if (dmg) target_damage(target, m.dmg + static_cast<int>(randint(0, 2)), "Der Wendigo", *pos, &m);
    to_state(m, JState::scare, 0.4);
    return true;
}

void jaeger_shoot(Monster& m, std::optional<PlayerRef> target) { jaeger_arrow(m, target); }

bool update_jaeger(Monster& m, double dt) {
    // (The lunge timer is counted down for every creature before this.)
    m.rw_t -= dt;
    m.hunt = jaeger_stage(m);
    const Sight s = look(m);

    // Compares with the health stored by pose last frame. From 100, a drop to 98 does not count, a
    // drop to 97 does.
    const bool fresh_hit = m.hp < m.last_hp - 2;
    if (m.hp < m.maxhp) {
        // Any missing health forces stage 2, and it stays there even after a meal heals the wound.
        // m.hunt was worked out before this, so it is raised as well for the current frame.
        m.forced_stage = 2;
        m.hunt = std::max(m.hunt, 2);
    }
    // This comes before the switch, so the handler of the new state already runs in this frame.
    if (fresh_hit && (m.jstate == JState::stare || m.jstate == JState::peek || m.jstate == JState::feast)) {
        drop_corpse(m);
        jaeger_scream(true);
        msg("Der Wendigo KREISCHT und dreht durch!", "red");
        if (rnd() < 0.5) {
            to_state(m, JState::attack, 8.0);
            m.charging = true;
        } else {
            jaeger_vanish(m);
            // Overrides the wait set by vanishing, so a hurt stalker is back much sooner.
            m.jt = rr(0.5, 1.2);
        }
    }

    bool moving = false;
    switch (m.jstate) {
        case JState::hide: hide(m, s, dt); break;
        case JState::peek: peek(m, s, dt); break;
        case JState::stalk: moving = stalk(m, s, dt); break;
        case JState::feast: feast(m, s, dt); break;
        case JState::scare:
            m.jt -= dt;
            turn_to(m, s, dt * 20);
            if (m.jt <= 0) jaeger_vanish(m);
            break;
        case JState::stare: stare(m, s, dt); break;
        case JState::backstab: moving = backstab(m, s, dt); break;
        case JState::retreat: moving = retreat(m, s, dt); break;
        default: moving = attack(m, s, dt); break;
    }
    claw_creatures(m, dt);
    pose(m, moving, dt);
    return true;
}

// Takes the nearest pair of visible stalker and active player. At 8 of the 16 units the darkness
// eases toward 0.5^1.5 * 0.9, about 0.32; with nothing near it falls by 1.5 a second, from 0.9 to
// none in 0.6 s.
double stalker_vignette(double dt) {
    double best = 1e9;
    const std::vector<PlayerRef> refs = active_player_refs();
    for (const std::unique_ptr<Monster>& m : creatures.monsters) {
        if (!m->t->jaeger || m->dying > 0 || !visible(*m)) continue;
        for (PlayerRef r : refs) {
            const Pos p = player_xy(r);
            best = std::min(best, std::sqrt(dist2(p.x, p.z, m->x, m->z)));
        }
    }
    // Scream volume at nothing means no scares at all, and the dark closing in is one of them.
    double& a = horror.vignette;
    if (best < 16.0 && SETTINGS.horror_fx && SETTINGS.jumpscare > 0) {
        // The flicker rides on the eased darkness; fed back into the easing it would pile up
        // into swings many times its size.
        a = lerp_f(a, std::pow(1.0 - best / 16.0, 1.5) * 0.9, dt * 3);
        return std::max(0.0, a + 0.04 * std::sin(wall() * 7));
    }
    a = std::max(0.0, a - 1.5 * dt);
    return a;
}

void spawn_dark_eyes(double wx, double wz) {
    DarkEyes& e = horror.eyes;
    engine::destroy(e.e);
    e.e = engine::create(engine::Model::none, creatures.models_root);
    engine::set_billboard(e.e, true);
    engine::set_pos(e.e, {static_cast<float>(wx), 1.85f, static_cast<float>(wz)});
    auto eye = [&e](float side) {
        engine::Entity q = engine::create(engine::Model::quad, e.e);
        engine::set_unlit(q, true);
        // Starts fully transparent; update_dark_eyes fades the pair in.
        engine::set_color(q, C("#cfe8ff", 0.0f));
        engine::set_scale(q, {0.075f, 0.09f, 1.0f});
        engine::set_pos(q, {side * 0.075f, 0.0f, 0.0f});
        return q;
    };
    e.left = eye(-1.0f);
    e.right = eye(1.0f);
    e.x = wx;
    e.z = wz;
    // Must equal the 2.4 that update_dark_eyes divides by, or the fade would not start from zero.
    e.life = 2.4;
}

void update_dark_eyes(double dt) {
    DarkEyes& e = horror.eyes;
    if (engine::alive(e.e)) {
        e.life -= dt;
        // Half a sine wave over the lifetime: 0 at the start, 0.9 with 1.2 s left, about 0.64 with
        // 0.6 s left, and 0 at the end.
        const float a = static_cast<float>(0.9 * std::sin(std::clamp(e.life / 2.4, 0.0, 1.0) * std::numbers::pi));
        for (engine::Entity q : {e.left, e.right}) engine::set_color(q, C("#cfe8ff", a));
        bool near = false;
        for (PlayerRef r : active_player_refs()) {
            const Pos p = player_xy(r);
            if (dist2(p.x, p.z, e.x, e.z) < 30.0) near = true;
        }
        if (e.life <= 0 || near) {
            engine::destroy(e.e);
            e.e = {};
            e.t = fx_rr(15, 35);
        }
        return;
    }
    // The wait runs only while a stalker is hidden, and pauses while it shows itself.
    if (!stalker_hidden() || level.GW <= 0) return;
    e.t -= dt;
    if (e.t > 0) return;
    // Set before the search, so a search that finds no place waits 6 to 12 s instead of repeating
    // every frame.
    e.t = fx_rr(6, 12);
    // Only this machine's view: the eyes draw from the effects stream and leave the level's alone.
    for (int i = 0; i < 25; ++i) {
        const int tx = fx_ri(level.GW), tz = fx_ri(level.GH);
        if (!is_floor(tx, tz)) continue;
        const Pos w = tile_centre(tx, tz);
        const PlayerChoice np = nearest_player(w.x, w.z);
        const double d2 = dist2(w.x, w.z, np.x, np.z);
        // Between 8 and 16 units from the nearest player and in its line of sight; the light test
        // then keeps only places dim at about eye height.
        if (d2 <= 64.0 || d2 >= 256.0 || !has_los(np.x, np.z, w.x, w.z)) continue;
        const glm::dvec3 l = light_at(w.x, 1.8, w.z);
        if ((l.x + l.y + l.z) / 3.0 > 0.42) continue;
        spawn_dark_eyes(w.x, w.z);
        return;
    }
}

void raise_stalker_stage() {
    for (const std::unique_ptr<Monster>& m : creatures.monsters)
        if (m->t->jaeger && m->dying <= 0) m->forced_stage = std::min(2, m->forced_stage + 1);
}

bool stalker_hidden() {
    for (const std::unique_ptr<Monster>& m : creatures.monsters)
        if (m->t->jaeger && m->dying <= 0 && m->hp > 0 && !visible(*m)) return true;
    return false;
}

void stalker_door_scare(double x, double z) {
    for (const std::unique_ptr<Monster>& m : creatures.monsters)
        if (m->t->jaeger && m->dying <= 0 && !visible(*m)) {
            // The longer 0.45 s replaces the time do_jumpscare has set, so it must follow the
            // call. Only the first hidden stalker is tried, even if it refuses.
            if (do_jumpscare(*m, false, Pos{x, z})) m->jt = 0.45;
            return;
        }
}

}  // namespace mv
