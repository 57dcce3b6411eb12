// The 3D passes: per camera an opaque pass (instanced by model, texture and cull mode), a
// transparent pass sorted back to front, then the view models over a cleared depth buffer.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/gl_renderer.h"
#include "engine/scene.h"

namespace engine {

namespace {

const char* SCENE_VS = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_col;
layout(location = 3) in mat4 i_model;
layout(location = 7) in vec4 i_col;
uniform mat4 u_view;
uniform mat4 u_proj;
out vec2 v_uv;
out vec4 v_col;
out float v_dist;
void main() {
    vec4 eye = u_view * (i_model * vec4(a_pos, 1.0));
    v_dist = length(eye.xyz);
    v_uv = a_uv;
    v_col = a_col * i_col;
    gl_Position = u_proj * eye;
}
)";

const char* SCENE_FS = R"(#version 330 core
in vec2 v_uv;
in vec4 v_col;
in float v_dist;
uniform sampler2D u_tex;
uniform vec3 u_fog_color;
uniform float u_fog_density;
out vec4 o_color;
void main() {
    vec4 c = texture(u_tex, v_uv) * v_col;
    if (c.a < 0.02) discard;
    float f = exp(-u_fog_density * v_dist);
    o_color = vec4(mix(u_fog_color, c.rgb, f), c.a);
}
)";

enum Cull : uint8_t { CULL_NONE, CULL_BACK, CULL_FRONT };

struct ModelVertex {
    glm::vec3 pos;
    glm::vec2 uv;
    glm::vec4 col;
};

struct Instance {
    glm::mat4 model;
    glm::vec4 color;
};

struct ModelRange {
    GLsizei first = 0;  // in indices
    GLsizei count = 0;
};

struct MeshGpu {
    uint32_t gen = 0;
    uint32_t version = 0;
    GLuint vao = 0;
    GLuint vbo[3] = {0, 0, 0};
    GLuint ebo = 0;
    GLsizei count = 0;
    bool translucent = false;
};

// One thing to draw for one camera.
struct Item {
    uint32_t model_key;  // built-in model, or MESH_KEY_BASE + entity index
    GLuint tex;
    Cull cull;
    float dist;
    glm::mat4 world;
    glm::vec4 color;
};

struct Batch {
    uint32_t model_key;
    GLuint tex;
    Cull cull;
    int first;  // in instances
    int count;
};

constexpr uint32_t MESH_KEY_BASE = 16;
constexpr int MODEL_COUNT = int(Model::mesh);

struct SceneGl {
    GLuint program = 0;
    GLint u_view = -1, u_proj = -1, u_tex = -1, u_fog_color = -1, u_fog_density = -1;
    GLuint vao = 0, vbo = 0, ebo = 0;  // every built-in model in one buffer pair
    ModelRange ranges[MODEL_COUNT];
    GLuint instance_buf = 0;
    std::unordered_map<uint32_t, MeshGpu> meshes;  // by entity index
    // Reused every frame so drawing allocates nothing once warm.
    std::vector<Item> world_opaque, world_blend, vm_opaque, vm_blend;
    std::vector<Instance> instances;
    std::vector<Batch> batches;
};

SceneGl gl;

// ----- built-in models ------------------------------------------------------------------------

struct ModelBuilder {
    std::vector<ModelVertex> verts;
    std::vector<uint32_t> idx;

    uint32_t vertex(glm::vec3 p, glm::vec2 uv) {
        verts.push_back({p, uv, glm::vec4(1.0f)});
        return uint32_t(verts.size() - 1);
    }
    // A unit square centred on c facing n, its image upright along `up`. Outward faces wind
    // counter-clockwise by the right-hand rule, whatever the view does to them on screen.
    void face(glm::vec3 c, glm::vec3 n, glm::vec3 up) {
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
        if (glm::dot(glm::cross(pb - pa, pc - pa), pa + pb + pc) < 0.0f) std::swap(b, c);
        idx.insert(idx.end(), {a, b, c});
    }
};

void build_cube(ModelBuilder& b) {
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
            if (r > 0) b.outward(at(r, s), at(r + 1, s), at(r, s + 1));
            if (r < RINGS - 1) b.outward(at(r, s + 1), at(r + 1, s), at(r + 1, s + 1));
        }
}

void setup_instance_attributes() {
    glBindBuffer(GL_ARRAY_BUFFER, gl.instance_buf);
    for (int i = 0; i < 5; ++i) {
        glEnableVertexAttribArray(GLuint(3 + i));
        glVertexAttribDivisor(GLuint(3 + i), 1);
    }
}

