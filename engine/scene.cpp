#include "engine/scene.h"

#include <cmath>

#include "engine/pool.h"

namespace engine {

namespace {

// Slot 0 is the root: always live, generation 0, identity transform.
struct Scene : Pool<EntityData> {
    std::vector<MeshData> meshes;
    std::vector<int> free_meshes;
    uint32_t next_mesh_version = 0;
    std::vector<uint32_t> walk;  // scratch for traversals, kept to avoid a per-frame allocation

    Scene() { slots[0].live = true; }
};

Scene scene;

constexpr float DEG = 3.14159265358979323846f / 180.0f;

// A live entity other than the root: what every setter and getter works on.
EntityData* find(Entity e) { return scene.get(e.index, e.gen); }

// As find, but a null handle names the root (for parents and traversals).
EntityData* find_or_root(Entity e) {
    if (e.index == 0) return e.gen == 0 ? &scene.slots[0] : nullptr;
    return find(e);
}

Entity handle(uint32_t index) { return {index, scene.slots[index].gen}; }

// True when `node` is `ancestor` or lies below it.
bool in_subtree(uint32_t node, uint32_t ancestor) {
    for (uint32_t i = node;; i = scene.slots[i].parent) {
        if (i == ancestor) return true;
        if (i == 0) return false;
    }
}

void unlink(uint32_t index) {
    std::vector<uint32_t>& kids = scene.slots[scene.slots[index].parent].kids;
    for (size_t k = 0; k < kids.size(); ++k) {
        if (kids[k] == index) {
            kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(k));
            return;
        }
    }
}

void link(uint32_t index, uint32_t parent) {
    scene.slots[index].parent = parent;
    scene.slots[parent].kids.push_back(index);
}

void free_mesh(EntityData& d) {
    if (d.mesh_slot < 0) return;
    scene.meshes[static_cast<size_t>(d.mesh_slot)] = MeshData{};
    scene.free_meshes.push_back(d.mesh_slot);
    d.mesh_slot = -1;
}

void release_slot(uint32_t index) {
    free_mesh(scene.slots[index]);
    scene.release(index);
}

// Ry(yaw) * Rx(pitch) * Rz(roll) * S with the translation in the last column, written out so
// that thousands of entities a frame cost a few multiplies each.
glm::mat4 compose(const glm::vec3& p, const glm::vec3& deg, const glm::vec3& s) {
    float sx = 0.0f, cx = 1.0f, sy = 0.0f, cy = 1.0f, sz = 0.0f, cz = 1.0f;
    if (deg.x != 0.0f) { sx = std::sin(deg.x * DEG); cx = std::cos(deg.x * DEG); }
    if (deg.y != 0.0f) { sy = std::sin(deg.y * DEG); cy = std::cos(deg.y * DEG); }
    if (deg.z != 0.0f) { sz = std::sin(deg.z * DEG); cz = std::cos(deg.z * DEG); }
    glm::mat4 m(1.0f);
    // m[column][row]
    m[0][0] = (cy * cz + sy * sx * sz) * s.x;
    m[0][1] = (cx * sz) * s.x;
    m[0][2] = (-sy * cz + cy * sx * sz) * s.x;
    m[1][0] = (-cy * sz + sy * sx * cz) * s.y;
    m[1][1] = (cx * cz) * s.y;
    m[1][2] = (sy * sz + cy * sx * cz) * s.y;
    m[2][0] = (sy * cx) * s.z;
    m[2][1] = (-sx) * s.z;
    m[2][2] = (cy * cx) * s.z;
    m[3] = glm::vec4(p, 1.0f);
    return m;
}

glm::mat4 local_of(const EntityData& d) { return compose(d.pos, d.rot, d.scale); }

// Every matrix here is affine (last row 0 0 0 1), which halves the work of a product.
glm::mat4 mul_affine(const glm::mat4& a, const glm::mat4& b) {
    glm::mat4 r(1.0f);
    for (int c = 0; c < 3; ++c) {
        r[c] = glm::vec4(glm::vec3(a[0]) * b[c][0] + glm::vec3(a[1]) * b[c][1] + glm::vec3(a[2]) * b[c][2], 0.0f);
    }
    r[3] = glm::vec4(glm::vec3(a[0]) * b[3][0] + glm::vec3(a[1]) * b[3][1] + glm::vec3(a[2]) * b[3][2] + glm::vec3(a[3]), 1.0f);
    return r;
}

glm::mat4 world_of(uint32_t index) {
    glm::mat4 m(1.0f);
    bool first = true;
    for (uint32_t i = index; i != 0; i = scene.slots[i].parent) {
        const glm::mat4 local = local_of(scene.slots[i]);
        m = first ? local : mul_affine(local, m);
        first = false;
    }
    return m;
}

// The rotation nearest to a 3x3 matrix (polar decomposition by Newton iteration). Only a
// sheared input differs from its normalised columns; for those it is the best a TRS can do.
glm::mat3 nearest_rotation(glm::mat3 q) {
    for (int it = 0; it < 30; ++it) {
        const glm::mat3 next = 0.5f * (q + glm::transpose(glm::inverse(q)));
        float diff = 0.0f;
        for (int c = 0; c < 3; ++c) diff += glm::length(next[c] - q[c]);
        q = next;
        if (diff < 1e-7f) break;
    }
    return q;
}

// Splits an affine matrix into position, (pitch, yaw, roll) and scale.
void decompose(const glm::mat4& m, glm::vec3& pos, glm::vec3& deg, glm::vec3& scale) {
    pos = glm::vec3(m[3]);
    glm::mat3 a(m);
    scale = glm::vec3(glm::length(a[0]), glm::length(a[1]), glm::length(a[2]));
    const int flat_axes = (scale.x == 0.0f) + (scale.y == 0.0f) + (scale.z == 0.0f);
    if (flat_axes >= 2) {  // no orientation left to recover
        deg = glm::vec3(0.0f);
        return;
    }
    for (int c = 0; c < 3; ++c) {
        if (scale[c] > 0.0f) a[c] /= scale[c];
    }
    // A degenerate axis gets whatever completes a right-handed frame; its scale stays 0.
    if (scale.x == 0.0f) a[0] = glm::normalize(glm::cross(a[1], a[2]));
    if (scale.y == 0.0f) a[1] = glm::normalize(glm::cross(a[2], a[0]));
    if (scale.z == 0.0f) a[2] = glm::normalize(glm::cross(a[0], a[1]));
    if (glm::determinant(a) < 0.0f) {  // a mirror: carry it in the x scale
        scale.x = -scale.x;
        a[0] = -a[0];
    }
    const glm::mat3 r = nearest_rotation(a);
    // R = Ry * Rx * Rz: row 1 of column 2 is -sin(pitch).
    const float sp = glm::clamp(-r[2][1], -1.0f, 1.0f);
    const float pitch = std::asin(sp);
    float yaw, roll;
    if (std::abs(sp) < 0.99999f) {
        yaw = std::atan2(r[2][0], r[2][2]);
        roll = std::atan2(r[0][1], r[1][1]);
    } else {  // looking straight up or down: yaw and roll share an axis, so put it all in yaw
        yaw = std::atan2(-r[0][2], r[0][0]);
        roll = 0.0f;
    }
    deg = glm::vec3(pitch, yaw, roll) / DEG;
}

}  // namespace

