#include "app/frame.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "app/players.h"
#include "app/replay.h"
#include "app/run_flow.h"
#include "app/title.h"
#include "assets/sounds.h"
#include "base/clock.h"
#include "base/util.h"
#include "combat/attacks.h"
#include "combat/damage.h"
#include "combat/gore.h"
#include "coop/gamepad.h"
#include "coop/p2.h"
#include "coop/p2_ui.h"
#include "core/events.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "core/settings.h"
#include "creatures/monsters.h"
#include "creatures/projectiles.h"
#include "creatures/stalker.h"
#include "creatures/trial.h"
#include "dungeon/geometry.h"
#include "dungeon/population.h"
#include "dungeon/world.h"
#include "engine/app.h"
#include "engine/input.h"
#include "engine/tween.h"
#include "items/ground.h"
#include "net/online.h"
#include "ui/bestiary.h"
#include "ui/controls_page.h"
#include "ui/hud.h"
#include "ui/menus.h"
#include "ui/minimap.h"
#include "ui/pause_menu.h"
#include "ui/settings_menu.h"
#include "ui/tutorial.h"
#include "ui/panel_actions.h"
#include "update/update_check.h"

namespace mv {

std::string screenshot_path(long long epoch_ms) {
    return "screenshots/morvath_" + std::to_string(epoch_ms) + ".png";
}

void save_game_screenshot() {
    if (game.shot_pending) return;
    game.shot_pending = 2;
    sfx("gold", 0.5);
}

void process_pending_screenshot() {
    if (game.shot_pending == 2) {
        game.shot_hud_was = in_state(State::play);
        if (game.shot_hud_was) set_hud_visible(false);
        // The engine saves the frame it draws right after this update, so the picture is asked
        // for now, while the HUD is hidden; asking on the next frame would catch the HUD again.
        if (!engine::app_headless()) {  // nothing is drawn headless, so there is nothing to save
            std::error_code ec;
            std::filesystem::create_directories("screenshots", ec);
            engine::request_screenshot(screenshot_path(static_cast<long long>(std::floor(engine::wall_time() * 1000.0))));
        }
        game.shot_pending = 1;
        return;
    }
    if (game.shot_pending == 1) {
        if (game.shot_hud_was) {
            set_hud_visible(true);
            apply_ui_layout(true);  // forced: the second crosshair returns only with a forced layout
        }
        game.shot_pending = 0;
    }
}

namespace {

void enter_lair(Lair& lair) {
    lair.hot = true;
    if (!level.lair_seen) {
        level.lair_seen = true;
        msg("Kadaver h\u00e4ngen von der Decke \u2026 ein fernes KREISCHEN \u2014 er wei\u00df, dass du hier bist!", "red");
    } else {
        msg("Wieder ein Fressplatz \u2014 sein Kreischen hallt durch die G\u00e4nge!", "red");
    }
    sfx("roar", 0.7);
    game.glitch_t = 0.28;
    raise_stalker_stage();
}

// A player stepping into a lair that is not hot yet enters it; the first one found counts.
void check_lairs() {
    auto check = [](double x, double z) {
        Tile t = tile_at(x, z);
        for (Lair& l : level.lair_rooms)
            if (!l.hot && l.contains(t.x, t.z)) {
                enter_lair(l);
                return;
            }
    };
    if (p1_active()) check(P().x, P().z);
    if (p2_active()) check(p2_x(), p2_z());
}

// The target display shows the creature hit last for as long as this runs.
void count_down_target(double dt) { combat.target_t = std::max(0.0, combat.target_t - dt); }

// The frame gets slowed time during a hitstop; the hitstop itself runs out on real time.
void count_down_hitstop(double dt) {
    if (game.hitstop_left <= 0) return;
    game.hitstop_left -= dt / std::max(0.01f, engine::time_scale());
    if (game.hitstop_left <= 0) {
        game.hitstop_left = 0;
        engine::set_time_scale(1.0f);
    }
}

bool near_exit(double x, double z) {
    return level.exit_pos && dist2(x, z, level.exit_pos->x, level.exit_pos->z) < 2.2;
}

}  // namespace

namespace {

void frame(double dt) {
    if (startup.SERVER) {
        update_server(dt);
        return;
    }
    // The notice redraws the title only while the title itself shows; elsewhere it waits, since
    // redrawing the title would close whatever other menu screen is open.
    if (in_state(State::menu) && title_showing() && take_update_notice()) show_title();
    // No start-up aspect fix: the engine passes every change of the window's size to the overlay.
    if (game.shot_pending) process_pending_screenshot();
    count_down_hitstop(dt);
    fade_hurt_fx(dt);
    animate_level_lights();
    if (p1.mouse.captured) {
        p1.mouse.reapply_t -= dt;
        if (p1.mouse.reapply_t <= 0) {
            p1.mouse.reapply_t = 1.5;
            engine::set_mouse_locked(true);
        }
    }
    pad_update(dt);
    update_loading(dt);
    if (in_state(State::menu)) {
        update_menu(dt);
        update_bestiary(dt, PAD.ok, PAD.pressed);
        return;
    }
    bool joined = false;
    if (!p2_exists() && run_exists() && in_state(State::play) && !startup.SMOKE && local_join_allowed()) {
        if (PAD.ok && !game.controller_prompt_shown) {
            game.controller_prompt_shown = true;
            msg("Controller erkannt \u2014 \u2715 dr\u00fccken und SPIELER 2 ist dabei!", "yellow");
        }
        if (std::optional<std::string> cls = p2_join_requested()) joined = join_second_player(*cls);
    }
    if (run_exists() && (in_state(State::play) || in_state(State::paused)))
        set_horror_vignette(stalker_vignette(dt));
    if (game.glitch_t > 0 && SETTINGS.horror_fx) {
        game.glitch_t -= dt;
        set_glitch_alpha(0.85 * std::sin(M_PI * std::clamp(game.glitch_t / 0.28, 0.0, 1.0)));
    } else {
        set_glitch_alpha(0.0);
    }
    update_duck(wall(), dt);
    if (in_state(State::play) || in_state(State::paused)) update_wind_volume();
    if (run_exists() && in_state(State::play)) update_second_player(dt, joined);
    if (in_state(State::play) || in_state(State::paused)) {
        if (online_active()) update_online(dt);
        update_dark_eyes(dt);
        check_lairs();
    }
    check_panels();
    show_p2_hud(run_exists() && hud_visible());
    if (!in_state(State::play) || !run_exists()) return;
    // The world runs while anyone plays: a first player in a menu holds only itself up.
    const bool p1_plays = !p1_in_menu();
    if (!p1_plays && !p2_active()) return;
    if (p1_plays && !update_player(dt)) return;
    auto step_start = std::chrono::steady_clock::now();
    simulate_world(dt);
    update_chatter(dt);
    if (p1_plays) update_prompt();
    update_debris(dt);
    update_minimap(dt);
    if (p1_plays && tutorial_active()) update_tutorial();
    count_down_target(dt);
    update_hud();
    update_fx(dt);
    game.step_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - step_start).count();
    if ((p1_active() && near_exit(P().x, P().z)) || (p2_active() && near_exit(p2_x(), p2_z()))) descend();
}

}  // namespace

