/*
 * Answers walking and sight queries on the tile grid. They all end in is_floor, so a tile in
 * level.blocked_tiles stops movement and sight just as rock does.
 */
#include "core/grid.h"

#include <algorithm>
#include <cmath>

#include "base/util.h"
#include "core/level.h"

namespace mv {

bool is_floor(int tx, int tz) {
    if (grid_code(tx, tz) != 1) return false;
    return level.blocked_tiles.empty() || !level.blocked_tiles.count(Tile{tx, tz});
}

Tile tile_at(double x, double z) {
    return Tile{static_cast<int>(std::floor(x / TILE)), static_cast<int>(std::floor(z / TILE))};
}

bool collides(double x, double z, double r) {
    // With 4-unit tiles, x = 4.5 and r = 0.7 span 3.8 to 5.2, so columns 0 and 1 are both tested.
    int x0 = static_cast<int>(std::floor((x - r) / TILE)), x1 = static_cast<int>(std::floor((x + r) / TILE));
    int z0 = static_cast<int>(std::floor((z - r) / TILE)), z1 = static_cast<int>(std::floor((z + r) / TILE));
    for (int tz = z0; tz <= z1; ++tz)
        for (int tx = x0; tx <= x1; ++tx)
            if (!is_floor(tx, tz)) return true;
    return false;
}

void move_xz(double& x, double& z, double dx, double dz, double r) {
    if (!collides(x + dx, z, r)) x += dx;
    if (!collides(x, z + dz, r)) z += dz;
}

bool has_los(double x1, double z1, double x2, double z2) {
    double d = std::sqrt(dist2(x1, z1, x2, z2));
    // A 3-unit segment gives n = 3 and tests the points at 1 and 2 units. Below 1.6 units n is 1
    // and nothing is tested.
    int n = std::max(1, static_cast<int>(std::floor(d / 0.8)));
    for (int i = 1; i < n; ++i) {
        double t = static_cast<double>(i) / n;
        Tile tl = tile_at(x1 + (x2 - x1) * t, z1 + (z2 - z1) * t);
        if (!is_floor(tl.x, tl.z)) return false;
    }
    return true;
}

}  // namespace mv
