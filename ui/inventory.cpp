/*
 * Builds the first player's inventory panel, opens and closes it, and redraws it from the player
 * record. A fixed set of elements is made once under one root node, which is hidden or shown as a
 * whole; everything that depends on the player is thrown away and made anew by each redraw.
 * Buttons in the panel do not change the player themselves: they post a named action carrying a
 * weapon index or item key. The click handlers at the end make the change first and redraw
 * afterwards, so the panel shows the new state. build_inv_screen has to run before the panel can
 * open.
 */
#include "ui/inventory.h"
#include "ui/panel_actions.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "assets/art.h"
#include "combat/attacks.h"
#include "combat/damage.h"
#include "core/color.h"
#include "core/game.h"
#include "core/log.h"
#include "core/player.h"
#include "items/catalogue.h"
#include "items/deathbox.h"
#include "items/inventory.h"
#include "items/weapons.h"

namespace mv {

using namespace engine;

InvScreen inv_screen;

namespace {

Ui panel_text(const std::string& s, glm::vec2 pos, float scale, const std::string& hex, float depth = -0.01f,
              glm::vec2 origin = {0.0f, 0.0f}) {
    Ui t = ui_create(UiKind::text, inv_screen.inv_root);
    ui_set_text(t, s);
    ui_set_pos(t, pos);
    ui_set_text_scale(t, scale);
    ui_set_color(t, C(hex));
    ui_set_depth(t, depth);
    ui_set_origin(t, origin);
    return t;
}

// Lower depths lie in front: the panel's frame is at 0.02, its background at 0.01, slots near
// 0.005 and buttons below 0.
Ui panel_quad(glm::vec2 pos, glm::vec2 size, glm::vec4 col, float depth) {
    Ui q = ui_create(UiKind::quad, inv_screen.inv_root);
    ui_set_pos(q, pos);
    ui_set_size(q, size);
    ui_set_color(q, col);
    ui_set_depth(q, depth);
    return q;
}

// Registers an element for destruction at the next redraw or close. One made during a redraw
// without passing through here would stay on the panel and pile up.
Ui dynamic(Ui u) {
    inv_screen.inv_slots.push_back(u);
    return u;
}

// The border is a larger quad behind a smaller one: at the default 0.115 the dark inner quad is
// 0.107 wide, which leaves a 0.004 rim on each side.
void _slot_frame(float x, float y, float s = 0.115f) {
    dynamic(panel_quad({x, y}, glm::vec2(s), C("#6b5a34"), 0.006f));
    dynamic(panel_quad({x, y}, glm::vec2(s - 0.008f), C("#0e0b06"), 0.005f));
}

// Already registered through dynamic, so callers must not register the button again.
Ui panel_button(glm::vec2 pos, glm::vec2 size, float depth, const std::string& col, const std::string& hi) {
    Ui b = dynamic(ui_create(UiKind::button, inv_screen.inv_root));
    ui_set_pos(b, pos);
    ui_set_size(b, size);
    ui_set_depth(b, depth);
    ui_set_color(b, C(col));
    ui_set_highlight(b, C(hi));
    return b;
}

// Two rows of five, close enough that the lower row clears the key hint at the panel's foot.
float item_x(int i) { return -0.3f + static_cast<float>(i % 5) * 0.15f; }
// Integer division picks the row: entry 7 falls in column 2 of row 1, at x 0.0 and y -0.235.
float item_y(int i) { return -0.105f - static_cast<float>(i / 5) * 0.13f; }

std::string weapon_text(const WeaponInst& w) { return wname(w) + " \u2014 " + std::to_string(wdmg(w)) + " Schaden"; }

}  // namespace

void build_inv_screen() {
    inv_screen = InvScreen{};
    // The root comes first because the panel helpers attach what they make to it.
    inv_screen.inv_root = ui_create(UiKind::node);
    inv_screen.frame = panel_quad({0.0f, 0.0f}, {INV_PANEL_W, INV_PANEL_H}, C("#6b5a34"), 0.02f);
    inv_screen.bg = panel_quad({0.0f, 0.0f}, {0.86f, 0.64f}, C("#141009", 0.98f), 0.01f);
    inv_screen.title = panel_text("INVENTAR", {0.0f, 0.27f}, 1.4f, "#ffd23a");
    // Left empty here; rebuild_inv writes the line at each redraw.
    inv_screen.inv_info_e = panel_text("", {0.0f, 0.22f}, 0.8f, "#cfc09a", -0.01f, {0.0f, 0.5f});
    inv_screen.weapons_head = panel_text("WAFFEN  (Klick = ausr\u00fcsten, x = ablegen)", {0.0f, 0.15f}, 0.7f, "#8a7d5f");
    inv_screen.items_head = panel_text("GEGENST\u00c4NDE  (Hotbar ziehen, aus dem Fenster ziehen = ablegen)", {0.0f, -0.04f},
                                       0.62f, "#8a7d5f");
    inv_screen.inv_hint_e = panel_text("TAB = schlie\u00dfen   |   Hotbar-Items mit Taste 1-5 benutzen", {0.0f, -0.306f}, 0.62f,
                                       "#8a7d5f", -0.05f);
    ui_set_enabled(inv_screen.inv_root, false);
}

bool inv_open() { return inv_screen.inv_open; }

void inv_screen_layout(float x, float scale) {
    if (!ui_alive(inv_screen.inv_root)) return;
    ui_set_pos(inv_screen.inv_root, {x, 0.0f});
    ui_set_scale(inv_screen.inv_root, scale);
}

bool p1_inv_panel_contains(float mx, float my) {
    const glm::vec2 at = ui_pos(inv_screen.inv_root);
    // Half extents grow with the root's scale and reach 0.01 beyond the frame's 0.44 by 0.33. At
    // scale 0.5 and x -0.4 the panel spans -0.625 to -0.175. Whether the panel is open is not
    // tested here.
    const glm::vec2 s = ui_scale(inv_screen.inv_root);
    return std::fabs(mx - at.x) <= 0.45f * s.x && std::fabs(my - at.y) <= 0.34f * s.y;
}

void toggle_inv(std::optional<bool> force) {
    if (!in_state(State::play) || !ui_alive(inv_screen.inv_root)) return;
    const bool open = force.value_or(!inv_screen.inv_open);
    inv_screen.inv_open = open;
    ui_set_enabled(inv_screen.inv_root, open);
    // The weapon line and crosshair come back on closing only if the HUD itself is visible.
    if (ui_alive(hud.inv_e)) ui_set_enabled(hud.inv_e, !open && hud.visible);
    if (ui_alive(hud.cross_e)) ui_set_enabled(hud.cross_e, !open && hud.visible);
    if (open) {
        hud.prompt.clear();
        if (ui_alive(hud.prompt_e)) ui_set_text(hud.prompt_e, "");
    }
    set_mouse_locked(!open);
    set_hotbar_icons_active(open);
    if (open) {
        rebuild_inv();
    } else {
        reset_inv_screen();
        rebuild_hotbar();
    }
    // Alone, the world and its HUD stand still while the panel is open: what the HUD shows
    // around the panel (the tutorial's instruction above it, no mouse hint) is settled now.
    update_hud();
}

void reset_inv_screen() {
    // Destroys only what redraws made; the title, headings and frame survive for the next opening.
    for (Ui u : inv_screen.inv_slots) ui_destroy(u);
    inv_screen.inv_slots.clear();
    // The icons hold the same elements as inv_slots, so they are dropped without a second destroy.
    inv_screen.icons.clear();
    inv_screen.inv_open = false;
    if (ui_alive(inv_screen.inv_root)) ui_set_enabled(inv_screen.inv_root, false);
}

void rebuild_inv() {
    for (Ui u : inv_screen.inv_slots) ui_destroy(u);
    inv_screen.inv_slots.clear();
    inv_screen.icons.clear();
    // The old elements are gone by now, so without a run the panel is left with its fixed parts
    // alone.
    if (!run_exists() || !ui_alive(inv_screen.inv_root)) return;
    const Player& p = P();

    for (int i = 0; i < 6; ++i) _slot_frame(-0.325f + 0.13f * static_cast<float>(i), 0.07f);
    for (int i = 0; i < static_cast<int>(p.weapons.size()) && i < 6; ++i) {
        const float x = -0.325f + 0.13f * static_cast<float>(i);
        const WeaponInst& w = p.weapons[static_cast<size_t>(i)];
        const bool wielded = i == p.wi;
        // Wider than the slot frame and in front of it, so a gold rim shows around the 0.1 button
        // of the wielded weapon.
        if (wielded) dynamic(panel_quad({x, 0.07f}, glm::vec2(0.118f), C("#ffd23a"), 0.004f));
        Ui b = panel_button({x, 0.07f}, glm::vec2(0.1f), -0.01f, "#ffffff", "#ffe9b0");
        ui_set_texture(b, art_tex("w_" + w.type, 8));
        ui_set_tooltip(b, weapon_text(w) + (wielded ? "  [ausger\u00fcstet]" : ""));
        // The index is fixed when the button is made, so any change to the weapon list needs a
        // redraw before the next click.
        ui_on_click(b, [i] { post_panel_action("wield", {std::to_string(i)}); });
        // The weapon type "faust" gets no drop button.
        if (w.type == "faust") continue;
        // Sits over the weapon button's lower right corner, and its lower depth puts it in front.
        Ui x_b = panel_button({x + 0.042f, 0.028f}, {0.032f, 0.028f}, -0.04f, "#3a2018", "#5a3024");
        ui_set_text(x_b, "x");
        ui_set_text_color(x_b, C("#ffd23a"));
        ui_set_tooltip(x_b, wname(w) + " ablegen");
        ui_on_click(x_b, [i] { post_panel_action("dropweapon", {std::to_string(i)}); });
    }
    if (actor_carrying("P1") >= 0) {
        Ui box_b = panel_button({0.24f, -0.26f}, {0.26f, 0.045f}, -0.04f, "#3a2018", "#5a3024");
        ui_set_text(box_b, "SEELENKISTE ABLEGEN");
        ui_set_text_color(box_b, C("#ffd23a"));
        ui_set_text_scale(box_b, 0.72f);
        ui_on_click(box_b, [] { post_panel_action("dropbox"); });
    }

    // Entries with a count of 0 are left out before positions are given, so the grid has no gaps.
    // Entries past INV_ITEMS_SHOWN are not drawn.
    std::vector<std::pair<std::string, int>> entries;
    for (const auto& [key, n] : p.inv)
        if (n > 0) entries.emplace_back(key, n);
    for (int i = 0; i < INV_ITEMS_SHOWN; ++i) _slot_frame(item_x(i), item_y(i));
    for (int i = 0; i < static_cast<int>(entries.size()) && i < INV_ITEMS_SHOWN; ++i) {
        const auto& [key, n] = entries[static_cast<size_t>(i)];
        const float x = item_x(i), y = item_y(i);
        // Slot -1 marks the icon as belonging to the panel, not the hotbar.
        DragIcon d = make_drag_icon(key, {x, y}, 0.1f, -1, inv_screen.inv_root);
        ui_set_tooltip(d.e, item_name(key) + " \u2014 " + item_desc(key) + "   (in die Hotbar ziehen)");
        // The key is copied into the callback because entries ends with this function, while the
        // button lives on.
        ui_on_click(d.e, [key = key] { post_panel_action("hotbar", {key}); });
        dynamic(d.e);
        inv_screen.icons.push_back(d);
        dynamic(panel_text("x" + std::to_string(n), {x + 0.05f, y - 0.045f}, 0.75f, "#ffd23a", -0.05f, {0.5f, -0.5f}));
        // Labels the icon with the number key of the hotbar slot holding it: index 2 shows as
        // "[3]".
        for (int s = 0; s < 5; ++s)
            if (p.hotbar[static_cast<size_t>(s)] == key)
                dynamic(panel_text("[" + std::to_string(s + 1) + "]", {x - 0.05f, y + 0.05f}, 0.62f, "#a8c82a", -0.05f,
                                   {-0.5f, 0.5f}));
    }

    // The clamp keeps the index inside the list: with three weapons, a wi of 5 reads index 2.
    const WeaponInst& w = p.weapons.at(static_cast<size_t>(std::clamp(p.wi, 0, static_cast<int>(p.weapons.size()) - 1)));
    ui_set_text(inv_screen.inv_info_e, "Waffe: " + wname(w) + " (" + std::to_string(wdmg(w)) + " Schaden)   |   Gold: " +
                                           std::to_string(p.gold) + "   |   Stufe " + std::to_string(p.level) + "  (" +
                                           std::to_string(p.xp) + "/" + std::to_string(next_xp(p.level)) + " EP)");
    if (entries.empty()) dynamic(panel_text("(keine Gegenst\u00e4nde \u2014 sammle Beute!)", {0.0f, -0.19f}, 0.8f, "#8a7d5f"));
}

void _equip_click(int idx) {
    // Clicking the weapon already wielded changes nothing and skips the redraw.
    if (!run_exists() || idx == P().wi) return;
    equip_weapon(p1, idx);
    rebuild_inv();
    update_hud();
}

// A click is the quick way to the hotbar the tutorial teaches: the first free slot. An item that
// already sits in a slot stays there, and a full hotbar is left alone for dragging.
bool _item_click(const std::string& key) {
    if (!run_exists()) return false;
    const auto& bar = P().hotbar;
    if (std::find(bar.begin(), bar.end(), key) != bar.end()) return false;
    auto free = std::find(bar.begin(), bar.end(), std::string());
    if (free == bar.end()) {
        msg("Die Hotbar ist voll \u2014 zieh den Gegenstand auf einen Platz.", "orange");
        return false;
    }
    // The iterator's distance from the start is the slot index: if the first two slots are taken
    // and the third is free, it is 2.
    assign_hotbar(key, static_cast<int>(free - bar.begin()));
    rebuild_hotbar();
    // An open panel is redrawn so that the item's slot label appears.
    if (inv_open()) rebuild_inv();
    return true;
}

void _drop_weapon_click(int idx) {
    // A refused drop leaves the screen as it was. After a successful one the redraw gives the
    // buttons fresh indices, since removing an entry can shift those behind it.
    if (!drop_inventory_entry("P1", "weapon", std::to_string(idx))) return;
    rebuild_inv();
    rebuild_hotbar();
}

}  // namespace mv
