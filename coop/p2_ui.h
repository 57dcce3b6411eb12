#pragma once
// The second player's interface in the right half of the window: its HUD with a four-slot
// hotbar, the inventory list the gamepad walks through and the optional radial quick menu.
// What an entry does (wield, use, drop) is every seat's rule; only the way there is the pad's.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/overlay.h"

namespace mv {

constexpr int P2_HB_N = 4;  // the d-pad reaches four slots

struct P2HudSlot {
    float x = 0.0f;
    engine::Ui frame, bg, icon, num, count;
};

struct P2Hud {
    engine::Ui root;  // everything below hangs on it
    engine::Ui div, bar_bg, bar, txt, wpn, prompt, mp_bg, mp, sat_bg, sat, armor, status;
    std::array<P2HudSlot, P2_HB_N> hotbar;
    std::string hotbar_sig;  // the hotbar contents last drawn
};

// One line of the inventory list or the radial menu. kind: "kiste", "weapon", "shield",
// "armor" or "item"; value: the weapon's index, the armour slot or the item key.
struct P2Entry {
    std::string kind, value, label;
};

struct P2Inv {
    engine::Ui root;
    bool open = false;
    int sel = 0;
    double nav_t = 0.0;  // the stick's repeat
};

struct P2Radial {
    bool open = false;
    int sel = -1;  // -1: no sector chosen
    std::vector<P2Entry> entries;
    engine::Ui root, ring, lbl;
    std::vector<engine::Ui> tiles;
    bool armed = false;  // L1 went down in radial mode
    double l1_t = 0.0;   // world seconds when it did
};

struct P2Ui {
    P2Hud hud;
    P2Inv inv;
    P2Radial rad;
};
extern P2Ui p2_ui;

// Made when the second player joins; nothing before.
void build_p2_hud();
void destroy_p2_hud();
// The HUD and an open menu show only with the game's own HUD (not over the title, not in a
// screenshot without HUD); hidden, the menus stay as they are.
void show_p2_hud(bool on);
// Every frame of play: bars, lines, the prompt and the hotbar; a ghost's own lines.
void update_p2_hud();
void rebuild_p2_hotbar();

// What the square button would do now, as its HUD label; "" for nothing.
std::string p2_interact_label();

bool p2_use_item_key(const std::string& key);

std::vector<P2Entry> p2_inv_entries();
void toggle_p2_inv(std::optional<bool> force = std::nullopt);
void rebuild_p2_inv();
bool p2_inv_activate();
bool p2_inv_drop_selected();
bool p2_inv_assign_hotbar();

std::vector<P2Entry> p2_rad_entries();
void p2_rad_open();
void p2_rad_update();
void p2_rad_confirm();
void p2_rad_close();

// True while a menu (shop, dialogue, list, radial menu) has the gamepad: the second player then
// only looks around.
bool p2_menu_update(double dt);
// The list and the radial menu shut, as when the second player falls.
void p2_close_menus();

}  // namespace mv
