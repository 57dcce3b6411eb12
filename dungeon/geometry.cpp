#include "dungeon/geometry.h"

#include "engine/render.h"

namespace mv {

// The level's look (meshes, torches, biome fog) arrives with the geometry feature.
double base_fog() { return engine::render.fog_density; }
void build_level() {}
void animate_level_lights() {}

}  // namespace mv