// GL 3.3 has no base instance, so each batch points the per-instance attributes at its own run.
void point_instances(int first) {
    glBindBuffer(GL_ARRAY_BUFFER, gl.instance_buf);
    size_t base = size_t(first) * sizeof(Instance);
    for (int i = 0; i < 4; ++i)
        glVertexAttribPointer(GLuint(3 + i), 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                              reinterpret_cast<const void*>(base + size_t(i) * sizeof(glm::vec4)));
    glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                          reinterpret_cast<const void*>(base + offsetof(Instance, color)));
}

bool build_models() {
    ModelBuilder b;
    auto add = [&](Model m, auto&& fn) {
        ModelRange& r = gl.ranges[int(m)];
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

    glGenVertexArrays(1, &gl.vao);
    glBindVertexArray(gl.vao);
    glGenBuffers(1, &gl.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, gl.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(b.verts.size() * sizeof(ModelVertex)), b.verts.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(ModelVertex), reinterpret_cast<const void*>(offsetof(ModelVertex, pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ModelVertex), reinterpret_cast<const void*>(offsetof(ModelVertex, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(ModelVertex), reinterpret_cast<const void*>(offsetof(ModelVertex, col)));
    glGenBuffers(1, &gl.ebo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(b.idx.size() * sizeof(uint32_t)), b.idx.data(), GL_STATIC_DRAW);
    setup_instance_attributes();
    glBindVertexArray(0);
    return true;
}

// ----- meshes -------------------------------------------------------------------------------

void free_mesh(MeshGpu& m) {
    if (m.vao) glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(3, m.vbo);
    if (m.ebo) glDeleteBuffers(1, &m.ebo);
    m = MeshGpu{};
}

void upload_mesh(MeshGpu& m, const MeshData& d) {
    if (!m.vao) {
        glGenVertexArrays(1, &m.vao);
        glGenBuffers(3, m.vbo);
        glGenBuffers(1, &m.ebo);
        glBindVertexArray(m.vao);
        const GLint sizes[3] = {3, 2, 4};
        for (GLuint i = 0; i < 3; ++i) {
            glBindBuffer(GL_ARRAY_BUFFER, m.vbo[i]);
            glEnableVertexAttribArray(i);
            glVertexAttribPointer(i, sizes[i], GL_FLOAT, GL_FALSE, 0, nullptr);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
        setup_instance_attributes();
    } else {
        glBindVertexArray(m.vao);
    }
    size_t n = d.pos.size();
    // The arrays go up as they are, without repacking; only a short UV or colour array is padded.
    std::vector<glm::vec2> uv_pad;
    std::vector<glm::vec4> col_pad;
    const glm::vec2* uv = d.uv.data();
    const glm::vec4* col = d.col.data();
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
    // Indices past the vertex data would read out of bounds on some drivers: drop those triangles.
    std::vector<uint32_t> safe;
    const std::vector<uint32_t>* idx = &d.idx;
    size_t tris = d.idx.size() / 3;
    bool clean = d.idx.size() % 3 == 0 &&
                 std::all_of(d.idx.begin(), d.idx.end(), [n](uint32_t i) { return i < n; });
    if (!clean) {
        for (size_t t = 0; t < tris; ++t)
            if (d.idx[t * 3] < n && d.idx[t * 3 + 1] < n && d.idx[t * 3 + 2] < n)
                safe.insert(safe.end(), d.idx.begin() + long(t * 3), d.idx.begin() + long(t * 3 + 3));
        idx = &safe;
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx->size() * sizeof(uint32_t)), idx->data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    m.count = GLsizei(idx->size());
    m.translucent = false;
    for (size_t i = 0; i < n && i < d.col.size(); ++i)
        if (d.col[i].w < 1.0f) {
            m.translucent = true;
            break;
        }
}

// The GPU copy of an entity's mesh, uploaded when its data changed.
MeshGpu* mesh_for(uint32_t index, const EntityData& d) {
    if (d.mesh_slot < 0) return nullptr;
    MeshGpu& m = gl.meshes[index];
    if (m.vao && m.gen == d.gen && m.version == d.mesh_version) return &m;
    upload_mesh(m, mesh_slot_data(d.mesh_slot));
    m.gen = d.gen;
    m.version = d.mesh_version;
    return &m;
}

void sweep_meshes() {
    size_t slots = entity_slots();
    for (auto it = gl.meshes.begin(); it != gl.meshes.end();) {
        bool keep = false;
        if (it->first < slots) {
            const EntityData& d = entity_data(it->first);
            keep = d.live && d.gen == it->second.gen && d.model == Model::mesh && d.mesh_slot >= 0;
        }
        if (keep) {
            ++it;
        } else {
            free_mesh(it->second);
            it = gl.meshes.erase(it);
        }
    }
}

// ----- per camera -------------------------------------------------------------------------

struct CameraView {
    uint8_t bit = 1;
    glm::mat4 rotation{1.0f};  // the camera's orientation (with shake) for billboards
    glm::vec3 eye{0.0f};
};

void add_item(uint32_t index, const EntityData& d, const glm::mat4& world, bool in_vm, const CameraView& cam) {
    Item it;
    it.world = world;
    it.color = d.color;
    GlTex tex = gl_texture(d.tex);
    it.tex = tex.id;
    bool translucent = d.color.w < 1.0f || tex.translucent;
    if (d.model == Model::mesh) {
        MeshGpu* m = mesh_for(index, d);
        if (!m || m->count == 0) return;
        it.model_key = MESH_KEY_BASE + index;
        translucent = translucent || m->translucent;
    } else {
        it.model_key = uint32_t(d.model);
    }
    if (d.double_sided || d.model == Model::quad) it.cull = CULL_NONE;
    else it.cull = glm::determinant(glm::mat3(world)) < 0.0f ? CULL_FRONT : CULL_BACK;  // mirrored
    it.dist = glm::length(glm::vec3(world[3]) - cam.eye);
    std::vector<Item>& list = in_vm ? (translucent ? gl.vm_blend : gl.vm_opaque)
                                    : (translucent ? gl.world_blend : gl.world_opaque);
    list.push_back(it);
}

void collect(uint32_t index, const glm::mat4& parent, bool in_vm, const CameraView& cam) {
    const EntityData& d = entity_data(index);
    if (!d.live || !d.enabled || (d.hide_mask & cam.bit)) return;  // hides and disables cover the subtree
    glm::mat4 world = parent * local_matrix(Entity{index, d.gen});
    if (d.billboard) {
        // Screen-aligned: the camera's orientation at the entity's place and size, per camera.
        glm::vec3 s(glm::length(glm::vec3(world[0])), glm::length(glm::vec3(world[1])), glm::length(glm::vec3(world[2])));
        glm::mat4 b = cam.rotation;
        b[0] *= s.x;
        b[1] *= s.y;
        b[2] *= s.z;
        b[3] = world[3];
        world = b;
    }
    in_vm = in_vm || d.view_model;
    if (d.model != Model::none) add_item(index, d, world, in_vm, cam);
    for (uint32_t kid : d.kids) collect(kid, world, in_vm, cam);
}

// Appends a pass's items as batches. Blended passes keep their back-to-front order, so only
// neighbours merge there; opaque passes sort by state first.
void make_batches(std::vector<Item>& items, bool sorted_by_depth) {
    if (sorted_by_depth) {
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.dist > b.dist; });
    } else {
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            return std::tie(a.model_key, a.tex, a.cull) < std::tie(b.model_key, b.tex, b.cull);
        });
    }
    for (const Item& it : items) {
        Batch* last = gl.batches.empty() ? nullptr : &gl.batches.back();
        int at = int(gl.instances.size());
        gl.instances.push_back({it.world, it.color});
        if (last && last->first + last->count == at && last->model_key == it.model_key && last->tex == it.tex &&
            last->cull == it.cull) {
            ++last->count;
        } else {
            gl.batches.push_back({it.model_key, it.tex, it.cull, at, 1});
        }
    }
}

void draw_batches(size_t from, size_t to, DrawStats& stats) {
    for (size_t i = from; i < to; ++i) {
        const Batch& b = gl.batches[i];
        if (b.cull == CULL_NONE) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(b.cull == CULL_BACK ? GL_BACK : GL_FRONT);
        }
        glBindTexture(GL_TEXTURE_2D, b.tex);
        GLsizei count = 0;
        GLsizei first = 0;
        if (b.model_key >= MESH_KEY_BASE) {
            const MeshGpu& m = gl.meshes[b.model_key - MESH_KEY_BASE];
            glBindVertexArray(m.vao);
            count = m.count;
        } else {
            glBindVertexArray(gl.vao);
            count = gl.ranges[b.model_key].count;
            first = gl.ranges[b.model_key].first;
        }
        point_instances(b.first);
        glDrawElementsInstanced(GL_TRIANGLES, count, GL_UNSIGNED_INT,
                                reinterpret_cast<const void*>(size_t(first) * sizeof(uint32_t)), b.count);
        ++stats.draw_calls;
        stats.instances += b.count;
    }
}

