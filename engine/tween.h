#pragma once
// Property animations over a duration and timed calls, both linear and on scaled time (the
// time scale). A target destroyed before its tween or call is due is dropped safely.
#include <functional>

#include <glm/glm.hpp>

#include "engine/overlay.h"
#include "engine/scene.h"

namespace engine {

enum class Prop : uint8_t { pos, rot, scale, color };

// Animates from the current value to `to` over `duration` seconds. A new tween of the same
// entity and property replaces the old one.
void tween(Entity e, Prop p, glm::vec4 to, float duration);
void tween_ui_color(Ui u, glm::vec4 to, float duration);
// Calls fn once after `delay` seconds of scaled time, on the game thread.
void after(float delay, std::function<void()> fn);

void tweens_step(float scaled_dt);
void tweens_reset();
size_t tweens_pending();

// Global time scale; the frame loop multiplies the real frame time by it.
void set_time_scale(float s);
float time_scale();

}  // namespace engine
