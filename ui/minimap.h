#pragma once
// The explored map in the HUD's corner and the players' map markers with their glowing columns.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/raster.h"
#include "engine/scene.h"
#include "engine/texture.h"

namespace mv {

constexpr size_t MAX_MARKERS = 10;
constexpr double MAP_REDRAW = 0.2;  // seconds between redraws

struct MapMarker {
    int tx = 0, tz = 0;
    std::string source;  // "P1" or "P2"
    engine::Rgba col;
    engine::Entity e3d;  // the column in the world
};

// A marker request waiting for the online session to send: (tx, tz, source).
struct MarkerRequest {
    int tx = 0, tz = 0;
    std::string source;
};

struct Minimap {
    std::vector<MapMarker> map_markers;  // oldest first
    double map_t = 0.0;
    struct {
        bool p2 = false;
        int markers = 0;
    } last_minimap_debug;
    std::vector<MarkerRequest> markbuf;  // online: requests the session sends to the server
    engine::Texture tex;                 // the map image, replaced in place on every redraw
};
extern Minimap minimap;

// Counts down and redraws at most every 0.2 s.
void update_minimap(double dt);
// Draws the map now into a fresh image, 3 pixels per tile, +z up.
engine::Raster draw_minimap();
// A player's request to toggle a marker on the tile under (x, z). Online (the dedicated server
// aside) it waits in markbuf for the server and gives nothing; otherwise it is applied at once.
std::optional<bool> add_map_marker(double x, double z, const std::string& source = "P1");
// Toggles a marker: true when one was set, false when one was removed (or the tile lies outside
// the level).
bool _apply_marker(int tx, int tz, const std::string& source = "P1");
// The level start: no markers (their columns go with the level).
void clear_map_markers();

}  // namespace mv
