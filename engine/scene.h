#pragma once
// Scene graph: entities are small handles (index + generation) into one pool, so a handle to
// a destroyed entity reads as missing and never dangles. The graph exists as plain data; the
// renderer only reads it, and headless runs use it unchanged.
//
// Axes: y up, x right, z forward. Rotations are degrees (pitch, yaw, roll) = (x, y, z):
//   yaw turns +z toward +x, pitch tilts +z toward -y, roll tilts +y toward -x.
// world = parent_world * T(pos) * Ry(yaw) * Rx(pitch) * Rz(roll) * S(scale)
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "engine/texture.h"

namespace engine {

struct Entity {
    uint32_t index = 0;  // 0 is never a live slot
    uint32_t gen = 0;
    explicit operator bool() const { return index != 0; }
    bool operator==(const Entity&) const = default;
};

// Built-in models. Cube: edge 1, centred, UV 0..1 on every face. Quad: unit square in local
// x/y facing -z and +z. Plane: unit square in x/z facing +y. Disc: diameter 1, 32 segments,
// in x/z facing +y. Sphere: diameter 1. Mesh: the entity's own vertex data (set_mesh).
enum class Model : uint8_t { none, cube, quad, plane, disc, sphere, mesh };

// A run of whole triangles of a mesh's `idx` and the box (model space) holding their vertices.
struct MeshPart {
    uint32_t first = 0;  // into idx
    uint32_t count = 0;  // indices, a multiple of 3
    glm::vec3 lo{0.0f}, hi{0.0f};
};

// Vertex data of a static mesh: indexed triangles with UV and RGBA vertex colours.
// Parts split a large mesh (a whole level) into pieces that the renderer culls and orders near
// to far one by one, while the visible parts of one mesh still go out in one draw call. Without
// parts, or with parts that do not fit `idx`, the mesh is one piece.
struct MeshData {
    std::vector<glm::vec3> pos;
    std::vector<glm::vec2> uv;
    std::vector<glm::vec4> col;
    std::vector<uint32_t> idx;
    std::vector<MeshPart> parts;
};

// Creation and lifetime. A null parent means the scene root; a destroyed parent gives a null
// handle (the child would otherwise outlive it unseen).
Entity create(Model model = Model::none, Entity parent = {});
void destroy(Entity e);  // the whole subtree
bool alive(Entity e);
Entity scene_root();
void scene_reset();      // destroys everything; handles from before read as missing
size_t entity_count();   // live entities, the root excluded

// Hierarchy.
Entity parent_of(Entity e);
std::vector<Entity> children(Entity e);
void set_parent(Entity e, Entity parent);             // keeps the local transform
bool reparent_keep_world(Entity e, Entity parent);    // false (and nothing changes) when impossible

// Local transform.
void set_pos(Entity e, glm::vec3 p);
void set_rot(Entity e, glm::vec3 deg);  // (pitch, yaw, roll)
void set_scale(Entity e, glm::vec3 s);
void set_scale(Entity e, float s);
glm::vec3 pos(Entity e);
glm::vec3 rot(Entity e);
glm::vec3 scale(Entity e);
// Turns the entity so that its +z axis points at a world point (roll 0).
void look_at(Entity e, glm::vec3 world_target);

// World transform, composed on demand from the parent chain.
glm::mat4 local_matrix(Entity e);
glm::mat4 world_matrix(Entity e);
glm::vec3 world_pos(Entity e);
glm::vec3 world_scale(Entity e);  // lengths of the world matrix's axes
// Every slot's world matrix in one top-down pass, indexed like entity_data (for renderers).
// Entries of dead slots are left as they were.
void compute_world_matrices(std::vector<glm::mat4>& out);

// Appearance. Colour multiplies texture and vertex colours; alpha below 1 draws blended.
void set_enabled(Entity e, bool on);
bool enabled(Entity e);           // its own flag
bool visible_in_tree(Entity e);   // its flag and every ancestor's
void set_model(Entity e, Model m);
Model model(Entity e);
void set_mesh(Entity e, MeshData data);  // also sets Model::mesh; the entity owns the data
const MeshData* mesh(Entity e);
void set_color(Entity e, glm::vec4 c);
glm::vec4 color(Entity e);
void set_texture(Entity e, Texture t);
Texture texture(Entity e);
// Unlit only marks an entity for the game (which then skips tinting it); fog applies to all.
void set_unlit(Entity e, bool on);
bool unlit(Entity e);
void set_double_sided(Entity e, bool on);
bool double_sided(Entity e);
// A billboard faces each camera at draw time (screen-aligned); its children are laid out
// in billboard space.
void set_billboard(Entity e, bool on);
bool billboard(Entity e);
// View models are drawn after the world with the depth buffer cleared, per camera.
void set_view_model(Entity e, bool on);
bool view_model(Entity e);
// Labels over everything: drawn last, after the view models, blended and without the depth test,
// so the weapon in hand never hides them. For short-lived marks of something the player sees.
void set_on_top(Entity e, bool on);
bool on_top(Entity e);
// Hidden from every camera whose bit is set here or on an ancestor (camera 1 = bit 1, camera 2 = bit 2).
void set_hide_mask(Entity e, uint8_t bits);
uint8_t hide_mask(Entity e);

// For renderers: every live entity's slot, read-only. Index 0 is the root.
struct EntityData {
    uint32_t gen = 0;
    bool live = false;
    bool enabled = true;
    bool unlit = false;
    bool double_sided = false;
    bool billboard = false;
    bool view_model = false;
    bool on_top = false;
    uint8_t hide_mask = 0;
    Model model = Model::none;
    uint32_t parent = 0;
    std::vector<uint32_t> kids;
    glm::vec3 pos{0.0f}, rot{0.0f}, scale{1.0f};
    glm::vec4 color{1.0f};
    Texture tex;
    int mesh_slot = -1;      // index into the mesh table while model == mesh
    uint32_t mesh_version = 0;  // changes whenever the mesh data is replaced
};
const EntityData& entity_data(uint32_t index);
size_t entity_slots();
const MeshData& mesh_slot_data(int slot);

}  // namespace engine
