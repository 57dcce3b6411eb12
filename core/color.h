#pragma once
// Colours as the game's tables write them: "#rrggbb".
#include <string_view>

#include <glm/glm.hpp>

#include "engine/raster.h"

namespace mv {

// Into an 8-bit colour with alpha 255; malformed text gives magenta.
engine::Rgba hexrgb(std::string_view hex);
// Into an engine colour (0..1) with the given alpha.
glm::vec4 C(std::string_view hex, float a = 1.0f);

}  // namespace mv
