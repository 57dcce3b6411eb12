/*
 * Draws the CONTROLS rows as a table over the whole window, with a back button below.
 * show_controls clears a page that is already up, stores the callback and builds the elements;
 * leave_controls closes the page and runs that callback, while hide_controls drops both without
 * running it. The page counts as open as long as its root element is alive, so there is no flag to
 * keep in step.
 */
#include "ui/controls_page.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/game.h"
#include "core/player.h"
#include "ui/hud.h"
#include "ui/panel.h"
#include "ui/pause_menu.h"

namespace mv {

using namespace engine;

namespace {

struct ControlsPage {
    Ui root;
    std::function<void()> back;
};
ControlsPage page;

// The first of the 15 rows sits at 0.36 - 0.055 = 0.305 and the last at 0.305 - 14 * 0.046 =
// -0.339, which leaves room for the button at -0.43.
constexpr float ROW_H = 0.046f;

// The three columns share the window's width; a narrow window shrinks the text with them, never
// below what stays readable, so the table keeps its rows.
float text_scale(float aspect) { return std::clamp(0.68f * aspect / 1.45f, 0.5f, 0.68f); }

}  // namespace

void leave_controls() {
    // Moved out first because hide_controls resets the page, callback included. Running it last
    // lets it open another screen without that being torn down again.
    std::function<void()> back = std::move(page.back);
    hide_controls();
    if (back) back();
}

void show_controls(std::function<void()> back) {
    hide_controls();
    page.back = std::move(back);
    set_mouse_locked(false);
    set_hud_visible(false);
    const float ar = ui_aspect();
    const float w = std::min(ar - 0.04f, 1.3f);
    FramedPanel p = make_framed_panel({w, 0.98f});
    page.root = p.root;
    ui_set_depth(page.root, -0.3f);  // in front of the pause menu and the settings
    Ui dim = ui_create(UiKind::quad, page.root);
    ui_set_size(dim, {ar + 0.2f, 1.2f});
    ui_set_color(dim, C("#0a0806", 0.85f));
    ui_set_depth(dim, 0.6f);
    panel_text(page.root, "STEUERUNG", {0.0f, 0.43f}, 1.4f, "#ffd23a");
    const float s = text_scale(ar);
    const float left = -w / 2.0f + 0.04f;
    const float cols[3] = {left, left + w * 0.4f, left + w * 0.76f};
    auto cell = [&](const std::string& text, int col, float y, const char* hex) {
        Ui t = panel_text(page.root, text, {cols[col], y}, s, hex);
        // Anchors the text by its left edge, so entries of different length line up in their
        // column.
        ui_set_origin(t, {-0.5f, 0.0f});
    };
    const float head_y = 0.36f;
    cell("Aktion", 0, head_y, "#8a7d5f");
    cell("Tastatur und Maus", 1, head_y, "#8a7d5f");
    cell("Controller", 2, head_y, "#8a7d5f");
    for (size_t i = 0; i < CONTROLS.size(); ++i) {
        const float y = head_y - 0.055f - ROW_H * static_cast<float>(i);
        cell(CONTROLS[i].action, 0, y, "#cfc09a");
        cell(CONTROLS[i].keys, 1, y, "#ffd23a");
        cell(CONTROLS[i].pad, 2, y, "#8ab0de");
    }
    Ui b = ui_create(UiKind::button, page.root);
    ui_set_pos(b, {0.0f, -0.43f});
    ui_set_size(b, {0.26f, 0.06f});
    ui_set_color(b, C("#2a2010"));
    ui_set_highlight(b, C("#3a2c14"));
    ui_set_text(b, "\u2039 Zur\u00fcck");
    ui_set_text_color(b, C("#ffd23a"));
    ui_on_click(b, [] { leave_controls(); });
}

void hide_controls() {
    if (ui_alive(page.root)) ui_destroy(page.root);
    page = ControlsPage{};
}

bool controls_open() { return ui_alive(page.root); }

}  // namespace mv
