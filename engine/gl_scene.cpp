// The 3D passes: per camera an opaque pass (instanced by model, texture and cull mode, batches
// near first so hidden fragments fail the depth test before shading), a transparent pass sorted
// back to front, then the view models over a cleared depth buffer. Whatever lies outside the
// view, or so deep in the fog that it could only show as the fog colour, is never drawn.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/gl_renderer.h"
#include "engine/scene.h"

namespace engine {

namespace {

// Instances carry view * model, made on the CPU per camera: one matrix less per vertex.
const char* SCENE_VS = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_col;
layout(location = 3) in mat4 i_model_view;
layout(location = 7) in vec4 i_col;
uniform mat4 u_proj;
out vec2 v_uv;
out vec4 v_col;
out float v_dist;
void main() {
    vec4 eye = i_model_view * vec4(a_pos, 1.0);
    v_dist = length(eye.xyz);
    v_uv = a_uv;
    v_col = a_col * i_col;
    gl_Position = u_proj * eye;
}
)";

// Built twice: with CUTOUT for textures that have see-through texels, and without, because a
// shader that may discard keeps software rasterisers from testing depth before shading.
const char* SCENE_FS = R"(
in vec2 v_uv;
in vec4 v_col;
in float v_dist;
uniform sampler2D u_tex;
uniform vec3 u_fog_color;
uniform float u_fog_density;
out vec4 o_color;
void main() {
    vec4 c = texture(u_tex, v_uv) * v_col;
#ifdef CUTOUT
    if (c.a < 0.02) discard;
#endif
    float f = exp(-u_fog_density * v_dist);
    o_color = vec4(mix(u_fog_color, c.rgb, f), c.a);
}
)";

enum Cull : uint8_t { CULL_NONE, CULL_BACK, CULL_FRONT };

// One thing to draw for one camera.
struct Item {
    bool cutout;
    GlDrawable draw;
    GLuint tex;
    Cull cull;
    float dist;
    glm::mat4 world;
    glm::vec4 color;
    int parts_first = -1;  // a split mesh's visible parts, in the frame's part lists
    int parts_count = 0;
    // What may share one instanced draw.
    auto state() const { return std::tie(cutout, draw.vao, draw.first, tex, cull); }
};

struct Batch {
    bool cutout;
    GlDrawable draw;
    GLuint tex;
    Cull cull;
    int first;  // in instances
    int count;
    float dist;  // of its nearest item
    int parts_first;
    int parts_count;
    auto state() const { return std::tie(cutout, draw.vao, draw.first, tex, cull); }
};

struct Program {
    GLuint id = 0;
    GLint u_proj = -1, u_tex = -1, u_fog_color = -1, u_fog_density = -1;
};

struct SceneGl {
    bool ready = false;  // programs, instance buffer and primitive models built
    Program solid, cutout;
    GLuint instance_buf = 0;
    // Reused every frame so drawing allocates nothing once warm.
    std::vector<Item> world_opaque, world_blend, vm_opaque, vm_blend, top_blend;
    std::vector<GlInstance> instances;
    std::vector<Batch> batches;
    // Index counts and byte offsets of the visible parts of split meshes, near first per mesh.
    std::vector<GLsizei> part_counts;
    std::vector<const void*> part_offsets;
    std::vector<std::pair<float, uint32_t>> part_order;
};

SceneGl gl;

// ----- per camera -------------------------------------------------------------------------

struct CameraView {
    uint8_t bit = 1;
    glm::mat4 rotation{1.0f};  // the camera's orientation (with shake) for billboards
    glm::vec3 eye{0.0f};
    glm::vec4 planes[6];       // the view frustum in world space, normals pointing in
    float fog_far = std::numeric_limits<float>::infinity();  // nothing beyond shows but fog
};

// Beyond this eye distance the fog leaves less than half a colour step of any surface
// (exp(-density * d) < 1 / 510), so what lies there is drawn as the fog colour whatever it is.
// That only looks like nothing when the background is that colour too; over another clear
// colour far things would stand out as fog-coloured silhouettes and must be drawn.
float fog_cull_distance() {
    if (!render.fog_on || !(render.fog_density > 0.0f)) return std::numeric_limits<float>::infinity();
    glm::vec3 gap = glm::abs(render.clear_color - render.fog_color);
    if (std::max({gap.x, gap.y, gap.z}) > 0.5f / 255.0f) return std::numeric_limits<float>::infinity();
    return std::log(510.0f) / render.fog_density;
}

