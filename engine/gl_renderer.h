#pragma once
// The GL 3.3 core backend, internal to the engine. The frame loop calls it only while a window
// and its context exist; headless runs never touch anything declared here.
#include <cstdint>

#include <epoxy/gl.h>
#include <glm/glm.hpp>

#include "engine/raster.h"
#include "engine/render.h"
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
    bool translucent = false;
};
GlTex gl_texture(Texture t);  // uploads lazily per version; a missing texture is opaque white
GLuint gl_white_texture();
void gl_textures_sweep();     // frees the GPU copies of freed textures
void gl_textures_release();

// The 3D passes (gl_scene.cpp).
bool gl_scene_init();
void gl_scene_release();
void gl_scene_draw(int fb_w, int fb_h, DrawStats& stats);
// Uploads every mesh whose data changed and frees those of dead entities, without drawing.
void gl_scene_prepare_meshes();

// The overlay (gl_overlay.cpp).
bool gl_overlay_init();
void gl_overlay_release();
void gl_overlay_draw(int fb_w, int fb_h, DrawStats& stats);

// Render state the backend reads (render.cpp).
void record_draw_stats(const DrawStats& s);
void shake_step(float real_dt);
// The current shake as a camera-local offset (translation and roll); identity when still.
glm::mat4 shake_matrix();

}  // namespace engine
