/*
 * Spawns, moves and removes the short-lived visuals of fights: cube particles, rising labels,
 * floor stains and flying body parts. Spawners create entities under the level root and record
 * their handles and motion in the shared gore lists; stains keep only a count. update_fx and
 * update_debris then step those lists, destroy expired entities and keep the rest. Generated
 * textures sit in gore_cache instead, where later spawns reuse them. When effects_off() holds, the
 * spawners add nothing.
 */
#include "combat/gore.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/clock.h"
#include "base/random.h"
#include "core/boxes.h"
#include "core/color.h"
#include "core/game.h"
#include "core/grid.h"
#include "core/lighting.h"
#include "core/run.h"
#include "core/settings.h"
#include "engine/app.h"
#include "engine/raster.h"
#include "engine/render.h"
#include "engine/tween.h"
#include "items/ground.h"

namespace mv {

Gore gore;
GoreCache gore_cache;

namespace {

constexpr float LABEL_PX = 19.0f;  // the floating labels' pixel font size

engine::Entity fx_cube(glm::dvec3 at, double size, glm::vec4 col) {
    engine::Entity e = engine::create(engine::Model::cube, level_root());
    engine::set_pos(e, glm::vec3(at));
    engine::set_scale(e, static_cast<float>(size));
    engine::set_color(e, col);
    engine::set_unlit(e, true);
    return e;
}

// The label's picture: the text outlined in black, cropped, enlarged threefold. The pixel font
// is drawn at a size where letters and the symbols (the bat's dive arrow, the heart) keep their
// shapes; the picture is measured to the text, so a long callout keeps its end.
std::pair<engine::Texture, double> label_texture(const std::string& text, const std::string& hexcol) {
    // The colour is baked into the picture, so it belongs to the key. Nothing here evicts entries:
    // each new pair of text and colour adds a texture that stays.
    auto key = std::make_pair(text, hexcol);
    if (auto it = gore_cache.labels.find(key); it != gore_cache.labels.end()) return it->second;
    // The text starts at (2, 2) and its outline reaches one pixel further, so the extra size is
    // margin. At 19 px the height is 28 + 4 = 32 rows.
    engine::Raster img(engine::bitmap_text_width(text, LABEL_PX) + 6, static_cast<int>(LABEL_PX * 1.5f) + 4);
    const engine::Rgba black{0, 0, 0, 255};
    for (auto [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}})
        engine::draw_bitmap_text(img, 2 + dx, 2 + dy, text, black, LABEL_PX);
    engine::draw_bitmap_text(img, 2, 2, text, hexrgb(hexcol), LABEL_PX);
    engine::Raster big = engine::scaled(engine::cropped_to_content(img), 3);
    // The ratio must be read before the raster is moved into the texture. The fallback of 1 avoids
    // a division by zero if cropping leaves no rows.
    double ratio = big.h > 0 ? static_cast<double>(big.w) / big.h : 1.0;
    auto made = std::make_pair(engine::texture_create(std::move(big), engine::Filter::nearest), ratio);
    gore_cache.labels[key] = made;
    return made;
}

engine::Raster new_splat() {
    const int S = 48;
    engine::Raster img(S, S);
    const double c = S / 2.0;
    // Centre blobs: the distance is the absolute value of a normal draw with spread 48 * 0.13 =
    // 6.24 pixels, so they crowd the middle. The greys stay light, 170 to 255, so the decal's
    // colour can tint them.
    for (int i = 0; i < 16; ++i) {
        double a = fx_rr(0.0, 2.0 * std::numbers::pi);
        double d = std::fabs(fx_gauss(0.0, S * 0.13));
        int r = std::max(2, static_cast<int>(std::fabs(fx_gauss(S * 0.11, S * 0.05))));
        auto g = static_cast<uint8_t>(170 + fx_ri(86));
        auto al = static_cast<uint8_t>(160 + fx_ri(61));
        engine::fill_ellipse(img, static_cast<float>(c + std::cos(a) * d), static_cast<float>(c + std::sin(a) * d),
                             static_cast<float>(r), static_cast<float>(r), {g, g, g, al});
    }
    for (int i = 0; i < 12; ++i) {
        double a = fx_rr(0.0, 2.0 * std::numbers::pi);
        double d = fx_rr(S * 0.24, S * 0.47);
        int r = 1 + fx_ri(3);
        auto g = static_cast<uint8_t>(170 + fx_ri(86));
        auto al = static_cast<uint8_t>(140 + fx_ri(61));
        engine::fill_ellipse(img, static_cast<float>(c + std::cos(a) * d), static_cast<float>(c + std::sin(a) * d),
                             static_cast<float>(r), static_cast<float>(r), {g, g, g, al});
    }
    return img;
}

}  // namespace