void frustum_planes(const glm::mat4& view_proj, glm::vec4* planes) {
    glm::mat4 t = glm::transpose(view_proj);
    planes[0] = t[3] + t[0];
    planes[1] = t[3] - t[0];
    planes[2] = t[3] + t[1];
    planes[3] = t[3] - t[1];
    planes[4] = t[3] + t[2];
    planes[5] = t[3] - t[2];
    for (int i = 0; i < 6; ++i) planes[i] /= glm::length(glm::vec3(planes[i]));
}

bool outside(const CameraView& cam, glm::vec3 centre, float radius) {
    if (glm::length(centre - cam.eye) - radius > cam.fog_far) return true;
    for (const glm::vec4& p : cam.planes)
        if (glm::dot(glm::vec3(p), centre) + p.w < -radius) return true;
    return false;
}

// A world-space box given by its centre and half extents. Sets `dist` to the eye's distance
// from the box (0 inside it) when the box may be seen.
bool box_outside(const CameraView& cam, glm::vec3 centre, glm::vec3 half, float* dist) {
    glm::vec3 gap = glm::max(glm::abs(cam.eye - centre) - half, glm::vec3(0.0f));
    *dist = glm::length(gap);
    if (*dist > cam.fog_far) return true;
    for (const glm::vec4& p : cam.planes) {
        glm::vec3 n(p);
        if (glm::dot(n, centre) + p.w < -glm::dot(glm::abs(n), half)) return true;
    }
    return false;
}

// Culls a split mesh part by part and queues the survivors near first. False when none is left.
bool add_parts(const GlMesh& m, const glm::mat4& world, const CameraView& cam, Item& it) {
    glm::mat3 axes(world);
    glm::mat3 abs_axes(glm::abs(axes[0]), glm::abs(axes[1]), glm::abs(axes[2]));
    gl.part_order.clear();
    for (uint32_t i = 0; i < m.parts.size(); ++i) {
        const MeshPart& p = m.parts[i];
        if (p.count == 0) continue;
        glm::vec3 centre = glm::vec3(world * glm::vec4((p.lo + p.hi) * 0.5f, 1.0f));
        glm::vec3 half = abs_axes * ((p.hi - p.lo) * 0.5f);
        float dist = 0.0f;
        if (!box_outside(cam, centre, half, &dist)) gl.part_order.push_back({dist, i});
    }
    if (gl.part_order.empty()) return false;
    std::sort(gl.part_order.begin(), gl.part_order.end());
    it.parts_first = int(gl.part_counts.size());
    it.parts_count = int(gl.part_order.size());
    it.dist = gl.part_order.front().first;
    for (const auto& [dist, i] : gl.part_order) {
        const MeshPart& p = m.parts[i];
        gl.part_counts.push_back(GLsizei(p.count));
        gl.part_offsets.push_back(reinterpret_cast<const void*>((size_t(m.draw.first) + p.first) * sizeof(uint32_t)));
    }
    return true;
}

// How far the matrix can stretch a unit vector. With orthogonal axes that is the longest axis;
// a sheared matrix (a rotated child of a squashed parent) stretches more, and the root of the
// summed squares bounds any matrix.
float max_stretch(const glm::mat4& m) {
    glm::vec3 x(m[0]), y(m[1]), z(m[2]);
    float xx = glm::dot(x, x), yy = glm::dot(y, y), zz = glm::dot(z, z);
    float tol = 1e-4f * (xx + yy + zz);
    if (std::abs(glm::dot(x, y)) > tol || std::abs(glm::dot(y, z)) > tol || std::abs(glm::dot(x, z)) > tol)
        return std::sqrt(xx + yy + zz);
    return std::sqrt(std::max({xx, yy, zz}));
}

