// GPU copies of mesh entities: uploaded when first drawn or when their data changes, freed when
// the entity dies or stops being a mesh.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "engine/gl_renderer.h"

namespace engine {

namespace {

// CPU-side record of one entity's upload. gen and version remember which entity and which revision
// of its data the buffers hold, so gl_mesh can tell a current copy from a stale one. A vao of 0
// means nothing has been created yet.
struct MeshSlot {
    uint32_t gen = 0;
    uint32_t version = 0;
    GLuint vbo[3] = {0, 0, 0};  // positions, UVs, colours
    GLuint ebo = 0;
    GlMesh mesh;
};

std::unordered_map<uint32_t, MeshSlot> meshes;  // by entity index

// Resetting the slot clears its ids, so a second call deletes nothing. glDeleteBuffers skips zero
// names, which covers a slot that never got its buffers.
void free_slot(MeshSlot& m) {
    if (m.mesh.draw.vao) glDeleteVertexArrays(1, &m.mesh.draw.vao);
    glDeleteBuffers(3, m.vbo);
    if (m.ebo) glDeleteBuffers(1, &m.ebo);
    m = MeshSlot{};
}

void create_buffers(MeshSlot& m) {
    glGenVertexArrays(1, &m.mesh.draw.vao);
    glGenBuffers(3, m.vbo);
    glGenBuffers(1, &m.ebo);
    glBindVertexArray(m.mesh.draw.vao);
    const GLint sizes[3] = {3, 2, 4};
    // One tightly packed buffer per attribute, at locations 0 to 2, the same locations the
    // built-in models use.
    for (GLuint i = 0; i < 3; ++i) {
        glBindBuffer(GL_ARRAY_BUFFER, m.vbo[i]);
        glEnableVertexAttribArray(i);
        glVertexAttribPointer(i, sizes[i], GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    // The element buffer binding is stored in the bound vertex array, so it has to be made while
    // this one is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
    gl_enable_instance_attributes();
}

void upload(MeshSlot& m, const MeshData& d) {
    if (!m.mesh.draw.vao) create_buffers(m);
    glBindVertexArray(m.mesh.draw.vao);
    size_t n = d.pos.size();
    // The arrays go up as they are, without repacking; only a short UV or colour array is padded.
    std::vector<glm::vec2> uv_pad;
    std::vector<glm::vec4> col_pad;
    const glm::vec2* uv = d.uv.data();
    const glm::vec4* col = d.col.data();
    // Missing UVs become (0, 0) and missing colours opaque white. Longer arrays need no trimming,
    // since only the first n entries are uploaded.
    if (d.uv.size() < n) {
        uv_pad = d.uv;
        uv_pad.resize(n, glm::vec2(0.0f));
        uv = uv_pad.data();
    }
    if (d.col.size() < n) {
        col_pad = d.col;
        col_pad.resize(n, glm::vec4(1.0f));
        col = col_pad.data();
    }
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n * sizeof(glm::vec3)), d.pos.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo[1]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n * sizeof(glm::vec2)), uv, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo[2]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n * sizeof(glm::vec4)), col, GL_STATIC_DRAW);

    // An index past the vertex data reads out of bounds on some drivers: drop such triangles.
    std::vector<uint32_t> safe;
    const std::vector<uint32_t>* idx = &d.idx;
    bool clean = d.idx.size() % 3 == 0 && std::all_of(d.idx.begin(), d.idx.end(), [n](uint32_t i) { return i < n; });
    if (!clean) {
        // Keeps whole triangles with valid corners. With 7 indices t takes 0 and 3, and the
        // leftover seventh index is dropped.
        for (size_t t = 0; t + 2 < d.idx.size(); t += 3)
            if (d.idx[t] < n && d.idx[t + 1] < n && d.idx[t + 2] < n)
                safe.insert(safe.end(), {d.idx[t], d.idx[t + 1], d.idx[t + 2]});
        idx = &safe;
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx->size() * sizeof(uint32_t)), idx->data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    m.mesh.draw.count = GLsizei(idx->size());

    // Bounding sphere of the axis-aligned box: corners (0,0,0) and (2,2,1) give centre (1,1,0.5)
    // and radius 1.5. A mesh without vertices gets radius 0 at the origin.
    glm::vec3 lo(0.0f), hi(0.0f);
    if (n) lo = hi = d.pos[0];
    for (const glm::vec3& p : d.pos) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    m.mesh.centre = (lo + hi) * 0.5f;
    m.mesh.radius = glm::length(hi - lo) * 0.5f;
    // Parts only hold when every triangle went up as given.
    m.mesh.parts.clear();
    // Testing first before subtracting keeps the unsigned difference from wrapping. With 12
    // indices, first 6 and count 6 fits but count 9 does not, and one misfit discards the whole
    // list.
    bool parts_fit = clean && std::all_of(d.parts.begin(), d.parts.end(), [&](const MeshPart& p) {
        return p.count % 3 == 0 && p.first <= d.idx.size() && p.count <= d.idx.size() - p.first;
    });
    if (parts_fit) m.mesh.parts = d.parts;
    m.mesh.translucent = std::any_of(d.col.begin(), d.col.begin() + long(std::min(n, d.col.size())),
                                     [](const glm::vec4& c) { return c.w < 1.0f; });
}

}  // namespace

// The generation check catches an index reused by another entity, the version check changed data.
// The returned pointer survives later insertions into the map, but not the sweep or release that
// erases its entry.
const GlMesh* gl_mesh(uint32_t index, const EntityData& d) {
    if (d.mesh_slot < 0) return nullptr;
    MeshSlot& m = meshes[index];
    if (m.mesh.draw.vao && m.gen == d.gen && m.version == d.mesh_version) return &m.mesh;
    upload(m, mesh_slot_data(d.mesh_slot));
    m.gen = d.gen;
    m.version = d.mesh_version;
    return &m.mesh;
}

// Also drops a slot whose index now belongs to a newer generation; gl_mesh uploads that entity
// afresh. erase returns the next iterator, so only kept entries advance by hand.
void gl_meshes_sweep() {
    size_t slots = entity_slots();
    for (auto it = meshes.begin(); it != meshes.end();) {
        bool keep = false;
        if (it->first < slots) {
            const EntityData& d = entity_data(it->first);
            keep = d.live && d.gen == it->second.gen && d.model == Model::mesh && d.mesh_slot >= 0;
        }
        if (keep) {
            ++it;
        } else {
            free_slot(it->second);
            it = meshes.erase(it);
        }
    }
}

// Sweeping first frees dead buffers before new ones are allocated. Index 0 is skipped, and meshes
// that are already current return from gl_mesh without an upload.
void gl_meshes_prepare() {
    gl_meshes_sweep();
    size_t slots = entity_slots();
    for (uint32_t i = 1; i < slots; ++i) {
        const EntityData& d = entity_data(i);
        if (d.live && d.model == Model::mesh) gl_mesh(i, d);
    }
}

void gl_meshes_release() {
    for (auto& [index, m] : meshes) free_slot(m);
    meshes.clear();
}

}  // namespace engine
