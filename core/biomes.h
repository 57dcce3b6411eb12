#pragma once
// The five biomes: a level's look depends only on its depth.
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace mv {

struct Biome {
    std::string name;
    int frm;             // first depth of the biome
    std::string wall, mortar, floor, ceil;
    glm::dvec3 fog;      // r, g, b as fractions
    double dens;         // base fog density
    std::string moss;    // "" when the biome has none
    std::string lava;    // "" when the biome has none
};

extern const std::vector<Biome> BIOMES;
// The last biome whose frm is at most d.
const Biome& biome_for(int d);

}  // namespace mv
