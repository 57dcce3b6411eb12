#pragma once
// The visible level: three static meshes with baked torch light, the torches themselves, the
// exit, and the biome's fog. There are no light sources at draw time; everything that wants to
// match its surroundings asks light_at.
#include <vector>

#include <glm/glm.hpp>

#include "engine/scene.h"
#include "engine/texture.h"

namespace mv {

// What build_level made for the current level. Everything hangs under `root` and dies with it.
struct LevelScene {
    engine::Entity root;
    engine::Texture level_wall_tex, floor_tex, ceil_tex;
    engine::Entity walls_e, floors_e, ceils_e;
    engine::Entity exit_entity;  // missing on the boss level
    engine::Entity exit_glow;
    std::vector<engine::Entity> torch_glows;  // by index into level.torches (the flames are Torch::e)
};
extern LevelScene level_scene;

// The parent of everything that belongs to the current level; made on demand, so furniture and
// props placed before any build (tests, tools) still have a home that the next build clears.
engine::Entity level_root();

// Base fog density: the biome's, times the view-distance setting, thicker on stalker levels.
double base_fog();

// Baked light at a world point: a cold ambient plus every torch, each channel at most 1.
glm::dvec3 light_at(double x, double y, double z);
// A box of the given size centred at `pos` (furniture, props and torches are built of these).
engine::Entity add_box(engine::Entity parent, glm::vec3 pos, glm::vec3 size, glm::vec4 col, engine::Texture tex = {});
// A fraction colour (r, g, b) multiplied by the light at a point, channel by channel.
glm::vec4 tinted(glm::dvec3 rgb, glm::dvec3 light, float alpha = 1.0f);

// The three meshes of the current grid (walls, floors, ceilings), vertex-lit, each split into
// parts of a few tiles square so the renderer can leave out what the view and the fog hide.
struct LevelMeshes {
    engine::MeshData walls, floors, ceils;
};
LevelMeshes build_level_meshes();

// Replaces the previous level's scene with the current grid's: meshes, torches, exit, fog.
void build_level();
// Torch flicker and the exit's pulse; every frame, on the wall clock.
void animate_level_lights();

}  // namespace mv
