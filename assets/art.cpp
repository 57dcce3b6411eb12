/*
 * Turns the named character drawings in ART into images and textures. art_tex asks pixel_img_cache
 * for the scaled raster, which pixel_img paints from rows and palette, and both results stay in
 * art_cache under the same (name, scale) key. A texture that is no longer alive is rebuilt from
 * the cached raster without painting it again.
 */
#include "assets/art.h"

#include <algorithm>

#include "base/util.h"
#include "core/color.h"

namespace mv {

ArtCache art_cache;

engine::Rgba shade_px(engine::Rgba rgb, double f) {
    auto ch = [f](uint8_t c) {
        double v = c * f;
        if (!(v > 0.0)) return uint8_t{0};  // NaN and negatives alike
        if (v >= 255.0) return uint8_t{255};
        return static_cast<uint8_t>(v);  // truncation
    };
    return {ch(rgb.r), ch(rgb.g), ch(rgb.b), 255};
}

engine::Raster pixel_img(const std::vector<std::string>& rows, const Palette& pal, int scale) {
    int h = static_cast<int>(rows.size());
    // The first row sets the width: longer rows are cut, shorter ones leave their remaining pixels
    // unset.
    int w = h > 0 ? static_cast<int>(rows[0].size()) : 0;
    engine::Raster img(w, h);
    // Palette lookups once per character rather than once per pixel.
    std::map<char, engine::Rgba> colours;
    for (const auto& [ch, hex] : pal) colours[ch] = hexrgb(hex);
    for (int y = 0; y < h; ++y) {
        const std::string& row = rows[y];
        for (int x = 0; x < w && x < static_cast<int>(row.size()); ++x) {
            auto it = colours.find(row[x]);
            if (it != colours.end()) img.set(x, y, it->second);
        }
    }
    return scale > 1 ? engine::scaled(img, scale) : img;
}

// An unknown name stores its empty image as well. The returned reference stays valid while later
// entries are added, because std::map does not move its nodes.
const engine::Raster& pixel_img_cache(const std::string& name, int scale) {
    auto key = std::make_pair(name, scale);
    auto it = art_cache.img.find(key);
    if (it != art_cache.img.end()) return it->second;
    auto art = ART.find(name);
    engine::Raster img;
    if (art != ART.end()) img = pixel_img(art->second.rows, art->second.pal, std::max(1, scale));
    return art_cache.img.emplace(key, std::move(img)).first->second;
}

engine::Texture art_tex(const std::string& name, int scale) {
    auto key = std::make_pair(name, scale);
    auto it = art_cache.tex.find(key);
    if (it != art_cache.tex.end() && engine::texture_alive(it->second)) return it->second;
    if (!ART.count(name)) return {};
    engine::Texture t = engine::texture_create(pixel_img_cache(name, scale), engine::Filter::nearest);
    art_cache.tex[key] = t;
    return t;
}

}  // namespace mv