Entity create(Model model, Entity parent) {
    // A child of a destroyed parent would outlive it unseen, so it is refused.
    if (!find_or_root(parent)) return {};
    const uint32_t index = scene.take();
    EntityData& d = scene.slots[index];
    d.model = model;
    link(index, parent.index);
    return {index, d.gen};
}

void destroy(Entity e) {
    if (!find(e)) return;
    unlink(e.index);
    std::vector<uint32_t>& stack = scene.walk;
    stack.assign(1, e.index);
    while (!stack.empty()) {
        const uint32_t i = stack.back();
        stack.pop_back();
        for (uint32_t k : scene.slots[i].kids) stack.push_back(k);
        release_slot(i);
    }
}

bool alive(Entity e) { return find(e) != nullptr; }

Entity scene_root() { return {}; }

void scene_reset() {
    // Slots are kept with their generations, so handles from before stay missing.
    scene.slots[0].kids.clear();
    scene.release_all();
    scene.meshes.clear();
    scene.free_meshes.clear();
}

size_t entity_count() { return scene.live; }

Entity parent_of(Entity e) {
    const EntityData* d = find(e);
    return d ? handle(d->parent) : Entity{};
}

std::vector<Entity> children(Entity e) {
    std::vector<Entity> out;
    if (const EntityData* d = find_or_root(e)) {
        out.reserve(d->kids.size());
        for (uint32_t k : d->kids) out.push_back(handle(k));
    }
    return out;
}

