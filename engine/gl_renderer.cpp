#include "engine/gl_renderer.h"

#include <vector>

namespace engine {

namespace {
bool frame_drawn = false;
}

// Only what the title's first frame draws is built before it: the 3D view's programs are
// compiled in the frame after it is shown (or by the first frame that has a view), so a player
// sees the window's content without waiting on the shader compiler.
bool gl_init() {
    frame_drawn = false;
    if (!gl_overlay_init()) {
        gl_shutdown();
        return false;
    }
    return true;
}

void gl_shutdown() {
    frame_drawn = false;
    gl_overlay_release();
    gl_scene_release();
    gl_textures_release();
}

// A full-screen layer costs a software rasteriser as much as a level. Where the overlay's back
// is one colour over the whole screen, the clear draws it instead.
void gl_draw_frame(int fb_w, int fb_h) {
    DrawStats stats;
    if (frame_drawn) gl_scene_init();
    gl_textures_sweep();
    OverlayBack back = gl_overlay_begin();
    glm::vec3 clear = back.cover ? back.color : render.clear_color;
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, fb_w, fb_h);
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!back.cover) gl_scene_draw(fb_w, fb_h, stats);
    bool fold = back.backdrop && stats.draw_calls == 0;
    if (fold) {
        clear = glm::mix(clear, back.color, back.alpha);
        glClearColor(clear.x, clear.y, clear.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    gl_overlay_draw(fb_w, fb_h, stats, fold);
    record_draw_stats(stats);
    frame_drawn = true;
}

Raster gl_read_frame(int fb_w, int fb_h) {
    Raster img(fb_w, fb_h);
    std::vector<uint8_t> rows(img.px.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, fb_w, fb_h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    size_t row = size_t(fb_w) * 4;
    for (int y = 0; y < fb_h; ++y) {  // GL reads bottom row first
        uint8_t* dst = img.px.data() + size_t(y) * row;
        const uint8_t* src = rows.data() + size_t(fb_h - 1 - y) * row;
        for (size_t i = 0; i < row; i += 4) {
            dst[i] = src[i];
            dst[i + 1] = src[i + 1];
            dst[i + 2] = src[i + 2];
            dst[i + 3] = 255;  // the window is opaque whatever blending left in alpha
        }
    }
    return img;
}

}  // namespace engine