// The dedicated server shows nothing to anyone: it makes no effects and never slows its clock.
bool effects_off() { return startup.SERVER; }

namespace {

// The label's size as the nearest camera sees it.
void size_floater(const Floater& f) {
    const glm::vec3 at = engine::world_pos(f.e);
    double h = -1.0;
    for (int c = 0; c < 2; ++c) {
        const engine::Camera& cam = engine::render.cams[c];
        if (!cam.active || !engine::alive(cam.e)) continue;
        // The field of view runs along the region's longer side; the label's height is measured
        // against the vertical one.
        const double aspect = engine::camera_aspect(c);
        // A 90 degree lens on a region twice as wide as high has a horizontal tangent of 1;
        // dividing by the aspect of 2 gives the vertical 0.5. In a taller region the angle is
        // already vertical.
        double t = std::tan(glm::radians(static_cast<double>(cam.fov)) / 2.0);
        if (aspect > 1.0) t /= aspect;
        const double d = glm::length(glm::dvec3(at) - glm::dvec3(engine::world_pos(cam.e)));
        const double fh = floater_height(d, t);
        // Both split-screen views show the same entity, so it can have only one size; the smaller
        // one keeps it from covering the closer view.
        h = h < 0.0 ? fh : std::min(h, fh);  // the nearest camera decides
    }
    if (h < 0.0) h = FLOATER_H;
    engine::set_scale(f.e, {static_cast<float>(h * f.ratio), static_cast<float>(h), 1.0f});
}

}  // namespace

// Throws up to n cubes outward and upward from around a point. The cap is tested with <= before
// each cube, so bursts can fill the list to 141; shadow puffs share that list and count towards
// it.
void burst(double x, double y, double z, const std::string& hexcol, int n, double spd) {
    if (!SETTINGS.particles || effects_off()) return;
    glm::vec4 col = C(hexcol);
    for (int i = 0; i < n && gore.particles.size() <= MAX_PARTICLES; ++i) {
        double size = fx_rr(0.07, 0.16);
        glm::dvec3 at{x + fx_rr(-0.2, 0.2), y + fx_rr(-0.2, 0.2), z + fx_rr(-0.2, 0.2)};
        double a = fx_rr(0.0, 2.0 * std::numbers::pi);
        Particle p;
        p.e = fx_cube(at, size, col);
        p.vx = std::cos(a) * fx_rr(1.0, spd);
        p.vy = fx_rr(1.5, spd);
        p.vz = std::sin(a) * fx_rr(1.0, spd);
        p.life = fx_rr(0.35, 0.65);
        gore.particles.push_back(p);
    }
}

// Adds to the same particle list as burst but with a higher cap, so smoke can still appear when
// bursts are already refused.
void shadow_puff(double x, double y, double z, int n) {
    if (effects_off()) return;
    static const char* const SMOKE[3] = {"#140a1e", "#241436", "#0a0510"};
    for (int i = 0; i < n && gore.particles.size() <= MAX_PUFF; ++i) {
        glm::vec4 col = C(SMOKE[fx_ri(3)]);
        double size = fx_rr(0.12, 0.3);
        glm::dvec3 at{x + fx_rr(-0.3, 0.3), y + fx_rr(-0.4, 0.6), z + fx_rr(-0.3, 0.3)};
        double a = fx_rr(0.0, 2.0 * std::numbers::pi);
        Particle p;
        p.e = fx_cube(at, size, col);
        p.vx = std::cos(a) * fx_rr(0.5, 2.5);
        p.vy = fx_rr(0.5, 2.5);
        p.vz = std::sin(a) * fx_rr(0.5, 2.5);
        p.life = fx_rr(0.4, 0.8);
        gore.particles.push_back(p);
    }
}

