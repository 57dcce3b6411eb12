#pragma once
// The level's baked light. There are no light sources at draw time: the level meshes are lit
// when built, and everything that wants to match its surroundings (creatures, furniture, items)
// asks light_at and tints itself.
#include <glm/glm.hpp>

namespace mv {

// A cold ambient plus every torch of the current level, each channel at most 1.
glm::dvec3 light_at(double x, double y, double z);
// A fraction colour (r, g, b) multiplied by the light at a point, channel by channel.
glm::vec4 tinted(glm::dvec3 rgb, glm::dvec3 light, float alpha = 1.0f);
// Base fog density: the biome's, times the view-distance setting, thicker on stalker levels.
double base_fog();

}  // namespace mv
