// The five-slot hotbar and the drag-and-drop that fills it.
#include <cmath>
#include <string>

#include "assets/art.h"
#include "assets/sounds.h"
#include "core/color.h"
#include "core/game.h"
#include "core/player.h"
#include "items/catalogue.h"
#include "items/inventory.h"
#include "ui/hud.h"
#include "ui/inventory.h"
#include "ui/panel_actions.h"

namespace mv {

using namespace engine;

// Creates the fixed parts of each slot, without icons. apply_ui_layout gives them their places and
// final sizes, and rebuild_hotbar adds the icons once there is a run to read the items from.
void build_hotbar_ui() {
    hud.hotbar_slots.clear();
    for (int i = 0; i < HB_N; ++i) {
        HotbarSlot s;
        s.x = hotbar_slot_x(i);
        s.frame = ui_create(UiKind::quad);
        ui_set_color(s.frame, C("#6b5a34"));
        ui_set_size(s.frame, glm::vec2(HB_S + 0.014f));
        ui_set_depth(s.frame, 0.03f);
        s.bg = ui_create(UiKind::quad);
        ui_set_color(s.bg, C("#141009", 0.92f));
        ui_set_size(s.bg, glm::vec2(HB_S + 0.008f));
        ui_set_depth(s.bg, 0.02f);
        s.count = ui_create(UiKind::text);
        ui_set_origin(s.count, {0.5f, -0.5f});
        ui_set_depth(s.count, -0.04f);
        ui_set_text_scale(s.count, 0.62f);
        ui_set_color(s.count, C("#ffd23a"));
        s.num = ui_create(UiKind::text);
        ui_set_text(s.num, std::to_string(i + 1));
        ui_set_origin(s.num, {-0.5f, 0.5f});
        ui_set_depth(s.num, -0.04f);
        ui_set_text_scale(s.num, 0.55f);
        ui_set_color(s.num, C("#8a7d5f"));
        hud.hotbar_slots.push_back(std::move(s));
    }
}

int hotbar_slot_at(float mx, float my) {
    // Tests the height first: the band reaches 0.06 to either side of the row and shrinks with the
    // HUD. Coordinates that are not finite hit no slot.
    if (!std::isfinite(mx) || !std::isfinite(my) || std::fabs(my - hud.hb_y) > 0.06f * hud.k) return -1;
    const auto& slots = hud.hotbar_slots;
    const bool placed = slots.size() >= 2;
    // The spacing is measured from the slots as they stand, so it follows the narrower co-op row
    // and shrunken windows; the constant steps in when there is nothing usable to measure.
    float gap = placed ? std::fabs(slots[1].x - slots[0].x) : HB_GAP;
    if (gap == 0.0f) gap = HB_GAP;
    for (int i = 0; i < HB_N; ++i) {
        const float x = placed ? slots[static_cast<size_t>(i)].x : hotbar_slot_x(i);
        // Just over half the spacing, so no gap opens between neighbours. Where two zones overlap
        // the lower slot wins: with slots at 0 and 0.061, a drop at 0.032 is within 0.03355 of
        // both and goes to the first.
        if (std::fabs(mx - x) < 0.55f * gap) return i;
    }
    return -1;
}

DragIcon make_drag_icon(const std::string& key, glm::vec2 home, float size, int slot, Ui parent) {
    DragIcon d{ui_create(UiKind::drag, parent), key, home, slot};
    const ItemDef* def = item_def(key);
    // A key without a catalogue entry is used as the name of the picture itself.
    ui_set_texture(d.e, art_tex(def ? def->icon : key, 8));
    ui_set_size(d.e, glm::vec2(size));
    ui_set_color(d.e, {1.0f, 1.0f, 1.0f, 1.0f});
    ui_set_depth(d.e, -0.03f);
    ui_set_pos(d.e, home);
    // The drop handler outlives this call, so it holds its own copy instead of a reference to the
    // local.
    const DragIcon copy = d;
    // Dragging is for the inventory screen; a hotbar icon grabbed without it stays where it is.
    ui_on_drag(d.e, [](glm::vec2) {
        if (!inv_open()) ui_cancel_drag();
    }, [copy](glm::vec2 at) { drop_drag_icon(copy, at); });
    return d;
}

// A slot of 0 or more marks an icon dragged out of the hotbar, a negative one an icon from the
// inventory. The first is cleared, swapped or sent home; the second is assigned to a slot, dropped
// in the world when released outside the inventory panel, or sent home.
void drop_drag_icon(const DragIcon& icon, glm::vec2 at) {
    if (!run_exists()) return;
    const int target = hotbar_slot_at(at.x, at.y);
    auto go_home = [&icon] {
        if (!ui_alive(icon.e)) return;
        ui_set_pos(icon.e, icon.home);
        ui_set_depth(icon.e, -0.03f);
    };
    // Where the icon landed decides the action; the action itself is recorded and redraws.
    if (icon.slot >= 0) {
        if (target < 0) post_panel_action("hotbarclear", {std::to_string(icon.slot)});
        else if (target != icon.slot) post_panel_action("hotbarswap", {std::to_string(icon.slot), std::to_string(target)});
        else go_home();
        return;
    }
    if (target >= 0) post_panel_action("hotbarset", {icon.key, std::to_string(target)});
    else if (!p1_inv_panel_contains(at.x, at.y)) post_panel_action("dropitem", {icon.key});
    else go_home();
}

void set_hotbar_icons_active(bool on) {
    // Without a collider the icons do not take the mouse, and empty slots have none to switch.
    for (HotbarSlot& s : hud.hotbar_slots)
        if (s.icon) ui_set_collider(s.icon->e, on);
}

void rebuild_hotbar() {
    game.hotbar_dirty = false;
    if (!run_exists()) return;
    prune_hotbar();
    const Player& p = P();
    for (int i = 0; i < static_cast<int>(hud.hotbar_slots.size()); ++i) {
        HotbarSlot& s = hud.hotbar_slots[static_cast<size_t>(i)];
        if (s.icon) ui_destroy(s.icon->e);
        // Emptied even if no new icon follows, so the layout and visibility code does not touch a
        // destroyed element.
        s.icon.reset();
        const std::string& key = p.hotbar[static_cast<size_t>(i)];
        if (key.empty()) {
            ui_set_text(s.count, "");
            continue;
        }
        s.icon = make_drag_icon(key, {s.x, hud.hb_y}, hud.hb_size - 0.006f * hud.k, i);
        // A fresh icon takes over the current state, because a rebuild can also happen while the
        // inventory is closed or the HUD is hidden.
        ui_set_collider(s.icon->e, inv_open());
        ui_set_enabled(s.icon->e, hud.visible);
        ui_set_text(s.count, "x" + std::to_string(inv_count(p, key)));
    }
    // The second player's hotbar redraws with its own HUD.
}

}  // namespace mv
