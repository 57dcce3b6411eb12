#pragma once
// What the renderer draws, as plain data the game sets directly: two cameras with display
// regions, fog and the clear colour. The GL backend reads it; headless runs never draw.
#include <cstdint>
#include <string>

#include <glm/glm.hpp>

#include "engine/scene.h"

namespace engine {

struct Camera {
    Entity e;                 // an entity of the scene; the camera looks along its +z
    bool active = false;
    float fov = 82.0f;        // degrees, along the longer axis of the region
    float near_plane = 0.05f;
    float far_plane = 400.0f;
    glm::vec4 region{0.0f, 0.0f, 1.0f, 1.0f};  // x0, y0, x1, y1 as fractions of the window, y up
};

struct RenderState {
    Camera cams[2];           // cams[0] draws mask bit 1, cams[1] bit 2
    bool fog_on = true;
    glm::vec3 fog_color{0.0f};
    float fog_density = 0.05f;  // factor = exp(-density * eye distance)
    glm::vec3 clear_color{0.0f};
};
extern RenderState render;

// Aspect ratio of a region (fractions of the window) in a w x h window. A window that reports no
// size (minimised: a height of 0) is taken as 1280 x 800, so half of it gives 0.8, never a
// division by zero.
float region_aspect(glm::vec4 region, int w, int h);
// Aspect ratio of a camera's region in the current window (headless: 1280 x 800).
float camera_aspect(int cam);

// Statistics of the last drawn frame, for benchmarks and tests.
struct DrawStats {
    int draw_calls = 0;
    int instances = 0;
    int overlay_calls = 0;
    int overlay_quads = 0;  // glyphs included
    int mesh_parts = 0;     // parts of split meshes that survived culling
};
DrawStats last_draw_stats();

// Camera shake: positional jitter of up to amp * 0.05 on each axis and up to amp * 1.5 degrees
// of roll, a new offset every 0.04 s for 0.18 s, on every active camera; removed exactly when it
// ends. Offsets come from the engine's own generator, never the game's.
void shake(float amp = 0.5f);
bool shaking();

}  // namespace engine
