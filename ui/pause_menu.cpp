/*
 * Builds the pause screen once, then shows and hides it while moving the game between play and
 * paused. open_pause makes the elements if needed and refreshes the parts that can change between
 * openings; resume_game undoes it, and leave_to_title hands over to the layers above. These are
 * reached through menu_hooks, tested for null before each call. pause_screen holds the handles the
 * other functions work on.
 */
#include "ui/pause_menu.h"

#include <functional>
#include <string>

#include "core/color.h"
#include "core/game.h"
#include "core/player.h"
#include "core/run.h"
#include "ui/controls_page.h"
#include "ui/hud.h"
#include "ui/settings_menu.h"

namespace mv {

using namespace engine;

MenuHooks menu_hooks;
PauseScreen pause_screen;

namespace {

Ui _pause_btn(const std::string& txt, float y, std::function<void()> fn, const std::string& text_col = "#ffd23a") {
    // The button hangs under pause_panel, so ensure_pause has to create the panel before its first
    // button.
    Ui b = ui_create(UiKind::button, pause_screen.pause_panel);
    ui_set_pos(b, {0.0f, y});
    ui_set_size(b, {0.3f, 0.07f});
    ui_set_color(b, C("#241c10"));
    ui_set_highlight(b, C("#3a2c14"));
    ui_set_text(b, txt);
    ui_set_text_color(b, C(text_col));
    ui_on_click(b, std::move(fn));
    return b;
}

// Made on first use (and again after the overlay was reset).
void ensure_pause() {
    if (ui_alive(pause_screen.pause_root)) return;
    // Drops the dead handles, host buttons included, before new ones are stored.
    pause_screen = PauseScreen{};
    Ui root = pause_screen.pause_root = ui_create(UiKind::node);
    ui_set_depth(root, -0.2f);  // in front of the HUD
    Ui dim = ui_create(UiKind::quad, root);
    ui_set_size(dim, {ui_aspect() + 0.2f, 1.2f});
    ui_set_color(dim, C("#0a0806", 0.75f));
    ui_set_depth(dim, 0.5f);
    Ui panel = pause_screen.pause_panel = ui_create(UiKind::node, root);
    Ui title = ui_create(UiKind::text, panel);
    ui_set_text(title, "PAUSE");
    ui_set_pos(title, {0.0f, 0.22f});
    ui_set_text_scale(title, 1.8f);
    ui_set_color(title, C("#ffd23a"));
    _pause_btn("WEITER", 0.1f, [] {
        // Reported before resume_game changes the state, so the key is noted while the game is
        // still paused.
        if (menu_hooks.as_key) menu_hooks.as_key("escape");
        resume_game();
    });
    _pause_btn("EINSTELLUNGEN", 0.0f, [] { open_settings(SettingsReturn::pause); });
    _pause_btn("STEUERUNG", -0.1f, [] {
        hide_pause();
        show_controls([] { open_pause(); });
    });
    _pause_btn("ZUM HAUPTMEN\u00dc", -0.2f, [] { leave_to_title(); });
    pause_screen.pause_host_btns = {
        _pause_btn("MITSPIELER KICKEN", -0.31f, [] { if (menu_hooks.online_kick) menu_hooks.online_kick(); }, "#ff8a5a"),
        _pause_btn("RUNDE BEENDEN (HOST)", -0.41f, [] { if (menu_hooks.online_endroom) menu_hooks.online_endroom(); },
                   "#ff8a5a"),
    };
    ui_set_enabled(root, false);
}

}  // namespace

bool online_host() { return menu_hooks.is_room_host && menu_hooks.is_room_host(); }

void open_pause() {
    ensure_pause();
    // Reopening from the controls page finds the game already paused and leaves the state alone.
    if (in_state(State::play)) game.state = State::paused;
    apply_ui_layout(true);
    // In co-op the menu sits on the first player's half.
    ui_set_pos(pause_screen.pause_panel, {p2_active() ? -ui_aspect() / 4.0f : 0.0f, 0.0f});
    ui_set_enabled(pause_screen.pause_root, true);
    hide_settings();
    // Asked at each opening, since the elements are kept and the host role can change between two
    // openings.
    for (Ui b : pause_screen.pause_host_btns) ui_set_enabled(b, online_host());
    set_mouse_locked(false);
}

bool pause_open() { return ui_alive(pause_screen.pause_root) && ui_enabled(pause_screen.pause_root); }

void hide_pause() {
    if (ui_alive(pause_screen.pause_root)) ui_set_enabled(pause_screen.pause_root, false);
}

void resume_game() {
    hide_pause();
    hide_settings();
    // Only a paused game goes back to play; any other state stays as it is.
    if (in_state(State::paused)) game.state = State::play;
    set_mouse_locked(true);
}

void leave_to_title() {
    hide_pause();
    // Online without a leave hook falls through to the title.
    if (run.online && menu_hooks.leave_online) menu_hooks.leave_online();
    else if (menu_hooks.show_title) menu_hooks.show_title();
}

void close_run_menus() {
    hide_pause();
    // The settings opened from the title belong to the title, not to a run.
    if (settings_screen.settings_return == SettingsReturn::pause) hide_settings();
}

}  // namespace mv