void floater(double x, double y, double z, const std::string& text, const std::string& hexcol) {
    if (effects_off()) return;
    auto [tex, ratio] = label_texture(text, hexcol);
    engine::Entity e = engine::create(engine::Model::quad, level_root());
    engine::set_billboard(e, true);
    engine::set_on_top(e, true);
    engine::set_unlit(e, true);
    engine::set_texture(e, tex);
    engine::set_pos(e, {static_cast<float>(x + fx_rr(-0.25, 0.25)), static_cast<float>(y), static_cast<float>(z + fx_rr(-0.25, 0.25))});
    engine::set_scale(e, {static_cast<float>(FLOATER_H * ratio), static_cast<float>(FLOATER_H), 1.0f});
    // The values after the entity are rise speed, lifetime and ratio. update_fx slows the rise
    // from 2.0 to 0.4 within 0.4 s, so a label climbs about 0.6 units before it goes.
    gore.floaters.push_back({e, 2.0, 0.75, ratio});
    size_floater(gore.floaters.back());
}

// Clamps the middle height between two shares of the view. With a tangent of 0.5 the view spans 2
// units at distance 2, so 0.55 drops to 0.15; at distance 10 it stays 0.55; at distance 40 it
// grows to 1.4.
double floater_height(double dist, double tan_half_v) {
    if (!(dist > 0.0) || !(tan_half_v > 0.0)) return FLOATER_H;
    const double view_h = 2.0 * dist * tan_half_v;  // world height the view spans there
    return std::clamp(FLOATER_H, FLOATER_MIN_SCREEN * view_h, FLOATER_MAX_SCREEN * view_h);
}

engine::Texture splat_tex() {
    // Adds one new splatter per call until there are four, then only picks among them. Pushing
    // first means the random pick never faces an empty pool.
    if (gore_cache.splats.size() < 4) gore_cache.splats.push_back(engine::texture_create(new_splat(), engine::Filter::nearest));
    return gore_cache.splats[static_cast<size_t>(fx_ri(static_cast<int>(gore_cache.splats.size())))];
}

void add_decal(double x, double z, const std::string& hexcol, double s) {
    // decal_n counts stains placed, and neither update function lowers it, so age never makes
    // room: starting from zero, the 41st stain is the last one accepted.
    if (!SETTINGS.blut || gore.decal_n > MAX_DECAL_N || effects_off()) return;
    gore.decal_n += 1;
    engine::Rgba c = hexrgb(hexcol);
    glm::dvec3 light = light_at(x, 0.5, z);
    engine::Entity e = engine::create(engine::Model::plane, level_root());
    engine::set_texture(e, splat_tex());
    engine::set_rot(e, {0.0f, static_cast<float>(fx_rr(0.0, 360.0)), 0.0f});
    float size = static_cast<float>(s * fx_rr(1.3, 1.9));
    engine::set_scale(e, {size, 1.0f, size});
    // Each new decal lies a little higher, so overlapping ones never flicker.
    engine::set_pos(e, {static_cast<float>(x + fx_rr(-0.2, 0.2)), static_cast<float>(0.02 + 0.0012 * gore.decal_n),
                        static_cast<float>(z + fx_rr(-0.2, 0.2))});
    engine::set_color(e, {static_cast<float>(c.r / 255.0 * 0.6 * light.x), static_cast<float>(c.g / 255.0 * 0.45 * light.y),
                          static_cast<float>(c.b / 255.0 * 0.45 * light.z), 1.0f});
}

void shake(float amp) {
    if (SETTINGS.shake && !effects_off()) engine::shake(amp);
}

// A new hitstop during a running one only moves its end. It runs out on the frame's real time
// (the frame counts it down), not the wall clock, so a replay slows where the run did.
void hitstop(double dur) {
    if (effects_off()) return;
    game.hitstop_left = dur;
    engine::set_time_scale(0.12f);
}

void hitmarker() {
    gore.hitmark = true;
    // Only the newest hit's timer ends the mark: an earlier one must not cut a fresh mark short.
    const int n = ++gore.hitmark_n;
    engine::after(0.09f, [n] {
        if (gore.hitmark_n == n) gore.hitmark = false;
    });
}

