#include "app/players.h"

#include <algorithm>
#include <cmath>

#include "app/replay.h"
#include "app/run_flow.h"
#include "assets/sounds.h"
#include "assets/textures.h"
#include "base/clock.h"
#include "combat/attacks.h"
#include "combat/consumables.h"
#include "combat/gore.h"
#include "coop/gamepad.h"
#include "coop/p2.h"
#include "coop/p2_interact.h"
#include "coop/p2_ui.h"
#include "core/game.h"
#include "core/level.h"
#include "core/lighting.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "core/settings.h"
#include "creatures/trial.h"
#include "dungeon/doors.h"
#include "dungeon/geometry.h"
#include "engine/input.h"
#include "engine/render.h"
#include "items/deathbox.h"
#include "items/ground.h"
#include "ui/hud.h"
#include "ui/menus.h"
#include "ui/minimap.h"

namespace mv {

void build_player_rig() {
    using namespace engine;
    p1.rig.player_e = create(Model::none);
    p1.rig.cam_e = create(Model::none, p1.rig.player_e);
    set_pos(p1.rig.cam_e, {0.0f, EYE, 0.0f});
    render.cams[0].e = p1.rig.cam_e;
    render.cams[0].active = true;
    render.cams[0].fov = 82.0f;
    p1.rig.weapon_root = create(Model::none, p1.rig.cam_e);
    set_pos(p1.rig.weapon_root, {0.5f, -0.42f, 0.85f});
    set_rot(p1.rig.weapon_root, {8.0f, -8.0f, 14.0f});
    set_view_model(p1.rig.weapon_root, true);
    p1.rig.shield_root = create(Model::none, p1.rig.cam_e);
    set_pos(p1.rig.shield_root, {-0.5f, -0.42f, 0.8f});
    set_rot(p1.rig.shield_root, {4.0f, 30.0f, -4.0f});
    set_view_model(p1.rig.shield_root, true);
    p1.rig.slash_e = create(Model::quad, p1.rig.cam_e);
    set_pos(p1.rig.slash_e, {0.1f, -0.08f, 1.15f});
    set_scale(p1.rig.slash_e, 0.75f);
    set_texture(p1.rig.slash_e, slash_tex());
    set_unlit(p1.rig.slash_e, true);
    set_double_sided(p1.rig.slash_e, true);
    set_view_model(p1.rig.slash_e, true);
    set_enabled(p1.rig.slash_e, false);
    // The first player's view models are never seen through the second player's lens.
    set_hide_mask(p1.rig.cam_e, 2);
}

glm::dvec2 mouse_look_delta() {
    if (!p1.mouse.captured) return {0.0, 0.0};
    glm::vec2 d = engine::look_delta();
    if (wall() < p1.mouse.ignore_until) return {0.0, 0.0};
    double k = 0.05 * SETTINGS.sens;
    return {std::clamp(d.x * k, -15.0, 15.0), std::clamp(d.y * k, -15.0, 15.0)};
}

void p1_jump() { p1.in.jump = true; }

namespace {
InputDriver input_driver = nullptr;
}

void set_input_driver(InputDriver driver) { input_driver = driver; }

void read_keyboard_mouse() {
    PlayerInput& in = p1.in;
    in.sprint = engine::key_held("shift");
    in.side = (engine::key_held("d") ? 1.0 : 0.0) - (engine::key_held("a") ? 1.0 : 0.0);
    in.fwd = (engine::key_held("w") ? 1.0 : 0.0) - (engine::key_held("s") ? 1.0 : 0.0);
    glm::dvec2 d = mouse_look_delta();
    in.look_yaw = d.x;
    in.look_pitch = SETTINGS.invertY ? -d.y : d.y;
}

namespace {

// The use key: a death box in reach, else the item in reach, else a chest, the trader or a
// companion, else the rest of the furniture, else a shrine; the prompt names the same thing. The
// second player's square serves the nearest target instead.
void interact(int seat) {
    if (!seat_active(seat)) return;
    if (seat == 1) {
        p2_interact();
        return;
    }
    const Player& p = *players.seat[0].P;
    if (interact_death_box(seat_name(seat))) return;
    if (std::optional<int> near = ground.near_item) {
        pickup_item(*near, seat);
        return;
    }
    if (near_chest(p.x, p.z) < 0 && talk_or_trade(seat_name(seat), p.x, p.z)) return;
    if (interact_furniture(seat)) return;
    if (int s = near_shrine(p.x, p.z); s >= 0) use_shrine(s, seat_name(seat));
}

// The presses of a frame, in a fixed order, before the player moves.
void apply_presses(Seat& s) {
    const PlayerInput& in = s.in;
    if (in.attack) melee(s);
    if (in.attack_release && s.attack.bow_draw >= 0) fire_arrow(s);
    if (in.cast) cast_fire(s);
    if (in.block) start_block(s);
    if (in.block_release) stop_block(s);
    if (in.cycle_weapon) cycle_weapon(s);
    if (in.cycle_arrow) cycle_arrow(s);
    if (in.marker) add_map_marker(s.P->x, s.P->z, seat_name(seat_index(s)));
    if (in.interact) interact(seat_index(s));
    if (in.hotbar >= 0) use_hotbar_slot(seat_index(s), in.hotbar);
}

void place_camera(const Seat& s) {
    const Player& p = *s.P;
    engine::set_pos(s.rig.player_e, {static_cast<float>(p.x), static_cast<float>(std::sin(s.walk_cycle) * 0.05 + s.p_y),
                                 static_cast<float>(p.z)});
    engine::set_rot(s.rig.player_e, {0.0f, static_cast<float>(s.yaw), 0.0f});
    engine::set_rot(s.rig.cam_e, {static_cast<float>(s.pitch), 0.0f, static_cast<float>(s.hurt_tilt)});
    double fov = p2_exists() ? std::min(105.0, SETTINGS.fov + 8) : SETTINGS.fov;
    if (s.sprinting) fov += 4;
    fov += 3 * std::sin(M_PI * std::min(1.0, swing_progress(s)));
    engine::render.cams[0].fov = static_cast<float>(fov);
}

// The first player's screen flashes with its ticks; the second player's half has no overlay of its
// own yet, so its ticks are heard (and its burning seen) only.
void play_upkeep_effects(int seat, const Player& p, const Upkeep& u) {
    if (u.starve_tick) sfx("hurt", seat == 0 ? 0.5 : 0.4);
    if (u.poison_tick) {
        sfx("hurt", 0.25);
        if (seat == 0) show_hurt_fx("#2a8f2a", std::max(0.2, hurt_alpha()));
    }
    if (u.burn_tick) {
        sfx("fire", 0.15);
        if (seat == 0) show_hurt_fx("#aa4400", std::max(0.2, hurt_alpha()));
        burst(p.x, 1.2, p.z, "#ff8820", 2, 1.5);
    }
    if (u.blind_ended && seat == 0) engine::render.fog_density = static_cast<float>(base_fog());
}

}  // namespace

// What the "e" key would do now, for the HUD: a death box, then the item in reach, then the furniture.
void update_prompt() {
    hud.prompt.clear();
    if (!p1_active()) return;
    // In the order the key serves them: a death box in reach before the item.
    if (int b = nearest_death_box("P1"); b >= 0)
        hud.prompt = death_boxes.list[static_cast<size_t>(b)].owner == "P1" ? "[E]  Deine Seelenkiste bergen"
                                                                               : "[E]  Seelenkiste aufnehmen";
    if (hud.prompt.empty()) hud.prompt = item_prompt();
    if (hud.prompt.empty() && near_chest(P().x, P().z) < 0) hud.prompt = people_prompt(P().x, P().z);
    if (hud.prompt.empty()) hud.prompt = furniture_prompt(P().x, P().z);
    if (hud.prompt.empty()) hud.prompt = shrine_prompt(P().x, P().z);
}

namespace {

// One seat's frame after its input is filled: presses, movement, upkeep and the weapon hand. The
// second player keeps its body at its own pace (UPKEEP_RULES), walks at full speed behind its
// shield and makes no footstep sounds; the rest is every seat's rule.
bool update_seat(Seat& s, double dt) {
    const int seat = seat_index(s);
    recording_input(seat, s.in);
    apply_presses(s);
    PlayerMotion m = move_player(s, dt, seat == 0 && s.attack.blocking);
    if (m.jumped) sfx("swing", 0.25);
    if (m.stepped && seat == 0) sfx("step", 0.5);
    if (m.landed) sfx("step", 0.4);
    if (seat == 0) place_camera(s);

    Player& p = *s.P;
    if (p.alive) {
        Upkeep u = upkeep(p, dt, s.sprinting, UPKEEP_RULES[seat]);
        play_upkeep_effects(seat, p, u);
        if (!u.downed.empty()) {
            player_downed(seat, u.downed);
            return false;
        }
    }
    update_attacks(s, dt);
    pose_view_models(s, dt);
    return true;
}

InputDriver p2_input_driver = nullptr;
JoinDriver p2_join_driver = nullptr;

}  // namespace

bool update_player(double dt) {
    if (input_driver) input_driver(p1.in, dt);
    else read_keyboard_mouse();
    return update_seat(p1, dt);
}

void set_p2_input_driver(InputDriver driver) { p2_input_driver = driver; }
void set_p2_join_driver(JoinDriver driver) { p2_join_driver = driver; }

std::optional<std::string> p2_join_requested() {
    if (p2_join_driver) return p2_join_driver();
    if (PAD.ok && pad_pressed(PAD_BTN.kreuz)) return std::string();
    return std::nullopt;
}

bool join_second_player(const std::string& cls_key) {
    if (!enable_coop(cls_key)) return false;
    recording_seat_class(1, p2_seat().P->clskey);
    return true;
}

void update_second_player(double dt, bool just_joined) {
    if (!p2_exists()) return;
    Seat& s = p2_seat();
    if (p2_input_driver) p2_input_driver(s.in, dt);
    else if (just_joined) s.in = PlayerInput{};
    else read_pad(s.in, dt);
    // While a menu has the pad the second player only looks around; a raised shield comes down.
    if (p2_menu_update(dt)) {
        PlayerInput look{.look_yaw = s.in.look_yaw, .look_pitch = s.in.look_pitch};
        look.block_release = s.attack.blocking;
        s.in = look;
    }
    if (s.P->depth.value_or(run.depth) == run.depth) update_seat(s, dt);
    update_p2_view(dt);
    update_p2_hud();
}

}  // namespace mv
