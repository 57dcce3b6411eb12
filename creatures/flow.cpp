/*
 * Spreads a breadth-first search outward from the tiles of all active players and stores the step
 * counts in the shared FLOW, from which creatures read a direction. Queries return nothing until
 * rebuild_flow has run, and between rebuilds they answer from the last known player positions.
 */
#include "creatures/flow.h"

#include <algorithm>
#include <cmath>

#include "core/grid.h"
#include "core/level.h"
#include "creatures/targets.h"

namespace mv {

FlowField FLOW;

namespace {

constexpr int NB[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// One step toward a lower (down) or higher (!down) neighbour.
std::optional<glm::dvec2> step(double x, double z, bool down) {
    Tile t = tile_at(x, z);
    std::optional<int> here = flow_at(t.x, t.z);
    if (!here) return std::nullopt;
    int best = *here;
    int bi = -1;
    for (int i = 0; i < 4; ++i) {
        std::optional<int> v = flow_at(t.x + NB[i][0], t.z + NB[i][1]);
        // The strict comparison keeps the first of equal neighbours and finds none at a player's
        // own tile when going down. With 5 here and 4, 6, 4, 6 around in NB order, down picks +x
        // and away picks -x.
        if (v && (down ? *v < best : *v > best)) {
            best = *v;
            bi = i;
        }
    }
    if (bi < 0) return std::nullopt;
    double cx = (t.x + NB[bi][0] + 0.5) * TILE, cz = (t.z + NB[bi][1] + 0.5) * TILE;
    double dx = cx - x, dz = cz - z;
    double len = std::sqrt(dx * dx + dz * dz);  // at least half a tile: the centre is a neighbour's
    return glm::dvec2(dx / len, dz / len);
}

}  // namespace

std::optional<int> flow_at(int tx, int tz) {
    // Checked against the size stored with the field rather than the level's, so the index fits
    // steps even if the level has changed since the last rebuild.
    if (tx < 0 || tz < 0 || tx >= FLOW.GW || tz >= FLOW.GH) return std::nullopt;
    int32_t v = FLOW.steps[static_cast<size_t>(tz) * FLOW.GW + tx];
    if (v < 0) return std::nullopt;
    return v;
}

bool flow_empty() {
    for (int32_t v : FLOW.steps)
        if (v >= 0) return false;
    return true;
}

void rebuild_flow() {
    const int W = level.GW, H = level.GH;
    const size_t n = static_cast<size_t>(std::max(0, W)) * static_cast<size_t>(std::max(0, H));
    FLOW.GW = W;
    FLOW.GH = H;
    // Clears the old field before the early return, so a level without a usable grid leaves every
    // tile unreachable instead of keeping stale counts.
    FLOW.steps.assign(n, -1);
    if (n == 0 || level.grid.size() < n) return;
    // Floor as a plain mask, so the search never asks the blocked set tile by tile.
    FLOW.open.assign(level.grid.begin(), level.grid.begin() + static_cast<long>(n));
    for (const Tile& b : level.blocked_tiles)
        if (in_grid(b.x, b.z)) FLOW.open[static_cast<size_t>(b.z) * W + b.x] = 0;
    FLOW.queue.clear();
    for (PlayerRef r : active_player_refs()) {
        Pos p = player_xy(r);
        Tile t = tile_at(p.x, p.z);
        if (!in_grid(t.x, t.z)) continue;
        size_t i = static_cast<size_t>(t.z) * W + t.x;
        // A tile already at 0 has been queued for another player, so two players sharing a tile
        // seed it once. A player on a blocked tile seeds nothing.
        if (FLOW.open[i] != 1 || FLOW.steps[i] == 0) continue;
        FLOW.steps[i] = 0;
        FLOW.queue.push_back(static_cast<int32_t>(i));
    }
    // The queue is read by index while it grows. Tiles come out in order of distance, so the first
    // count a tile receives is its shortest, and each tile is queued at most once.
    for (size_t head = 0; head < FLOW.queue.size(); ++head) {
        const int32_t i = FLOW.queue[head];
        const int tx = i % W, tz = i / W;
        const int32_t next = FLOW.steps[static_cast<size_t>(i)] + 1;
        for (const auto& d : NB) {
            int nx = tx + d[0], nz = tz + d[1];
            if (nx < 0 || nz < 0 || nx >= W || nz >= H) continue;
            size_t j = static_cast<size_t>(nz) * W + nx;
            if (FLOW.open[j] != 1 || FLOW.steps[j] >= 0) continue;
            FLOW.steps[j] = next;
            FLOW.queue.push_back(static_cast<int32_t>(j));
        }
    }
}

std::optional<glm::dvec2> flow_step(double x, double z) { return step(x, z, true); }
std::optional<glm::dvec2> flow_step_away(double x, double z) { return step(x, z, false); }

}  // namespace mv
