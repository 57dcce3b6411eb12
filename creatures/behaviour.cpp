/*
 * Decides what the creatures do in a frame. Attack tokens are handed out first, because the melee
 * code reads them; then each living creature goes through status damage, target choice and waking,
 * and on to fleeing, fighting or wandering; at the end crowded creatures are pushed apart. Frame
 * carries the target offset, speed and sight result between these steps, while timers and modes
 * persist in the Monster record. A creature can die during its own update, so the outer loop holds
 * net ids instead of pointers.
 */
#include "creatures/behaviour.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "assets/sounds.h"
#include "base/random.h"
#include "base/util.h"
#include "core/furniture.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/log.h"
#include "core/player.h"
#include "creatures/companions.h"
#include "creatures/flow.h"
#include "creatures/projectiles.h"
#include "creatures/routes.h"
#include "creatures/stalker.h"
#include "creatures/trial.h"
#include "engine/tween.h"

namespace mv {

namespace {

constexpr double DEG = std::numbers::pi / 180.0;

// Degrees with 0 along +z and 90 along +x, which is why x comes first in atan2; flee turns it back
// with sin for x and cos for z.
double heading(double dx, double dz) { return std::atan2(dx, dz) / DEG; }

// Whom a creature goes for this frame: a player, or a companion that stands nearer.
struct Target {
    double x = 0, z = 0;
    PlayerRef ref = PlayerRef::none;
    int companion = -1;  // net id, -1 for a player
};

// What one creature knows about its target this frame; sight is asked at most once.
struct Frame {
    Target tg;
    double dx = 0, dz = 0, dist = 0, spd = 0;
    // -1 is not asked yet, 0 blocked, 1 clear. The first answer stands for the rest of the frame,
    // even after the creature has moved.
    int los_v = -1;
    bool moving = false;
    bool los(const Monster& m) {
        if (los_v < 0) los_v = has_los(m.x, m.z, tg.x, tg.z) ? 1 : 0;
        return los_v == 1;
    }
};

// Decides who competes for attack tokens. The assignment writes only to these creatures, so the
// token of an excluded one is left as it was.
bool melee_candidate(const Monster& m) {
    const MonDef& t = *m.t;
    return m.dying <= 0 && m.aggro && m.mimik_ready && !t.friendly && !t.jaeger && !t.ranged && !t.support &&
           !t.heavy && m.key != "dummy" && m.key != "fledermaus";
}

// The live record of a net id. Records stay in spawn order and net ids only grow, so the list
// is sorted by them; should that ever not hold, the plain search still answers.
Monster* live(int id) {
    auto& list = creatures.monsters;
    auto it = std::lower_bound(list.begin(), list.end(), id, [](const auto& m, int v) { return m->net_id < v; });
    if (it != list.end() && (*it)->net_id == id) return it->get();
    // Ids of creatures that are already gone end up here too, so callers must check for null.
    return find_monster(id);
}

// Burning and poison eat at a creature; false when that killed it (the record is gone then).
bool status_ticks(Monster& m, double dt) {
    const double h = m.t->h;
    if (m.burn_t > 0) {
        m.burn_t -= dt;
        m.btick += dt;
        if (m.btick > 0.8) {
            // Restarting from zero drops any excess, so one call deals at most one tick. A 2 s
            // burn from a zero counter ticks shortly after 0.8 s and 1.6 s, for 4 damage in all.
            m.btick = 0;
            m.hp -= 2;
            cr_burst(m.x, 0.6 * h, m.z, "#ff8820", 2, 2.0);
            cr_floater(m.x, 0.95 * h, m.z, "2", "#ff9a20");
        }
    }
    if (m.pois_t > 0) {
        m.pois_t -= dt;
        m.ptick2 += dt;
        if (m.ptick2 > 0.6) {
            m.ptick2 = 0;
            m.hp -= 1;
            cr_burst(m.x, 0.6 * h, m.z, "#4ac83a", 2, 2.0);
        }
    }
    // Checked once after both effects, so a creature that burns and is poisoned in the same frame
    // is killed only once.
    if (m.hp > 0) return true;
    cr_kill(m);
    return false;
}

void regenerate(Monster& m, double dt) {
    // Burning or poison pauses the regeneration timer without resetting it.
    if (!m.t->regen || m.hp >= m.maxhp || m.burn_t > 0 || m.pois_t > 0) return;
    m.regen_t += dt;
    if (m.regen_t <= 1.5) return;
    m.regen_t = 0;
    const int before = m.hp;
    m.hp = std::min(m.maxhp, m.hp + m.t->regen);
    // Shows what was really gained: at 28 of 30 with a regen of 5, the creature ends at 30 and the
    // text reads +2.
    if (m.aggro) cr_floater(m.x, 0.95 * m.t->h, m.z, "+" + std::to_string(m.hp - before), "#8ade8a");
}

void place(Monster& m) {
    double y = 0;
    if (m.t->fly) y = *m.t->fly + std::sin(m.walk * 1.5) * 0.18;
    engine::set_pos(m.model, {static_cast<float>(m.x), static_cast<float>(y), static_cast<float>(m.z)});
    // Only the yaw is replaced; pitch and roll stay as the animation left them.
    glm::vec3 r = engine::rot(m.model);
    r.y = static_cast<float>(m.face);
    engine::set_rot(m.model, r);
}

// A closed mimic waits for a player within 3 units; false while it stays a chest.
bool mimic_springs(Monster& m) {
    if (engine::alive(m.mimik_lid)) engine::set_rot(m.mimik_lid, {0.0f, 0.0f, 0.0f});
    bool near = false;
    for (PlayerRef r : active_player_refs()) {
        Pos p = player_xy(r);
        if (dist2(m.x, m.z, p.x, p.z) < 9.0) near = true;
    }
    if (!near) return false;
    m.mimik_ready = true;
    // Being aggressive already, the mimic passes over the waking step in update_one and can go on
    // to fight in the same frame.
    m.aggro = true;
    if (engine::alive(m.mimik_lid)) engine::tween(m.mimik_lid, engine::Prop::rot, {-55.0f, 0.0f, 0.0f, 0.0f}, 0.2f);
    msg("Die Truhe hat Z\u00c4HNE!", "red");
    sfx("alert", 0.9);
    cr_shake(0.4f);
    return true;
}

Target choose_target(Monster& m) {
    PlayerChoice c = choose_ai_player(m);
    Target tg{c.x, c.z, c.ref, -1};
    double best = dist2(m.x, m.z, tg.x, tg.z);
    for (int id : creatures.companions) {
        Monster* c2 = live(id);
        if (!c2 || !c2->joined || c2->dying > 0) continue;
        double d = dist2(m.x, m.z, c2->x, c2->z);
        // The strict comparison keeps the player as target when a companion is equally far away.
        if (d < best) {
            best = d;
            // The player's ref is kept beside the companion id, so code that asks who is targeted
            // must test companion first.
            tg = {c2->x, c2->z, c.ref, id};
        }
    }
    return tg;
}

// A blow that landed: on a companion, the second or online player, or the first player.
void deal_blow(Monster& m, const Target& tg, int dmg) {
    const bool spider = m.key == "spinne";
    // A negative result means there is no player to poison. The random number is drawn last, so
    // only a spider's blow on a player uses one.
    if (int hurt = cr_land_blow(m, tg.companion, tg.ref, dmg); hurt >= 0 && spider && rnd() < 0.4) cr_player_poison(hurt, 6.0);
}

void back_away(Monster& m, Frame& f, double spd, double dt) {
    // The move is called first so that an earlier true in f.moving cannot skip it. The division
    // needs a distance above zero, which update_one ensures by calling fight only beyond 0.001.
    f.moving = self_move(m, -f.dx / f.dist, -f.dz / f.dist, spd, dt) || f.moving;
}

void shaman(Monster& m, Frame& f, double dt) {
    const SupportDef& sup = *m.t->support;
    // Alone means no other living hostile creature within 12 units; the shaman then fights hand to
    // hand instead of keeping its distance.
    bool alone = true;
    for (const std::unique_ptr<Monster>& o : creatures.monsters) {
        if (o.get() == &m || o->dying > 0 || o->t->friendly || o->t->jaeger || o->key == "dummy") continue;
        if (dist2(o->x, o->z, m.x, m.z) < 144.0) {
            alone = false;
            break;
        }
    }
    if (alone) {
        // The wind-up is handled here because fight hands support creatures over before it looks
        // at wind_t itself.
        if (m.wind_t > 0) {
            m.wind_t -= dt;
            if (m.wind_t <= 0) {
                m.lunge_t = 0.18;
                if (f.dist <= m.t->atkR * 1.35) deal_blow(m, f.tg, std::max(1, m.dmg + ri(2)));
            }
        } else if (f.dist > m.t->atkR * 0.85) {
            f.moving = approach(m, f.dx, f.dz, f.dist, f.spd, dt, f.los(m));
        } else {
            m.atk_t -= dt;
            if (m.atk_t <= 0) {
                m.atk_t = m.t->cd;
                m.wind_t = 0.28;
                if (f.dist < 9) sfx("windup", 0.5);
            }
        }
    } else if (f.dist < sup.near && f.los(m)) {
        back_away(m, f, f.spd, dt);
    } else if (f.dist > sup.far || !f.los(m)) {
        f.moving = approach(m, f.dx, f.dz, f.dist, f.spd, dt, f.los(m));
    } else {
        f.moving = strafe(m, f.dx, f.dz, f.dist, f.spd * 0.5, dt);
    }
    // The support timer runs in either mode, and it is reset before an ally is looked for, so
    // finding nobody costs a full cooldown.
    m.sup_t -= dt;
    if (m.sup_t > 0) return;
    m.sup_t = sup.cd;
    Monster* ally = nullptr;
    Monster* wounded = nullptr;
    for (const std::unique_ptr<Monster>& o : creatures.monsters) {
        if (o.get() == &m || o->dying > 0 || o->t->friendly || o->t->support || o->key == "dummy") continue;
        if (dist2(o->x, o->z, m.x, m.z) >= 100.0) continue;
        if (!ally) ally = o.get();
        // The first wounded ally in list order within 10 units wins, not the weakest; without one,
        // the first healthy ally is strengthened. Other support creatures were skipped above, so
        // shamans do not heal each other.
        if (o->hp < o->maxhp) {
            wounded = o.get();
            break;
        }
    }
    Monster* a = wounded ? wounded : ally;
    if (!a) return;
    a->hp = std::min(a->maxhp, a->hp + 10);
    // Repeated help adds up to a cap: a multiplier of 1.0 becomes 1.15, 1.3, 1.45 and then 1.5.
    a->spd_mult = std::min(1.5, a->spd_mult + 0.15);
    a->squash_t = 0.15;
    cr_floater(a->x, a->t->h + 0.3, a->z, wounded ? "+\u2665" : "\u2191", "#9a5aff");
    cr_burst(a->x, 0.6 * a->t->h, a->z, "#9a5aff", 4, 3.0);
    sfx("lvl", 0.3);
    msg("Der Kobold-Schamane st\u00e4rkt seine Verb\u00fcndeten!", "violet");
}

void ranged_fighter(Monster& m, Frame& f, double dt) {
    const RangedDef& rd = *m.t->ranged;
    if (f.dist < rd.near && f.los(m)) {
        back_away(m, f, f.spd, dt);
    } else if (f.dist > rd.far || !f.los(m)) {
        f.moving = approach(m, f.dx, f.dz, f.dist, f.spd, dt, f.los(m));
    } else {
        f.moving = strafe(m, f.dx, f.dz, f.dist, f.spd * 0.6, dt);
        // The shot timer runs only while the creature stands between near and far with clear
        // sight. When it expires, rwind starts, and fight releases the bolt 0.35 s later.
        m.rw_t -= dt;
        if (m.rw_t <= 0) {
            m.rw_t = rd.cd;
            m.rwind = 0.35;
            sfx("windup", 0.5);
        }
    }
    // The close blow has its own timer and can start at any range state. If both wind-ups begin in
    // one frame, fight finishes wind_t first and the bolt waits.
    m.atk_t -= dt;
    if (f.dist < m.t->atkR && m.atk_t <= 0) {
        m.atk_t = m.t->cd;
        m.wind_t = 0.28;
    }
}

// Another aggressive hostile creature stands within 7 units: a coward is not alone.
bool has_company(const Monster& m) {
    for (const std::unique_ptr<Monster>& o : creatures.monsters)
        if (o.get() != &m && o->dying <= 0 && o->aggro && !o->t->friendly && dist2(o->x, o->z, m.x, m.z) < 49.0)
            return true;
    return false;
}

// The cases are ordered by priority: a dodge or rush in progress takes the whole frame, then come
// the coward, the creature without a token, closing in, striking, and circling while the attack
// timer runs.
void melee_fighter(Monster& m, Frame& f, double dt) {
    const MonDef& t = *m.t;
    // Without this route the swing time is 0 and no dodge starts.
    const double swing_t = creature_routes.player_swing_t ? creature_routes.player_swing_t() : 0.0;
    const bool at_first = f.tg.companion < 0 && f.tg.ref != PlayerRef::NET_PROXY && !target_is_p2(f.tg.ref);
    // The chance is rolled anew each frame while the swing lasts and the other conditions hold, so
    // three such frames give 87.5 percent, not 50.
    if (m.dodge_t <= 0 && swing_t > 0 && at_first && !t.heavy && !t.stur && t.spd >= 3.4 && f.dist < 3.4 &&
        m.wind_t <= 0 && rnd() < 0.5) {
        m.dodge_t = 0.32;
        // Away from the target, turned by up to 0.7 radians (about 40 degrees) to either side; the
        // y part of dodge_dir holds z.
        const double a = std::atan2(-f.dx, -f.dz) + rr(-0.7, 0.7);
        m.dodge_dir = {std::sin(a), std::cos(a)};
        cr_floater(m.x, t.h + 0.2, m.z, "\u00bb", "#cfe0ff");
    }
    if (m.dodge_t > 0) {
        m.dodge_t -= dt;
        f.moving = self_move(m, m.dodge_dir.x, m.dodge_dir.y, f.spd * 1.3, dt);
        // Holds the attack back for at least 0.3 s so a blow cannot follow the dodge at once; a
        // longer wait is kept.
        m.atk_t = std::max(m.atk_t, 0.3);
        return;
    }
    if (m.rushing > 0) {
        m.rushing -= dt;
        f.moving = self_move(m, f.dx / f.dist, f.dz / f.dist, f.spd * 1.75, dt);
        // Arriving in reach ends the rush with a wind-up of 0.18 s instead of the usual 0.28. A
        // rush that runs out of time simply returns to the normal cases.
        if (f.dist <= t.atkR) {
            m.rushing = 0;
            m.atk_t = t.cd;
            m.wind_t = 0.18;
        }
        return;
    }
    m.atk_t -= dt;
    m.rush_cd -= dt;
    // Within 1.1 times its reach a coward counts as cornered and falls through to the ordinary
    // attack cases.
    if (t.feige && !m.elite && m.hp < m.maxhp && f.dist > t.atkR * 1.1 && f.dist < 6.0 && !has_company(m)) {
        if (f.dist < 3.0) back_away(m, f, f.spd * 0.9, dt);
        else f.moving = strafe(m, f.dx, f.dz, f.dist, f.spd * 0.8, dt);
        m.atk_t = std::max(m.atk_t, 0.5);
    } else if (!m.token && f.dist > t.atkR * 0.9 && f.dist < 5.5) {
        // Waits for a token by circling. Inside 0.9 times its reach this case no longer applies,
        // so even a creature without a token strikes when someone stands that close.
        f.moving = strafe(m, f.dx, f.dz, f.dist, f.spd * 0.85, dt);
        if (f.dist < 2.6) {
            const double o = m.orbit;
            // Equal parts outward and sideways widen the circle: with dx 2, dz 0, distance 2 and
            // orbit 1 the direction is (-0.7, -0.7).
            const double vx = (-f.dx * 0.7 + f.dz * o * 0.7) / f.dist, vz = (-f.dz * 0.7 - f.dx * o * 0.7) / f.dist;
            f.moving = self_move(m, vx, vz, f.spd * 0.9, dt) || f.moving;
        }
    } else if (f.dist > t.atkR * 0.85) {
        // The attack timer must be nearly done, so that the creature does not arrive long before
        // it could strike.
        if (m.token && m.rush_cd <= 0 && m.atk_t <= 0.25 && !t.heavy && f.dist > 2.4 && f.dist < 7.0 && f.los(m)) {
            m.rushing = 0.55;
            m.rush_cd = rr(2.5, 5.0);
            sfx("windup", 0.7);
            cr_floater(m.x, t.h + 0.2, m.z, "!!", "#ff8a5a");
        } else if (t.harass && m.atk_t > 0.45 && f.dist < t.atkR + 2.2) {
            f.moving = strafe(m, f.dx, f.dz, f.dist, f.spd * 0.7, dt);
        } else {
            f.moving = flank_approach(m, f.dx, f.dz, f.dist, t.stur ? f.spd * 1.15 : f.spd, dt, f.los(m));
        }
    } else if (m.atk_t <= 0) {
        // The timer stands still during the wind-up, so blows come about cd + 0.28 s apart: with
        // cd 2.0 that is 2.28 s, or 1.58 s when enraged.
        m.atk_t = t.cd * (m.enraged ? 0.65 : 1.0);
        m.wind_t = 0.28;
        if (f.dist < 9) sfx("windup", 0.6);
    } else if (m.atk_t > 0.4 && !t.stur) {
        // Circling stops for the last 0.4 s before the next blow, when the creature stands still.
        f.moving = strafe(m, f.dx, f.dz, f.dist, f.spd * 0.55, dt);
    }
}

// A closed door blocks its whole tile, so a creature of radius 0.55 pressed against it stands
// 2.55 units from its centre at best: the reach is measured from there, or no door would break.
constexpr double SMASH_R2 = (TILE / 2 + 0.55 + 0.15) * (TILE / 2 + 0.55 + 0.15);

void smash_doors_near(const Monster& m) {
    for (std::vector<Door>* list : {&furniture.doors, &furniture.gates})
        for (size_t i = 0; i < list->size(); ++i) {
            Door& d = (*list)[i];
            // SMASH_R2 is 2.7 squared, or 7.29, which leaves 0.15 units of slack. The reference d
            // is not used after the call.
            if (!d.open && !d.destroyed && dist2(d.x, d.z, m.x, m.z) < SMASH_R2) cr_smash_door(d);
        }
}

void boss_moves(Monster& m, double dt) {
    m.cast_t -= dt;
    if (m.cast_t <= 0) {
        PlayerChoice np = nearest_player(m.x, m.z);
        // The timer is reset only by a shot, so once expired it waits and fires in the first frame
        // with a player over 3 units away and in sight.
        if (dist2(m.x, m.z, np.x, np.z) > 9.0 && has_los(m.x, m.z, np.x, np.z)) {
            m.cast_t = 2.2;
            boss_bolt(m, np.ref);
        }
    }
    m.sum_t -= dt;
    // The limit counts every record in the list, companions and dying creatures included.
    if (m.sum_t <= 0 && creatures.monsters.size() < 10) {
        m.sum_t = 11;
        const double a = rr(0, 2 * std::numbers::pi);
        const double px = m.x + std::cos(a) * TILE, pz = m.z + std::sin(a) * TILE;
        Tile t = tile_at(px, pz);
        if (is_floor(t.x, t.z)) {
            // The records are held by pointer, so m stays valid when the list grows. The skeleton
            // first acts next frame, since update_monsters collected its ids beforehand.
            spawn_monster("skelett", px, pz);
            msg("Vardek Mortis ruft ein Skelett herbei!", "violet");
        }
    }
}

void fight(Monster& m, Frame& f, double dt) {
    const MonDef& t = *m.t;
    if (f.dist < 3.0 || f.los(m)) m.face = lerp_angle(m.face, heading(f.dx, f.dz), dt * 9);
    if (t.champ) {
        f.moving = champion_fight(m, {f.dx, f.dz, f.dist, f.tg.ref, f.tg.companion, f.spd, f.los(m)}, dt);
    } else if (t.support) {
        shaman(m, f, dt);
    } else if (m.wind_t > 0) {
        // A wind-up suspends movement and all other attacks of this creature until it ends.
        m.wind_t -= dt;
        if (m.wind_t <= 0) {
            m.lunge_t = 0.18;
            // Reach is tested at the moment of the blow and with some slack: an atkR of 2.0 hits
            // up to 2.7. Damage varies by one but stays at least 1.
            if (f.dist <= t.atkR * 1.35) deal_blow(m, f.tg, std::max(1, m.dmg + static_cast<int>(randint(-1, 1))));
        }
    } else if (m.rwind > 0) {
        m.rwind -= dt;
        if (m.rwind <= 0) {
            const bool other = f.tg.companion < 0 && (f.tg.ref == PlayerRef::NET_PROXY || target_is_p2(f.tg.ref));
            // Only a bolt at the second or online player names its target; for the first player
            // and for companions nullopt is passed.
            bolt_from(m, *t.ranged, other ? std::optional<PlayerRef>(f.tg.ref) : std::nullopt);
        }
    } else if (t.ranged) {
        ranged_fighter(m, f, dt);
    } else {
        melee_fighter(m, f, dt);
    }
}

// Flight follows the corridors away from the players where the flow field knows them, else
// runs straight away; with the target right on it, it runs the way it faces.
void flee(Monster& m, Frame& f, double dt) {
    m.flee_t -= dt;
    glm::dvec2 dir;
    if (auto a = flow_step_away(m.x, m.z)) dir = *a;
    else if (f.dist > 1e-6) dir = {-f.dx / f.dist, -f.dz / f.dist};
    else dir = {std::sin(m.face * DEG), std::cos(m.face * DEG)};
    const double spd = f.spd * 1.25;
    // The second move is tried only when the first is blocked and goes at a right angle: direction
    // (1, 0) with orbit 1 becomes (0, -1).
    f.moving = self_move(m, dir.x, dir.y, spd, dt) || self_move(m, dir.y * m.orbit, -dir.x * m.orbit, spd, dt);
    m.face = lerp_angle(m.face, heading(dir.x, dir.y), dt * 10);
}

void floor_neighbours(Tile t, std::vector<Tile>& out) {
    out.clear();
    for (Tile n : {Tile{t.x + 1, t.z}, Tile{t.x - 1, t.z}, Tile{t.x, t.z + 1}, Tile{t.x, t.z - 1}})
        if (is_floor(n.x, n.z)) out.push_back(n);
}

void wander(Monster& m, Frame& f, double dt) {
    // The first pause is random, so creatures placed together do not all set off at once.
    if (!m.wpause) m.wpause = rr(0, 2);
    if (*m.wpause > 0) {
        *m.wpause -= dt;
        return;
    }
    std::vector<Tile> nb;
    // A goal tile that has stopped being floor is dropped, and a new one is chosen from the tile
    // underfoot.
    if (!m.wtile || !is_floor(m.wtile->x, m.wtile->z)) {
        Tile here = tile_at(m.x, m.z);
        floor_neighbours(here, nb);
        m.wtile = nb.empty() ? std::nullopt : std::optional<Tile>(choice(nb));
        m.wfrom = here;
    }
    if (!m.wtile) return;
    const double cx = (m.wtile->x + 0.5) * TILE, cz = (m.wtile->z + 0.5) * TILE;
    // Arrived within half a unit of the centre; tile 3 has its centre at 14.0. Beyond that d is at
    // least 0.5, so the division below cannot hit zero.
    if (dist2(m.x, m.z, cx, cz) < 0.25) {
        floor_neighbours(*m.wtile, nb);
        std::vector<Tile> onward;
        for (Tile n : nb)
            if (!m.wfrom || n != *m.wfrom) onward.push_back(n);
        // Turning back is allowed only in a dead end.
        if (onward.empty()) onward = nb;
        m.wfrom = m.wtile;
        // Three times in four the walk goes on; otherwise the goal is cleared and a pause of 1 to
        // 3 s follows.
        if (rnd() > 0.25 && !onward.empty()) {
            m.wtile = choice(onward);
        } else {
            m.wtile.reset();
            m.wpause = rr(1, 3);
        }
        return;
    }
    const double dx = cx - m.x, dz = cz - m.z, d = std::sqrt(dx * dx + dz * dz);
    f.moving = self_move(m, dx / d, dz / d, f.spd * 0.4, dt);
    m.face = lerp_angle(m.face, heading(dx, dz), dt * 6);
}

// A champion winding up a stomp stands still on purpose; nudging it would move the shockwave.
void stuck_check(Monster& m, Frame& f, double dt) {
    if (m.stampf_t > 0) {
        m.unstick_t = 0;
        m.stuck_t = 0;
        m.last_x = m.x;
        m.last_z = m.z;
        return;
    }
    m.stuck_t += dt;
    if (m.stuck_t > 0.6) {
        // Positions are compared every 0.6 s; less than 0.2 units of progress while out of reach
        // counts as stuck.
        if (m.aggro && f.dist > m.t->atkR && dist2(m.x, m.z, m.last_x, m.last_z) < 0.04) {
            m.orbit = -m.orbit;
            // Aims 1.3 radians, about 75 degrees, to the side of the target for 0.4 s; flipping
            // orbit makes the next attempt try the other side.
            const double a = std::atan2(f.dx, f.dz) + m.orbit * 1.3;
            m.unstick = glm::dvec2(std::sin(a), std::cos(a));
            m.unstick_t = 0.4;
        }
        m.stuck_t = 0;
        m.last_x = m.x;
        m.last_z = m.z;
    }
    if (m.unstick_t > 0 && m.unstick) {
        m.unstick_t -= dt;
        // This comes on top of the frame's normal move.
        f.moving = self_move(m, m.unstick->x, m.unstick->y, f.spd, dt) || f.moving;
    }
}

void count_down(double& v, double dt) { v = std::max(0.0, v - dt); }

void update_one(Monster& m, double dt) {
    if (m.flash_t > 0) {
        m.flash_t -= dt;
        // Makes the tint update run in this same frame, so the red vanishes as soon as the flash
        // ends.
        if (m.flash_t <= 0) m.tint_t = 0;
    }
    count_down(m.lunge_t, dt);
    count_down(m.stagger_t, dt);
    count_down(m.squash_t, dt);
    if (m.key == "dummy") {
        place(m);
        animate_monster(m, false, dt);
        update_monster_tint(m, dt);
        return;
    }
    // The record may be gone after a false, so m must not be touched any more.
    if (!status_ticks(m, dt)) return;
    regenerate(m, dt);
    if (!m.mimik_ready && !mimic_springs(m)) {
        place(m);
        update_monster_tint(m, dt);
        return;
    }
    const MonDef& t = *m.t;
    if (t.friendly) return update_companion(m, dt);
    if (m.key == "fledermaus" && update_bat(m, dt)) return;
    if (t.jaeger && update_jaeger(m, dt)) return;

    Frame f;
    f.tg = choose_target(m);
    f.dx = f.tg.x - m.x;
    f.dz = f.tg.z - m.z;
    f.dist = std::sqrt(f.dx * f.dx + f.dz * f.dz);
    f.spd = t.spd * m.spd_mult;

    // Creatures marked always wake without distance or sight; for the others distance is tested
    // first, which saves the sight check.
    if (!m.aggro && (t.always || (f.dist < t.aggro && f.los(m)))) {
        m.aggro = true;
        sfx("alert", 0.4);
        if (creature_routes.alert_pack) creature_routes.alert_pack(m);
        if (run_hooks.seen) run_hooks.seen(m.key);
    }
    // The enraged flag makes this happen once: with maxhp 30 it starts at 11 hp. The frame speed
    // must be recomputed, since it was taken from the old multiplier.
    if (t.wut && !m.enraged && m.hp < 0.4 * m.maxhp) {
        m.enraged = true;
        m.flash_t = 0.3;
        m.spd_mult *= 1.35;
        f.spd = t.spd * m.spd_mult;
        cr_floater(m.x, t.h + 0.3, m.z, "WUT!", "#ff4030");
        sfx("roar", 0.5);
    }

    // Stagger outranks flight, and flight outranks fighting.
    if (m.stagger_t > 0) {
        // Staggered: nothing this frame.
    } else if (m.flee_t > 0) {
        flee(m, f, dt);
    } else if (m.aggro && f.dist > 0.001) {
        fight(m, f, dt);
        if (t.heavy) smash_doors_near(m);
        if (t.boss) boss_moves(m, dt);
    } else if (!m.aggro) {
        wander(m, f, dt);
    }
    // (An aggressive creature standing right on its target simply stands.)
    stuck_check(m, f, dt);

    place(m);
    animate_monster(m, f.moving, dt);
    update_monster_tint(m, dt);
}

}  // namespace

void assign_attack_tokens() {
    std::vector<Monster*> cands;
    for (const std::unique_ptr<Monster>& m : creatures.monsters)
        if (melee_candidate(*m)) cands.push_back(m.get());
    std::vector<std::pair<double, Monster*>> order;
    auto grant = [&order] {
        // The stable sort keeps spawn order for equal distances, so tokens do not jump between
        // creatures that are equally near.
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < order.size(); ++i) order[i].second->token = i < 2;
    };
    if (p2_active()) {
        // Called for its effect on ai_target_ref, which the grouping below reads; the returned
        // choice is not needed.
        for (Monster* m : cands) choose_ai_player(*m);
        for (PlayerRef r : active_player_refs()) {
            Pos p = player_xy(r);
            order.clear();
            for (Monster* m : cands)
                if (m->ai_target_ref == r) order.emplace_back(dist2(m->x, m->z, p.x, p.z), m);
            grant();
        }
    } else if (cands.size() > 2) {
        order.clear();
        for (Monster* m : cands) order.emplace_back(min_player_dist2(m->x, m->z), m);
        grant();
    } else {
        // With two or fewer candidates everyone may attack and no sorting is needed.
        for (Monster* m : cands) m->token = true;
    }
}

void update_monsters(double dt) {
    assign_attack_tokens();
    // A creature that dies during the frame (or one that a death spawns) is looked up anew, so
    // nothing here touches a record that is gone.
    std::vector<int> ids;
    ids.reserve(creatures.monsters.size());
    for (const std::unique_ptr<Monster>& m : creatures.monsters) ids.push_back(m->net_id);
    for (int id : ids) {
        Monster* m = live(id);
        if (m && m->dying <= 0) update_one(*m, dt);
    }
    // Runs after all moves, so it sees the final positions of the frame.
    separate_creatures();
}

}  // namespace mv
