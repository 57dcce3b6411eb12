// The full-screen colour overlays: hurt flash, horror vignettes and glitch flash. The
// low-health pulse belongs to the HUD refresh; the descent tweens the fade itself.
#include <algorithm>

#include "assets/textures.h"
#include "core/color.h"
#include "core/player.h"
#include "core/settings.h"
#include "ui/hud.h"

namespace mv {

using namespace engine;

void show_hurt_fx(const std::string& hexcol, double alpha) {
    if (!ui_alive(hud.hurt_e)) return;
    ui_set_color(hud.hurt_e, C(hexcol, static_cast<float>(std::clamp(alpha, 0.0, 1.0))));
    ui_set_enabled(hud.hurt_e, true);
}

double hurt_alpha() { return ui_alive(hud.hurt_e) && ui_enabled(hud.hurt_e) ? ui_color(hud.hurt_e).w : 0.0; }

void fade_hurt_fx(double dt) {
    if (!ui_alive(hud.hurt_e) || !ui_enabled(hud.hurt_e)) return;
    glm::vec4 c = ui_color(hud.hurt_e);
    c.w -= static_cast<float>(1.8 * dt);
    if (c.w <= 0.0f) {
        ui_set_color(hud.hurt_e, C("#aa0000", 0.0f));
        ui_set_enabled(hud.hurt_e, false);
    } else {
        ui_set_color(hud.hurt_e, c);
    }
}

double horror_vignette() {
    if (!ui_alive(hud.horror_vig_e)) return 0.0;
    return std::max(ui_color(hud.horror_vig_e).w, ui_color(hud.horror_vig_p2_e).w);
}

void set_horror_vignette(double alpha) {
    if (!ui_alive(hud.horror_vig_e)) return;
    // Read live: a setting switched off in a menu takes effect at once.
    const float a = SETTINGS.horror_fx ? static_cast<float>(std::clamp(alpha, 0.0, 0.95)) : 0.0f;
    if (!ui_texture(hud.horror_vig_e)) {
        ui_set_texture(hud.horror_vig_e, vignette_tex());
        ui_set_texture(hud.horror_vig_p2_e, vignette_tex());
    }
    const float ar = ui_aspect();
    if (players.seat[1].P) {
        ui_set_size(hud.horror_vig_e, {ar / 2.0f + 0.15f, 1.25f});
        ui_set_pos(hud.horror_vig_e, {-ar / 4.0f, 0.0f});
        ui_set_size(hud.horror_vig_p2_e, {ar / 2.0f + 0.15f, 1.25f});
        ui_set_pos(hud.horror_vig_p2_e, {ar / 4.0f, 0.0f});
        ui_set_color(hud.horror_vig_p2_e, {1.0f, 1.0f, 1.0f, a});
        ui_set_enabled(hud.horror_vig_p2_e, a > 0.01f);
    } else {
        ui_set_size(hud.horror_vig_e, {ar + 0.25f, 1.25f});
        ui_set_pos(hud.horror_vig_e, {0.0f, 0.0f});
        ui_set_color(hud.horror_vig_p2_e, {1.0f, 1.0f, 1.0f, 0.0f});
        ui_set_enabled(hud.horror_vig_p2_e, false);
    }
    ui_set_color(hud.horror_vig_e, {1.0f, 1.0f, 1.0f, a});
    ui_set_enabled(hud.horror_vig_e, a > 0.01f);
}

void set_glitch_alpha(double alpha) {
    if (!ui_alive(hud.glitch_e)) return;
    const bool on = alpha > 0.0 && SETTINGS.horror_fx;
    ui_set_color(hud.glitch_e, C("#050308", on ? static_cast<float>(std::min(alpha, 1.0)) : 0.0f));
    ui_set_enabled(hud.glitch_e, on);
}

void clear_screen_fx(bool clear_fade) {
    if (ui_alive(hud.hurt_e)) {
        ui_set_color(hud.hurt_e, C("#aa0000", 0.0f));
        ui_set_enabled(hud.hurt_e, false);
    }
    if (ui_alive(hud.lowhp_e)) ui_set_enabled(hud.lowhp_e, false);
    set_horror_vignette(0.0);
    for (Seat& s : players.seat) s.hurt_tilt = 0.0;
    if (clear_fade && ui_alive(hud.fade_e)) ui_set_color(hud.fade_e, {0.0f, 0.0f, 0.0f, 0.0f});
}

}  // namespace mv
