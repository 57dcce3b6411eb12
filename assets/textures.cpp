/*
 * Paints small rasters pixel by pixel and uploads them as textures. Walls and floors are painted
 * anew on each call, while the grey, wood, slash, vignette and glow textures are kept in
 * texture_cache and remade only when their handle is no longer alive. Walls, floors, greys and
 * wood take their noise from the shared random stream, so the number and order of draws is part of
 * their behaviour: adding, dropping or swapping one shifts everything drawn later.
 * make_startup_textures fills the cache and has to run before a level starts drawing.
 */
#include "assets/textures.h"

#include <algorithm>
#include <cmath>

#include "assets/art.h"
#include "base/random.h"
#include "base/util.h"
#include "core/color.h"

namespace mv {

TextureCache texture_cache;

namespace {

using engine::Raster;
using engine::Rgba;

// C++ keeps the sign in %, so -1 % 32 is -1; adding 32 and reducing again gives 31.
int mod32(int v) { return ((v % 32) + 32) % 32; }

}  // namespace

Raster wall_image(std::string_view base_hex, std::string_view mortar_hex, std::string_view moss_hex,
                  std::string_view lava_hex) {
    Rgba base = hexrgb(base_hex), mortar = hexrgb(mortar_hex);
    Raster img(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) img.set(x, y, shade_px(base, 0.85 + rnd() * 0.3));
    for (int course = 0; course < 4; ++course) {
        int y = course * 8;
        for (int x = 0; x < 32; ++x) img.set(x, y, mortar);
        // Shifts the upright joints by half a brick on odd courses: columns 0 and 16 on even ones,
        // 8 and 24 on odd ones.
        int off = (course % 2 == 1) ? 8 : 0;
        for (int yy = y; yy < y + 8; ++yy) {
            img.set(off, yy, mortar);
            img.set(off + 16, yy, mortar);
        }
    }
    for (int i = 0; i < 26; ++i) {
        Rgba c = shade_px(base, 0.55 + rnd() * 0.2);
        // x and y are drawn in separate statements because C++ leaves the evaluation order of call
        // arguments open; inside set() two compilers could swap them.
        int x = ri(32);
        int y = ri(32);
        img.set(x, y, c);
    }
    // Without moss nothing is drawn from the stream here, whereas moss takes 5 × (2 + 7 × 2) = 80
    // draws. Machines in step must therefore agree on the colours passed in.
    if (!moss_hex.empty()) {
        Rgba moss = hexrgb(moss_hex);
        for (int p = 0; p < 5; ++p) {
            int cx = ri(32);
            int cy = 8 + ri(24);
            for (int i = 0; i < 7; ++i) {
                int x = cx + ri(5) - 2;
                int y = cy + ri(4) - 2;
                // Clamped, so dots beyond an edge gather on the border, unlike the lava and the
                // floor cracks, which wrap round.
                img.set(std::clamp(x, 0, 31), std::clamp(y, 0, 31), moss);
            }
        }
    }
    if (!lava_hex.empty()) {
        Rgba lava = hexrgb(lava_hex);
        // The crack starts on the bottom row and wanders upward, wrapping sideways so that it
        // carries on at the opposite edge.
        int x = ri(32), y = 31;
        for (int i = 0; i < 14; ++i) {
            img.set(mod32(x), y, lava);
            x += ri(3) - 1;
            y -= ri(2);
            if (y < 10) break;
        }
    }
    return img;
}

engine::Texture wall_texture(std::string_view base, std::string_view mortar, std::string_view moss,
                             std::string_view lava) {
    return engine::texture_create(wall_image(base, mortar, moss, lava), engine::Filter::nearest);
}

Raster floor_image(std::string_view base_hex, std::string_view crack_hex) {
    Rgba base = hexrgb(base_hex), crack = hexrgb(crack_hex);
    Raster img(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) img.set(x, y, shade_px(base, 0.82 + rnd() * 0.3));
    for (int i = 0; i < 32; ++i) {
        img.set(i, 0, crack);
        img.set(i, 16, crack);
        img.set(0, i, crack);
        img.set(16, i, crack);
    }
    for (int c = 0; c < 3; ++c) {
        int x = ri(32);
        int y = ri(32);
        for (int i = 0; i < 8; ++i) {
            img.set(mod32(x), mod32(y), crack);
            x += ri(3) - 1;
            y += ri(3) - 1;
        }
    }
    return img;
}

engine::Texture floor_texture(std::string_view base, std::string_view crack) {
    return engine::texture_create(floor_image(base, crack), engine::Filter::nearest);
}

engine::Texture gray_tex(bool coarse) {
    // A reference, so the assignment below fills the cache itself and not a local handle.
    engine::Texture& slot = coarse ? texture_cache.gray_coarse : texture_cache.gray_fine;
    if (engine::texture_alive(slot)) return slot;
    Raster img(8, 8);
    int lo = coarse ? 150 : 195;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            auto v = static_cast<uint8_t>(randint(lo, 255));
            img.set(x, y, {v, v, v, 255});
        }
    slot = engine::texture_create(std::move(img), engine::Filter::nearest);
    return slot;
}

