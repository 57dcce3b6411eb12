#include "engine/render.h"

#include <cmath>
#include <random>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/app.h"
#include "engine/gl_renderer.h"

namespace engine {

RenderState render;

namespace {

constexpr float SHAKE_DURATION = 0.18f;
constexpr float SHAKE_INTERVAL = 0.04f;
constexpr float SHAKE_MOVE = 0.05f;   // units per unit of amplitude
constexpr float SHAKE_ROLL = 1.5f;    // degrees per unit of amplitude

struct ShakeState {
    float amp = 0.0f;
    float left = 0.0f;      // seconds until the shake ends
    float next = 0.0f;      // seconds until the next offset
    glm::vec3 offset{0.0f};
    float roll = 0.0f;
};

ShakeState shake_state;
DrawStats stats;

// The shake must never draw from the game's stream (levels are seeded and compared across
// machines), so it keeps a generator of its own.
std::mt19937& shake_rng() {
    static std::mt19937 rng(0x5eed5eedu);
    return rng;
}

float shake_unit() {  // uniform in [-1, 1]
    return float(shake_rng()() >> 8) * (2.0f / 16777216.0f) - 1.0f;
}

void pick_offset() {
    ShakeState& s = shake_state;
    s.offset = glm::vec3(shake_unit(), shake_unit(), shake_unit()) * (s.amp * SHAKE_MOVE);
    s.roll = shake_unit() * s.amp * SHAKE_ROLL;
}

}  // namespace

float region_aspect(glm::vec4 region, int w, int h) {
    // A minimised window reports a size of 0: the lens keeps the default window's shape.
    if (w <= 0 || h <= 0) {
        w = 1280;
        h = 800;
    }
    float rw = (region.z - region.x) * float(w);
    float rh = (region.w - region.y) * float(h);
    return rw > 0.0f && rh > 0.0f ? rw / rh : 1.6f;
}

float camera_aspect(int cam) {
    int w = 1280, h = 800;
    window_size(&w, &h);
    if (cam < 0 || cam > 1) return 1.6f;
    return region_aspect(render.cams[cam].region, w, h);
}

DrawStats last_draw_stats() { return stats; }
void record_draw_stats(const DrawStats& s) { stats = s; }

void shake(float amp) {
    shake_state.amp = amp;
    shake_state.left = SHAKE_DURATION;
    shake_state.next = SHAKE_INTERVAL;
    pick_offset();
}

bool shaking() { return shake_state.left > 0.0f; }

// Runs on real time: a hitstop slows the game to a crawl, and a shake stretched by it would
// turn a jolt into a wobble.
void shake_step(float real_dt) {
    ShakeState& s = shake_state;
    if (s.left <= 0.0f) return;
    s.left -= real_dt;
    if (s.left <= 0.0f) {
        s = ShakeState{};  // removed exactly: nothing of the last offset survives
        return;
    }
    s.next -= real_dt;
    while (s.next <= 0.0f) {
        pick_offset();
        s.next += SHAKE_INTERVAL;
    }
}

glm::mat4 shake_matrix() {
    const ShakeState& s = shake_state;
    if (s.left <= 0.0f) return glm::mat4(1.0f);
    glm::mat4 m = glm::translate(glm::mat4(1.0f), s.offset);
    // Roll about the view axis, with the same sense as an entity's roll.
    return glm::rotate(m, glm::radians(s.roll), glm::vec3(0.0f, 0.0f, 1.0f));
}

}  // namespace engine
