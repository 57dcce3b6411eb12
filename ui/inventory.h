#pragma once
// The first player's inventory screen: the weapons to wield or drop, the items to drag onto the
// hotbar or out of the panel, and the line with weapon, gold and experience.
#include <string>
#include <vector>

#include "engine/overlay.h"
#include "ui/hud.h"

namespace mv {

struct InvScreen {
    engine::Ui inv_root, frame, bg, title, inv_info_e, weapons_head, items_head, inv_hint_e;
    std::vector<engine::Ui> inv_slots;  // everything the last redraw made
    std::vector<DragIcon> icons;        // the item icons among them
    bool inv_open = false;
};
extern InvScreen inv_screen;

constexpr int INV_ITEMS_SHOWN = 10;
constexpr float INV_PANEL_W = 0.88f, INV_PANEL_H = 0.66f;  // the frame, at the panel's own scale

void build_inv_screen();
bool inv_open();
// Open or close; with `force` open (true) or closed (false). Only in play.
void toggle_inv(std::optional<bool> force = std::nullopt);
void rebuild_inv();
// A new run starts with the screen closed, whatever the last one left (the mouse is left alone).
void reset_inv_screen();
// The layout switch places the panel: x and scale.
void inv_screen_layout(float x, float scale);
bool p1_inv_panel_contains(float mx, float my);
void _equip_click(int idx);
void _drop_weapon_click(int idx);
// A click on an item: into the first free hotbar slot. Whether it was put there.
bool _item_click(const std::string& key);

}  // namespace mv