void update(double dt) {
    game.dt = static_cast<float>(dt);
    events.list.clear();
    frame(dt);
    if (recording_active()) {
        recording_frame_end(engine::frame_ticks());
        // Back on the title the run is over: its recording is complete.
        if (in_state(State::menu)) {
            recording_save_last();
            recording_stop();
        }
    }
    // A press the frame had no use for (a menu opened, the player fell) is not kept for later.
    for (Seat& s : players.seat) clear_presses(s.in);
}

namespace {
void play_key(const std::string& key);
}

void input(const std::string& key) {
    recording_key(key);
    if (is_panel_action(key)) {
        apply_panel_action(key);
        if (run_exists()) update_hud();
        return;
    }
    if (key == "f12") {
        save_game_screenshot();
        return;
    }
    if (controls_open()) {
        if (key == "escape") leave_controls();
        return;
    }
    if (in_state(State::play)) {
        if (key == "escape" && tutorial_active() && !inventory_open()) {
            finish_tutorial("Tutorial \u00fcbersprungen.");
            return;
        }
        if (!p1_active()) {
            if (key == "escape") open_pause();
            return;
        }
        if (shop_open_for("P1")) {
            if (key == "escape" || key == "e" || key == "tab") close_shop();
            return;
        }
        if (dialog_open_for("P1")) {
            if (key == "escape" || key == "e" || key == "tab") close_dialog();
            else if (key.size() == 1 && key[0] >= '1' && key[0] <= '4') dialog_press(key[0] - '1');
            return;
        }
        if (key == "tab" || key == "i") {
            toggle_inventory();
            return;
        }
        if (inventory_open()) {
            if (key == "escape") close_inventory();
            return;
        }
        play_key(key);
    } else if (in_state(State::paused) && key == "escape") {
        if (settings_open()) close_settings();
        else resume_game();
    }
    if (run_exists()) update_hud();
}

namespace {

// The action keys in play, with the first player active and no panel open. What the player
// does lands in its input record, which its next frame carries out.
void play_key(const std::string& key) {
    PlayerInput& in = p1.in;
    if (key == "escape") {
        open_pause();
    } else if (key == "left mouse down") {
        // The first click only captures the mouse; the attacks start with the next.
        if (!p1.mouse.captured) {
            p1.pitch = 0.0;
            set_mouse_locked(true);
            show_mouse_hint(false);
        } else {
            in.attack = true;
        }
    } else if (key == "left mouse up") {
        in.attack_release = true;
    } else if (key == "f") {
        in.cast = true;
    } else if (key == "right mouse down") {
        in.block = true;
    } else if (key == "right mouse up") {
        in.block_release = true;
    } else if (key == "space" || key == "x") {
        in.jump = true;
    } else if (key == "q") {
        in.cycle_weapon = true;
    } else if (key == "r") {
        in.cycle_arrow = true;
    } else if (key == "m") {
        in.marker = true;
    } else if (key == "+") {
        double t = wall();
        auto& pp = game.plus_presses;
        pp.erase(std::remove_if(pp.begin(), pp.end(), [t](double w) { return t - w > 2.0; }), pp.end());
        pp.push_back(t);
        if (pp.size() >= 3) {
            pp.clear();
            run.force_shrine = true;
            msg("Ein PR\u00dcFUNGS-SCHREIN wird auf der n\u00e4chsten Ebene erscheinen \u2026", "violet");
            sfx("windup", 0.7);
        }
    } else if (key == "p") {
        run.force_jaeger = !run.force_jaeger;
        if (run.force_jaeger) msg("Der J\u00e4ger wird dich auf der N\u00c4CHSTEN Ebene finden \u2026", "violet");
        else msg("J\u00e4ger-Garantie abgeschaltet.", "light_gray");
        sfx("windup", 0.7);
    } else if (key == "e") {
        in.interact = true;
    } else if (key.size() == 1 && key[0] >= '1' && key[0] <= '5') {
        in.hotbar = key[0] - '1';
    }
}

}  // namespace

}  // namespace mv