void set_parent(Entity e, Entity parent) {
    const EntityData* d = find(e);
    if (!d || !find_or_root(parent) || in_subtree(parent.index, e.index)) return;
    if (d->parent == parent.index) return;  // keeps its place among the siblings
    unlink(e.index);
    link(e.index, parent.index);
}

bool reparent_keep_world(Entity e, Entity parent) {
    EntityData* d = find(e);
    if (!d || !find_or_root(parent) || in_subtree(parent.index, e.index)) return false;
    if (d->parent == parent.index) return true;
    const glm::mat4 parent_world = world_of(parent.index);
    if (std::abs(glm::determinant(glm::mat3(parent_world))) < 1e-12f) return false;
    const glm::mat4 local = glm::inverse(parent_world) * world_of(e.index);
    decompose(local, d->pos, d->rot, d->scale);
    unlink(e.index);
    link(e.index, parent.index);
    return true;
}

void set_pos(Entity e, glm::vec3 p) {
    if (EntityData* d = find(e)) d->pos = p;
}
void set_rot(Entity e, glm::vec3 deg) {
    if (EntityData* d = find(e)) d->rot = deg;
}
void set_scale(Entity e, glm::vec3 s) {
    if (EntityData* d = find(e)) d->scale = s;
}
void set_scale(Entity e, float s) { set_scale(e, glm::vec3(s)); }

glm::vec3 pos(Entity e) {
    const EntityData* d = find(e);
    return d ? d->pos : glm::vec3(0.0f);
}
glm::vec3 rot(Entity e) {
    const EntityData* d = find(e);
    return d ? d->rot : glm::vec3(0.0f);
}
glm::vec3 scale(Entity e) {
    const EntityData* d = find(e);
    return d ? d->scale : glm::vec3(1.0f);
}

void look_at(Entity e, glm::vec3 world_target) {
    EntityData* d = find(e);
    if (!d) return;
    const glm::mat4 parent_world = world_of(d->parent);
    if (std::abs(glm::determinant(glm::mat3(parent_world))) < 1e-12f) return;
    const glm::vec3 from = glm::vec3(parent_world * glm::vec4(d->pos, 1.0f));
    // Into the parent's space, where the entity's own rotation acts.
    const glm::vec3 dir = glm::vec3(glm::inverse(parent_world) * glm::vec4(world_target - from, 0.0f));
    const float flat = std::sqrt(dir.x * dir.x + dir.z * dir.z);
    if (flat == 0.0f && dir.y == 0.0f) return;
    d->rot = glm::vec3(std::atan2(-dir.y, flat), std::atan2(dir.x, dir.z), 0.0f) / DEG;
}

glm::mat4 local_matrix(Entity e) {
    const EntityData* d = find(e);
    return d ? local_of(*d) : glm::mat4(1.0f);
}

glm::mat4 world_matrix(Entity e) { return find(e) ? world_of(e.index) : glm::mat4(1.0f); }

glm::vec3 world_pos(Entity e) { return glm::vec3(world_matrix(e)[3]); }

glm::vec3 world_scale(Entity e) {
    const glm::mat4 m = world_matrix(e);
    return glm::vec3(glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])), glm::length(glm::vec3(m[2])));
}

void compute_world_matrices(std::vector<glm::mat4>& out) {
    out.resize(scene.slots.size());
    out[0] = glm::mat4(1.0f);
    std::vector<uint32_t>& stack = scene.walk;
    stack.clear();
    stack.push_back(0);
    while (!stack.empty()) {
        const uint32_t i = stack.back();
        stack.pop_back();
        const EntityData& d = scene.slots[i];
        for (uint32_t k : d.kids) {
            out[k] = i == 0 ? local_of(scene.slots[k]) : mul_affine(out[i], local_of(scene.slots[k]));
            if (!scene.slots[k].kids.empty()) stack.push_back(k);
        }
    }
}

