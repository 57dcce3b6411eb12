#pragma once
// The GL 3.3 core backend, internal to the engine. The frame loop calls it only while a window
// and its context exist; headless runs never touch anything declared here.
#include <cstdint>
#include <vector>

#include <epoxy/gl.h>
#include <glm/glm.hpp>

#include "engine/raster.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "engine/texture.h"

namespace engine {

// Whole-frame entry points (gl_renderer.cpp).
bool gl_init();   // after the context is current; false when a shader fails to build
void gl_shutdown();
void gl_draw_frame(int fb_w, int fb_h);
// The drawn frame as an opaque image with rows top first; call before the swap.
Raster gl_read_frame(int fb_w, int fb_h);

// Shared helpers (gl_util.cpp).
GLuint gl_build_program(const char* vertex_src, const char* fragment_src);
struct GlTex {
    GLuint id = 0;
    bool translucent = false;  // some texel partly transparent: drawn blended
    bool cutout = false;       // some texel not fully opaque: fragments may be discarded
};
GlTex gl_texture(Texture t);  // uploads lazily per version; a missing texture is opaque white
GLuint gl_white_texture();
void gl_textures_sweep();     // frees the GPU copies of freed textures
void gl_textures_release();

// Vertex data of the 3D passes. Every vertex array takes per-instance attributes 3..7: the
// model-view matrix and the colour.
struct GlInstance {
    glm::mat4 model_view;
    glm::vec4 color;
};
struct GlDrawable {
    GLuint vao = 0;
    GLsizei first = 0;  // in indices
    GLsizei count = 0;
};
void gl_enable_instance_attributes();           // on the bound vertex array
void gl_point_instances(GLuint buffer, int first);

// Built-in models (gl_models.cpp).
bool gl_models_init();
void gl_models_release();
GlDrawable gl_builtin_model(Model m);
float gl_builtin_radius(Model m);  // of a sphere around the origin holding the model

// Each mesh entity's own buffers (gl_meshes.cpp), keyed by entity index.
struct GlMesh {
    GlDrawable draw;
    bool translucent = false;  // some vertex colour has alpha below 1
    glm::vec3 centre{0.0f};    // bounding sphere in model space
    float radius = 0.0f;
    std::vector<MeshPart> parts;  // empty: one piece
};
const GlMesh* gl_mesh(uint32_t index, const EntityData& d);  // uploads when the data changed
void gl_meshes_sweep();   // frees the buffers of dead entities and replaced models
void gl_meshes_release();
// Uploads every mesh whose data changed and frees those of dead entities, without drawing.
void gl_meshes_prepare();

// The 3D passes (gl_scene.cpp).
// Builds the programs and buffers once; throws when the driver refuses them.
void gl_scene_init();
void gl_scene_release();
void gl_scene_draw(int fb_w, int fb_h, DrawStats& stats);

// The overlay (gl_overlay.cpp). Begin takes the frame's elements and reports what lies at the
// back: an opaque quad filling the screen (nothing behind it, the 3D view included, can show)
// or a translucent one at the very back, which is one colour where nothing is drawn under it.
struct OverlayBack {
    bool cover = false;
    bool backdrop = false;
    glm::vec3 color{0.0f};
    float alpha = 1.0f;
};
bool gl_overlay_init();
void gl_overlay_release();
OverlayBack gl_overlay_begin();
// Draws what begin left in front; `backdrop_drawn`: the backdrop went into the clear colour.
void gl_overlay_draw(int fb_w, int fb_h, DrawStats& stats, bool backdrop_drawn);

// Render state the backend reads (render.cpp).
void record_draw_stats(const DrawStats& s);
void shake_step(float real_dt);
// The current shake as a camera-local offset (translation and roll); identity when still.
glm::mat4 shake_matrix();

}  // namespace engine
