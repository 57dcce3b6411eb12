#include "ui/minimap.h"

namespace mv {

// The minimap arrives with its own feature.
void update_minimap(double) {}
void add_map_marker(double, double, const std::string&) {}
void clear_map_markers() {}

}  // namespace mv
