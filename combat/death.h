#pragma once
// A creature's death: experience and the kill, gore, panic among the small, the split of a
// slime, loot, and the boss's death winning the run.
#include <optional>

#include <glm/glm.hpp>

namespace mv {

struct Monster;

// `hit_dir` is the killing blow's direction; none: from the first player toward the creature.
void start_death(Monster& m, std::optional<glm::dvec2> hit_dir = std::nullopt);
// Tears a dying creature's body apart: along the blow, or seeded by its net id online, so both
// screens show the same pieces.
void dismember_toward(Monster& m, std::optional<glm::dvec2> hit_dir);
// Tears the model apart along (dx, dz): every part flies, the head rolls on its own.
void dismember(Monster& m, double dx, double dz);
// The same with a direction and a stream seeded from the creature's net id, so both ends of an
// online game throw the same pieces the same way.
void net_dismember(Monster& m);

}  // namespace mv
