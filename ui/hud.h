#pragma once
// The HUD and the full-screen effects over the 3D view.
#include <string>

namespace mv {

struct Hud {
    bool visible = false;
    std::string prompt;  // the interaction prompt: what the "e" key would do now
};
extern Hud hud;

void build_hud();
void update_hud();
void set_hud_visible(bool on);
bool hud_visible();
void apply_ui_layout();
void clear_screen_fx();
void show_hurt_fx(const std::string& hexcol = "#aa0000", double alpha = 0.4);
double hurt_alpha();
void fade_hurt_fx(double dt);
void rebuild_hotbar();
// The hint "Klicken für Maussteuerung" shown until the first click captures the mouse.
void show_mouse_hint(bool on);
void show_boss_bar(bool on);
// The glitch flash over the view; alpha 0 hides it.
void set_glitch_alpha(double alpha);

}  // namespace mv