void draw_camera(int cam_index, int fb_w, int fb_h, DrawStats& stats) {
    const Camera& cam = render.cams[cam_index];
    const glm::vec4& r = cam.region;
    int x0 = int(std::lround(r.x * float(fb_w))), y0 = int(std::lround(r.y * float(fb_h)));
    int x1 = int(std::lround(r.z * float(fb_w))), y1 = int(std::lround(r.w * float(fb_h)));
    int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return;

    // The camera's own frame with its scale stripped, so a scaled parent never skews the view.
    glm::mat4 cw = world_matrix(cam.e);
    glm::vec3 z = glm::normalize(glm::vec3(cw[2]));
    glm::vec3 x = glm::normalize(glm::cross(glm::vec3(cw[1]), z));
    glm::vec3 y = glm::cross(z, x);
    glm::mat4 frame(glm::vec4(x, 0), glm::vec4(y, 0), glm::vec4(z, 0), cw[3]);
    frame = frame * shake_matrix();

    CameraView view;
    view.bit = uint8_t(1u << cam_index);
    view.rotation = glm::mat4(glm::mat3(frame));
    view.eye = glm::vec3(frame[3]);

    // The camera looks along +z with +x on the right; GL's eye space looks along -z.
    glm::mat4 view_m = glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) * glm::inverse(frame);
    float aspect = float(w) / float(h);
    float fov = glm::radians(std::clamp(cam.fov, 1.0f, 179.0f));
    float fovy = aspect >= 1.0f ? 2.0f * std::atan(std::tan(fov * 0.5f) / aspect) : fov;
    glm::mat4 proj = glm::perspective(fovy, aspect, cam.near_plane, cam.far_plane);

    gl.world_opaque.clear();
    gl.world_blend.clear();
    gl.vm_opaque.clear();
    gl.vm_blend.clear();
    gl.instances.clear();
    gl.batches.clear();
    for (uint32_t kid : entity_data(0).kids) collect(kid, glm::mat4(1.0f), false, view);

    make_batches(gl.world_opaque, false);
    size_t world_blend_at = gl.batches.size();
    make_batches(gl.world_blend, true);
    size_t vm_at = gl.batches.size();
    make_batches(gl.vm_opaque, false);
    size_t vm_blend_at = gl.batches.size();
    make_batches(gl.vm_blend, true);

    glBindBuffer(GL_ARRAY_BUFFER, gl.instance_buf);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(gl.instances.size() * sizeof(Instance)), gl.instances.data(), GL_STREAM_DRAW);

    glViewport(x0, y0, w, h);
    glScissor(x0, y0, w, h);
    glEnable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glUniformMatrix4fv(gl.u_view, 1, GL_FALSE, glm::value_ptr(view_m));
    glUniformMatrix4fv(gl.u_proj, 1, GL_FALSE, glm::value_ptr(proj));

    auto opaque = [] {
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    };
    auto blended = [] {
        glEnable(GL_BLEND);
        glDepthMask(GL_FALSE);
    };
    opaque();
    draw_batches(0, world_blend_at, stats);
    blended();
    draw_batches(world_blend_at, vm_at, stats);
    if (vm_at < gl.batches.size()) {
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
        opaque();
        draw_batches(vm_at, vm_blend_at, stats);
        blended();
        draw_batches(vm_blend_at, gl.batches.size(), stats);
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace

bool gl_scene_init() {
    gl.program = gl_build_program(SCENE_VS, SCENE_FS);
    if (!gl.program) return false;
    gl.u_view = glGetUniformLocation(gl.program, "u_view");
    gl.u_proj = glGetUniformLocation(gl.program, "u_proj");
    gl.u_tex = glGetUniformLocation(gl.program, "u_tex");
    gl.u_fog_color = glGetUniformLocation(gl.program, "u_fog_color");
    gl.u_fog_density = glGetUniformLocation(gl.program, "u_fog_density");
    glGenBuffers(1, &gl.instance_buf);
    return build_models();
}

void gl_scene_release() {
    for (auto& [index, m] : gl.meshes) free_mesh(m);
    gl.meshes.clear();
    if (gl.vao) glDeleteVertexArrays(1, &gl.vao);
    if (gl.vbo) glDeleteBuffers(1, &gl.vbo);
    if (gl.ebo) glDeleteBuffers(1, &gl.ebo);
    if (gl.instance_buf) glDeleteBuffers(1, &gl.instance_buf);
    if (gl.program) glDeleteProgram(gl.program);
    gl = SceneGl{};
}

void gl_scene_prepare_meshes() {
    sweep_meshes();
    size_t slots = entity_slots();
    for (uint32_t i = 1; i < slots; ++i) {
        const EntityData& d = entity_data(i);
        if (d.live && d.model == Model::mesh) mesh_for(i, d);
    }
}

void gl_scene_draw(int fb_w, int fb_h, DrawStats& stats) {
    sweep_meshes();
    glUseProgram(gl.program);
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(gl.u_tex, 0);
    glUniform3fv(gl.u_fog_color, 1, glm::value_ptr(render.fog_color));
    glUniform1f(gl.u_fog_density, render.fog_on ? render.fog_density : 0.0f);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // The world is left-handed on screen (x right, y up, z forward), so the mirrored view turns
    // outward faces clockwise.
    glFrontFace(GL_CW);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    for (int c = 0; c < 2; ++c) {
        const Camera& cam = render.cams[c];
        if (cam.active && alive(cam.e)) draw_camera(c, fb_w, fb_h, stats);
    }
    glBindVertexArray(0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
}

}  // namespace engine