void add_item(uint32_t index, const EntityData& d, const glm::mat4& world, bool in_vm, bool in_top, const CameraView& cam) {
    if (!(d.color.w > 0.0f)) return;  // fully transparent: it would cost fragments and show nothing
    Item it;
    it.world = world;
    it.color = d.color;
    bool translucent = d.color.w < 1.0f;
    it.dist = glm::length(glm::vec3(world[3]) - cam.eye);
    if (d.model == Model::mesh) {
        const GlMesh* m = gl_mesh(index, d);
        if (!m || m->draw.count == 0) return;
        if (outside(cam, glm::vec3(world * glm::vec4(m->centre, 1.0f)), m->radius * max_stretch(world))) return;
        if (!m->parts.empty() && !add_parts(*m, world, cam, it)) return;
        it.draw = m->draw;
        translucent = translucent || m->translucent;
    } else {
        if (outside(cam, glm::vec3(world[3]), gl_builtin_radius(d.model) * max_stretch(world))) return;
        it.draw = gl_builtin_model(d.model);
    }
    GlTex tex = gl_texture(d.tex);
    it.tex = tex.id;
    it.cutout = tex.cutout;
    translucent = translucent || tex.translucent;
    if (d.double_sided || d.model == Model::quad) it.cull = CULL_NONE;
    else it.cull = glm::determinant(glm::mat3(world)) < 0.0f ? CULL_FRONT : CULL_BACK;  // mirrored
    std::vector<Item>& list = in_top ? gl.top_blend
                              : in_vm ? (translucent ? gl.vm_blend : gl.vm_opaque)
                                      : (translucent ? gl.world_blend : gl.world_opaque);
    list.push_back(it);
}

void collect(uint32_t index, const glm::mat4& parent, bool in_vm, bool in_top, const CameraView& cam) {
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
    in_top = in_top || d.on_top;
    if (d.model != Model::none) add_item(index, d, world, in_vm, in_top, cam);
    for (uint32_t kid : d.kids) collect(kid, world, in_vm, in_top, cam);
}

// Appends a pass's items as batches. Blended passes keep their back-to-front order, so only
// neighbours merge there; opaque passes gather by state, then draw their batches nearest first
// (solid shaders before cutout ones, which defeat early depth tests anyway).
void make_batches(std::vector<Item>& items, bool sorted_by_depth, const glm::mat4& view) {
    if (sorted_by_depth) {
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.dist > b.dist; });
    } else {
        // By state, and near first within a batch so hidden fragments fail the depth test early.
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            if (a.state() != b.state()) return a.state() < b.state();
            return a.dist < b.dist;
        });
    }
    size_t pass_start = gl.batches.size();  // never merge into the previous pass's batches
    for (const Item& it : items) {
        Batch* last = gl.batches.size() > pass_start ? &gl.batches.back() : nullptr;
        int at = int(gl.instances.size());
        gl.instances.push_back({view * it.world, it.color});
        bool merges = last && last->first + last->count == at && last->state() == it.state() &&
                      last->parts_first < 0 && it.parts_first < 0;
        if (merges) {
            ++last->count;
        } else {
            gl.batches.push_back({it.cutout, it.draw, it.tex, it.cull, at, 1, it.dist, it.parts_first, it.parts_count});
        }
    }
    if (!sorted_by_depth)
        std::stable_sort(gl.batches.begin() + long(pass_start), gl.batches.end(), [](const Batch& a, const Batch& b) {
            if (a.cutout != b.cutout) return b.cutout;
            return a.dist < b.dist;
        });
}

