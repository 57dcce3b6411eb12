#pragma once
// The visible level: three static meshes with baked torch light, the torches themselves, the
// exit, and the biome's fog, lit by light_at (core/lighting.h).
#include <vector>

#include <glm/glm.hpp>

#include "engine/scene.h"
#include "engine/texture.h"

namespace mv {

// What build_level made for the current level. Everything hangs under level_root() and dies with it.
struct LevelScene {
    engine::Texture level_wall_tex, floor_tex, ceil_tex;
    engine::Entity walls_e, floors_e, ceils_e;
    engine::Entity exit_entity;  // missing on the boss level
    engine::Entity exit_glow;
    std::vector<engine::Entity> torch_glows;  // by index into level.torches (the flames are Torch::e)
};
extern LevelScene level_scene;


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
