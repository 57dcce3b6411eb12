#pragma once
// Grid queries that walking and sight use everywhere: allocation-free lookups in the level grid.
#include "core/level.h"

namespace mv {

// Inside the grid, floor, and not closed by a door, gate or secret wall.
bool is_floor(int tx, int tz);
Tile tile_at(double x, double z);
// Any tile under the square (x - r, z - r) .. (x + r, z + r) is not floor.
bool collides(double x, double z, double r);
// Slides: along x first if free, then along z from the possibly moved x.
void move_xz(double& x, double& z, double dx, double dz, double r);
// The segment crosses no non-floor tile, sampled every 0.8 units at the inner points only.
bool has_los(double x1, double z1, double x2, double z2);

}  // namespace mv