// Survivors are copied into a new vector that replaces the old one. An expired entry's entity is
// destroyed before its record, which holds the handle, is dropped.
void update_fx(double dt) {
    std::vector<Particle> kept;
    kept.reserve(gore.particles.size());
    for (Particle& p : gore.particles) {
        p.life -= dt;
        if (p.life <= 0) {
            engine::destroy(p.e);
            continue;
        }
        p.vy -= 12.0 * dt;
        glm::vec3 at = engine::pos(p.e);
        at.x += static_cast<float>(p.vx * dt);
        at.y = std::max(0.04f, at.y + static_cast<float>(p.vy * dt));
        at.z += static_cast<float>(p.vz * dt);
        engine::set_pos(p.e, at);
        // Cubes shrink by 0.18 units per second, so one of 0.16 is down to 0.07 after half a
        // second. The floor of 0.01 keeps the scale from reaching zero or turning negative.
        engine::set_scale(p.e, glm::max(engine::scale(p.e) - glm::vec3(static_cast<float>(0.18 * dt)), glm::vec3(0.01f)));
        kept.push_back(p);
    }
    gore.particles.swap(kept);

    std::vector<Floater> left;
    left.reserve(gore.floaters.size());
    for (Floater& f : gore.floaters) {
        f.life -= dt;
        if (f.life <= 0) {
            engine::destroy(f.e);
            continue;
        }
        glm::vec3 at = engine::pos(f.e);
        at.y += static_cast<float>(f.vy * dt);
        engine::set_pos(f.e, at);
        size_floater(f);
        f.vy = std::max(0.4, f.vy - 4.0 * dt);
        left.push_back(f);
    }
    gore.floaters.swap(left);
}

size_t debris_count() { return gore.debris.size(); }

// Takes over the entity: update_debris destroys it later, or it is destroyed right here when
// effects are off. No cap is applied; debris_count() gives callers the number to check.
void add_debris(engine::Entity e, glm::dvec3 pos, glm::dvec3 vel, double rx, double rz, double life, bool keep, double rest) {
    if (effects_off()) {
        engine::destroy(e);
        return;
    }
    Debris d;
    d.e = e;
    d.x = pos.x;
    d.y = pos.y;
    d.z = pos.z;
    d.vx = vel.x;
    d.vy = vel.y;
    d.vz = vel.z;
    d.rx = rx;
    d.rz = rz;
    d.keep = keep;
    d.life = life;
    // A negative rest derives the height from the entity's y scale, so the scale must be set
    // before this call: 0.5 gives 0.21, while 0.1 gives 0.042 and is raised to 0.08.
    d.rest = rest >= 0 ? rest : std::max(0.08, 0.42 * engine::scale(e).y);
    gore.debris.push_back(d);
}

void update_debris(double dt) {
    std::vector<Debris> kept;
    kept.reserve(gore.debris.size());
    for (Debris& d : gore.debris) {
        if (d.life > 0) d.life -= dt;
        if (d.life <= 0) {
            // A head never sinks: when its timer ends, it is replaced at its x and z by a stain
            // and, except on a guest, an item.
            if (d.keep) {
                add_decal(d.x, d.z, "#7a1414", fx_rr(0.35, 0.6));
                if (!run.guest) drop_item("kopf", d.x, d.z, false);
                engine::destroy(d.e);
                continue;
            }
            // Spent pieces sink into the floor and are gone below it.
            d.y -= 0.7 * dt;
            // From a rest height of 0.08 the sinking takes 0.78 / 0.7, about 1.1 s. These pieces
            // skip the physics below, whose floor check would lift them back up.
            if (d.y < -0.7) {
                engine::destroy(d.e);
                continue;
            }
            engine::set_pos(d.e, {static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z)});
            kept.push_back(d);
            continue;
        }
        d.vy -= 13.0 * dt;
        double nx = d.x + d.vx * dt, nz = d.z + d.vz * dt;
        // x and z are tested together. On contact the piece keeps its old spot and turns back with
        // 30 percent of its speed, while its height goes on changing.
        if (!collides(nx, nz, 0.1)) {
            d.x = nx;
            d.z = nz;
        } else {
            d.vx *= -0.3;
            d.vz *= -0.3;
        }
        d.y += d.vy * dt;
        if (d.y < d.rest) {
            d.y = d.rest;
            // Hard landings bounce: a piece falling at 5 rises at 2, comes down at about 2, rises
            // at 0.8 and settles at the next contact. A settled piece has no spin and loses a
            // fifth of its slide on each step.
            if (std::fabs(d.vy) > 1.5) {
                d.vy = -0.4 * d.vy;
                d.vx *= 0.55;
                d.vz *= 0.55;
                d.rx *= 0.5;
                d.rz *= 0.5;
            } else {
                d.vy = 0;
                d.vx *= 0.8;
                d.vz *= 0.8;
                d.rx = 0;
                d.rz = 0;
            }
        }
        engine::set_pos(d.e, {static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z)});
        glm::vec3 r = engine::rot(d.e);
        engine::set_rot(d.e, {r.x + static_cast<float>(d.rx * dt), r.y, r.z + static_cast<float>(d.rz * dt)});
        kept.push_back(d);
    }
    gore.debris.swap(kept);
}

}  // namespace mv
