#pragma once
// The first player's HUD over the 3D view: the four bars, the status and weapon lines, the
// status icons, crosshair and hit mark, prompts, target display, boss bar, the minimap's place,
// the hotbar, and the full-screen effects. Every element is made once by build_hud and from then
// on only changed; nothing here keeps a copy of a setting, it reads SETTINGS where it needs one.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/overlay.h"

namespace mv {

struct Bar {
    engine::Ui bg, fill, text;
    float y = 0.0f;
    float full_w = 0.336f;  // the fill's width at fraction 1
};

constexpr float HUD_AR = 1.6f;       // the window shape the HUD is drawn for; narrower ones shrink it
constexpr float BOSS_BAR_Y = 0.42f;
constexpr float BOSS_NAME_Y = 0.455f;
constexpr float TUT_Y = 0.32f;      // the tutorial's instruction, while nothing covers it

constexpr int HB_N = 5;
constexpr float HB_Y = -0.44f;     // the slots' centre height
constexpr float HB_S = 0.075f;     // slot size in solo play
constexpr float HB_GAP = 0.092f;   // centre to centre in solo play
constexpr float HB_X0 = -(HB_N - 1) * HB_GAP / 2.0f;
inline float hotbar_slot_x(int i) { return HB_X0 + static_cast<float>(i) * HB_GAP; }

// An item icon the player can drag: one in a hotbar slot (slot 0..4), or one of the inventory
// screen (slot -1), resting at `home` in its parent's space.
struct DragIcon {
    engine::Ui e;
    std::string key;
    glm::vec2 home{0.0f};
    int slot = -1;
};

struct HotbarSlot {
    float x = 0.0f;  // current centre
    engine::Ui frame, bg, count, num;
    std::optional<DragIcon> icon;
};

struct Hud {
    bool visible = false;
    std::string prompt;  // the interaction prompt: what the "e" key would do now
    Bar hp_bar, mp_bar, hu_bar, xp_bar;
    engine::Ui stat_e, inv_e;
    engine::Ui st_gift_e, st_gift_t, st_brand_e, st_brand_t;
    engine::Ui cross_e, p2_cross_e, hitmark_e, hint_e, prompt_e, tut_e, target_e;
    engine::Ui boss_bar_bg, boss_bar_fill, boss_name_e;
    engine::Ui minimap_e;
    engine::Ui log_bg_e;  // a dim backing that keeps the log readable over a bright weapon
    engine::Ui fade_e, glitch_e, hurt_e, horror_vig_p2_e, horror_vig_e, lowhp_e;
    // The mark at the screen's edge toward whatever hit the first player last, while it fades.
    engine::Ui hurt_mark_e;
    glm::dvec2 hurt_from{0.0};
    double hurt_mark_t = 0.0;
    std::array<engine::Texture, 4> hurt_mark_tex;
    std::vector<HotbarSlot> hotbar_slots;
    float hb_size = HB_S;  // the slot size of the layout in force
    float hb_y = HB_Y;     // the slots' centre height in the layout in force
    float k = 1.0f;        // the solo HUD's scale for the window's shape
    // The layout last applied (co-op, aspect ratio); nothing before the first application.
    std::optional<bool> layout_coop;
    float layout_ar = 0.0f;
};
extern Hud hud;

// Made once at start-up, before any run; also builds the inventory screen.
void build_hud();
// Every text, bar and overlay of the first player's HUD from the player record.
void update_hud();
void set_hud_visible(bool on);
bool hud_visible();
// Solo or split-screen layout, and every element anchored to a screen edge placed for the
// window's current aspect ratio. Does nothing (and returns false) unless the co-op state or the
// aspect ratio changed since the last call, or `force` is set.
bool apply_ui_layout(bool force = false);
// The hint "Klicken für Maussteuerung"; update_hud decides it again every frame of play.
void show_mouse_hint(bool on);
// The boss bar and name: on at a level start exactly when it is the last level.
void show_boss_bar(bool on);

// Bar texts: "LP 37 / 60"; satiety shows only its value.
std::string bar_text(const std::string& label, double value, std::optional<int> max);
std::string status_line();
std::string weapon_line();
std::string target_text();
// Whole seconds left as the status icons show them: 2.3 s gives "3s".
std::string seconds_text(double t);

// Screen effects.
void show_hurt_fx(const std::string& hexcol = "#aa0000", double alpha = 0.4);
double hurt_alpha();
// A short mark at the edge of the view toward (x, z), the world place a blow came from. It turns
// with the view while it fades, beside the flash.
void show_hurt_mark(double x, double z);
constexpr double HURT_MARK_T = 0.9;  // seconds it shows
// Where the mark sits for the first player's place and view now; off once faded.
void place_hurt_mark();
// The hurt flash fades by 1.8 a second and switches off at 0.
void fade_hurt_fx(double dt);
// Hurt flash, low-health pulse, vignettes and camera roll off; with clear_fade the fade too.
void clear_screen_fx(bool clear_fade = false);
// 0 .. 0.95; nothing shows while the horror effects are switched off in the settings.
void set_horror_vignette(double alpha);
double horror_vignette();
// The glitch flash over the view; alpha 0 hides it.
void set_glitch_alpha(double alpha);

// Hotbar.
void build_hotbar_ui();
// The icons from the first player's hotbar and items, after pruning emptied slots.
void rebuild_hotbar();
// The slot under the overlay point, following the current layout; -1 for none.
int hotbar_slot_at(float mx, float my);
// Whether hotbar icons take the pointer (only while the inventory screen is open).
void set_hotbar_icons_active(bool on);
// A drag icon for an item key, `size` wide, resting at `home` under `parent`.
DragIcon make_drag_icon(const std::string& key, glm::vec2 home, float size, int slot, engine::Ui parent = {});
// Where a dragged icon was let go, in overlay coordinates: assign, swap, clear or drop.
void drop_drag_icon(const DragIcon& icon, glm::vec2 at);

}  // namespace mv
