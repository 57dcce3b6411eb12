#pragma once
// The current level's layout: the tile grid and the records the generator decides. Everything
// here is replaced by the next level, so starting a level is one assignment of a fresh Level.
#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/scene.h"

namespace mv {

constexpr float TILE = 4.0f;    // a tile is TILE units square
constexpr float WALL_H = 4.0f;
constexpr float EYE = 2.0f;     // eye height above the floor
constexpr int MAX_DEPTH = 10;   // the boss level

struct Tile {
    int x = 0;
    int z = 0;
    auto operator<=>(const Tile&) const = default;
};

// A step to a side neighbour: (1, 0), (-1, 0), (0, 1) or (0, -1).
struct Dir {
    int dx = 0;
    int dz = 0;
    bool operator==(const Dir&) const = default;
};

// A point on the floor plane in world units.
struct Pos {
    double x = 0.0;
    double z = 0.0;
    bool operator==(const Pos&) const = default;
};

// x, y: top-left tile (y is the z index); w, h: size in tiles.
struct Room {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Room&) const = default;
    bool contains(int tx, int tz) const { return tx >= x && tx < x + w && tz >= y && tz < y + h; }
};

struct Lair {
    int x = 0, y = 0, w = 0, h = 0;
    bool hot = false;  // a player has entered it
    bool contains(int tx, int tz) const { return tx >= x && tx < x + w && tz >= y && tz < y + h; }
};

struct Torch {
    double x = 0.0, z = 0.0;  // on the wall face
    Dir d;                    // from its floor tile toward its wall
    engine::Entity e;
    double phase = 0.0;
};

struct SecretWall {
    int tx = 0, tz = 0;  // the wall
    int ox = 0, oz = 0;  // the niche behind it
    Dir fdir;            // from the wall toward the floor in front of it
    int hp = 3;
    engine::Entity e;
};

enum class SpecialRoom { schatz, schrein, haendler, gefaengnis };
const char* special_name(SpecialRoom s);

struct Special {
    SpecialRoom typ = SpecialRoom::schatz;
    Room room;
    Tile cell;        // prison only
    Tile gatepos;     // prison only
};

struct Level {
    int GW = 0, GH = 0;
    std::vector<uint8_t> grid;  // 0 rock, 1 floor; tile (x, z) at z * GW + x
    std::vector<Room> rooms;    // rooms[0] holds the entrance
    std::vector<Torch> torches;
    std::optional<Special> special;
    std::vector<SecretWall> secrets;
    Pos entrance;
    std::optional<Pos> exit_pos;  // none on the boss level
    std::vector<Lair> lair_rooms;
    bool hunter_level = false;
    bool scare_armed = false;
    bool scare_used = false;
    bool lair_seen = false;
    double dark_eyes_t = 0.0;  // delay before the first eyes in the dark on this level
    std::set<Tile> explored;
    std::set<Tile> blocked_tiles;  // floor tiles that act as walls: closed doors, gates, standing secret walls
};
extern Level level;

inline bool in_grid(int tx, int tz) { return tx >= 0 && tz >= 0 && tx < level.GW && tz < level.GH; }

// The raw tile code; everything outside the grid is rock.
inline int grid_code(int tx, int tz) {
    return in_grid(tx, tz) ? level.grid[static_cast<size_t>(tz) * level.GW + tx] : 0;
}

}  // namespace mv