void set_enabled(Entity e, bool on) {
    if (EntityData* d = find(e)) d->enabled = on;
}
bool enabled(Entity e) {
    const EntityData* d = find(e);
    return d && d->enabled;
}
bool visible_in_tree(Entity e) {
    if (!find(e)) return false;
    for (uint32_t i = e.index; i != 0; i = scene.slots[i].parent) {
        if (!scene.slots[i].enabled) return false;
    }
    return true;
}

void set_model(Entity e, Model m) {
    EntityData* d = find(e);
    if (!d) return;
    if (m != Model::mesh) free_mesh(*d);
    d->model = m;
}
Model model(Entity e) {
    const EntityData* d = find(e);
    return d ? d->model : Model::none;
}

void set_mesh(Entity e, MeshData data) {
    EntityData* d = find(e);
    if (!d) return;
    if (d->mesh_slot < 0) {
        if (!scene.free_meshes.empty()) {
            d->mesh_slot = scene.free_meshes.back();
            scene.free_meshes.pop_back();
        } else {
            d->mesh_slot = static_cast<int>(scene.meshes.size());
            scene.meshes.emplace_back();
        }
    }
    scene.meshes[static_cast<size_t>(d->mesh_slot)] = std::move(data);
    // Versions are unique across the table, so a renderer never reuses a stale upload when a
    // freed mesh slot is taken over by another entity.
    d->mesh_version = ++scene.next_mesh_version;
    d->model = Model::mesh;
}
const MeshData* mesh(Entity e) {
    const EntityData* d = find(e);
    return d && d->mesh_slot >= 0 ? &scene.meshes[static_cast<size_t>(d->mesh_slot)] : nullptr;
}

void set_color(Entity e, glm::vec4 c) {
    if (EntityData* d = find(e)) d->color = c;
}
glm::vec4 color(Entity e) {
    const EntityData* d = find(e);
    return d ? d->color : glm::vec4(1.0f);
}
void set_texture(Entity e, Texture t) {
    if (EntityData* d = find(e)) d->tex = t;
}
Texture texture(Entity e) {
    const EntityData* d = find(e);
    return d ? d->tex : Texture{};
}

void set_unlit(Entity e, bool on) {
    if (EntityData* d = find(e)) d->unlit = on;
}
bool unlit(Entity e) {
    const EntityData* d = find(e);
    return d && d->unlit;
}
void set_double_sided(Entity e, bool on) {
    if (EntityData* d = find(e)) d->double_sided = on;
}
bool double_sided(Entity e) {
    const EntityData* d = find(e);
    return d && d->double_sided;
}
void set_billboard(Entity e, bool on) {
    if (EntityData* d = find(e)) d->billboard = on;
}
bool billboard(Entity e) {
    const EntityData* d = find(e);
    return d && d->billboard;
}
void set_view_model(Entity e, bool on) {
    if (EntityData* d = find(e)) d->view_model = on;
}
bool view_model(Entity e) {
    const EntityData* d = find(e);
    return d && d->view_model;
}
void set_on_top(Entity e, bool on) {
    if (EntityData* d = find(e)) d->on_top = on;
}
bool on_top(Entity e) {
    const EntityData* d = find(e);
    return d && d->on_top;
}
void set_hide_mask(Entity e, uint8_t bits) {
    if (EntityData* d = find(e)) d->hide_mask = bits;
}
uint8_t hide_mask(Entity e) {
    const EntityData* d = find(e);
    return d ? d->hide_mask : 0;
}

const EntityData& entity_data(uint32_t index) {
    static const EntityData missing;
    return index < scene.slots.size() ? scene.slots[index] : missing;
}

size_t entity_slots() { return scene.slots.size(); }

const MeshData& mesh_slot_data(int slot) {
    static const MeshData empty;
    return slot >= 0 && static_cast<size_t>(slot) < scene.meshes.size() ? scene.meshes[static_cast<size_t>(slot)] : empty;
}

}  // namespace engine
