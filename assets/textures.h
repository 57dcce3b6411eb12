#pragma once
// Procedural surface and effect textures. The noise is drawn from the game's one random
// stream in a fixed order, so two machines that seed it alike build identical levels.
#include <string_view>

#include "engine/raster.h"
#include "engine/texture.h"

namespace mv {

// 32 x 32 staggered bricks with specks; `moss` and `lava` ("#rrggbb", empty for none) add
// moss patches and a glowing crack. A new texture on every call.
engine::Raster wall_image(std::string_view base, std::string_view mortar, std::string_view moss = {},
                          std::string_view lava = {});
engine::Texture wall_texture(std::string_view base, std::string_view mortar, std::string_view moss = {},
                             std::string_view lava = {});

// 32 x 32 flagstones with three cracks. A new texture on every call.
engine::Raster floor_image(std::string_view base, std::string_view crack);
engine::Texture floor_texture(std::string_view base, std::string_view crack);

// Made on first use and kept. Creature and prop models take these, so they must be made at
// start-up (make_startup_textures) before any level draws from the stream.
engine::Texture gray_tex(bool coarse = false);
engine::Texture wood_texture();
engine::Texture slash_tex();     // soft, linear filtering
engine::Texture vignette_tex();  // soft, linear filtering
engine::Texture glow_tex();      // soft, linear filtering

// Makes every cached texture above, so that first use during a level never shifts the stream.
void make_startup_textures();

struct TextureCache {
    engine::Texture gray_fine, gray_coarse, wood, slash, vignette, glow;
};
extern TextureCache texture_cache;

}  // namespace mv
