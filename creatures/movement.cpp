/*
 * Moves creatures across the map with collision. self_move takes the actual step and reports
 * whether it gained ground; approach, strafe and flank_approach chain such tries, going on to
 * another direction when one is blocked. The sign in `orbit` carries the chosen circling side from
 * frame to frame. separate_creatures works on its own over the whole list and pushes crowded pairs
 * apart.
 */
#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/util.h"
#include "core/grid.h"
#include "core/run.h"
#include "creatures/behaviour.h"
#include "creatures/flow.h"

namespace mv {

bool self_move(Monster& m, double nx, double nz, double spd, double dt) {
    const double ox = m.x, oz = m.z;
    move_xz(m.x, m.z, nx * spd * dt, nz * spd * dt, 0.55);
    return dist2(ox, oz, m.x, m.z) > 1e-8;
}

// In sight of the goal the straight line is tried first, then the flow field, then a sidestep at
// 80% speed; out of sight the flow field leads.
bool approach(Monster& m, double dx, double dz, double dist, double spd, double dt, bool los) {
    if (dist <= 1e-9) return false;
    const double nx = dx / dist, nz = dz / dist;
    if (los) {
        if (self_move(m, nx, nz, spd, dt)) return true;
        if (auto f = flow_step(m.x, m.z); f && self_move(m, f->x, f->y, spd, dt)) return true;
        return strafe(m, dx, dz, dist, spd * 0.8, dt);
    }
    if (auto f = flow_step(m.x, m.z); f && self_move(m, f->x, f->y, spd, dt)) return true;
    return self_move(m, nx, nz, spd, dt);
}

bool strafe(Monster& m, double dx, double dz, double dist, double spd, double dt) {
    if (dist <= 1e-9) return false;
    const bool moved = self_move(m, dz / dist * m.orbit, -dx / dist * m.orbit, spd, dt);
    // Blocked: the other side is tried on the next call, not in this one.
    if (!moved) m.orbit = -m.orbit;
    return moved;
}

bool flank_approach(Monster& m, double dx, double dz, double dist, double spd, double dt, bool los) {
    // The sideways share grows with distance: 0 at 2 units, 0.5 at 5, capped at 0.65; below about
    // 2.3 units it is a plain approach.
    const double blend = std::clamp((dist - 2.0) / 6.0, 0.0, 0.65);
    if (blend < 0.05 || !los) return approach(m, dx, dz, dist, spd, dt, los);
    double side = blend * m.orbit;
    if (dist > 6.0) side += std::sin(run.world_t * 4.5 + weave_phase(m)) * 0.5;
    double vx = dx / dist * (1 - blend) + dz / dist * side;
    double vz = dz / dist * (1 - blend) - dx / dist * side;
    const double len = std::sqrt(vx * vx + vz * vz);
    if (len < 1e-9) return approach(m, dx, dz, dist, spd, dt, los);
    if (self_move(m, vx / len, vz / len, spd, dt)) return true;
    m.orbit = -m.orbit;
    return approach(m, dx, dz, dist, spd, dt, los);
}

void separate_creatures() {
    auto& list = creatures.monsters;
    for (size_t i = 0; i < list.size(); ++i) {
        Monster& a = *list[i];
        if (a.dying > 0) continue;
        for (size_t j = i + 1; j < list.size(); ++j) {
            Monster& b = *list[j];
            if (b.dying > 0) continue;
            double dx = b.x - a.x, dz = b.z - a.z;
            const double d2 = dx * dx + dz * dz;
            if (d2 >= 1.3) continue;
            double d = std::sqrt(d2);
            // Two standing on the very same spot part along the first one's facing.
            if (d2 <= 0.0001) {
                const double f = a.face * 3.14159265358979323846 / 180.0;
                dx = std::sin(f);
                dz = std::cos(f);
                d = std::max(d, 1e-9);
            } else {
                dx /= d;
                dz /= d;
            }
            // Closer pairs part faster: at 0.65 apart each moves 0.025. The 1.3 cut-off (about
            // 1.14 units) keeps this positive.
            const double step = 0.1 * (1.15 - d) * 0.5;
            move_xz(a.x, a.z, -dx * step, -dz * step, 0.5);
            move_xz(b.x, b.z, dx * step, dz * step, 0.5);
        }
    }
}

}  // namespace mv
