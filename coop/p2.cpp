/*
 * Runs the second local player: joining, split-screen cameras, pad input and the bodies the two
 * players see of each other. enable_coop fills the second seat and sets up its rig, camera and
 * HUD. After that, read_pad turns PAD into a PlayerInput, and update_p2_view places the camera and
 * refreshes bodies and held models from the seats. The coop record remembers which weapon and
 * shield the models were built for, so they are rebuilt only on a change. end_split_screen gives
 * the first camera the whole window back.
 */
#include "coop/p2.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "assets/sounds.h"
#include "assets/textures.h"
#include "combat/attacks.h"
#include "coop/gamepad.h"
#include "coop/p2_ui.h"
#include "core/boxes.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/lighting.h"
#include "core/log.h"
#include "core/player_record.h"
#include "core/run.h"
#include "core/settings.h"
#include "engine/app.h"
#include "engine/render.h"
#include "items/models.h"
#include "ui/hud.h"

namespace mv {

Coop coop;

namespace {

constexpr glm::vec4 LEFT_HALF{0.0f, 0.0f, 0.5f, 1.0f};
constexpr glm::vec4 RIGHT_HALF{0.5f, 0.0f, 1.0f, 1.0f};
constexpr glm::vec4 WHOLE{0.0f, 0.0f, 1.0f, 1.0f};

// The second player's record: the first player's layout without the potion identities, which
// the two share through the first player's. Drawing none keeps the level stream untouched.
Player second_player(const ClassDef& c) {
    return player_record(c);  // the fifth hotbar slot stays empty: the pad reaches four
}

// The camera rig of the second player, made once per program and kept across runs like the
// first player's; its view models are never seen through the first player's lens.
void build_p2_rig(Seat& s) {
    using namespace engine;
    // The root is created without a parent, not under the level root, and a rig that is still
    // alive is reused.
    if (alive(s.rig.player_e)) return;
    s.rig.player_e = create(Model::none);
    s.rig.cam_e = create(Model::none, s.rig.player_e);
    set_pos(s.rig.cam_e, {0.0f, EYE, 0.0f});
    s.rig.weapon_root = create(Model::none, s.rig.cam_e);
    set_pos(s.rig.weapon_root, {0.34f, -0.48f, 0.95f});
    set_rot(s.rig.weapon_root, {8.0f, -8.0f, 14.0f});
    set_view_model(s.rig.weapon_root, true);
    s.rig.shield_root = create(Model::none, s.rig.cam_e);
    set_pos(s.rig.shield_root, {-0.38f, -0.44f, 0.78f});
    set_rot(s.rig.shield_root, {4.0f, 30.0f, -4.0f});
    set_scale(s.rig.shield_root, 0.82f);
    set_view_model(s.rig.shield_root, true);
    s.rig.slash_e = create(Model::quad, s.rig.cam_e);
    set_pos(s.rig.slash_e, {0.1f, -0.08f, 1.15f});
    set_scale(s.rig.slash_e, 0.66f);
    set_texture(s.rig.slash_e, slash_tex());
    set_unlit(s.rig.slash_e, true);
    set_double_sided(s.rig.slash_e, true);
    set_view_model(s.rig.slash_e, true);
    set_enabled(s.rig.slash_e, false);
    set_hide_mask(s.rig.cam_e, 1);
}

// The index is clamped into the list, so an out-of-range wi still names an existing weapon; with
// no weapons the result is empty, which also compares as a change.
std::optional<WeaponInst> weapon_sig(const Player& p) {
    if (p.weapons.empty()) return std::nullopt;
    return p.weapons[static_cast<size_t>(std::clamp(p.wi, 0, static_cast<int>(p.weapons.size()) - 1))];
}

// Only the tier is compared, so swapping to another shield of the same tier does not rebuild the
// model.
std::optional<int> shield_sig(const Player& p) {
    if (!p.shield) return std::nullopt;
    return p.shield->tier;
}

// The first-person weapon and shield follow the wielded ones; rebuilt only when they change.
void ensure_p2_models(Seat& s) {
    const Player& p = *s.P;
    if (weapon_sig(p) != coop.p2_vm_sig) {
        build_weapon_vm(s);
        coop.p2_vm_sig = weapon_sig(p);
    }
    if (shield_sig(p) != coop.p2_shield_sig) {
        build_shield_vm(s);
        coop.p2_shield_sig = shield_sig(p);
    }
}

// hidden_from is a camera mask: 1 hides the body from the first player's camera, 2 from the
// second's.
Body build_body(const Player& p, const char* tunic, uint8_t hidden_from) {
    Body b;
    b.weapon_sig = weapon_sig(p);
    HumanoidOpts o;
    o.body_c = tunic;
    if (b.weapon_sig) o.weapon = body_weapon_kind(*b.weapon_sig);
    b.m = build_humanoid(level_root(), 2.0, "#c8996a", "#3a2a1c", o);
    engine::set_hide_mask(b.m.root, hidden_from);
    return b;
}

bool body_stale(const Body& b, const Player& p) {
    return !engine::alive(b.m.root) || b.weapon_sig != weapon_sig(p);
}

// Legs swing in alternation; the arms sway with the walk and the swing lifts the weapon arm.
void pose_body(Body& b, const Seat& s, bool walking) {
    const Player& p = *s.P;
    engine::set_pos(b.m.root, {static_cast<float>(p.x), static_cast<float>(s.p_y), static_cast<float>(p.z)});
    engine::set_rot(b.m.root, {0.0f, static_cast<float>(s.yaw), 0.0f});
    const double amp = walking ? 22.0 : 3.0;
    for (const Limb& l : b.m.legs)
        engine::set_rot(l.e, {static_cast<float>(std::sin(s.walk_cycle + l.idx * std::numbers::pi) * amp),
                              static_cast<float>(l.base_ry), 0.0f});
    // The lift is zero at swing_t 0 and from 1 onward. The power of 0.75 moves the peak forward to
    // about 0.4, so the arm goes up faster than it comes down; the weapon arm then adds 80
    // degrees.
    const double lift = std::sin(std::pow(std::min(1.0, s.attack.swing_t), 0.75) * std::numbers::pi);
    for (const Limb& l : b.m.arms) {
        const double idle = std::sin(s.walk_cycle + l.idx * std::numbers::pi) * (walking ? 8.0 : 2.0);
        const bool weapon_arm = l.idx == 1;
        engine::set_rot(l.e, {static_cast<float>(idle + lift * (weapon_arm ? 80.0 : 28.0)), static_cast<float>(l.base_ry),
                              static_cast<float>(lift * (weapon_arm ? -14.0 : 10.0))});
    }
    tint_parts(b.m.parts, light_at(p.x, 1.0, p.z));
}

// Yaw and the walking bob go on the rig's root, pitch and hurt tilt on the camera below it, so
// looking up or down never tilts the root.
void place_p2_camera(Seat& s) {
    const Player& p = *s.P;
    engine::set_pos(s.rig.player_e, {static_cast<float>(p.x), static_cast<float>(std::sin(s.walk_cycle) * 0.04 + s.p_y),
                                     static_cast<float>(p.z)});
    engine::set_rot(s.rig.player_e, {0.0f, static_cast<float>(s.yaw), 0.0f});
    engine::set_rot(s.rig.cam_e, {static_cast<float>(s.pitch), 0.0f, static_cast<float>(s.hurt_tilt)});
}

}  // namespace

bool p2_exists() { return p2_seat().P.has_value(); }
double p2_x() { return p2_exists() ? p2_seat().P->x : 0.0; }
double p2_z() { return p2_exists() ? p2_seat().P->z : 0.0; }

bool local_join_allowed() { return !run.online; }

bool enable_coop(const std::string& cls_key) {
    // Refuses without changing anything when a second player already exists, no run is going or
    // the run is online.
    if (p2_exists() || !run_exists() || !local_join_allowed()) return false;
    const bool known = std::any_of(CLASSES.begin(), CLASSES.end(), [&](const ClassDef& c) { return c.key == cls_key; });
    const ClassDef& cls = class_def(known ? cls_key : P().clskey);

    Seat& s = p2_seat();
    // The seat starts from defaults so nothing carries over from an earlier player, except the
    // rig, whose entities are reused, and attack_t. The record is set afterwards because the
    // assignment replaces the whole seat.
    Seat fresh;
    fresh.rig = s.rig;
    fresh.attack.attack_t = s.attack.attack_t;
    s = fresh;
    s.P = second_player(cls);
    s.yaw = p1.yaw;

    // Beside the first player, on its right, when there is room; else on its spot.
    const double yr = glm::radians(p1.yaw);
    // At yaw 0 this is 1.5 units along +x, at yaw 90 it is 1.5 along -z, which is the first
    // player's right in both cases.
    const double sx = P().x + std::cos(yr) * 1.5, sz = P().z - std::sin(yr) * 1.5;
    const bool room = !collides(sx, sz, 0.75);
    s.P->x = room ? sx : P().x;
    s.P->z = room ? sz : P().z;

    build_p2_rig(s);
    // This replaces the whole camera record, so it must come before sync_coop_camera_lenses, which
    // fills in its region, field of view and clip planes.
    engine::render.cams[1] = engine::Camera{s.rig.cam_e, true};
    coop.p2_vm_sig.reset();
    coop.p2_shield_sig.reset();
    build_weapon_vm(s);
    build_shield_vm(s);
    // Recording what was just built keeps the first ensure_p2_models from building the same models
    // again.
    coop.p2_vm_sig = weapon_sig(*s.P);
    coop.p2_shield_sig = shield_sig(*s.P);
    sync_coop_camera_lenses();
    place_p2_camera(s);
    apply_ui_layout(true);
    build_p2_hud();
    msg("SPIELER 2 ist dabei! (Controller)", "yellow");
    sfx("lvl");
    return true;
}

// Undoes the view side only: the seat's record and rig are left as they are, so p2_exists() does
// not change here. The bodies are destroyed before coop is reset, since the reset drops their
// handles.
void end_split_screen() {
    engine::render.cams[0].region = WHOLE;
    engine::render.cams[1].active = false;
    for (Body* b : {&coop.p1_body, &coop.p2_body}) engine::destroy(b->m.root);
    coop = Coop{};
    destroy_p2_hud();
}

// Eight degrees wider than the setting, up to 105: a setting of 90 gives 98, and 100 gives 105.
double coop_fov() { return std::min(105.0, SETTINGS.fov + 8); }

float coop_lens_aspect(int w, int h) { return engine::region_aspect(RIGHT_HALF, w, h); }

// update_p2_view repeats this every frame, so changes to the field of view setting or the first
// camera's clip planes reach the second lens.
void sync_coop_camera_lenses() {
    engine::Camera& c1 = engine::render.cams[0];
    engine::Camera& c2 = engine::render.cams[1];
    c1.region = LEFT_HALF;
    c2.region = RIGHT_HALF;
    c2.fov = static_cast<float>(coop_fov());
    c2.near_plane = c1.near_plane;
    c2.far_plane = c1.far_plane;
}

void read_pad(PlayerInput& in, double dt) {
    in = PlayerInput{};
    in.side = PAD.lx;
    in.fwd = -PAD.ly;
    in.sprint = pad_held(PAD_BTN.l3);
    // A full stick turns 150 degrees per second at a sensitivity of 1, so a 0.02 s frame gives 3
    // degrees of yaw and, at 0.7 of that, 2.1 of pitch.
    const double turn = 150.0 * SETTINGS.sens * dt;
    in.look_yaw = PAD.rx * turn;
    in.look_pitch = PAD.ry * turn * 0.7 * (SETTINGS.p2invert ? -1.0 : 1.0);
    in.jump = pad_pressed(PAD_BTN.kreuz);
    in.interact = pad_pressed(PAD_BTN.viereck);
    in.cycle_weapon = pad_pressed(PAD_BTN.dreieck);
    in.marker = pad_pressed(PAD_BTN.r3);

    // R2 swings, shoots a bolt or draws the bow; letting go looses the arrow. The triggers are
    // analogue, so a pull counts once it passes the threshold.
    const Seat& s = p2_seat();
    const bool r2 = PAD.r2 > TRIGGER_ON, r2_before = PAD.r2p > TRIGGER_ON;
    // Stored only after both states are read; otherwise the two would be equal and neither a pull
    // nor a release would be seen.
    PAD.r2p = PAD.r2;
    in.attack = r2 && !r2_before;
    in.attack_release = !r2 && r2_before;
    in.cast = pad_pressed(PAD_BTN.r1);
    const bool l2 = PAD.l2 > TRIGGER_ON;
    // Block is compared with the seat's actual state, not last frame's trigger, so holding L2
    // keeps asking until blocking starts.
    in.block = l2 && !s.attack.blocking;
    in.block_release = !l2 && s.attack.blocking;
    in.cycle_arrow = pad_pressed(PAD_BTN.kreis) && bow_in_hand(s);
    // The d-pad reaches the first four hotbar slots: up, right, down, left.
    const int dpad[4] = {PAD_BTN.dpo, PAD_BTN.dpr, PAD_BTN.dpu, PAD_BTN.dpl};
    // If several directions go down in the same poll, the last one in the list wins: up and left
    // together select slot 3.
    for (int i = 0; i < 4; ++i)
        if (pad_pressed(dpad[i])) in.hotbar = i;
}

void update_p2_view(double) {
    if (!p2_exists()) return;
    Seat& s2 = p2_seat();
    sync_coop_camera_lenses();
    place_p2_camera(s2);

    if (body_stale(coop.p1_body, P()) || body_stale(coop.p2_body, *s2.P)) {
        // One stale body is enough to replace both. The old roots must be destroyed before the
        // assignments below overwrite their handles.
        for (Body* b : {&coop.p1_body, &coop.p2_body}) engine::destroy(b->m.root);
        // Each player sees the other's body and never its own.
        coop.p1_body = build_body(P(), "#6a2a2a", 1);
        coop.p2_body = build_body(*s2.P, "#2a4a8a", 2);
    }
    engine::set_enabled(coop.p1_body.m.root, P().alive);
    pose_body(coop.p1_body, p1, p1.in.fwd != 0.0 || p1.in.side != 0.0);
    engine::set_enabled(coop.p2_body.m.root, s2.P->alive);
    pose_body(coop.p2_body, s2, s2.in.fwd != 0.0 || s2.in.side != 0.0);
    // A dead player's held models are left alone; a weapon or shield change is picked up once the
    // player is alive again.
    if (s2.P->alive) ensure_p2_models(s2);
}

}  // namespace mv
