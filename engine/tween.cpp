#include "engine/tween.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine {

namespace {

struct Tween {
    bool ui = false;
    Entity e;
    Ui u;
    Prop prop = Prop::pos;
    glm::vec4 from{0.0f}, to{0.0f};
    double start = 0.0;
    float duration = 0.0f;
};

struct Timer {
    double due = 0.0;
    uint64_t seq = 0;  // keeps calls due at the same moment in the order they were made
    std::function<void()> fn;
};

struct Tweens {
    std::vector<Tween> tweens;
    std::vector<Timer> timers;
    double clock = 0.0;  // scaled seconds; double so long sessions keep sub-millisecond steps
    uint64_t next_seq = 0;
    uint64_t resets = 0;
    float scale = 1.0f;
};

Tweens state;

// Delays and steps arrive as floats: steps of 0.15 s must still fire a 0.45 s call on the
// third step, whatever the rounding of each.
constexpr double DUE_SLACK = 1e-6;

bool target_alive(const Tween& t) { return t.ui ? ui_alive(t.u) : alive(t.e); }

glm::vec4 read(const Tween& t) {
    if (t.ui) return ui_color(t.u);
    switch (t.prop) {
        case Prop::pos: return glm::vec4(pos(t.e), 0.0f);
        case Prop::rot: return glm::vec4(rot(t.e), 0.0f);
        case Prop::scale: return glm::vec4(scale(t.e), 0.0f);
        case Prop::color: return color(t.e);
    }
    return glm::vec4(0.0f);
}

void write(const Tween& t, glm::vec4 v) {
    if (t.ui) {
        ui_set_color(t.u, v);
        return;
    }
    switch (t.prop) {
        case Prop::pos: set_pos(t.e, glm::vec3(v)); break;
        case Prop::rot: set_rot(t.e, glm::vec3(v)); break;
        case Prop::scale: set_scale(t.e, glm::vec3(v)); break;
        case Prop::color: set_color(t.e, v); break;
    }
}

bool same_target(const Tween& a, const Tween& b) {
    return a.ui == b.ui && (a.ui ? a.u == b.u : a.e == b.e && a.prop == b.prop);
}

void start(Tween t, glm::vec4 to, float duration) {
    if (!target_alive(t)) return;
    t.from = read(t);
    t.to = to;
    t.start = state.clock;
    t.duration = duration;
    auto old = std::find_if(state.tweens.begin(), state.tweens.end(), [&](const Tween& o) { return same_target(o, t); });
    if (!(duration > 0.0f)) {  // nothing to animate: arrive now, and cancel what was running
        write(t, to);
        if (old != state.tweens.end()) state.tweens.erase(old);
        return;
    }
    if (old != state.tweens.end()) *old = t;
    else state.tweens.push_back(t);
}

void step_tweens() {
    size_t kept = 0;
    for (size_t i = 0; i < state.tweens.size(); ++i) {
        const Tween& t = state.tweens[i];
        if (!target_alive(t)) continue;
        const double f = (state.clock - t.start) / t.duration;
        if (f >= 1.0 - DUE_SLACK) {
            write(t, t.to);
            continue;
        }
        write(t, t.from + (t.to - t.from) * static_cast<float>(f));
        state.tweens[kept++] = t;
    }
    state.tweens.resize(kept);
}

void fire_timers() {
    // Due calls leave the list before any runs, so a call may schedule more (they wait for a
    // later step, even with no delay) or reset everything without disturbing this loop.
    auto split = std::stable_partition(state.timers.begin(), state.timers.end(),
                                       [](const Timer& t) { return t.due > state.clock + DUE_SLACK; });
    if (split == state.timers.end()) return;
    std::vector<Timer> due(std::make_move_iterator(split), std::make_move_iterator(state.timers.end()));
    state.timers.erase(split, state.timers.end());
    std::sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) { return a.due != b.due ? a.due < b.due : a.seq < b.seq; });
    const uint64_t resets = state.resets;
    for (Timer& t : due) {
        if (state.resets != resets) return;  // a call reset the engine: the rest belongs to the old run
        t.fn();
    }
}

}  // namespace

void tween(Entity e, Prop p, glm::vec4 to, float duration) {
    Tween t;
    t.e = e;
    t.prop = p;
    start(t, to, duration);
}

void tween_ui_color(Ui u, glm::vec4 to, float duration) {
    Tween t;
    t.ui = true;
    t.u = u;
    t.prop = Prop::color;
    start(t, to, duration);
}

void after(float delay, std::function<void()> fn) {
    if (!fn) return;
    state.timers.push_back({state.clock + std::max(0.0f, delay), state.next_seq++, std::move(fn)});
}

void tweens_step(float scaled_dt) {
    if (scaled_dt > 0.0f) state.clock += scaled_dt;
    step_tweens();
    fire_timers();
}

void tweens_reset() {
    state.tweens.clear();
    state.timers.clear();
    state.clock = 0.0;
    state.scale = 1.0f;
    ++state.resets;
}

size_t tweens_pending() { return state.tweens.size() + state.timers.size(); }

void set_time_scale(float s) {
    if (std::isfinite(s)) state.scale = std::max(0.0f, s);
}

float time_scale() { return state.scale; }

}  // namespace engine
