#pragma once
// Pixel-art images made from text rows and a palette, and the cached icon textures built from
// them. Every icon the player sees (hotbar, inventory, status, sprites) comes from `ART`.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/raster.h"
#include "engine/texture.h"

namespace mv {

// Character -> "#rrggbb". Characters not in the palette (by habit ".") are transparent.
using Palette = std::map<char, std::string>;

struct PixelArt {
    std::vector<std::string> rows;  // top to bottom, all the same length
    Palette pal;
};

inline const char* const _OUT = "#1a1015";  // the outline colour shared by the item icons

// name -> image; built once, never changed.
extern const std::map<std::string, PixelArt> ART;

// (r·f, g·f, b·f) truncated and clamped to 0..255, alpha 255.
engine::Rgba shade_px(engine::Rgba rgb, double f);

engine::Raster pixel_img(const std::vector<std::string>& rows, const Palette& pal, int scale = 1);

// The scaled image behind art_tex; an unknown name gives an empty image.
const engine::Raster& pixel_img_cache(const std::string& name, int scale);

// Nearest-filtered texture of ART[name] scaled by `scale`, made once per (name, scale) and kept
// for the whole process. An unknown name gives a missing handle.
engine::Texture art_tex(const std::string& name, int scale = 1);

// The process-wide caches behind art_tex. Never emptied while the game runs.
struct ArtCache {
    std::map<std::pair<std::string, int>, engine::Raster> img;
    std::map<std::pair<std::string, int>, engine::Texture> tex;
};
extern ArtCache art_cache;

}  // namespace mv
