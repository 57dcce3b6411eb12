/*
 * Computes light colours from the current level's torches and fog density from depth, settings and
 * level type.
 */
#include "core/lighting.h"

#include "core/biomes.h"
#include "core/level.h"
#include "core/run.h"
#include "core/settings.h"

namespace mv {

namespace {
const glm::dvec3 AMBIENT{0.3, 0.29, 0.34};
constexpr double FLAME_H = 2.6;  // where a torch's light comes from
}  // namespace

glm::dvec3 light_at(double x, double y, double z) {
    glm::dvec3 l = AMBIENT;
    // The height term is the same for every torch, so it is computed once.
    double dy2 = (y - FLAME_H) * (y - FLAME_H);
    for (const Torch& t : level.torches) {
        double d2 = (x - t.x) * (x - t.x) + dy2 + (z - t.z) * (z - t.z);
        // At d2 = 20 the divisor is 2.5 and c is 0.54, adding 0.54 red, 0.37 green and 0.22 blue.
        // Close torches exceed 1, hence the final cap.
        double c = 1.35 / (1.0 + 0.075 * d2);
        l += glm::dvec3(c, 0.68 * c, 0.4 * c);
    }
    return glm::min(l, glm::dvec3(1.0));
}

glm::vec4 tinted(glm::dvec3 rgb, glm::dvec3 light, float alpha) {
    glm::dvec3 c = rgb * light;
    return {static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z), alpha};
}

double base_fog() {
    return biome_for(run.depth).dens * SETTINGS.sicht * (level.hunter_level ? 1.6 : 1.0);
}

}  // namespace mv
