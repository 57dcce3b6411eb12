// The built-in models, all in one vertex and index buffer, and the per-instance attributes every
// 3D vertex array shares.
#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/gl_renderer.h"

namespace engine {

namespace {

// Model values below Model::mesh are the built-in ones and index the tables here, so the radius
// table must follow the enum's order. Its radii are rounded up slightly: a unit cube's half
// diagonal is 0.86603, stored as 0.8661.
constexpr int MODEL_COUNT = int(Model::mesh);

// Radius of each built-in model's bounding sphere around its origin.
const float MODEL_RADIUS[MODEL_COUNT] = {0.0f, 0.8661f, 0.7072f, 0.7072f, 0.5001f, 0.5001f};

struct ModelVertex {
    glm::vec3 pos;
    glm::vec2 uv;
    glm::vec4 col;
};

// All ranges share the one vertex array and differ only in their slice of the index buffer.
struct Models {
    GLuint vao = 0, vbo = 0, ebo = 0;
    GlDrawable ranges[MODEL_COUNT];
};

Models models;

struct ModelBuilder {
    std::vector<ModelVertex> verts;
    std::vector<uint32_t> idx;

    uint32_t vertex(glm::vec3 p, glm::vec2 uv) {
        verts.push_back({p, uv, glm::vec4(1.0f)});
        return uint32_t(verts.size() - 1);
    }
    // A unit square centred on c facing n, its image upright along `up` and unmirrored seen
    // from the front. Outward faces wind counter-clockwise by the right-hand rule.
    void face(glm::vec3 c, glm::vec3 n, glm::vec3 up) {
        // n and up must be perpendicular unit vectors, or the square comes out skewed or the wrong
        // size. For n = -Z and up = Y, r is +X/2, so the image's left edge lies at x = -0.5.
        glm::vec3 r = glm::cross(n, up) * 0.5f;
        glm::vec3 u = up * 0.5f;
        uint32_t bl = vertex(c - r - u, {0, 0});
        uint32_t br = vertex(c + r - u, {1, 0});
        uint32_t tr = vertex(c + r + u, {1, 1});
        uint32_t tl = vertex(c - r + u, {0, 1});
        idx.insert(idx.end(), {bl, tr, br, bl, tl, tr});
    }
    // For shapes around the origin: turns the triangle to face away from the centre.
    void outward(uint32_t a, uint32_t b, uint32_t c) {
        glm::vec3 pa = verts[a].pos, pb = verts[b].pos, pc = verts[c].pos;
        // The cross product is the triangle's normal and the corner sum points from the origin
        // towards its middle. A negative dot product means it faces inwards, and swapping two
        // corners flips it.
        if (glm::dot(glm::cross(pb - pa, pc - pa), pa + pb + pc) < 0.0f) std::swap(b, c);
        idx.insert(idx.end(), {a, b, c});
    }
};

void build_cube(ModelBuilder& b) {
    // Each face has its own four corners because the UVs differ per face. Top and bottom take Z as
    // their up direction, since Y is parallel to their normals.
    const glm::vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    b.face(X * 0.5f, X, Y);
    b.face(-X * 0.5f, -X, Y);
    b.face(Z * 0.5f, Z, Y);
    b.face(-Z * 0.5f, -Z, Y);
    b.face(Y * 0.5f, Y, Z);
    b.face(-Y * 0.5f, -Y, -Z);
}

void build_disc(ModelBuilder& b) {
    const int SEGMENTS = 32;
    uint32_t centre = b.vertex({0, 0, 0}, {0.5f, 0.5f});
    uint32_t first = uint32_t(b.verts.size());
    for (int i = 0; i < SEGMENTS; ++i) {
        float a = float(i) * 6.28318530718f / SEGMENTS;
        float x = 0.5f * std::cos(a), z = 0.5f * std::sin(a);
        b.vertex({x, 0, z}, {x + 0.5f, z + 0.5f});
    }
    for (int i = 0; i < SEGMENTS; ++i) {
        // The modulo closes the rim: segment 31 joins vertex 31 back to vertex 0.
        uint32_t p = first + uint32_t(i), q = first + uint32_t((i + 1) % SEGMENTS);
        b.idx.insert(b.idx.end(), {centre, q, p});  // faces +y
    }
}

void build_sphere(ModelBuilder& b) {
    const int RINGS = 16, SEGMENTS = 24;
    uint32_t first = uint32_t(b.verts.size());
    for (int r = 0; r <= RINGS; ++r) {
        float v = float(r) / RINGS;
        float lat = (v - 0.5f) * 3.14159265359f;
        // The column at s = SEGMENTS repeats the positions of column 0 with u = 1. Sharing column
        // 0 instead would squeeze the whole image backwards into the last segment.
        for (int s = 0; s <= SEGMENTS; ++s) {
            float u = float(s) / SEGMENTS;
            float lon = u * 6.28318530718f;
            glm::vec3 p(std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon));
            b.vertex(p * 0.5f, {u, v});
        }
    }
    auto at = [&](int r, int s) { return first + uint32_t(r * (SEGMENTS + 1) + s); };
    for (int r = 0; r < RINGS; ++r)
        for (int s = 0; s < SEGMENTS; ++s) {
            // Rings 0 and 16 each collapse to a pole, so the triangle with two corners there would
            // have no area and is left out. That leaves 30 triangles per segment, 720 in all.
            if (r > 0) b.outward(at(r, s), at(r + 1, s), at(r, s + 1));
            if (r < RINGS - 1) b.outward(at(r, s + 1), at(r + 1, s), at(r + 1, s + 1));
        }
}

}  // namespace

