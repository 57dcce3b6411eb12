#include "core/player.h"

#include <algorithm>
#include <cmath>

#include "assets/sounds.h"
#include "combat/attacks.h"
#include "combat/gore.h"
#include "coop/p2.h"
#include "core/clock.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/log.h"
#include "core/random.h"
#include "core/run.h"
#include "core/settings.h"
#include "core/util.h"
#include "dungeon/geometry.h"
#include "engine/app.h"
#include "engine/input.h"
#include "engine/render.h"
#include "items/potions.h"
#include "ui/hud.h"

namespace mv {

FirstPlayer p1;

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
    return CLASSES[0];
}

Player new_player(const std::string& cls_key) {
    const ClassDef& c = class_def(cls_key);
    Player p;
    p.cls = &c;
    p.clskey = c.key;
    p.hp = p.maxhp = c.hp;
    p.mp = p.maxmp = c.mp;
    p.gold = c.gold;
    p.weapons = {c.start};
    p.inv = {{"brot", 1}};
    p.hotbar = {"brot", "", "", "", ""};
    std::vector<std::string> fx = POTION_FX;
    shuffle(fx);
    for (size_t i = 0; i < POTION_COLORS.size(); ++i) p.pmap[POTION_COLORS[i]] = fx[i];
    return p;
}

bool run_exists() { return p1.P.has_value(); }
bool p1_active() { return run_exists() && P().alive; }
bool p1_airborne() { return p1.p_y > 0.25; }

void build_player_rig() {
    using namespace engine;
    p1.player_e = create(Model::none);
    p1.cam_e = create(Model::none, p1.player_e);
    set_pos(p1.cam_e, {0.0f, EYE, 0.0f});
    render.cams[0].e = p1.cam_e;
    render.cams[0].active = true;
    render.cams[0].fov = 82.0f;
    p1.weapon_root = create(Model::none, p1.cam_e);
    set_pos(p1.weapon_root, {0.5f, -0.42f, 0.85f});
    set_rot(p1.weapon_root, {8.0f, -8.0f, 14.0f});
    set_view_model(p1.weapon_root, true);
    p1.shield_root = create(Model::none, p1.cam_e);
    set_pos(p1.shield_root, {-0.5f, -0.42f, 0.8f});
    set_rot(p1.shield_root, {4.0f, 30.0f, -4.0f});
    set_view_model(p1.shield_root, true);
    // The first player's view models are never seen through the second player's lens.
    set_hide_mask(p1.cam_e, 2);
}

void move_xz_p(double dx, double dz) {
    Player& p = P();
    if (!p.alive) {  // a ghost drifts through walls and doors
        p.x += dx;
        p.z += dz;
        return;
    }
    move_xz(p.x, p.z, dx, dz, 0.7);
}

void p1_jump() {
    if (!in_state("play") || !p1_active() || p1.p_y > 0.02) return;
    p1.p_vy = 4.9;
    sfx("swing", 0.25);
}

void set_mouse_locked(bool on) {
    p1.mouse_captured = on;
    engine::set_mouse_locked(on);
    engine::look_delta();  // whatever piled up before capturing is not a look
    p1.mouse_ignore_until = wall() + 0.25;
}

glm::dvec2 mouse_look_delta() {
    if (!p1.mouse_captured) return {0.0, 0.0};
    glm::vec2 d = engine::look_delta();
    if (wall() < p1.mouse_ignore_until) return {0.0, 0.0};
    double k = 0.05 * SETTINGS.sens;
    return {std::clamp(d.x * k, -15.0, 15.0), std::clamp(d.y * k, -15.0, 15.0)};
}

