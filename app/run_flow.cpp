#include "app/run_flow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/frame.h"
#include "app/online_wiring.h"
#include "app/players.h"
#include "app/reactions.h"
#include "app/replay.h"
#include "app/title.h"
#include "assets/sounds.h"
#include "base/random.h"
#include "base/util.h"
#include "combat/attacks.h"
#include "combat/damage.h"
#include "combat/gore.h"
#include "coop/p2.h"
#include "coop/p2_ui.h"
#include "core/biomes.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "core/settings.h"
#include "creatures/companions.h"
#include "creatures/monsters.h"
#include "creatures/routes.h"
#include "dungeon/doors.h"
#include "dungeon/generator.h"
#include "dungeon/geometry.h"
#include "dungeon/population.h"
#include "dungeon/world.h"
#include "engine/app.h"
#include "engine/overlay.h"
#include "engine/tween.h"
#include "items/deathbox.h"
#include "items/models.h"
#include "net/online.h"
#include "net/outbox.h"
#include "net/room.h"
#include "ui/bestiary.h"
#include "ui/hud.h"
#include "ui/inventory.h"
#include "ui/menus.h"
#include "ui/minimap.h"
#include "ui/pause_menu.h"
#include "ui/tutorial.h"
#include "ui/panel_actions.h"

namespace mv {

// The black quad in front of everything that the descent fades through.
engine::Ui fade_overlay() {
    engine::Ui& f = hud.fade_e;
    if (!engine::ui_alive(f)) {
        f = engine::ui_create(engine::UiKind::quad);
        engine::ui_set_size(f, {4.0f, 1.2f});
        engine::ui_set_depth(f, -1.0f);
        engine::ui_set_color(f, {0.0f, 0.0f, 0.0f, 0.0f});
    }
    return f;
}

namespace {

void fade_to(float alpha, float duration) {
    engine::Ui f = fade_overlay();
    glm::vec4 c = engine::ui_color(f);
    engine::tween_ui_color(f, {c.x, c.y, c.z, alpha}, duration);
}

}  // namespace

std::string _time_str() {
    int64_t s = static_cast<int64_t>(std::floor(engine::wall_time() - run.stats.start));
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld:%02lld min", static_cast<long long>(floordiv(s, int64_t{60})),
                  static_cast<long long>(floormod(s, int64_t{60})));
    return buf;
}

// Nothing of an earlier run may leak into the next (the dedicated server runs many). The online
// session outlives its runs; the players' rigs and the mouse belong to the program.
void install_run_hooks() {
    install_damage_routes();
    wire_reactions();
    creature_routes.smash_door = [](Door& d) { smash_door(d); };
    run_hooks.downed = [](int seat, const std::string& cause) { player_downed(seat, cause); };
    // The server's rooms end a won run for both players; the lobby screens are the clients'.
    run_hooks.victory = [] {
        if (startup.SERVER) room_victory();
        else victory();
    };
    menu_hooks.show_title = [] { show_title(); };
    menu_hooks.clear_title = [] { clear_screen(); };
    // Leaving is not dying: the run is counted without a death.
    menu_hooks.leave_online = [] { online_return_to_lobby(true); };
    install_online_hooks();
    menu_hooks.start_level = [] { start_level(); };
    menu_hooks.as_key = [](const char* key) { recording_key(key); };
    panel_action_sink = [](const std::string& key) { input(key); };
    bestiary.on_close = [] { show_title(); };
}

void install_room_hooks() {
    room_hooks.start_run = [](const std::string& cls, uint64_t seed) { start_game(cls, seed, false); };
    room_hooks.descend = [] { descend(); };
}

void reset_run() {
    game.run_serial += 1;
    install_run_hooks();
    reset_world();
    end_split_screen();
    outbox = Outbox{};
    engine::set_time_scale(1.0f);
    clear_log();
    reset_tutorial();
    clear_screen_fx(true);
    reset_inv_screen();
    close_panels();
}

void start_game(const std::string& cls_key, std::optional<uint64_t> run_seed, std::optional<bool> tutorial) {
    reset_run();
    // An online run's levels come from the server's seed whatever this program was started with:
    // both ends must build the same ones.
    if (!run_seed && !run.online) run_seed = startup.RUN_SEED;
    run.seed = run_seed ? *run_seed : run.online ? static_cast<uint64_t>(run.online_seed) : entropy_seed();
    // The scripted self-run always plays the real level 1, whatever the data folder remembers.
    const bool training = tutorial ? *tutorial : !(run.online || startup.SMOKE || startup.NO_TUTORIAL || tutorial_done_before());
    recording_start(run.seed, {cls_key}, training);
    // What happens before the first level's own seed (the training room) draws from the run's too.
    seed(level_seed(run.seed, 0));
    p1.P = new_player(cls_key);
    run.depth = 1;
    run.stats.kills = 0;
    run.stats.gold = P().gold;
    run.stats.start = engine::wall_time();
    hide_screens();
    engine::ui_set_color(fade_overlay(), {0.0f, 0.0f, 0.0f, 0.0f});
    build_weapon_vm();
    build_shield_vm();
    game.state = State::play;
    if (training) start_tutorial();
    else start_level();
    rebuild_hotbar();
    msg("Du bist ein " + P().cls->name + ". Finde die Leiter in die Tiefe!", "light_gray");
    update_hud();
    apply_ui_layout();
    set_hud_visible(true);
    if (!startup.SMOKE) {
        set_mouse_locked(false);
        show_mouse_hint(true);
        start_wind();
    }
}

