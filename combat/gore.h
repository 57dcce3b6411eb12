#pragma once
// Hit feedback: particle bursts, floating texts, camera shake and hitstop.
#include <cstddef>
#include <string>

#include <glm/glm.hpp>

#include "engine/scene.h"

namespace mv {

void burst(double x, double y, double z, const std::string& hexcol, int n = 12, double spd = 5.0);
void floater(double x, double y, double z, const std::string& text, const std::string& hexcol = "#ffffff");
void shake(float amp = 0.5f);
void hitstop(double dur = 0.06);
// Ages particles and floating texts.
void update_fx(double dt);
void update_debris(double dt);
// Flying pieces: an entity under the level root handed over to fly, spin and sink.
size_t debris_count();
void add_debris(engine::Entity e, glm::dvec3 pos, glm::dvec3 vel, double rx, double rz, double life);

}  // namespace mv