namespace {

// Life lost to an upkeep tick; true when it brought the player down.
bool upkeep_damage(const char* cause) {
    Player& p = P();
    p.hp -= 1;
    if (p.hp <= 0) {
        p.hp = 0;
        player_downed(cause);
        return true;
    }
    return false;
}

bool upkeep(double dt, bool sprint_moving) {
    Player& p = P();
    p.hunger_t += dt * (sprint_moving ? 2.2 : 1.0);
    if (p.hunger_t > 5) {
        p.hunger_t = 0;
        p.hunger = std::max(0, p.hunger - 1);
        if (p.hunger == 25) msg("Dein Magen knurrt laut. Iss etwas!", "orange");
        if (p.hunger == 0) msg("Du VERHUNGERST!", "red");
    }
    if (p.hunger == 0) {
        p.starve_t += dt;
        if (p.starve_t > 2) {
            p.starve_t = 0;
            sfx("hurt", 0.5);
            if (upkeep_damage("Hunger")) return false;
        }
    }
    if (p.poison_t > 0) {
        p.poison_t -= dt;
        p.ptick += dt;
        if (p.ptick > 1.5) {
            p.ptick = 0;
            sfx("hurt", 0.25);
            show_hurt_fx("#2a8f2a", std::max(0.2, hurt_alpha()));
            if (upkeep_damage("Gift")) return false;
        }
    }
    if (p.burn_t > 0) {
        p.burn_t -= dt;
        p.btick += dt;
        if (p.btick > 0.8) {
            p.btick = 0;
            sfx("fire", 0.15);
            show_hurt_fx("#aa4400", std::max(0.2, hurt_alpha()));
            burst(p.x, 1.2, p.z, "#ff8820", 2, 1.5);
            if (upkeep_damage("Flammen")) return false;
        }
    }
    if (p.str_t > 0) {
        p.str_t -= dt;
        if (p.str_t <= 0) msg("Die Bärenstärke verfliegt.", "light_gray");
    }
    if (p.haste_t > 0) {
        p.haste_t -= dt;
        if (p.haste_t <= 0) msg("Die Eile verfliegt.", "light_gray");
    }
    if (p.blind_t > 0) {
        p.blind_t -= dt;
        if (p.blind_t <= 0) {
            engine::render.fog_density = static_cast<float>(base_fog());
            msg("Der Schleier lichtet sich.", "light_gray");
        }
    }
    if (p.hunger > 70 && p.hp < p.maxhp) {
        p.regen_t += dt;
        if (p.regen_t > 2.5) {
            p.regen_t = 0;
            p.hp += 1;
        }
    }
    p.mp_t += dt;
    if (p.mp_t > p.cls->mpreg && p.mp < p.maxmp) {
        p.mp_t = 0;
        p.mp += 1;
    }
    return true;
}

}  // namespace

bool update_player(double dt) {
    Player& p = P();
    bool shift = engine::key_held("shift");
    double speed = p.cls->speed;
    if (shift) speed *= 1.45;
    if (p.haste_t > 0) speed *= 1.3;
    if (attack.blocking) speed *= 0.55;

    double side = (engine::key_held("d") ? 1.0 : 0.0) - (engine::key_held("a") ? 1.0 : 0.0);
    double fwd = (engine::key_held("w") ? 1.0 : 0.0) - (engine::key_held("s") ? 1.0 : 0.0);
    bool moving = side != 0.0 || fwd != 0.0;
    p1.sprinting = shift && moving;
    if (moving) {
        double yr = glm::radians(p1.yaw);
        double mx = std::sin(yr) * fwd + std::cos(yr) * side;
        double mz = std::cos(yr) * fwd - std::sin(yr) * side;
        double len = std::sqrt(mx * mx + mz * mz);
        move_xz_p(mx / len * speed * dt, mz / len * speed * dt);
        p1.walk_cycle += (shift ? 11.0 : 7.0) * dt;
        p1.step_t -= dt;
        if (p1.step_t <= 0) {
            p1.step_t = shift ? 0.28 : 0.38;
            sfx("step", 0.5);
        }
    }

    if (p1.p_y > 0 || p1.p_vy != 0) {
        p1.p_vy -= 11.0 * dt;
        p1.p_y = std::max(0.0, p1.p_y + p1.p_vy * dt);
        if (p1.p_y == 0.0 && p1.p_vy < 0) {
            p1.p_vy = 0;
            sfx("step", 0.4);
        }
    }

    p1.invuln = std::max(0.0, p1.invuln - dt);

    if (p1.lunge_p > 0) {
        p1.lunge_p -= dt;
        double yr = glm::radians(p1.yaw);
        move_xz_p(std::sin(yr) * 3.2 * dt, std::cos(yr) * 3.2 * dt);
    }

    engine::set_pos(p1.player_e, {static_cast<float>(p.x), static_cast<float>(std::sin(p1.walk_cycle) * 0.05 + p1.p_y),
                                  static_cast<float>(p.z)});

    if (p1.mouse_captured) {
        glm::dvec2 d = mouse_look_delta();
        p1.yaw += d.x;
        p1.pitch = std::clamp(p1.pitch + (SETTINGS.invertY ? -d.y : d.y), -80.0, 80.0);
    }
    p1.hurt_tilt *= std::max(0.0, 1.0 - 6.0 * dt);
    engine::set_rot(p1.player_e, {0.0f, static_cast<float>(p1.yaw), 0.0f});
    engine::set_rot(p1.cam_e, {static_cast<float>(p1.pitch), 0.0f, static_cast<float>(p1.hurt_tilt)});

    double fov = p2_exists() ? std::min(105.0, SETTINGS.fov + 8) : SETTINGS.fov;
    if (p1.sprinting) fov += 4;
    fov += 3 * std::sin(M_PI * std::min(1.0, swing_progress()));
    engine::render.cams[0].fov = static_cast<float>(fov);

    if (p.alive && !upkeep(dt, p1.sprinting)) return false;

    update_attacks(dt);
    return true;
}

}  // namespace mv
