#include "ui/hud.h"

#include "core/log.h"

namespace mv {

Hud hud;

// The HUD's elements arrive with the HUD feature; until then only its visibility is kept.
void build_hud() {}
void update_hud() {}
void set_hud_visible(bool on) {
    hud.visible = on;
    if (engine::ui_alive(msglog.log_e)) engine::ui_set_enabled(msglog.log_e, on);
}
bool hud_visible() { return hud.visible; }
void apply_ui_layout() {}
void clear_screen_fx() {}
void show_hurt_fx(const std::string&, double) {}
double hurt_alpha() { return 0.0; }
void fade_hurt_fx(double) {}
void rebuild_hotbar() {}
void show_mouse_hint(bool) {}
void show_boss_bar(bool) {}
void set_glitch_alpha(double) {}

}  // namespace mv
