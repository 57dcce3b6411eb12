/*
 * Creates players from the class table, tells which seats are in play, and advances a player's
 * motion and bodily needs. new_player builds on class_def and player_record. move_player turns a
 * seat's input into position, jump and look changes, while upkeep runs the timers for hunger,
 * poison, burning, potion effects, life and mana. Both step by dt and return what happened,
 * leaving it to the caller to react, above all to a downed player.
 */
#include "core/player.h"
#include "core/player_record.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/random.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/log.h"
#include "core/potions.h"
#include "core/run.h"
#include "engine/input.h"

namespace mv {

Players players;

const std::vector<ClassDef> CLASSES = {
    {"krieger", "Krieger", 60, 12, 3, 5.4, 20, {"schwert", 2}, 12, 1.6, 1.0,
     {"Geboren für die Schlacht.", "Viel Leben, harte Hiebe,", "aber kaum Mana."}},
    {"schurke", "Schurke", 44, 20, 1, 6.4, 60, {"dolch", 2}, 12, 1.3, 1.6,
     {"Flink und gierig.", "Blitzschnelle Angriffe,", "schnelle Beine, mehr Gold."}},
    {"magier", "Magier", 34, 52, 0, 5.2, 25, {"stab", 2}, 22, 0.7, 1.0,
     {"Meister des Feuers.", "Verheerende Zauber,", "aber zerbrechlich wie Glas."}},
};

const ClassDef& class_def(const std::string& key) {
    for (const ClassDef& c : CLASSES)
        if (c.key == key) return c;
    // An unknown key falls back to the first class, so callers always get a valid reference.
    return CLASSES[0];
}

Player player_record(const ClassDef& c) {
    Player p;
    // The record keeps a pointer, so c must outlive it; entries of CLASSES do.
    p.cls = &c;
    p.clskey = c.key;
    p.hp = p.maxhp = c.hp;
    p.mp = p.maxmp = c.mp;
    p.gold = c.gold;
    p.weapons = {c.start};
    p.inv = {{"brot", 1}};
    p.hotbar = {"brot", "", "", "", ""};
    return p;
}

Player new_player(const std::string& cls_key) {
    Player p = player_record(class_def(cls_key));
    std::vector<std::string> fx = POTION_FX;
    shuffle(fx);
    // Pairs each colour with a shuffled effect, so the meaning of a colour varies between players.
    // POTION_FX needs at least as many entries as POTION_COLORS.
    for (size_t i = 0; i < POTION_COLORS.size(); ++i) p.pmap[POTION_COLORS[i]] = fx[i];
    return p;
}

int inv_count(const Player& p, const std::string& key) {
    for (const auto& [k, n] : p.inv)
        if (k == key) return n;
    return 0;
}

bool inv_take(Player& p, const std::string& key, int n) {
    for (auto& [k, count] : p.inv)
        if (k == key && count >= n) {
            // A used-up entry stays in inv with count 0, and a shortage changes nothing.
            count -= n;
            return true;
        }
    return false;
}

// Movement, sprint and look values are left as they are.
void clear_presses(PlayerInput& in) {
    in.jump = in.attack = in.attack_release = in.block = in.block_release = false;
    in.cast = in.interact = in.cycle_weapon = in.cycle_arrow = in.marker = false;
    in.hotbar = -1;
}

bool run_exists() { return p1.P.has_value(); }

void set_mouse_locked(bool on) {
    p1.mouse.captured = on;
    engine::set_mouse_locked(on);
    engine::look_delta();  // whatever piled up before capturing is not a look
    p1.mouse.ignore_until = wall() + 0.25;
}

int seat_index(const Seat& s) { return &s == &players.seat[1] ? 1 : 0; }
int seat_of(const std::string& owner) { return owner == "P2" ? 1 : 0; }
bool seat_active(int seat) { return seat == 1 ? p2_active() : p1_active(); }

Player& actor_state(const std::string& owner) {
    if (owner == "P2" && players.seat[1].P) return *players.seat[1].P;
    return P();
}

std::string owner_label(const std::string& owner) { return owner == "P2" ? "Spieler 2" : "Spieler 1"; }
bool p1_active() { return run_exists() && P().alive; }
bool p2_active() {
    const std::optional<Player>& p2 = players.seat[1].P;
    // A second player without a depth of its own counts as being on the run's depth.
    return p2 && p2->alive && p2->depth.value_or(run.depth) == run.depth;
}
bool p1_airborne() { return p1.p_y > 0.25; }

void move_xz_p(Seat& s, double dx, double dz) {
    Player& p = *s.P;
    if (!p.alive) {  // a ghost drifts through walls and doors
        p.x += dx;
        p.z += dz;
        return;
    }
    move_xz(p.x, p.z, dx, dz, 0.7);
}

// The seat must hold a player, since s.P is dereferenced unchecked.
PlayerMotion move_player(Seat& s, double dt, bool blocking) {
    Player& p = *s.P;
    const PlayerInput& in = s.in;
    PlayerMotion out;
    if (in.jump && in_state(State::play) && p.alive && s.p_y <= 0.02) {
        // Against the pull of 11 below, 4.9 lifts the player about 1.1 units and lands them after
        // about 0.9 seconds.
        s.p_vy = 4.9;
        out.jumped = true;
    }

    double speed = p.cls->speed;
    // The factors multiply: a base speed of 5.4, sprinting while blocking, gives 5.4 * 1.45 *
    // 0.55, about 4.3.
    if (in.sprint) speed *= 1.45;
    if (p.haste_t > 0) speed *= 1.3;
    if (blocking) speed *= 0.55;

    bool moving = in.side != 0.0 || in.fwd != 0.0;
    s.sprinting = in.sprint && moving;
    if (moving) {
        double yr = glm::radians(s.yaw);
        // Rotates the input by yaw, given in degrees; at yaw 0 forward is +z and side is +x.
        double mx = std::sin(yr) * in.fwd + std::cos(yr) * in.side;
        double mz = std::cos(yr) * in.fwd - std::sin(yr) * in.side;
        // A key gives a full step in any direction; a stick tilted part way walks that part of it.
        // The tilt is taken from the input itself: keys give exactly 1 (or more, cut to 1).
        double len = std::sqrt(mx * mx + mz * mz);
        double tilt = std::min(1.0, std::sqrt(in.fwd * in.fwd + in.side * in.side));
        // The second local player's ghost flies at one pace however far its stick leans.
        const bool pad_ghost = !p.alive && seat_index(s) == 1 && !s.remote;
        if (pad_ghost) speed = 6.0, tilt = 1.0;
        // Dividing by len leaves pure direction, so two keys at once are no faster than one. A
        // stick at 0.3 and 0.4 has tilt 0.5 and walks at half speed. The moving test keeps len
        // from being 0.
        move_xz_p(s, mx / len * tilt * speed * dt, mz / len * tilt * speed * dt);
        s.walk_cycle += (pad_ghost ? 5.0 : in.sprint ? 11.0 : 7.0) * dt;
        s.step_t -= dt;
        if (s.step_t <= 0) {
            s.step_t = in.sprint ? 0.28 : 0.38;
            out.stepped = true;
        }
    }

    // The velocity test lets a jump begin while the height is still 0.
    if (s.p_y > 0 || s.p_vy != 0) {
        s.p_vy -= 11.0 * dt;
        s.p_y = std::max(0.0, s.p_y + s.p_vy * dt);
        if (s.p_y == 0.0 && s.p_vy < 0) {
            s.p_vy = 0;
            out.landed = true;
        }
    }

    s.invuln = std::max(0.0, s.invuln - dt);

    if (s.lunge_p > 0) {
        s.lunge_p -= dt;
        double yr = glm::radians(s.yaw);
        // The lunge adds to walking and meets the same walls through move_xz_p.
        move_xz_p(s, std::sin(yr) * 3.2 * dt, std::cos(yr) * 3.2 * dt);
    }

    // Look changes come last, so this call's steps used the earlier yaw.
    s.yaw += in.look_yaw;
    s.pitch = std::clamp(s.pitch + in.look_pitch, -80.0, 80.0);
    // At 60 frames a second a tenth of the tilt goes each frame; the max stops long frames from
    // flipping its sign.
    s.hurt_tilt *= std::max(0.0, 1.0 - 6.0 * dt);
    return out;
}

const UpkeepRules UPKEEP_RULES[2] = {
    {2.2, "Dein Magen knurrt laut. Iss etwas!", true, 1, 70, 2.5, 0.0, true},
    {1.0, "Spieler 2 hat Hunger!", false, 2, 60, 3.0, 2.0, false},
};

namespace {

// Life lost to an upkeep tick; true when it brought the player down.
bool upkeep_damage(Player& p, const char* cause, Upkeep& out, int loss = 1) {
    // Only the loss is skipped: the caller has already set its tick flag.
    if (startup.GOD) return false;
    p.hp -= loss;
    if (p.hp <= 0) {
        p.hp = 0;
        out.downed = cause;
        return true;
    }
    return false;
}

}  // namespace

Upkeep upkeep(Player& p, double dt, bool sprint_moving, const UpkeepRules& r) {
    Upkeep out;
    // A sprint factor of 2.2 cuts the wait for a hunger point from 5 seconds to about 2.3.
    p.hunger_t += dt * (sprint_moving ? r.sprint_hunger : 1.0);
    if (p.hunger_t > 5) {
        p.hunger_t = 0;
        p.hunger = std::max(0, p.hunger - 1);
        // Hunger falls one point at a time, so 25 is met once on the way down. At 0 it stays
        // there, and the starving line repeats with each later tick.
        if (p.hunger == 25) msg(r.hungry_line, "orange");
        if (p.hunger == 0 && r.starving_line) msg("Du VERHUNGERST!", "red");
    }
    if (p.hunger == 0) {
        p.starve_t += dt;
        if (p.starve_t > 2) {
            p.starve_t = 0;
            out.starve_tick = true;
            // Returning at once keeps the first cause of death and stops later effects from acting
            // on a downed player.
            if (upkeep_damage(p, "Hunger", out)) return out;
        }
    }
    if (p.poison_t > 0) {
        p.poison_t -= dt;
        p.ptick += dt;
        // Starting from ptick 0, 4 seconds of poison tick twice, just after 1.5 and 3 seconds.
        if (p.ptick > 1.5) {
            p.ptick = 0;
            out.poison_tick = true;
            if (upkeep_damage(p, "Gift", out)) return out;
        }
    }
    if (p.burn_t > 0) {
        p.burn_t -= dt;
        p.btick += dt;
        if (p.btick > 0.8) {
            p.btick = 0;
            out.burn_tick = true;
            if (upkeep_damage(p, "Flammen", out, r.burn_loss)) return out;
        }
    }
    if (p.str_t > 0) {
        p.str_t -= dt;
        // The block is entered only while time is left, so the line appears once per effect.
        if (p.str_t <= 0 && r.effect_lines) msg("Die Bärenstärke verfliegt.", "light_gray");
    }
    if (p.haste_t > 0) {
        p.haste_t -= dt;
        if (p.haste_t <= 0 && r.effect_lines) msg("Die Eile verfliegt.", "light_gray");
    }
    if (p.blind_t > 0) {
        p.blind_t -= dt;
        if (p.blind_t <= 0) {
            out.blind_ended = true;
            if (r.effect_lines) msg("Der Schleier lichtet sich.", "light_gray");
        }
    }
    // Too little hunger or full life pauses regen_t without resetting it.
    if (p.hunger > r.regen_above && p.hp < p.maxhp) {
        p.regen_t += dt;
        if (p.regen_t > r.regen_every) {
            p.regen_t = 0;
            p.hp += 1;
        }
    }
    p.mp_t += dt;
    // A mana_every of 0 means the class's own rate. The timer also runs at full mana, so the first
    // point after a long rest returns at once.
    if (p.mp_t > (r.mana_every > 0 ? r.mana_every : p.cls->mpreg) && p.mp < p.maxmp) {
        p.mp_t = 0;
        p.mp += 1;
    }
    return out;
}

}  // namespace mv