// Acts on the currently bound vertex array. Divisor 1 advances locations 3 to 7 once per instance
// instead of once per vertex; gl_point_instances supplies their buffer and offsets before a draw.
void gl_enable_instance_attributes() {
    for (GLuint i = 0; i < 5; ++i) {
        glEnableVertexAttribArray(3 + i);
        glVertexAttribDivisor(3 + i, 1);
    }
}

// GL 3.3 has no base instance, so each batch points the per-instance attributes at its own run.
void gl_point_instances(GLuint buffer, int first) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // Byte offset of the batch's first instance. The pointers are recorded in the bound vertex
    // array, so the one about to be drawn must be bound here. Locations 3 to 6 read four
    // consecutive vec4s from the start of GlInstance, 16 bytes apart.
    size_t base = size_t(first) * sizeof(GlInstance);
    for (GLuint i = 0; i < 4; ++i)
        glVertexAttribPointer(3 + i, 4, GL_FLOAT, GL_FALSE, sizeof(GlInstance),
                              reinterpret_cast<const void*>(base + size_t(i) * sizeof(glm::vec4)));
    glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, sizeof(GlInstance),
                          reinterpret_cast<const void*>(base + offsetof(GlInstance, color)));
}

bool gl_models_init() {
    ModelBuilder b;
    // Records which indices fn appends, counted in indices and not bytes. The cube takes 36 from
    // 0, the quad 6 from 36, the plane 6 from 42, the disc 96 from 48 and the sphere 2160 from
    // 144.
    auto add = [&](Model m, auto&& fn) {
        GlDrawable& r = models.ranges[int(m)];
        r.first = GLsizei(b.idx.size());
        fn(b);
        r.count = GLsizei(b.idx.size()) - r.first;
    };
    const glm::vec3 Y(0, 1, 0), Z(0, 0, 1);
    add(Model::cube, build_cube);
    add(Model::quad, [&](ModelBuilder& m) { m.face({0, 0, 0}, -Z, Y); });
    add(Model::plane, [&](ModelBuilder& m) { m.face({0, 0, 0}, Y, Z); });
    add(Model::disc, build_disc);
    add(Model::sphere, build_sphere);

    glGenVertexArrays(1, &models.vao);
    // Stays bound until the end of the setup, because the attribute layout and the element buffer
    // binding are both stored in it.
    glBindVertexArray(models.vao);
    glGenBuffers(1, &models.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, models.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(b.verts.size() * sizeof(ModelVertex)), b.verts.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(ModelVertex), reinterpret_cast<const void*>(offsetof(ModelVertex, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ModelVertex), reinterpret_cast<const void*>(offsetof(ModelVertex, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(ModelVertex), reinterpret_cast<const void*>(offsetof(ModelVertex, col)));
    glGenBuffers(1, &models.ebo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, models.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(b.idx.size() * sizeof(uint32_t)), b.idx.data(), GL_STATIC_DRAW);
    gl_enable_instance_attributes();
    glBindVertexArray(0);
    for (GlDrawable& r : models.ranges) r.vao = models.vao;
    return true;
}

// The reset also empties the ranges, so gl_builtin_model no longer hands out the deleted vertex
// array.
void gl_models_release() {
    if (models.vao) glDeleteVertexArrays(1, &models.vao);
    if (models.vbo) glDeleteBuffers(1, &models.vbo);
    if (models.ebo) glDeleteBuffers(1, &models.ebo);
    models = Models{};
}

// Value 0, Model::mesh and anything outside the table give an empty drawable. The result is a
// copy, so one taken before gl_models_init does not pick up the buffers made later.
GlDrawable gl_builtin_model(Model m) {
    int i = int(m);
    return i > 0 && i < MODEL_COUNT ? models.ranges[i] : GlDrawable{};
}

// Unscaled radius in model space; an uploaded mesh carries its own in GlMesh, so Model::mesh
// yields 0 here.
float gl_builtin_radius(Model m) {
    int i = int(m);
    return i > 0 && i < MODEL_COUNT ? MODEL_RADIUS[i] : 0.0f;
}

}  // namespace engine
