#pragma once
// Decoration that nothing collides with or uses: the biome's props, the lairs' furnishing, and
// the trader's stall. Every random size and offset comes from the level stream, in the order the
// boxes are built, so both ends of an online run furnish a level alike.
#include <string>
#include <vector>

#include "engine/scene.h"

namespace mv {

struct Prop {
    std::string kind;
    double x = 0.0, z = 0.0;
    engine::Entity e;
};

// The current level's props, in the order they were placed.
struct Decor {
    std::vector<Prop> props;
};
extern Decor decor;

// The prop kinds of a depth; a kind listed twice comes twice as often.
const std::vector<std::string>& biome_props(int d);
// A prop of a known kind at a floor position, turned at random; an unknown kind places nothing
// and draws nothing.
void add_prop(const std::string& kind, double x, double z);
// The trader's stall, facing +z; sets furniture.trader.
void make_trader(double x, double z);

}  // namespace mv