void draw_batches(size_t from, size_t to, DrawStats& stats) {
    const Program* bound = nullptr;
    for (size_t i = from; i < to; ++i) {
        const Batch& b = gl.batches[i];
        const Program* want = b.cutout ? &gl.cutout : &gl.solid;
        if (want != bound) {
            glUseProgram(want->id);
            bound = want;
        }
        if (b.cull == CULL_NONE) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(b.cull == CULL_BACK ? GL_BACK : GL_FRONT);
        }
        glBindTexture(GL_TEXTURE_2D, b.tex);
        glBindVertexArray(b.draw.vao);
        gl_point_instances(gl.instance_buf, b.first);
        if (b.parts_first >= 0) {
            // A split mesh is a single instance: a plain draw reads its instance attributes once.
            glMultiDrawElements(GL_TRIANGLES, gl.part_counts.data() + b.parts_first, GL_UNSIGNED_INT,
                                gl.part_offsets.data() + b.parts_first, b.parts_count);
            stats.mesh_parts += b.parts_count;
        } else {
            glDrawElementsInstanced(GL_TRIANGLES, b.draw.count, GL_UNSIGNED_INT,
                                    reinterpret_cast<const void*>(size_t(b.draw.first) * sizeof(uint32_t)), b.count);
        }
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

    // The camera looks along +z with +x on the right; GL's eye space looks along -z.
    glm::mat4 view_m = glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) * glm::inverse(frame);
    float aspect = float(w) / float(h);
    float fov = glm::radians(std::clamp(cam.fov, 1.0f, 179.0f));
    float fovy = aspect >= 1.0f ? 2.0f * std::atan(std::tan(fov * 0.5f) / aspect) : fov;
    float near_plane = std::max(cam.near_plane, 1e-3f);
    float far_plane = std::max(cam.far_plane, near_plane * 2.0f);
    glm::mat4 proj = glm::perspective(fovy, aspect, near_plane, far_plane);

    CameraView view;
    view.bit = uint8_t(1u << cam_index);
    view.rotation = glm::mat4(glm::mat3(frame));
    view.eye = glm::vec3(frame[3]);
    view.fog_far = fog_cull_distance();
    frustum_planes(proj * view_m, view.planes);

    gl.world_opaque.clear();
    gl.world_blend.clear();
    gl.vm_opaque.clear();
    gl.vm_blend.clear();
    gl.top_blend.clear();
    gl.instances.clear();
    gl.batches.clear();
    gl.part_counts.clear();
    gl.part_offsets.clear();
    for (uint32_t kid : entity_data(0).kids) collect(kid, glm::mat4(1.0f), false, false, view);

    make_batches(gl.world_opaque, false, view_m);
    size_t world_blend_at = gl.batches.size();
    make_batches(gl.world_blend, true, view_m);
    size_t vm_at = gl.batches.size();
    make_batches(gl.vm_opaque, false, view_m);
    size_t vm_blend_at = gl.batches.size();
    make_batches(gl.vm_blend, true, view_m);
    size_t top_at = gl.batches.size();
    make_batches(gl.top_blend, true, view_m);

    glBindBuffer(GL_ARRAY_BUFFER, gl.instance_buf);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(gl.instances.size() * sizeof(GlInstance)), gl.instances.data(), GL_STREAM_DRAW);

    glViewport(x0, y0, w, h);
    glScissor(x0, y0, w, h);
    glEnable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    for (const Program* p : {&gl.solid, &gl.cutout}) {
        glUseProgram(p->id);
        glUniformMatrix4fv(p->u_proj, 1, GL_FALSE, glm::value_ptr(proj));
    }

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
        draw_batches(vm_blend_at, top_at, stats);
    }
    if (top_at < gl.batches.size()) {
        blended();
        glDisable(GL_DEPTH_TEST);
        draw_batches(top_at, gl.batches.size(), stats);
        glEnable(GL_DEPTH_TEST);
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
}

bool build_program(Program& p, bool cutout) {
    std::string fs = std::string("#version 330 core\n") + (cutout ? "#define CUTOUT\n" : "") + SCENE_FS;
    p.id = gl_build_program(SCENE_VS, fs.c_str());
    if (!p.id) return false;
    p.u_proj = glGetUniformLocation(p.id, "u_proj");
    p.u_tex = glGetUniformLocation(p.id, "u_tex");
    p.u_fog_color = glGetUniformLocation(p.id, "u_fog_color");
    p.u_fog_density = glGetUniformLocation(p.id, "u_fog_density");
    return true;
}

}  // namespace

void gl_scene_init() {
    if (gl.ready) return;
    if (!build_program(gl.solid, false) || !build_program(gl.cutout, true) || !gl_models_init())
        throw std::runtime_error("OpenGL: die Shader der 3D-Ansicht lassen sich nicht bauen");
    glGenBuffers(1, &gl.instance_buf);
    gl.ready = true;
}

void gl_scene_release() {
    gl_meshes_release();
    gl_models_release();
    if (gl.instance_buf) glDeleteBuffers(1, &gl.instance_buf);
    if (gl.solid.id) glDeleteProgram(gl.solid.id);
    if (gl.cutout.id) glDeleteProgram(gl.cutout.id);
    gl = SceneGl{};
}

void gl_scene_draw(int fb_w, int fb_h, DrawStats& stats) {
    gl_meshes_sweep();
    bool any = false;
    for (const Camera& cam : render.cams) any = any || (cam.active && alive(cam.e));
    if (!any) return;
    gl_scene_init();
    glActiveTexture(GL_TEXTURE0);
    for (const Program* p : {&gl.solid, &gl.cutout}) {
        glUseProgram(p->id);
        glUniform1i(p->u_tex, 0);
        glUniform3fv(p->u_fog_color, 1, glm::value_ptr(render.fog_color));
        glUniform1f(p->u_fog_density, render.fog_on ? render.fog_density : 0.0f);
    }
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
