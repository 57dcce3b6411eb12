#pragma once
// The level generator: lays out the grid and the records of `level` for `run.depth`. Both ends of
// an online run build the same level from the same seed, so every draw from the random stream
// happens in one fixed order; reordering any of them is a protocol change.
#include <string>
#include <vector>

#include "core/level.h"
#include "core/run.h"

namespace mv {

// Room patterns: '.' floor, '#' stays rock.
extern const std::vector<std::vector<std::string>> PREFABS;

void generate_level();

// Chance that depth d is a stalker level.
double hunter_chance(int d);

void carve(int x, int y, int w, int h);
// One tile wide, L-shaped; draws one coin for which leg comes first.
void corridor(Tile a, Tile b);

// Every tile of the current grid, with a flag for "reachable".
struct TileMask {
    int w = 0, h = 0;
    std::vector<uint8_t> on;
    bool has(int tx, int tz) const { return tx >= 0 && tz >= 0 && tx < w && tz < h && on[static_cast<size_t>(tz) * w + tx]; }
    bool has(Tile t) const { return has(t.x, t.z); }
};

// Tiles reachable on foot from a world position. Standing secret walls always block; doors
// count as open. Gates are furniture that arrives after generation, so the caller passes the
// tiles of the closed gates that should block (nothing: gates ignored).
TileMask _reachable(double sx, double sz, const std::vector<Tile>& closed_gates = {});

// Repair steps of generate_level, callable on a hand-made level: drop a prison whose blocked tile
// cuts the exit off, then dig a corridor to an exit that is still unreachable.
void _prison_check();
void _exit_guarantee();

// The middle of the room's floor tile nearest to its geometric middle (world units).
Pos room_centre(const Room& r);

}  // namespace mv
