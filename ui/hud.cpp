/*
 * Creates the first player's HUD, fits it to the window and the number of players, and refreshes
 * it from the run. build_hud makes the elements in the shared hud object; apply_ui_layout then
 * places them and leaves the scale and hotbar position there for the helpers and the hotbar code.
 * update_hud repeats the layout check, stops if there is no run, and then writes texts, bars and
 * warnings. hud.visible overrides the separate conditions of the single elements, so a hidden HUD
 * stays hidden through updates.
 */
#include "ui/hud.h"

#include <algorithm>
#include <cmath>

#include "assets/art.h"
#include "base/util.h"
#include "combat/attacks.h"
#include "combat/damage.h"
#include "combat/gore.h"
#include "core/biomes.h"
#include "core/color.h"
#include "core/game.h"
#include "core/level.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "engine/app.h"
#include "items/catalogue.h"
#include "items/inventory.h"
#include "items/weapons.h"
#include "ui/inventory.h"
#include "ui/menus.h"
#include "ui/tutorial.h"

namespace mv {

using namespace engine;

Hud hud;

namespace {

// An icon 0.034 high centred here reaches down to -0.262, above the -0.29 where the weapon line
// has its lower edge.
constexpr float ST_ICON_Y = -0.245f;

// An origin of 0 anchors the quad by its centre, -0.5 by its left or lower edge. Smaller depths
// lie in front.
Ui make_quad(glm::vec2 size, glm::vec4 col, float depth, glm::vec2 origin = {0.0f, 0.0f}, Ui parent = {}) {
    Ui q = ui_create(UiKind::quad, parent);
    ui_set_size(q, size);
    ui_set_color(q, col);
    ui_set_depth(q, depth);
    ui_set_origin(q, origin);
    return q;
}

Ui make_text(const std::string& s, float scale, glm::vec4 col, glm::vec2 origin = {0.0f, 0.0f}, float depth = 0.0f) {
    Ui t = ui_create(UiKind::text);
    ui_set_text(t, s);
    ui_set_text_scale(t, scale);
    ui_set_color(t, col);
    ui_set_origin(t, origin);
    ui_set_depth(t, depth);
    return t;
}

// The fill is 0.004 narrower than its backing, which leaves a rim of 0.002 at either end once the
// layout shifts it by that much. Both are anchored on the left, so a falling value shortens the
// bar from the right.
Bar make_bar(float y, const std::string& fill_hex, float w = 0.34f) {
    Bar b;
    b.y = y;
    b.full_w = w - 0.004f;
    b.bg = make_quad({w, 0.032f}, C("#181410"), 1.0f, {-0.5f, 0.0f});
    b.fill = make_quad({b.full_w, 0.026f}, C(fill_hex), 0.5f, {-0.5f, 0.0f});
    b.text = make_text("", 0.7f, C("#ffffff"), {-0.5f, 0.0f}, -0.1f);
    return b;
}

void set_bar(const Bar& b, double frac) {
    // Clamping alone would let a NaN through to the element's size; such a value draws an empty
    // bar.
    frac = std::isfinite(frac) ? std::clamp(frac, 0.0, 1.0) : 0.0;
    ui_set_size(b.fill, {b.full_w * static_cast<float>(frac), 0.026f});
}

// A maximum of zero or less gives an empty share instead of a division by zero.
double frac(double value, double max) { return max > 0 ? value / max : 0.0; }

void set_on(Ui u, bool on) {
    // Some handles, such as the message log's, are made outside build_hud and may not exist yet.
    if (ui_alive(u)) ui_set_enabled(u, on);
}

// Second-player and solo values of one element: what the layout switch changes.
struct Scaled {
    Ui* e;
    float solo, coop;
};

// The boss's name over its bar, both from the top edge; where the status line reaches over the
// name (the narrow and the 16:10 windows), name and bar step down below it.
void place_boss_name() {
    // The name is put at its normal place first, because its bounds can be measured only after
    // scale and position are set. The bounds hold left, bottom, right and top, in that order.
    const float k = hud.k;
    const float margin = 0.006f * k;
    float name_y = 0.5f - k * (0.5f - BOSS_NAME_Y), bar_y = 0.5f - k * (0.5f - BOSS_BAR_Y);
    ui_set_scale(hud.boss_name_e, k);
    ui_set_pos(hud.boss_name_e, {0.0f, name_y});
    const glm::vec4 st = ui_bounds(hud.stat_e), name = ui_bounds(hud.boss_name_e);
    // True where status line and name share some of the width, with the margin counted on both
    // sides; an empty status line is never in the way.
    const bool under = !ui_text(hud.stat_e).empty() && st.z + margin > name.x && st.x - margin < name.z;
    if (under && st.y - margin < name.w) {
        // The amount by which the name's top reaches above the lower edge of the status line and
        // its margin: with a status bottom of 0.44, a margin of 0.006 and a name top of 0.47, name
        // and bar both go down by 0.036.
        const float drop = name.w - (st.y - margin);
        name_y -= drop;
        bar_y -= drop;
    }
    ui_set_pos(hud.boss_name_e, {0.0f, name_y});
    // The fill is a child of the bar and moves and scales with it.
    ui_set_pos(hud.boss_bar_bg, {0.0f, bar_y});
    ui_set_scale(hud.boss_bar_bg, k);
}

// The tutorial's instruction stands clear of an open inventory: above the panel, growing upward.
void place_tutorial_text() {
    const bool open = inv_open() && ui_alive(inv_screen.inv_root);
    const float k = hud.k;
    if (open) {
        // Half the panel's height, at its current scale, above its centre. The inventory must
        // therefore be laid out before this runs.
        const float panel_top = ui_pos(inv_screen.inv_root).y + INV_PANEL_H / 2.0f * ui_scale(inv_screen.inv_root).y;
        ui_set_origin(hud.tut_e, {0.0f, -0.5f});
        ui_set_pos(hud.tut_e, {ui_pos(inv_screen.inv_root).x, panel_top + 0.012f * k});
    } else {
        ui_set_origin(hud.tut_e, {0.0f, 0.0f});
        // Takes its x from the crosshair, which is the window's centre in solo play and the centre
        // of the left half in co-op.
        ui_set_pos(hud.tut_e, {ui_pos(hud.cross_e).x, 0.5f - k * (0.5f - TUT_Y)});
    }
}

}  // namespace

void build_hud() {
    hud = Hud{};
    hud.hp_bar = make_bar(-0.33f, "#c8382a");
    hud.mp_bar = make_bar(-0.375f, "#2a55c8");
    hud.hu_bar = make_bar(-0.42f, "#c8862a");
    hud.xp_bar = make_bar(-0.455f, "#a8c82a");

    hud.stat_e = make_text("", 0.85f, C("#e8d8a8"), {-0.5f, 0.5f});
    hud.inv_e = make_text("", 0.75f, C("#cfc09a"), {-0.5f, -0.5f});
    // The icons get their textures from update_status_icon when they first show.
    hud.st_gift_e = make_quad({0.034f, 0.034f}, C("#ffffff"), 0.0f);
    hud.st_gift_t = make_text("", 0.65f, C("#4ac83a"), {-0.5f, 0.0f});
    hud.st_brand_e = make_quad({0.034f, 0.034f}, C("#ffffff"), 0.0f);
    hud.st_brand_t = make_text("", 0.65f, C("#ff9a20"), {-0.5f, 0.0f});
    for (Ui u : {hud.st_gift_e, hud.st_gift_t, hud.st_brand_e, hud.st_brand_t}) ui_set_enabled(u, false);

    hud.cross_e = make_text("+", 1.4f, C("#ffffff", 0.6f));
    hud.p2_cross_e = make_text("+", 1.25f, C("#ffffff", 0.55f));
    ui_set_enabled(hud.p2_cross_e, false);
    hud.hitmark_e = make_text("x", 2.2f, C("#ff5040"));
    ui_set_enabled(hud.hitmark_e, false);
    hud.hint_e = make_text("Klicken f\u00fcr Maussteuerung", 1.0f, C("#e8d8a8"));
    ui_set_enabled(hud.hint_e, false);
    hud.prompt_e = make_text("", 0.9f, C("#ffd23a"));
    hud.tut_e = make_text("", 1.05f, C("#ffd23a"));
    hud.target_e = make_text("", 0.8f, C("#ffd23a"));

    hud.boss_bar_bg = make_quad({0.5f, 0.028f}, C("#181010"), 0.0f);
    ui_set_pos(hud.boss_bar_bg, {0.0f, 0.42f});
    // The fill hangs under the bar: its left end sits 0.01 of the bar's width inside the left edge.
    hud.boss_bar_fill = make_quad({0.49f, 0.021f}, C("#8a3aaa"), -0.01f, {-0.5f, 0.0f}, hud.boss_bar_bg);
    ui_set_pos(hud.boss_bar_fill, {-0.245f, 0.0f});
    hud.boss_name_e = make_text("VARDEK MORTIS, DER UNTOTE F\u00dcRST", 0.85f, C("#c88aff"));
    ui_set_pos(hud.boss_name_e, {0.0f, 0.455f});
    ui_set_enabled(hud.boss_bar_bg, false);
    ui_set_enabled(hud.boss_name_e, false);

    hud.minimap_e = make_quad({0.27f, 0.27f}, C("#ffffff", 0.85f), 0.0f);
    hud.log_bg_e = make_quad({0.0f, 0.0f}, C("#0a0806", 0.5f), 0.05f);
    ui_set_enabled(hud.log_bg_e, false);

    // The fade lies in front of the whole HUD. The effects after it have depths from 1.5 to 3.0,
    // behind the bars, so these stay readable while the screen is tinted.
    hud.fade_e = make_quad({1.0f, 1.2f}, {0.0f, 0.0f, 0.0f, 0.0f}, -1.0f);
    hud.glitch_e = make_quad({1.0f, 1.3f}, C("#050308", 0.0f), 1.5f);
    hud.hurt_e = make_quad({1.0f, 1.2f}, C("#aa0000", 0.0f), 2.0f);
    hud.hurt_mark_e = make_quad({0.3f, 0.06f}, C("#ffffff", 0.0f), 1.9f);
    hud.horror_vig_p2_e = make_quad({1.0f, 1.25f}, C("#ffffff", 0.0f), 2.49f);
    hud.horror_vig_e = make_quad({1.0f, 1.25f}, C("#ffffff", 0.0f), 2.5f);
    hud.lowhp_e = make_quad({1.0f, 1.2f}, C("#600000", 0.0f), 3.0f);
    for (Ui u : {hud.glitch_e, hud.hurt_e, hud.hurt_mark_e, hud.horror_vig_p2_e, hud.horror_vig_e, hud.lowhp_e})
        ui_set_enabled(u, false);

    build_hotbar_ui();
    build_inv_screen();
    // Forced, because the new elements have no places yet whatever shape was remembered. It has to
    // follow the hotbar and the inventory, which it also lays out.
    apply_ui_layout(true);
    set_hud_visible(false);
}

// Returns whether a new layout was due. Without force it works only when the window's shape or the
// presence of a second player has changed, so it can be called on each update.
bool apply_ui_layout(bool force) {
    const bool coop = players.seat[1].P.has_value();
    const float ar = ui_aspect();
    if (!force && hud.layout_coop == coop && hud.layout_ar == ar) return false;
    hud.layout_coop = coop;
    hud.layout_ar = ar;
    // With no HUD built yet only the new shape is noted; build_hud forces a full layout later.
    if (!ui_alive(hud.stat_e)) return true;
    // The centre of the first player's view: at an aspect of 1.6 that is -0.4 in co-op and 0 in
    // solo play.
    const float L = coop ? -ar / 4.0f : 0.0f;
    // Below the shape the HUD was drawn for, the whole solo HUD shrinks with the window's width,
    // each part toward its own corner or edge, so the parts keep the room they have between them
    // in a 16:10 window. Wider windows only move the parts out to their edges.
    const float k = coop ? 1.0f : std::min(1.0f, ar / HUD_AR);
    // Stored before the placing helpers below are called, since they read it from hud.
    hud.k = k;
    const float left = -ar / 2.0f, right = ar / 2.0f;
    // Scales the distance from the lower edge and not the coordinate itself: with k at 0.8, a bar
    // at -0.33 goes to -0.5 + 0.8 * 0.17 = -0.364. The next helper does the same from the upper
    // edge.
    auto bottom = [k](float y) { return -0.5f + k * (y + 0.5f); };
    auto top = [k](float y) { return 0.5f - k * (0.5f - y); };
    auto put = [k](Ui u, glm::vec2 at) {
        ui_set_pos(u, at);
        ui_set_scale(u, k);
    };

    for (const Bar* b : {&hud.hp_bar, &hud.mp_bar, &hud.hu_bar, &hud.xp_bar}) {
        put(b->bg, {left + 0.03f * k, bottom(b->y)});
        put(b->fill, {left + 0.032f * k, bottom(b->y)});
        put(b->text, {left + 0.05f * k, bottom(b->y)});
    }
    put(hud.stat_e, {left + 0.03f * k, top(0.485f)});
    put(hud.inv_e, {left + 0.03f * k, bottom(-0.29f)});
    // The status icons stand in a row of their own above the weapon line, which they would cover.
    put(hud.st_gift_e, {left + 0.05f * k, bottom(ST_ICON_Y)});
    put(hud.st_gift_t, {left + 0.075f * k, bottom(ST_ICON_Y)});
    put(hud.st_brand_e, {left + 0.13f * k, bottom(ST_ICON_Y)});
    put(hud.st_brand_t, {left + 0.155f * k, bottom(ST_ICON_Y)});
    put(hud.minimap_e, {right - 0.17f * k, top(0.33f)});
    // Comes after the status line has its place, because the name is measured against it.
    place_boss_name();

    put(hud.cross_e, {L, 0.0f});
    put(hud.hitmark_e, {L, 0.0f});
    ui_set_pos(hud.p2_cross_e, {ar / 4.0f, 0.0f});
    ui_set_text_scale(hud.p2_cross_e, 1.25f);
    ui_set_enabled(hud.p2_cross_e, coop && hud.visible);
    put(hud.hint_e, {L, 0.18f * k});
    put(hud.prompt_e, {L, -0.14f * k});
    ui_set_scale(hud.tut_e, k);
    put(hud.target_e, {L, top(0.36f)});
    const Scaled scales[] = {{&hud.hint_e, 1.0f, 0.82f},  {&hud.prompt_e, 0.9f, 0.76f}, {&hud.tut_e, 1.05f, 0.82f},
                             {&hud.target_e, 0.8f, 0.68f}, {&hud.stat_e, 0.85f, 0.72f},  {&hud.inv_e, 0.75f, 0.62f}};
    // Each player has half the width in co-op, so these texts get a smaller size of their own,
    // while k stays 1 there.
    for (const Scaled& s : scales) ui_set_text_scale(*s.e, coop ? s.coop : s.solo);

    if (ui_alive(msglog.log_e)) {
        // In co-op the log hangs from the upper left and grows downward, away from the second
        // player's half. In solo play it stands at the lower right and grows upward.
        if (coop) {
            ui_set_origin(msglog.log_e, {-0.5f, 0.5f});
            ui_set_pos(msglog.log_e, {-ar / 2.0f + 0.03f, 0.415f});
            ui_set_depth(msglog.log_e, -0.1f);
            ui_set_text_scale(msglog.log_e, 0.58f);
            ui_set_scale(msglog.log_e, 1.0f);
        } else {
            ui_set_origin(msglog.log_e, {0.5f, -0.5f});
            put(msglog.log_e, {right - 0.03f * k, bottom(-0.48f)});
            ui_set_depth(msglog.log_e, 0.0f);
            ui_set_text_scale(msglog.log_e, 0.8f);
        }
    }

    // Full-screen overlays reach past every edge of the current window.
    ui_set_size(hud.fade_e, {ar + 0.2f, 1.2f});
    ui_set_size(hud.glitch_e, {ar + 0.3f, 1.3f});
    ui_set_size(hud.hurt_e, {ar + 0.2f, 1.2f});
    ui_set_size(hud.lowhp_e, {ar + 0.2f, 1.2f});
    set_horror_vignette(horror_vignette());

    // Must come before the tutorial text, which reads the panel's position and scale.
    inv_screen_layout(coop ? L : 0.0f, coop ? 0.72f : k);
    place_tutorial_text();

    const float size = (coop ? 0.052f : HB_S) * k;
    const float gap = (coop ? 0.061f : HB_GAP) * k;
    // In co-op the row is centred at a quarter of the left half's width from the middle: an aspect
    // of 1.6 gives -0.2, and five slots 0.061 apart then start at -0.2 - 2 * 0.061 = -0.322.
    const float centre = coop ? -ar / 8.0f : 0.0f;
    const float x0 = centre - (HB_N - 1) * gap / 2.0f;
    const float hb_y = bottom(HB_Y);
    // Kept for hotbar_slot_at and rebuild_hotbar, which must agree with the places set here.
    hud.hb_size = size;
    hud.hb_y = hb_y;
    for (int i = 0; i < static_cast<int>(hud.hotbar_slots.size()); ++i) {
        HotbarSlot& s = hud.hotbar_slots[static_cast<size_t>(i)];
        s.x = x0 + static_cast<float>(i) * gap;
        ui_set_pos(s.frame, {s.x, hb_y});
        ui_set_size(s.frame, glm::vec2(size + 0.014f * k));
        ui_set_pos(s.bg, {s.x, hb_y});
        ui_set_size(s.bg, glm::vec2(size + 0.008f * k));
        put(s.count, {s.x + size / 2.0f, hb_y - size / 2.0f + 0.008f * k});
        ui_set_text_scale(s.count, coop ? 0.48f : 0.62f);
        put(s.num, {s.x - size / 2.0f + 0.004f * k, hb_y + size / 2.0f});
        ui_set_text_scale(s.num, coop ? 0.44f : 0.55f);
        if (s.icon) {
            s.icon->home = {s.x, hb_y};
            ui_set_pos(s.icon->e, s.icon->home);
            ui_set_size(s.icon->e, glm::vec2(size - 0.006f * k));
        }
    }
    return true;
}

// Switching on shows only the lasting parts; target, status icons and warnings wait for update_hud
// to decide on them. Switching off hides these as well, so nothing lingers if no update follows.
void set_hud_visible(bool on) {
    hud.visible = on;
    for (const Bar* b : {&hud.hp_bar, &hud.mp_bar, &hud.hu_bar, &hud.xp_bar})
        for (Ui u : {b->bg, b->fill, b->text}) set_on(u, on);
    for (Ui u : {hud.stat_e, msglog.log_e, hud.cross_e, hud.minimap_e, hud.inv_e, hud.prompt_e}) set_on(u, on);
    for (HotbarSlot& s : hud.hotbar_slots) {
        for (Ui u : {s.frame, s.bg, s.count, s.num}) set_on(u, on);
        if (s.icon) set_on(s.icon->e, on);
    }
    if (on) {
        // The boss bar belongs to the whole last level: a screenshot must not take it away.
        if (run_exists() && run.depth == MAX_DEPTH && !tutorial_active()) show_boss_bar(true);
        return;
    }
    // Hidden effects wait for their own logic to bring them back: a hit marker only with the next hit.
    gore.hitmark = false;
    for (Ui u : {hud.hitmark_e, hud.boss_bar_bg, hud.boss_name_e, hud.lowhp_e, hud.hurt_e, hud.hurt_mark_e, hud.log_bg_e, hud.hint_e, hud.tut_e,
                 hud.prompt_e, hud.target_e, hud.st_gift_e, hud.st_gift_t, hud.st_brand_e, hud.st_brand_t, hud.p2_cross_e})
        set_on(u, false);
}

bool hud_visible() { return hud.visible; }

void show_mouse_hint(bool on) { set_on(hud.hint_e, on && hud.visible); }

void show_boss_bar(bool on) {
    set_on(hud.boss_bar_bg, on);
    set_on(hud.boss_name_e, on);
}

// Cuts the fraction off, so 17.9 of 20 reads "LP 17 / 20". A value that is not finite reads as 0,
// and without a maximum the slash is left out.
std::string bar_text(const std::string& label, double value, std::optional<int> max) {
    std::string s = label + " " + std::to_string(static_cast<long long>(std::isfinite(value) ? std::trunc(value) : 0.0));
    if (max) s += " / " + std::to_string(*max);
    return s;
}

// Counts the running second as a whole one: 2.3 gives "3s" and 0.4 gives "1s", so an effect still
// at work does not show "0s". Exactly 2.0 also gives "3s".
std::string seconds_text(double t) { return std::to_string(static_cast<int>(t) + 1) + "s"; }

std::string status_line() {
    const Player& p = P();
    return "EBENE " + std::to_string(run.depth) + " \u2014 " + biome_for(run.depth).name + "  |  " + p.cls->name + " Stufe " +
           std::to_string(p.level) + "  |  " + std::to_string(p.gold) + " Gold";
}

std::string weapon_line() {
    const Player& p = P();
    const bool coop = players.seat[1].P.has_value();
    // A dead first player has no use for the weapon line, so it tells him what he is waiting for.
    if (coop && !p.alive) return "GEIST \u2014 warte, bis der lebende Spieler die Leiter erreicht";
    // The index is clamped into the list, which must hold at least one weapon.
    const WeaponInst& w = p.weapons.at(static_cast<size_t>(std::clamp(p.wi, 0, static_cast<int>(p.weapons.size()) - 1)));
    std::string head = "Waffe: " + wname(w) + " (" + std::to_string(wdmg(w)) + ")";
    const bool bow = bow_in_hand(p1);
    // Half a window has no room for the long form, so co-op drops shield and armour and shortens
    // the key hints.
    if (coop) return head + "  [Q]  [TAB]" + (bow ? "  Pfeile " + std::to_string(inv_count(p, p.arrow_type)) : "");
    std::string parts;
    if (bow) parts += "   " + item_name(p.arrow_type) + "e: " + std::to_string(inv_count(p, p.arrow_type)) + " [R wechseln]";
    if (p.shield) parts += "   Schild: " + tier_part(p.shield->tier) + " [RMT halten]";
    if (int a = armor_value(p); a > 0) parts += "   \U0001F6E1 R\u00fcstung " + std::to_string(a);
    return head + "   [Q] wechseln   [TAB] Inventar" + parts;
}

std::string target_text() {
    // A negative id means no target, and the timer takes the text away a while after the last one
    // was set.
    if (combat.target_nid < 0 || combat.target_t <= 0) return "";
    const Monster* m = find_monster(combat.target_nid);
    if (!m || m->dying > 0) return "";
    // Health below zero is shown as 0.
    return m->t->name + "  " + std::to_string(std::max(0, m->hp)) + "/" + std::to_string(m->maxhp);
}

namespace {

void update_status_icon(Ui icon, Ui text, double t, const char* art, bool show) {
    const bool on = show && t > 0;
    // The picture is fetched on first use and then kept, so later calls cost only the switch and
    // the text.
    if (on && !ui_texture(icon)) ui_set_texture(icon, art_tex(art, 4));
    set_on(icon, on);
    set_on(text, on);
    if (on) ui_set_text(text, seconds_text(t));
}

// The backing follows the log's measured lines, with a little room around them.
void place_log_backing(bool show) {
    // The bounds are needed only for a log that is on screen and holds text. Co-op goes without a
    // backing.
    const bool on = show && ui_alive(msglog.log_e) && ui_visible(msglog.log_e) && !ui_text(msglog.log_e).empty() &&
                    !players.seat[1].P.has_value();
    set_on(hud.log_bg_e, on);
    if (!on) return;
    const glm::vec4 b = ui_bounds(msglog.log_e);
    const float pad = 0.008f * hud.k;
    ui_set_size(hud.log_bg_e, {b.z - b.x + 2.0f * pad, b.w - b.y + 2.0f * pad});
    ui_set_pos(hud.log_bg_e, {(b.x + b.z) / 2.0f, (b.y + b.w) / 2.0f});
}

void update_lowhp(const Player& p, bool show) {
    // Starts strictly below 30 percent: with 20 at most, 5 shows the warning and 6 does not.
    const bool on = show && p.alive && p.hp < 0.3 * p.maxhp;
    set_on(hud.lowhp_e, on);
    if (!on) return;
    const float ar = ui_aspect();
    // The opacity swings around 0.28 by 0.1, between 0.18 and 0.38, so the tint pulses without
    // ever vanishing.
    ui_set_color(hud.lowhp_e, C("#600000", static_cast<float>(0.28 + 0.1 * std::sin(6.0 * now()))));
    if (p2_active()) {
        // Covers just the first player's half: at an aspect of 1.6 it is 0.9 wide and centred at
        // -0.45, which puts its right edge on the dividing line at 0.
        ui_set_size(hud.lowhp_e, {(ar + 0.2f) * 0.5f, 1.2f});
        ui_set_pos(hud.lowhp_e, {-(ar + 0.2f) * 0.25f, 0.0f});
    } else {
        ui_set_size(hud.lowhp_e, {ar + 0.2f, 1.2f});
        ui_set_pos(hud.lowhp_e, {0.0f, 0.0f});
    }
}

}  // namespace

void update_hud() {
    // Runs before the check for a run, so a window resized in the title menu is laid out too.
    apply_ui_layout();
    if (!run_exists()) return;
    // Item changes only raise the flag, and however many came since the last update, the icons are
    // rebuilt once. An open inventory is redrawn along with them.
    if (game.hotbar_dirty) {
        rebuild_hotbar();
        if (inv_open()) rebuild_inv();
    }
    const Player& p = P();
    const bool show = hud.visible;
    // Asks for a click only when the mouse is free during play with no menu open that would need
    // it.
    set_on(hud.hint_e, show && in_state(State::play) && !p1_in_menu() && !p1.mouse.captured);

    set_bar(hud.hp_bar, frac(p.hp, p.maxhp));
    set_bar(hud.mp_bar, frac(p.mp, p.maxmp));
    set_bar(hud.hu_bar, frac(p.hunger, 100.0));
    set_bar(hud.xp_bar, std::min(1.0, frac(p.xp, next_xp(p.level))));
    ui_set_text(hud.hp_bar.text, bar_text("LP", p.hp, p.maxhp));
    ui_set_text(hud.mp_bar.text, bar_text("MP", p.mp, p.maxmp));
    ui_set_text(hud.hu_bar.text, bar_text("S\u00c4TTIGUNG", p.hunger, std::nullopt));

    ui_set_text(hud.stat_e, status_line());
    // Repeated after each new status text, since a longer line can reach the boss's name without
    // any change to the layout.
    place_boss_name();
    ui_set_text(hud.inv_e, weapon_line());
    set_on(hud.inv_e, show && !inv_open());

    if (run.depth == MAX_DEPTH) {
        // Without a boss the bar keeps its last length. Health below zero is drawn as an empty
        // bar.
        if (const Monster* b = boss(); b && b->maxhp > 0)
            ui_set_size(hud.boss_bar_fill, {0.49f * static_cast<float>(std::max(0.0, double(b->hp) / b->maxhp)), 0.021f});
    }
    ui_set_text(hud.target_e, target_text());
    set_on(hud.target_e, show);
    ui_set_text(hud.tut_e, tutorial_text());
    set_on(hud.tut_e, show);
    // Opening or closing the inventory does not trigger a new layout, so the place is worked out
    // again here.
    place_tutorial_text();
    place_hurt_mark();
    // A menu blanks the shown text and leaves hud.prompt as it is.
    ui_set_text(hud.prompt_e, p1_in_menu() ? "" : hud.prompt);
    set_on(hud.prompt_e, show);
    set_on(hud.hitmark_e, show && gore.hitmark);
    // No aim while the inventory has the mouse: the crosshair would sit on the panel.
    set_on(hud.cross_e, show && !inv_open());

    update_lowhp(p, show);
    place_log_backing(show);
    update_status_icon(hud.st_gift_e, hud.st_gift_t, p.poison_t, "st_gift", show);
    update_status_icon(hud.st_brand_e, hud.st_brand_t, p.burn_t, "flamme1", show);
}

}  // namespace mv
