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
#include "core/game.h"
#include "core/grid.h"
#include "core/log.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "creatures/routes.h"

namespace mv {

WeaponInst cur_w() {
    const Player& p = P();
    if (p.weapons.empty()) return {"faust", 0};
    int wi = std::clamp(p.wi, 0, static_cast<int>(p.weapons.size()) - 1);
    return p.weapons[static_cast<size_t>(wi)];
}

const WeaponDef& cur_wdef() {
    const WeaponDef* d = weapon_def(cur_w().type);
    return d ? *d : WEAPONS.front();
}

std::string weapon_name() { return wname(cur_w()); }

int player_dmg() {
    const Player& p = P();
    int dmg = wdmg(cur_w()) + p.cls->mbonus + p.level / 2 + ri(4);
    if (p.str_t > 0) dmg += 5;
    return dmg;
}

int armor_value_for(const std::string& owner) { return armor_points(actor_state(owner)); }

int reduce_damage_for(int amount, const std::string& owner) {
    int points = armor_value_for(owner);
    if (points == 0) return amount;
    double kept = amount * (1.0 - std::min(0.6, points * 0.045));
    return std::max(1, static_cast<int>(round_even(kept)));
}

int next_xp(int lvl) { return static_cast<int>(55.0 * std::pow(static_cast<double>(lvl), 1.4)); }

void gain_xp(int n) {
    Player& p = P();
    p.xp += n;
    while (p.xp >= next_xp(p.level)) {
        p.xp -= next_xp(p.level);
        p.level += 1;
        p.maxhp += 7;
        p.maxmp += 4;
        p.hp = std::min(p.maxhp, p.hp + 12);
        msg("Stufe " + std::to_string(p.level) + "! Du f\u00fchlst dich st\u00e4rker.", "yellow");
        sfx("lvl");
    }
}

void player_poison(double dur) {
    Player& p = P();
    if (p.poison_t <= 0) {
        msg("Du bist VERGIFTET!", "red");
        sfx("drink", 0.4);
    }
    p.poison_t = std::max(p.poison_t, dur);
}

void player_burn(double dur) {
    Player& p = P();
    if (p.burn_t <= 0) {
        msg("Du BRENNST!", "orange");
        sfx("fire", 0.4);
    }
    p.burn_t = std::max(p.burn_t, dur);
}

CombatState combat;

namespace {

// Keeps what a blow does finite and whole, whatever a caller passes.
int sane(int amount) { return std::max(0, amount); }

void hurt_flash(const char* hexcol, double alpha) { game.hurt_flash = HurtFlash{hexcol, alpha, std::nullopt}; }

void player_down(const std::string& cause) {
    if (run_hooks.downed) run_hooks.downed(cause);
}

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

bool damage_player(int amount, const std::string& source, std::optional<Pos> src, Monster* attacker) {
    amount = sane(amount);
    if (startup.SERVER) {
        combat.pdmg0.emplace_back(amount, source);
        return true;
    }
    if (!in_state(State::play) || !p1_active() || startup.GOD) return false;
    Player& p = P();
    if (p1.invuln > 0) {
        msg("Ausgewichen!", "yellow");
        return false;
    }
    if (attack.blocking && p.shield && src) {
        double fx = std::sin(glm::radians(p1.yaw)), fz = std::cos(glm::radians(p1.yaw));
        double dx = src->x - p.x, dz = src->z - p.z;
        double d = std::sqrt(dx * dx + dz * dz);
        if (d > 1e-9 && (dx * fx + dz * fz) / d > 0.2) {
            if (wall() - attack.block_t0 < 0.3) {
                msg("PARADE!", "yellow");
                sfx("clack");
                shake(0.15f);
                floater(p.x + fx, EYE, p.z + fz, "PARADE!", "#ffd23a");
                if (attacker && attacker->dying <= 0) {
                    attacker->stagger_t = 0.6;
                    attacker->squash_t = 0.2;
                    attacker->wind_t = -1;
                }
                return false;
            }
            amount = std::max(1, static_cast<int>(amount * (0.4 - 0.05 * p.shield->tier)));
            msg("Geblockt! (" + source + ", -" + std::to_string(amount) + " LP)", "light_gray");
            sfx("clack", 0.8);
            shake(0.2f);
            hurt_flash("#aa0000", 0.12);
            p.hp -= amount;
            if (p.hp <= 0) {
                p.hp = 0;
                player_down(source);
            }
            return true;
        }
    }
    amount = reduce_damage(amount);
    p.hp -= amount;
    msg(source + " trifft dich! (-" + std::to_string(amount) + " LP)", "red");
    sfx("hurt");
    shake(0.6f);
    hurt_flash("#aa0000", 0.4);
    if (src) {
        game.hurt_flash->from = glm::dvec2(src->x, src->z);
        double fx = std::sin(glm::radians(p1.yaw)), fz = std::cos(glm::radians(p1.yaw));
        double ox = src->x - p.x, oz = src->z - p.z;
        p1.hurt_tilt = fx * oz - fz * ox > 0 ? 6.0 : -6.0;
    }
    if (p.hp <= 0) {
        p.hp = 0;
        player_down(source);
    }
    return true;
}

void apply_damage(Monster& m, int dmg, bool magic, bool crit, double stagger) {
    if (m.dying > 0 || hidden(m)) return;
    dmg = sane(dmg);
    const MonDef& t = *m.t;
    auto show_hit = [&] {
        combat.target_nid = m.net_id;
        combat.target_t = 2.5;
        burst(m.x, 0.6 * t.h, m.z, t.blood, crit ? 14 : 8, crit ? 6.0 : 4.0);
        floater(m.x, 0.95 * t.h, m.z, std::to_string(dmg) + (crit ? "!" : ""), crit ? "#ff9a20" : magic ? "#c8b0ff" : "#ffffff");
    };
    auto hit_sound = [&] { sfx(crit ? "crit" : t.bone ? "clack" : "hit"); };
    if (run.guest) {
        combat.hitbuf.emplace_back(m.net_id, dmg);
        m.hp = std::max(0, m.hp - dmg);
        show_hit();
        hit_sound();
        if (m.hp <= 0) {
            net_dismember(m);
            remove_monster(m.net_id);
        }
        return;
    }
    if (t.friendly) {
        m.warned += 1;
        if (m.warned >= 2) {
            turn_hostile(m);
            return;
        }
        m.flash_t = 0.13;
        m.squash_t = 0.15;
        msg("\"AU! Pass doch auf, wohin du schl\u00e4gst!\"", "orange");
        sfx("hurt", 0.4);
        return;
    }
    m.hp -= dmg;
    m.flash_t = 0.13;
    m.tint_t = 0;
    if (!t.champ && run_exists()) {
        glm::dvec2 dir = away(P().x, P().z, m);
        move_xz(m.x, m.z, dir.x * (crit ? 0.9 : 0.55), dir.y * (crit ? 0.9 : 0.55), 0.55);
    }
    m.aggro = true;
    alert_pack(m);
    if (!t.champ && !(t.heavy && !crit)) {
        m.squash_t = 0.18;
        if (stagger > 0) {
            m.stagger_t = std::max(m.stagger_t, stagger * (crit ? 1.6 : 1.0));
            m.wind_t = -1;
            m.atk_t = std::max(m.atk_t, 0.5);
        }
    }
    show_hit();
    if (m.hp <= 0) start_death(m);
    else hit_sound();
}

void npc_hit(Monster& m, int dmg, glm::dvec2 src) {
    if (m.dying > 0 || hidden(m)) return;
    dmg = sane(dmg);
    m.hp -= dmg;
    m.flash_t = 0.13;
    m.tint_t = 0;
    m.squash_t = 0.15;
    m.aggro = true;
    floater(m.x, 0.95 * m.t->h, m.z, std::to_string(dmg), "#a8ffb0");
    if (m.hp <= 0) {
        start_death(m, glm::dvec2(m.x - src.x, m.z - src.y));
    } else {
        sfx("hit", 0.4);
    }
}

void npc_take(PlayerRef who, int dmg, Monster& attacker) {
    dmg = sane(dmg);
    if (who == PlayerRef::NET_PROXY) {
        target_damage(who, dmg, attacker.t->name, Pos{attacker.x, attacker.z}, &attacker);
        return;
    }
    if (who == PlayerRef::P2_PROXY) {
        bool counted = target_damage(who, dmg, attacker.t->name, Pos{attacker.x, attacker.z}, &attacker);
        if (counted && attacker.key == "spinne" && rnd() < 0.4 && players.slot[1].P)
            players.slot[1].P->poison_t = std::max(players.slot[1].P->poison_t, 6.0);
    }
}

void npc_take(Monster& c, int dmg, Monster& attacker) {
    if (c.dying > 0) return;
    dmg = sane(dmg);
    c.hp -= dmg;
    c.flash_t = 0.13;
    c.tint_t = 0;
    c.squash_t = 0.15;
    floater(c.x, 0.95 * c.t->h, c.z, std::to_string(dmg), "#ff8a7a");
    if (c.hp <= 0) {
        if (run_exists()) P().companion_hp.reset();
        msg("Dein Gef\u00e4hrte ist gefallen!", "red");
        sfx("hurt", 0.7);
        start_death(c, glm::dvec2(c.x - attacker.x, c.z - attacker.z));
    } else {
        sfx("hit", 0.4);
    }
}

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
    const int hp = m.hp;
    const double x = m.x, z = m.z;
    remove_monster(m.net_id);
    if (Monster* b = spawn_monster("bandit", x, z)) {
        b->hp = std::min(b->maxhp, std::max(5, hp));
        b->aggro = true;
    }
    if (run_exists()) P().companion_hp.reset();
    msg("\"VERR\u00c4TER!\" \u2014 Der Mensch greift dich an!", "red");
    sfx("alert", 0.8);
    shake(0.3f);
}

void install_damage_routes() {
    damage_routes.damage_player = [](int amount, const std::string& source, std::optional<Pos> src, Monster* attacker) {
        return damage_player(amount, source, src, attacker);
    };
    CreatureRoutes& r = creature_routes;
    r.hit_creature = [](Monster& m, int dmg, bool magic) { apply_damage(m, dmg, magic); };
    r.npc_take_player = [](PlayerRef who, int dmg, Monster& attacker) { npc_take(who, dmg, attacker); };
    r.npc_hit = [](Monster& m, int dmg, glm::dvec2 src) { npc_hit(m, dmg, src); };
    r.npc_take_companion = [](Monster& c, int dmg, Monster& attacker) { npc_take(c, dmg, attacker); };
    r.alert_pack = [](const Monster& m) { alert_pack(m); };
    r.kill = [](Monster& m) { start_death(m); };
    r.player_poison = [](double dur) { player_poison(dur); };
    r.player_burn = [](double dur) { player_burn(dur); };
    r.player_swing_t = [] { return attack.player_swing_t; };
    r.burst = [](double x, double y, double z, const std::string& hexcol, int n, double spd) { burst(x, y, z, hexcol, n, spd); };
    r.floater = [](double x, double y, double z, const std::string& text, const std::string& hexcol) {
        floater(x, y, z, text, hexcol);
    };
    r.shake = [](float amp) { shake(amp); };
    r.puff = [](double x, double y, double z) { shadow_puff(x, y, z); };
}

}  // namespace mv
