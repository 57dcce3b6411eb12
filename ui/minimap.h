#pragma once
// The explored map and the players' markers.
#include <string>

namespace mv {

void update_minimap(double dt);
void add_map_marker(double x, double z, const std::string& owner);
void clear_map_markers();

}  // namespace mv
