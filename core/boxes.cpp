/*
 * Owns the node that a level's entities hang under and builds coloured cubes below any parent.
 * Dropping the node clears its handle, so the next level_root call creates a fresh one.
 */
#include "core/boxes.h"

namespace mv {

LevelNode level_node;

engine::Entity level_root() {
    if (!engine::alive(level_node.root)) level_node.root = engine::create(engine::Model::none);
    return level_node.root;
}

void drop_level_root() {
    engine::destroy(level_node.root);
    level_node.root = {};
}

engine::Entity add_box(engine::Entity parent, glm::vec3 pos, glm::vec3 size, glm::vec4 col, engine::Texture tex) {
    engine::Entity e = engine::create(engine::Model::cube, parent);
    engine::set_pos(e, pos);
    engine::set_scale(e, size);
    engine::set_color(e, col);
    if (tex) engine::set_texture(e, tex);
    return e;
}

}  // namespace mv
