/*
 * Holds the fixed table of level looks and picks the entry that applies to a depth.
 */
#include "core/biomes.h"

namespace mv {

const std::vector<Biome> BIOMES = {
    {"Die Minen", 1, "#6e665e", "#3f3a34", "#57504a", "#3a3530", {0, 0, 0}, 0.055, "", ""},
    {"Die S\u00fcmpfe", 4, "#5a6b4e", "#333d2c", "#4a5240", "#2e3428", {0, 0, 0}, 0.06, "#4e8f3a", ""},
    {"Das Labyrinth", 6, "#8a7a5a", "#4e4432", "#6e6248", "#463e2e", {0, 0, 0}, 0.055, "", ""},
    {"Die Ruinen", 8, "#5c6270", "#30343c", "#4a4e5a", "#2c2f36", {0, 0, 0}, 0.058, "", ""},
    {"Die H\u00f6lle", 10, "#5a2a26", "#2e1210", "#3d1f1c", "#26100e", {0.09, 0.015, 0.015}, 0.045, "", "#ff5a1a"},
};

const Biome& biome_for(int d) {
    const Biome* b = &BIOMES[0];
    // Relies on BIOMES ascending by frm: depth 5 matches 1 and 4 but not 6, so the second entry
    // wins. A depth below 1 keeps the first.
    for (const Biome& x : BIOMES)
        if (x.frm <= d) b = &x;
    return *b;
}

}  // namespace mv
