#pragma once
// The scene node of the current level and the box every model is built of.
#include <glm/glm.hpp>

#include "engine/scene.h"
#include "engine/texture.h"

namespace mv {

struct LevelNode {
    engine::Entity root;  // a destroyed node reads as missing, and is made anew on demand
};
extern LevelNode level_node;

// The parent of everything that belongs to the current level; made on demand, so models placed
// before any build (tests, tools) still have a home that the next build clears.
engine::Entity level_root();
// Destroys the level's node with everything under it (the next level build does this).
void drop_level_root();
// A box of the given size centred at `pos` under `parent`.
engine::Entity add_box(engine::Entity parent, glm::vec3 pos, glm::vec3 size, glm::vec4 col, engine::Texture tex = {});

}  // namespace mv
