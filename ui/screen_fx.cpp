// The full-screen colour overlays: hurt flash, horror vignettes and glitch flash. The
// low-health pulse belongs to the HUD refresh; the descent tweens the fade itself.
#include <algorithm>
#include <cmath>

#include "assets/textures.h"
#include "core/color.h"
#include "core/game.h"
#include "core/player.h"
#include "core/settings.h"
#include "engine/raster.h"
#include "ui/hud.h"

namespace mv {

using namespace engine;

namespace {

constexpr float MARK_LONG = 0.26f, MARK_SHORT = 0.05f;  // the mark's size along and across its edge
constexpr float MARK_INSET = 0.035f;                    // its middle's distance from the edge

// A red glow, strongest against the edge it sits on and toward its middle; one picture per
// edge (0 top, 1 bottom, 2 left, 3 right), made on first use and kept with the HUD.
Texture mark_tex(int edge) {
    Texture& t = hud.hurt_mark_tex[static_cast<size_t>(edge)];
    if (t) return t;
    const bool across_x = edge >= 2;
    const int w = across_x ? 16 : 64, h = across_x ? 64 : 16;
    Raster img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float along = across_x ? (y + 0.5f) / h : (x + 0.5f) / w;
            float out = across_x ? (x + 0.5f) / w : (y + 0.5f) / h;  // 0 at the top or left side
            if (edge == 1 || edge == 3) out = 1.0f - out;                // 0 at the edge it sits on
            const float a = (1.0f - std::fabs(along * 2.0f - 1.0f)) * (1.0f - out);
            img.set(x, y, {255, 40, 24, static_cast<uint8_t>(255.0f * std::clamp(a * 1.6f, 0.0f, 1.0f))});
        }
    t = texture_create(std::move(img), Filter::linear);
    return t;
}

}  // namespace

void show_hurt_mark(double x, double z) {
    if (!ui_alive(hud.hurt_mark_e) || !std::isfinite(x) || !std::isfinite(z)) return;
    hud.hurt_from = {x, z};
    hud.hurt_mark_t = HURT_MARK_T;
    place_hurt_mark();
}

void place_hurt_mark() {
    if (!ui_alive(hud.hurt_mark_e)) return;
    const bool on = hud.visible && hud.hurt_mark_t > 0.0 && p1.P && in_state(State::play);
    ui_set_enabled(hud.hurt_mark_e, on);
    if (!on) return;
    // The blow's direction against the view: 0 ahead (the top edge), 90 to the right.
    const double dx = hud.hurt_from.x - P().x, dz = hud.hurt_from.y - P().z;
    const double rel = glm::radians(glm::degrees(std::atan2(dx, dz)) - p1.yaw);
    const float sx = static_cast<float>(std::sin(rel)), sy = static_cast<float>(std::cos(rel));
    const float k = hud.k;
    // The view's half: in co-op the first player's is the left half of the window.
    const bool coop = players.seat[1].P.has_value();
    const float half_w = (coop ? ui_aspect() / 4.0f : ui_aspect() / 2.0f) - MARK_INSET * k;
    const float half_h = 0.5f - MARK_INSET * k;
    const float cx = coop ? -ui_aspect() / 4.0f : 0.0f;
    int edge;
    glm::vec2 at;
    if (std::fabs(sx) * half_h > std::fabs(sy) * half_w) {
        edge = sx < 0 ? 2 : 3;
        at = {cx + (sx < 0 ? -half_w : half_w), std::clamp(sy / std::fabs(sx) * half_w, -half_h + MARK_LONG * k / 2, half_h - MARK_LONG * k / 2)};
        ui_set_size(hud.hurt_mark_e, glm::vec2(MARK_SHORT, MARK_LONG) * k);
    } else {
        edge = sy > 0 ? 0 : 1;
        at = {cx + std::clamp(sx / std::fabs(sy) * half_h, -half_w + MARK_LONG * k / 2, half_w - MARK_LONG * k / 2),
              sy > 0 ? half_h : -half_h};
        ui_set_size(hud.hurt_mark_e, glm::vec2(MARK_LONG, MARK_SHORT) * k);
    }
    ui_set_pos(hud.hurt_mark_e, at);
    ui_set_texture(hud.hurt_mark_e, mark_tex(edge));
    const float alpha = static_cast<float>(std::min(1.0, hud.hurt_mark_t / (HURT_MARK_T * 0.5)));
    ui_set_color(hud.hurt_mark_e, {1.0f, 1.0f, 1.0f, alpha});
}

void show_hurt_fx(const std::string& hexcol, double alpha) {
    if (!ui_alive(hud.hurt_e)) return;
    ui_set_color(hud.hurt_e, C(hexcol, static_cast<float>(std::clamp(alpha, 0.0, 1.0))));
    ui_set_enabled(hud.hurt_e, true);
}

double hurt_alpha() { return ui_alive(hud.hurt_e) && ui_enabled(hud.hurt_e) ? ui_color(hud.hurt_e).w : 0.0; }

void fade_hurt_fx(double dt) {
    hud.hurt_mark_t = std::max(0.0, hud.hurt_mark_t - dt);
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
    hud.hurt_mark_t = 0.0;
    if (ui_alive(hud.hurt_mark_e)) ui_set_enabled(hud.hurt_mark_e, false);
    set_horror_vignette(0.0);
    for (Seat& s : players.seat) s.hurt_tilt = 0.0;
    if (clear_fade && ui_alive(hud.fade_e)) ui_set_color(hud.fade_e, {0.0f, 0.0f, 0.0f, 0.0f});
}

}  // namespace mv
