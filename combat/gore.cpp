#include "combat/gore.h"

#include "base/clock.h"
#include "core/game.h"
#include "core/settings.h"
#include "engine/app.h"
#include "engine/render.h"
#include "engine/tween.h"

namespace mv {

// Particles, floating texts and debris arrive with the gore feature.
void burst(double, double, double, const std::string&, int, double) {}
void floater(double, double, double, const std::string&, const std::string&) {}
void update_fx(double) {}
void update_debris(double) {}
size_t debris_count() { return 0; }
void add_debris(engine::Entity, glm::dvec3, glm::dvec3, double, double, double) {}

void shake(float amp) {
    if (SETTINGS.shake) engine::shake(amp);
}

// A new hitstop during a running one only moves its end.
void hitstop(double dur) {
    game.hitstop_until = wall() + dur;
    engine::set_time_scale(0.12f);
}

}  // namespace mv
