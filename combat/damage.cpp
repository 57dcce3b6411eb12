/*
 * Settles blows in both directions: what a player's hit does to a creature, what a hit does to a
 * player, and fights between creatures and companions. A blow on a player passes through dodge,
 * guard and armour before it costs hit points; one on a creature adds knock-back and stagger and
 * may end in start_death. Results are reported as events, and creature code reaches these
 * functions through the routes installed at the end. Since death and turning hostile remove a
 * creature's record, a reference to it must not be used after either.
 */
#include "combat/damage.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "assets/sounds.h"
#include "base/random.h"
#include "base/util.h"
#include "base/clock.h"
#include "combat/attacks.h"
#include "combat/death.h"
#include "combat/gore.h"
#include "core/events.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/log.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "creatures/routes.h"

namespace mv {

// Returns a copy, and clamps the index so a stale wi still finds a weapon: with two weapons and wi
// at 5, the second is used.
WeaponInst cur_w(const Player& p) {
    if (p.weapons.empty()) return {"faust", 0};
    int wi = std::clamp(p.wi, 0, static_cast<int>(p.weapons.size()) - 1);
    return p.weapons[static_cast<size_t>(wi)];
}

// A type the catalogue does not know falls back to its first entry, so callers always get a usable
// reference.
const WeaponDef& cur_wdef(const Player& p) {
    const WeaponDef* d = weapon_def(cur_w(p).type);
    return d ? *d : WEAPONS.front();
}

std::string weapon_name(const Player& p) { return wname(cur_w(p)); }

// Every call rolls anew, so roll once per blow and keep the result. Level is halved in whole
// numbers: level 5 adds 2.
int player_dmg(const Player& p) {
    int dmg = wdmg(cur_w(p)) + p.cls->mbonus + p.level / 2 + ri(4);
    if (p.str_t > 0) dmg += 5;
    return dmg;
}

int armor_value(const Player& p) { return armor_points(p); }

// With 4 points a blow of 10 keeps 82 %, 8.2, and becomes 8. With 14 points the 63 % is capped at
// 60 %, leaving 4. Without armour the amount returns untouched, so the floor of 1 does not apply
// and zero stays zero.
int reduce_damage(int amount, const Player& p) {
    int points = armor_value(p);
    if (points == 0) return amount;
    double kept = amount * (1.0 - std::min(0.6, points * 0.045));
    return std::max(1, static_cast<int>(round_even(kept)));
}

// Level 1 needs 55, level 2 needs 145.
int next_xp(int lvl) { return static_cast<int>(55.0 * std::pow(static_cast<double>(lvl), 1.4)); }

// Surplus experience carries over. A level 1 player with none who gains 210 pays 55, then 145, and
// stands at level 3 with 10 left.
void gain_xp(int seat, int n) {
    if (seat < 0 || seat >= SEATS || !players.seat[static_cast<size_t>(seat)].P) return;
    Player& p = *players.seat[static_cast<size_t>(seat)].P;
    p.xp += n;
    while (p.xp >= next_xp(p.level)) {
        p.xp -= next_xp(p.level);
        p.level += 1;
        p.maxhp += 7;
        p.maxmp += 4;
        // The maximum is raised first, so a player at full health gains the 7 new points; a
        // wounded one gets up to 12.
        p.hp = std::min(p.maxhp, p.hp + 12);
        report({.kind = Ev::seat_level_up, .seat = seat, .amount = p.level});
    }
}

namespace {

// Null stands for an empty seat as well as an index out of range, which lets callers pass -1 for a
// blow that no player struck.
Player* seat_player(int seat) {
    if (seat < 0 || seat >= SEATS) return nullptr;
    std::optional<Player>& p = players.seat[static_cast<size_t>(seat)].P;
    return p ? &*p : nullptr;
}

}  // namespace

// The event fires only when poison begins, not when it is renewed. With 4 s left a dose of 6 makes
// it 6; with 8 s left it stays 8.
void player_poison(int seat, double dur) {
    Player* p = seat_player(seat);
    if (!p) return;
    if (p->poison_t <= 0) report({.kind = Ev::seat_poisoned, .seat = seat});
    p->poison_t = std::max(p->poison_t, dur);
}

// Follows the same rule as player_poison, on its own timer.
void player_burn(int seat, double dur) {
    Player* p = seat_player(seat);
    if (!p) return;
    if (p->burn_t <= 0) report({.kind = Ev::seat_burning, .seat = seat});
    p->burn_t = std::max(p->burn_t, dur);
}

CombatState combat;

namespace {

// Keeps what a blow does finite and whole, whatever a caller passes.
int sane(int amount) { return std::max(0, amount); }



// The unit direction from (fx, fz) to (tx, tz); a creature standing right on it is pushed the way
// it faces instead of along a zero vector.
glm::dvec2 away(double fx, double fz, const Monster& m) {
    double dx = m.x - fx, dz = m.z - fz;
    double len = std::sqrt(dx * dx + dz * dz);
    if (len < 1e-9) {
        double f = glm::radians(m.face);
        return {std::sin(f), std::cos(f)};
    }
    return {dx / len, dz / len};
}

}  // namespace

// The first player blocks only blows from the front and only with a shield, which takes more the
// better it is, and its armour has no say in a blocked blow; the second player, with no mouse to
// aim its guard, blocks from every side and even with bare arms, and its armour softens what
// the block lets through.
const BlockRule BLOCK_RULES[SEATS] = {
    {.needs_shield = true, .all_round = false, .shield_keep = -1.0, .bare_keep = 1.0, .armour_after_block = false},
    {.needs_shield = false, .all_round = true, .shield_keep = 0.3, .bare_keep = 0.6, .armour_after_block = true},
};

const BlockRule& block_rule(const Seat& s) { return BLOCK_RULES[s.remote ? 0 : seat_index(s)]; }

// The order matters: dodging ends the blow first, then a parry, then a block shrinks it, and
// armour comes last. A blocked blow still returns true because it costs hit points; dodged and
// parried ones return false.
bool damage_player(Seat& s, int amount, const std::string& source, std::optional<Pos> src, Monster* attacker) {
    amount = sane(amount);
    if (!in_state(State::play) || !s.P || !s.P->alive || startup.GOD) return false;
    Player& p = *s.P;
    const int seat = seat_index(s);
    if (s.invuln > 0) {
        report({.kind = Ev::seat_dodged, .seat = seat});
        return false;
    }
    // The direction the player faces on the ground; yaw 0 looks along +z.
    const double fx = std::sin(glm::radians(s.yaw)), fz = std::cos(glm::radians(s.yaw));
    // Starts as a plain hit. A block changes the kind, and the armour and tilt steps below read it
    // to tell the two apart.
    Event hurt{.kind = Ev::seat_hurt, .seat = seat, .text = source};
    if (src) {
        hurt.x = src->x;
        hurt.z = src->z;
        hurt.has_src = true;
    }
    const BlockRule& br = block_rule(s);
    // A guard that is not all-round needs a known source, which is also what makes reading src in
    // the angle test valid.
    if (s.attack.blocking && (p.shield || !br.needs_shield) && (src || br.all_round)) {
        bool faced = br.all_round;
        if (!faced) {
            double dx = src->x - p.x, dz = src->z - p.z;
            double d = std::sqrt(dx * dx + dz * dz);
            // The cosine of the angle between view and source: above 0.2 covers about 78 degrees
            // to either side. A source on the player's own spot has no direction and does not
            // count as faced.
            faced = d > 1e-9 && (dx * fx + dz * fz) / d > 0.2;
        }
        if (faced) {
            // A guard raised at 10.0 parries a blow at 10.25 but only blocks one at 10.35. The
            // attacker is staggered whatever its kind, without the champion and heavy exceptions
            // of apply_damage.
            if (p.shield && run.world_t - s.attack.block_t0 < 0.3) {
                if (attacker && attacker->dying <= 0) {
                    attacker->stagger_t = 0.6;
                    attacker->squash_t = 0.2;
                    attacker->wind_t = -1;
                }
                report({.kind = Ev::seat_parried, .seat = seat, .x = p.x + fx, .z = p.z + fz});
                return false;
            }
            // A tier 2 shield under the first rule keeps 0.3, so 11 becomes 3; bare arms under the
            // second keep 0.6, giving 6. Fractions are cut off, but at least 1 gets through.
            const double keep = !p.shield ? br.bare_keep : br.shield_keep >= 0 ? br.shield_keep : 0.4 - 0.05 * p.shield->tier;
            amount = std::max(1, static_cast<int>(amount * keep));
            hurt.kind = Ev::seat_blocked;
        }
    }
    if (hurt.kind == Ev::seat_hurt || br.armour_after_block) amount = reduce_damage(amount, p);
    if (hurt.kind == Ev::seat_hurt) {
        // The sign tells which side the blow came from: at yaw 0 a source towards -x gives 6, one
        // towards +x gives -6. Dead ahead falls to -6.
        if (src) s.hurt_tilt = fx * (src->z - p.z) - fz * (src->x - p.x) > 0 ? 6.0 : -6.0;
    }
    p.hp -= amount;
    hurt.amount = amount;
    report(hurt);
    if (p.hp <= 0) {
        // Brought up to zero before the report, so whoever reacts to the fall never reads negative
        // hit points.
        p.hp = 0;
        report({.kind = Ev::seat_downed, .seat = seat, .text = source});
        if (run_hooks.downed) run_hooks.downed(seat, source);
    }
    return true;
}

// An online guest only lowers its mirror's hit points; friends are warned instead of hurt; other
// creatures take the full treatment.
void apply_damage(Monster& m, int dmg, bool magic, bool crit, double stagger, int seat) {
    if (m.dying > 0 || hidden(m)) return;
    dmg = sane(dmg);
    const MonDef& t = *m.t;
    // Filled in before the knock-back below moves the creature, so the event marks where the blow
    // landed.
    const Event hit{.kind = Ev::creature_hit, .seat = seat, .id = m.net_id, .amount = dmg, .text = magic ? "magic" : "",
                    .x = m.x, .z = m.z, .flag = crit};
    if (run.guest) {
        m.hp = std::max(0, m.hp - dmg);
        report(hit);
        if (m.hp <= 0) {
            // The host may yet see it live (its blows are capped there), but this player saw it fall.
            run.stats.kills += 1;
            remove_monster(m.net_id);
        }
        return;
    }
    if (t.friendly) {
        // The first hit costs no hit points, only a warning. The second replaces the creature, so
        // the function must return without touching m again.
        m.warned += 1;
        if (m.warned >= 2) {
            turn_hostile(m);
            return;
        }
        m.flash_t = 0.13;
        m.squash_t = 0.15;
        report({.kind = Ev::friend_warned, .seat = seat, .id = m.net_id});
        return;
    }
    m.hp -= dmg;
    m.flash_t = 0.13;
    m.tint_t = 0;
    // Champions stand their ground, and a blow without a player behind it has no direction to push
    // in.
    if (const Player* by = seat_player(seat); !t.champ && by) {
        glm::dvec2 dir = away(by->x, by->z, m);
        move_xz(m.x, m.z, dir.x * (crit ? 0.9 : 0.55), dir.y * (crit ? 0.9 : 0.55), 0.55);
    }
    m.aggro = true;
    alert_pack(m);
    // Champions are never staggered and heavy creatures only by a critical hit. The default 0.22
    // becomes 0.352 on a critical, and a longer stagger already running is kept.
    if (!t.champ && !(t.heavy && !crit)) {
        m.squash_t = 0.18;
        if (stagger > 0) {
            m.stagger_t = std::max(m.stagger_t, stagger * (crit ? 1.6 : 1.0));
            m.wind_t = -1;
            m.atk_t = std::max(m.atk_t, 0.5);
        }
    }
    report(hit);
    // Must stay last: start_death removes the record that m refers to.
    if (m.hp <= 0) start_death(m);
}

// Unlike a player's blow this neither pushes nor staggers, and it wakes only the creature struck,
// not its pack.
void npc_hit(Monster& m, int dmg, glm::dvec2 src) {
    if (m.dying > 0 || hidden(m)) return;
    dmg = sane(dmg);
    m.hp -= dmg;
    m.flash_t = 0.13;
    m.tint_t = 0;
    m.squash_t = 0.15;
    m.aggro = true;
    report({.kind = Ev::creature_hit, .id = m.net_id, .amount = dmg, .text = "npc", .x = m.x, .z = m.z});
    if (m.hp <= 0) start_death(m, glm::dvec2(m.x - src.x, m.z - src.y));
}

void npc_take(Monster& c, int dmg, Monster& attacker) {
    if (c.dying > 0) return;
    dmg = sane(dmg);
    c.hp -= dmg;
    c.flash_t = 0.13;
    c.tint_t = 0;
    c.squash_t = 0.15;
    report({.kind = Ev::creature_hit, .id = c.net_id, .amount = dmg, .text = "companion", .x = c.x, .z = c.z});
    if (c.hp <= 0) {
        // Clears the first player's stored companion hit points, and does so here without asking
        // whether he had joined, as start_death does.
        if (run_exists()) P().companion_hp.reset();
        report({.kind = Ev::companion_fell, .id = c.net_id});
        start_death(c, glm::dvec2(c.x - attacker.x, c.z - attacker.z));
    }
}

// Sets the flag directly, so those woken do not wake others in turn. Distance is tested before
// line of sight, which is therefore only checked for creatures near enough.
void alert_pack(const Monster& m) {
    for (const std::unique_ptr<Monster>& o : creatures.monsters) {
        if (o.get() == &m || o->aggro || o->dying > 0) continue;
        const MonDef& t = *o->t;
        if (o->key == "dummy" || t.friendly || t.jaeger) continue;
        if (dist2(o->x, o->z, m.x, m.z) < 81.0 && has_los(o->x, o->z, m.x, m.z)) o->aggro = true;
    }
}

void turn_hostile(Monster& m) {
    if (m.dying > 0) return;
    // Copied out because remove_monster takes the record these values live in.
    const int hp = m.hp;
    const double x = m.x, z = m.z;
    remove_monster(m.net_id);
    if (Monster* b = spawn_monster("bandit", x, z)) {
        // The bandit inherits the remaining hit points, but at least 5 and no more than its own
        // maximum: a companion with 2 left returns with 5.
        b->hp = std::min(b->maxhp, std::max(5, hp));
        b->aggro = true;
    }
    if (run_exists()) P().companion_hp.reset();
    report({.kind = Ev::companion_turned});
}

void install_damage_routes() {
    damage_routes.damage_seat = [](int seat, int amount, const std::string& source, std::optional<Pos> src, Monster* attacker) {
        // The seat indexes the array directly, so callers must pass one in range.
        Seat& s = players.seat[static_cast<size_t>(seat)];
        // A remote player's client takes its own blows (its shield, its armour): the world only
        // says what hit it and how hard.
        if (s.remote) {
            // True here means the blow was passed on; the hit points of the remote player are not
            // changed on this side.
            if (!s.P || !s.P->alive || amount <= 0) return false;
            report({.kind = Ev::peer_hurt, .seat = seat, .amount = amount, .text = source});
            return true;
        }
        return damage_player(s, amount, source, src, attacker);
    };
    CreatureRoutes& r = creature_routes;
    // Blows arriving by this route are never critical and carry the standard stagger.
    r.hit_creature = [](Monster& m, int dmg, bool magic, int seat) { apply_damage(m, dmg, magic, false, 0.22, seat); };
    r.npc_hit = [](Monster& m, int dmg, glm::dvec2 src) { npc_hit(m, dmg, src); };
    r.npc_take_companion = [](Monster& c, int dmg, Monster& attacker) { npc_take(c, dmg, attacker); };
    r.alert_pack = [](const Monster& m) { alert_pack(m); };
    r.kill = [](Monster& m) { start_death(m); };
    r.player_poison = [](int seat, double dur) { player_poison(seat, dur); };
    r.player_burn = [](int seat, double dur) { player_burn(seat, dur); };
    // Creatures see one value for all seats, the largest swing timer among them.
    r.player_swing_t = [] {
        double t = 0.0;
        for (const Seat& s : players.seat) t = std::max(t, s.attack.player_swing_t);
        return t;
    };
    r.burst = [](double x, double y, double z, const std::string& hexcol, int n, double spd) { burst(x, y, z, hexcol, n, spd); };
    r.floater = [](double x, double y, double z, const std::string& text, const std::string& hexcol) {
        floater(x, y, z, text, hexcol);
    };
    r.shake = [](float amp) { shake(amp); };
    r.puff = [](double x, double y, double z) { shadow_puff(x, y, z); };
}

}  // namespace mv