engine::Texture wood_texture() {
    if (engine::texture_alive(texture_cache.wood)) return texture_cache.wood;
    Rgba base = hexrgb("#9a6a3e");
    Raster img(32, 32);
    for (int x = 0; x < 32; ++x) {
        // Four planks of 8 columns share three tones: 0.78, 0.92, 1.06, then 0.78 again.
        double tone = 0.78 + ((x / 8) % 3) * 0.14;
        for (int y = 0; y < 32; ++y) img.set(x, y, shade_px(base, tone * (0.88 + rnd() * 0.2)));
    }
    for (int x = 0; x < 32; x += 8)
        for (int y = 0; y < 32; ++y) img.set(x, y, shade_px(base, 0.4));
    Rgba grain = shade_px(base, 0.58);
    for (int i = 0; i < 22; ++i) {
        int x0 = ri(32);
        int y0 = ri(32);
        // Moves the streak into its plank, clear of the dark gap in the plank's first column: x0 =
        // 19 gives 16 + 1 + ri(6).
        int x = (x0 / 8) * 8 + 1 + ri(6);
        int len = 3 + ri(6);
        for (int k = 0; k < len; ++k) img.set(x, (y0 + k) % 32, grain);
    }
    texture_cache.wood = engine::texture_create(std::move(img), engine::Filter::nearest);
    return texture_cache.wood;
}

engine::Texture slash_tex() {
    if (engine::texture_alive(texture_cache.slash)) return texture_cache.slash;
    Raster img(64, 64);
    // Paired by index with alphas: the outermost arc is the most opaque, and the arcs fade inward.
    const float radii[] = {27, 23, 19, 15};
    const uint8_t alphas[] = {210, 150, 90, 45};
    for (int i = 0; i < 4; ++i) engine::draw_arc(img, 32, 32, radii[i], 4, 200, 340, {255, 255, 255, alphas[i]});
    texture_cache.slash = engine::texture_create(std::move(img), engine::Filter::linear);
    return texture_cache.slash;
}

engine::Texture vignette_tex() {
    if (engine::texture_alive(texture_cache.vignette)) return texture_cache.vignette;
    Raster img(160, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 160; ++x) {
            double dx = (x - 80) / 80.0, dy = (y - 50) / 50.0;
            double d = std::sqrt(dx * dx + dy * dy);
            // Clear up to d = 0.35 and full at d = 1, the middle of an edge. The inner max matters
            // because a negative base with a fractional exponent gives NaN. At d = 0.675 the
            // result is 0.5^1.8, about 0.29, stored as alpha 73.
            double a = std::pow(std::max(0.0, (d - 0.35) / 0.65), 1.8);
            // In the corners d reaches about 1.41 and a exceeds 1, so it is capped before the cast
            // to 8 bits.
            img.set(x, y, {2, 0, 4, static_cast<uint8_t>(std::floor(std::min(1.0, a) * 255))});
        }
    texture_cache.vignette = engine::texture_create(std::move(img), engine::Filter::linear);
    return texture_cache.vignette;
}

engine::Texture glow_tex() {
    if (engine::texture_alive(texture_cache.glow)) return texture_cache.glow;
    Raster img(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Measured from pixel centres, which makes the disc symmetrical about 32.
            double dx = x + 0.5 - 32, dy = y + 0.5 - 32;
            double d = std::sqrt(dx * dx + dy * dy) / 32.0;
            double a = std::pow(std::max(0.0, 1.0 - d), 2.2);
            img.set(x, y, {255, 170, 70, static_cast<uint8_t>(std::floor(a * 200))});
        }
    texture_cache.glow = engine::texture_create(std::move(img), engine::Filter::linear);
    return texture_cache.glow;
}

// The two greys and the wood draw random numbers, so their order must stay fixed. A repeated call
// draws nothing while the textures are alive.
void make_startup_textures() {
    gray_tex(false);
    gray_tex(true);
    wood_texture();
    slash_tex();
    vignette_tex();
    glow_tex();
}

}  // namespace mv