void start_level() {
    start_level_world();
    recording_save_last();
    if (run.online) online_level_started();
    clear_map_markers();
    clear_screen_fx();
    msg("\u2014 Ebene " + std::to_string(run.depth) + ": " + biome_for(run.depth).name + " \u2014", "orange");
    show_boss_bar(run.depth == MAX_DEPTH);
    if (run.depth == MAX_DEPTH) {
        msg("Eine finstere Stimme: \"Du wagst es, MICH zu st\u00f6ren?\"", "violet");
        sfx("boss");
    }
}

void descend() {
    if (!in_state(State::play)) return;
    if (online_is_guest()) {
        msg("Der Host f\u00fchrt euch tiefer \u2014 bleib bei ihm an der Leiter.", "yellow");
        return;
    }
    game.state = State::fade;
    sfx("stairs");
    fade_to(1.0f, 0.35f);
    engine::after(0.45f, [serial = game.run_serial] {
        // The run ended meanwhile, perhaps with the next one already begun.
        if (!in_state(State::fade) || game.run_serial != serial) return;
        if (tutorial_active()) {
            finish_tutorial();
        } else {
            run.depth += 1;
            start_level();
        }
        fade_to(0.0f, 0.35f);
        game.state = State::play;
    });
}

void player_downed(int seat, const std::string& cause) {
    // While a partner still stands on this level the fallen one goes on as a ghost, leaving its
    // equipment in a box where it fell; the run ends only when nobody is left.
    const bool partner = std::any_of(players.seat.begin(), players.seat.end(), [&](const Seat& o) {
        return seat_index(o) != seat && seat_active(seat_index(o));
    });
    if (!partner || seat < 0 || seat >= SEATS || !players.seat[static_cast<size_t>(seat)].P) {
        game_over(cause);
        return;
    }
    Seat& s = players.seat[static_cast<size_t>(seat)];
    Player& p = *s.P;
    leave_death_box(seat_name(seat));
    p.alive = false;
    p.hp = 0;
    p.poison_t = p.burn_t = 0;
    s.attack.attack_t = s.attack.fire_t = s.lunge_p = 0;
    s.attack.bow_draw = -1;
    s.attack.strike_t = -1;
    s.attack.blocking = false;
    s.invuln = 0;
    if (seat == 1) {
        p2_close_menus();
        burst(p.x, 1.2, p.z, "#a01818", 14, 5.0);
        msg("SPIELER 2 ist gefallen \u2014 er wandert als Geist bis zur Leiter.", "red");
    } else {
        msg("Du bist gefallen \u2014 als Geist kannst du weitersehen, bis P2 die Leiter erreicht.", "red");
        sfx("hurt");
        shake(0.8f);
    }
}

void game_over(const std::string& cause) {
    game.state = State::dead;
    run.stats.killed_by = cause;
    close_run_menus();
    set_mouse_locked(false);
    if (run.online) {
        online_return_to_lobby(false);
        return;
    }
    const Player& p = P();
    std::string text = "DU BIST GESTORBEN\n\nGet\u00f6tet durch: " + cause + " \u2014 Ebene " + std::to_string(run.depth) + ", " +
                       biome_for(run.depth).name + "\n\nStufe " + std::to_string(p.level) + " (" + p.cls->name +
                       ")   Monster: " + std::to_string(run.stats.kills) + "\nGold: " + std::to_string(run.stats.gold) +
                       "   \u00dcberlebt: " + _time_str() +
                       "\n\nSo ist das Los des Abenteurers.\nDie Gruft vergisst niemanden.";
    show_screen(text, "#ff6a5a", true);
}

void victory() {
    if (!in_state(State::play)) return;
    game.state = State::win;
    close_run_menus();
    set_mouse_locked(false);
    sfx("win");
    if (run.online) {
        online_return_to_lobby(true);
        return;
    }
    const Player& p = P();
    std::string text = "SIEG!\n\nVardek Mortis zerf\u00e4llt zu Staub.\nDer Fluch der Gruft ist gebrochen.\n\nKlasse: " + p.cls->name +
                       " \u2014 Stufe " + std::to_string(p.level) + "\nMonster: " + std::to_string(run.stats.kills) +
                       "   Gold: " + std::to_string(run.stats.gold) + "   Zeit: " + _time_str();
    show_screen(text, "#ffd23a", true);
}

}  // namespace mv
