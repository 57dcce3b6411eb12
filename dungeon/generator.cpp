/*
 * Builds a level's tile map and its records from nothing, drawing from the random stream as it
 * goes. generate_level resets the global `level`, picks the grid size, then either stamps the
 * fixed boss layout or scatters rooms, chains them with corridors, roughens the rock and reserves
 * a special room and secret niches. Entrance, exit, lairs and torches follow, since they are
 * measured on the carved grid. The steps communicate through `level` alone, so each sees what
 * earlier ones left there. How many draws a step makes often depends on the grid, so one changed
 * tile can shift everything drawn after it.
 */
#include "dungeon/generator.h"

#include "core/grid.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "base/random.h"
#include "base/util.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/run.h"

namespace mv {

// place_rooms takes a pattern's width from its first row, so all rows of one pattern must be
// equally long. The whole rectangle is recorded as the room, rock included; code that needs floor
// inside a Room has to ask the grid.
const std::vector<std::vector<std::string>> PREFABS = {
    {"###...###", "###...###", "###...###", ".........", ".........", ".........", "###...###", "###...###",
     "###...###"},
    {".........", ".........", "..#...#..", ".........", ".........", ".........", "..#...#..", ".........",
     "........."},
    {".......", ".......", "..###..", "..###..", "..###..", ".......", "......."},
    {"##...##", "#.....#", ".......", "#.....#", "##...##"},
};

namespace {

// Side neighbours in the order torch directions are offered.
constexpr Dir SIDES[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Code 0 is rock and 1 is floor. Writes outside the grid are dropped, so carve and corridor need
// no bounds checks of their own.
void set_tile(int x, int z, uint8_t code) {
    if (in_grid(x, z)) level.grid[static_cast<size_t>(z) * level.GW + x] = code;
}

int floor_sides(int x, int z) {
    int n = 0;
    for (Dir d : SIDES) n += grid_code(x + d.dx, z + d.dz) == 1;
    return n;
}

// x is drawn before z; kept as two statements so no call site can reorder the draws.
Tile random_tile_in(const Room& r) {
    // The draw covers the room's whole rectangle, so in a patterned room the tile may be rock;
    // corridor digs it open when it starts or ends there.
    int x = r.x + ri(r.w);
    int z = r.y + ri(r.h);
    return {x, z};
}

Pos tile_middle(int tx, int tz) { return {(tx + 0.5) * TILE, (tz + 0.5) * TILE}; }

Tile pos_tile(Pos p) { return tile_at(p.x, p.z); }

// Grows the new rectangle by one tile on each side, which keeps at least one tile of rock between
// rooms. Against a room covering columns 5 to 8, a new room at x = 9 clashes (8 < 9), while x = 10
// passes (9 < 9 fails).
bool overlaps_grown(const Room& r, int x, int y, int w, int h) {
    return x - 1 < r.x + r.w && r.x < x + w + 1 && y - 1 < r.y + r.h && r.y < y + h + 1;
}

// On the boss grid of 33 the entry covers x 3 to 7 and z 14 to 18, the arena x 10 to 30 and z 6 to
// 26. The corridor along row 16 bridges the rock in columns 8 and 9.
void boss_layout() {
    Room entry{3, static_cast<int>(floordiv(level.GH, 2)) - 2, 5, 5};
    Room arena{10, 6, level.GH - 12, level.GH - 12};
    carve(entry.x, entry.y, entry.w, entry.h);
    carve(arena.x, arena.y, arena.w, arena.h);
    corridor({5, 16}, {12, 16});
    // Nine pillars of 2x2 tiles are turned back into rock. This has to follow the carving of the
    // arena, which would erase them.
    for (int z : {9, 15, 21})
        for (int x : {13, 19, 25})
            for (int dz = 0; dz < 2; ++dz)
                for (int dx = 0; dx < 2; ++dx) set_tile(x + dx, z + dz, 0);
    // The entry must come first, because generate_level puts the entrance in rooms[0].
    level.rooms = {entry, arena};
}

void place_rooms() {
    int target = level.hunter_level ? 11 + run.depth : 7 + static_cast<int>(floordiv(run.depth, 2));
    // The attempt limit ends the search on a crowded grid, so a level may have fewer rooms than
    // the target. The first attempt has nothing to clash with, which guarantees a rooms[0].
    for (int attempt = 0; attempt < 350 && static_cast<int>(level.rooms.size()) < target; ++attempt) {
        const std::vector<std::string>* prefab = nullptr;
        // The first room is never patterned, and the short circuit means it skips this draw as
        // well.
        if (!level.rooms.empty() && rnd() < 0.25) prefab = &choice(PREFABS);
        int w, h;
        if (prefab) {
            w = static_cast<int>((*prefab)[0].size());
            h = static_cast<int>(prefab->size());
        } else {
            w = 3 + ri(5);
            h = 3 + ri(5);
        }
        int x = 1 + ri(level.GW - w - 2);
        int y = 1 + ri(level.GH - h - 2);
        bool clash = std::any_of(level.rooms.begin(), level.rooms.end(),
                                 [&](const Room& r) { return overlaps_grown(r, x, y, w, h); });
        if (clash) continue;
        if (prefab) {
            for (int dz = 0; dz < h; ++dz)
                for (int dx = 0; dx < w; ++dx)
                    if ((*prefab)[dz][dx] == '.') set_tile(x + dx, y + dz, 1);
        } else {
            carve(x, y, w, h);
        }
        level.rooms.push_back({x, y, w, h});
    }
}

void connect_rooms() {
    // Each room is tied to the one placed before it, so the corridors form a single chain through
    // the list, in placement order rather than by distance.
    for (size_t i = 1; i < level.rooms.size(); ++i) {
        Tile a = random_tile_in(level.rooms[i - 1]);
        Tile b = random_tile_in(level.rooms[i]);
        corridor(a, b);
    }
}

// Rock with three or four floor sides opens with the full chance, rock with two sides with 0.3 of
// it: at 0.35 that is 35% and 10.5%. The outermost ring is never considered and stays rock.
void widen_pass(double chance) {
    std::vector<Tile> opened;
    for (int z = 1; z <= level.GH - 2; ++z)
        for (int x = 1; x <= level.GW - 2; ++x) {
            if (grid_code(x, z) != 0) continue;
            int n = floor_sides(x, z);
            if (n >= 3) {
                if (rnd() < chance) opened.push_back({x, z});
            } else if (n == 2) {
                if (rnd() < 0.3 * chance) opened.push_back({x, z});
            }
        }
    // Opened only after the scan, so a tile opened in this pass can't raise its neighbours'
    // counts. A second pass does build on the first.
    for (Tile t : opened) set_tile(t.x, t.z, 1);
}

void widen() {
    if (run.depth <= 5) {
        widen_pass(0.35);
        widen_pass(0.35);
    } else if (run.depth == 8 || run.depth == 9) {
        widen_pass(0.15);
    }
}

void add_loops() {
    if ((run.depth != 6 && run.depth != 7) || level.rooms.size() <= 2) return;
    int n = 3 + ri(3);
    for (int i = 0; i < n; ++i) {
        std::vector<Room> pair = sample(level.rooms, 2);
        Tile a = random_tile_in(pair[0]);
        Tile b = random_tile_in(pair[1]);
        corridor(a, b);
    }
}

// A prison cell is the room's top-left tile, opening only through the gate below it. That holds
// only where corridors and fraying have left the corner alone: the cell and gate must be floor
// (a prefab's corner may be rock), nothing may lead into the cell from outside the room, and no
// passage may enter through the tile right of the cell, which turns to rock and would cut it.
bool sealed_corner(const Room& r) {
    // Reads the grid as it stands, so it is only meaningful once corridors, widening and loops are
    // finished.
    return grid_code(r.x, r.y) == 1 && grid_code(r.x, r.y + 1) == 1 && grid_code(r.x - 1, r.y) == 0 &&
           grid_code(r.x, r.y - 1) == 0 && grid_code(r.x + 1, r.y - 1) == 0;
}

void choose_special(bool force_shrine) {
    if (!(force_shrine || rnd() < 0.75)) return;
    // Leaves out rooms[0], where the player enters.
    std::vector<Room> pool_rooms(level.rooms.begin() + 1, level.rooms.end());
    const Room& room = choice(pool_rooms);
    std::vector<SpecialRoom> pool = {SpecialRoom::schatz, SpecialRoom::schrein, SpecialRoom::haendler};
    if (room.w >= 4 && room.h >= 4 && sealed_corner(room)) {
        // Entered twice to double its weight: a suitable room becomes a prison in 2 of 5 cases,
        // while the other kinds get 1 in 5 each.
        pool.push_back(SpecialRoom::gefaengnis);
        pool.push_back(SpecialRoom::gefaengnis);
    }
    Special sp;
    sp.typ = force_shrine ? SpecialRoom::schrein : choice(pool);
    sp.room = room;
    if (sp.typ == SpecialRoom::gefaengnis) {
        sp.cell = {room.x, room.y};
        sp.gatepos = {room.x, room.y + 1};
        set_tile(room.x + 1, room.y, 0);
    }
    level.special = sp;
}

void place_secrets() {
    std::vector<SecretWall> cands;
    for (int z = 2; z <= level.GH - 3; ++z)
        for (int x = 2; x <= level.GW - 3; ++x) {
            // A candidate touches floor on exactly one side, so the niche goes on the opposite
            // side. With floor at (10, 5) and the wall at (11, 5), f is {-1, 0} and the niche
            // lands at (12, 5).
            if (grid_code(x, z) != 0 || floor_sides(x, z) != 1) continue;
            Dir f;
            for (Dir d : SIDES)
                if (grid_code(x + d.dx, z + d.dz) == 1) f = d;
            int ox = x - f.dx, oz = z - f.dz;
            if (ox < 1 || ox > level.GW - 2 || oz < 1 || oz > level.GH - 2) continue;
            // The candidate itself is rock, so any floor beside the niche is another opening.
            if (grid_code(ox, oz) != 0 || floor_sides(ox, oz) != 0) continue;
            SecretWall s;
            s.tx = x;
            s.tz = z;
            s.ox = ox;
            s.oz = oz;
            s.fdir = f;
            cands.push_back(s);
        }
    shuffle(cands);
    // The count is drawn even when there are no candidates, so this draw happens on every level
    // that gets here.
    size_t n = std::min(cands.size(), static_cast<size_t>(1 + ri(2)));
    for (size_t i = 0; i < n; ++i) {
        // The wall's own tile becomes floor in the grid too. Only its SecretWall record marks it
        // as blocked, so code that cares about standing walls must check level.secrets as well as
        // the grid.
        set_tile(cands[i].tx, cands[i].tz, 1);
        set_tile(cands[i].ox, cands[i].oz, 1);
        level.secrets.push_back(cands[i]);
    }
}

void place_exit() {
    const auto& rooms = level.rooms;
    size_t best = 0;
    if (rooms.size() > 1) {
        double best_d = -1.0;
        // Picks the room whose centre is farthest from the entrance, so the entrance must already
        // be set. The strict comparison lets the earlier room win a tie, and a lone room keeps the
        // exit in room 0.
        for (size_t i = 1; i < rooms.size(); ++i) {
            Pos c = room_centre(rooms[i]);
            double d = dist2(c.x, c.z, level.entrance.x, level.entrance.z);
            if (d > best_d) {
                best_d = d;
                best = i;
            }
        }
    }
    level.exit_pos = room_centre(rooms[best]);
}

void choose_lairs() {
    if (!level.hunter_level || level.rooms.size() < 5) return;
    // Without an exit the tile is (-1, -1), which lies in no room.
    Tile ex = level.exit_pos ? pos_tile(*level.exit_pos) : Tile{-1, -1};
    std::vector<Room> cands;
    for (size_t i = 1; i < level.rooms.size(); ++i) {
        const Room& r = level.rooms[i];
        if (r.w < 3 || r.h < 3) continue;
        // Runs after _prison_check, so a room that lost its prison there may still become a lair.
        if (level.special && level.special->room == r) continue;
        if (r.contains(ex.x, ex.z)) continue;
        cands.push_back(r);
    }
    shuffle(cands);
    size_t n = std::min(cands.size(), static_cast<size_t>(2 + ri(2)));
    for (size_t i = 0; i < n; ++i) level.lair_rooms.push_back({cands[i].x, cands[i].y, cands[i].w, cands[i].h, false});
}

// Covers the lair and a ring of one tile around it: a lair at x = 10 with width 4 matches columns
// 9 to 14. No torch is placed on these tiles.
bool near_lair(int x, int z) {
    for (const Lair& l : level.lair_rooms)
        if (x >= l.x - 1 && x <= l.x + l.w && z >= l.y - 1 && z <= l.y + l.h) return true;
    return false;
}

void place_torches() {
    struct Spot {
        int x, z;
        Dir d;
    };
    std::vector<Spot> spots;
    std::vector<Dir> walls;
    for (int z = 1; z <= level.GH - 2; ++z)
        for (int x = 1; x <= level.GW - 2; ++x) {
            if (grid_code(x, z) != 1 || near_lair(x, z)) continue;
            walls.clear();
            for (Dir d : SIDES)
                if (grid_code(x + d.dx, z + d.dz) == 0) walls.push_back(d);
            if (walls.empty()) continue;
            // One wall is drawn for every suitable tile, not just for the torches kept, so the
            // number of draws follows the shape of the grid.
            spots.push_back({x, z, choice(walls)});
        }
    shuffle(spots);
    size_t keep = std::min(spots.size(), 10 + level.rooms.size());
    const double inset = TILE / 2.0 - 0.35;
    for (size_t i = 0; i < keep; ++i) {
        const Spot& s = spots[i];
        Pos mid = tile_middle(s.x, s.z);
        Torch t;
        t.x = mid.x + s.d.dx * inset;
        t.z = mid.z + s.d.dz * inset;
        t.d = s.d;
        t.phase = rr(0, 6);
        level.torches.push_back(t);
    }
}

}  // namespace

// Depth 3 gives 0.13; the cap of 0.3 is reached at depth 20.
double hunter_chance(int d) { return std::min(0.3, 0.1 + 0.01 * d); }

void carve(int x, int y, int w, int h) {
    for (int z = y; z < y + h; ++z)
        for (int tx = x; tx < x + w; ++tx) set_tile(tx, z, 1);
}

void corridor(Tile a, Tile b) {
    int x = a.x, z = a.z;
    // The exit repair runs after the secret walls exist; a wall left standing across the repaired
    // path would keep the exit cut off, so a corridor breaks through any it crosses.
    auto dig = [](int tx, int tz) {
        set_tile(tx, tz, 1);
        std::erase_if(level.secrets, [&](const SecretWall& s) { return s.tx == tx && s.tz == tz; });
    };
    auto walk_x = [&] {
        // Digs before stepping, so each leg stops short of its last tile; the second leg or the
        // closing dig opens it. From (2, 3) to (5, 7), x first, this opens (2..4, 3), then (5,
        // 3..6), then (5, 7).
        while (x != b.x) {
            dig(x, z);
            x += b.x > x ? 1 : -1;
        }
    };
    auto walk_z = [&] {
        while (z != b.z) {
            dig(x, z);
            z += b.z > z ? 1 : -1;
        }
    };
    if (rnd() < 0.5) {
        walk_x();
        walk_z();
    } else {
        walk_z();
        walk_x();
    }
    dig(b.x, b.z);
}

// Breadth-first flood over the four sides. Tiles are marked when queued, so none is queued twice.
// The start tile counts as reached even if it is rock or blocked; a start outside the grid gives
// an empty mask.
TileMask _reachable(double sx, double sz, const std::vector<Tile>& closed_gates) {
    TileMask m{level.GW, level.GH, std::vector<uint8_t>(level.grid.size(), 0)};
    std::vector<uint8_t> wall(level.grid.size(), 0);
    auto idx = [&](int x, int z) { return static_cast<size_t>(z) * level.GW + x; };
    for (const SecretWall& s : level.secrets)
        if (in_grid(s.tx, s.tz)) wall[idx(s.tx, s.tz)] = 1;
    for (Tile g : closed_gates)
        if (in_grid(g.x, g.z)) wall[idx(g.x, g.z)] = 1;
    Tile start = pos_tile({sx, sz});
    if (!in_grid(start.x, start.z)) return m;
    std::deque<Tile> queue{start};
    m.on[idx(start.x, start.z)] = 1;
    while (!queue.empty()) {
        Tile t = queue.front();
        queue.pop_front();
        for (Dir d : SIDES) {
            int nx = t.x + d.dx, nz = t.z + d.dz;
            if (!in_grid(nx, nz)) continue;
            size_t i = idx(nx, nz);
            if (m.on[i] || level.grid[i] != 1 || wall[i]) continue;
            m.on[i] = 1;
            queue.push_back({nx, nz});
        }
    }
    return m;
}

Pos room_centre(const Room& r) {
    // Doubled coordinates keep the distance comparison exact, so ties fall to the scan order.
    int mx2 = 2 * r.x + r.w, mz2 = 2 * r.y + r.h;
    int best = -1;
    Tile bt;
    for (int z = r.y; z < r.y + r.h; ++z)
        for (int x = r.x; x < r.x + r.w; ++x) {
            if (grid_code(x, z) != 1) continue;
            // Both terms are doubled offsets from the room's middle. In the untouched 7x7 pattern
            // with a 3x3 core, the tiles above and left of the core both score 16, and the upper
            // one wins because rows are scanned first.
            int dx = 2 * x + 1 - mx2, dz = 2 * z + 1 - mz2;
            int d = dx * dx + dz * dz;
            if (best < 0 || d < best) {
                best = d;
                bt = {x, z};
            }
        }
    if (best < 0) return {(r.x + r.w / 2.0) * TILE, (r.y + r.h / 2.0) * TILE};
    return tile_middle(bt.x, bt.z);
}

void _prison_check() {
    if (!level.special || level.special->typ != SpecialRoom::gefaengnis || !level.exit_pos) return;
    Tile ex = pos_tile(*level.exit_pos);
    if (_reachable(level.entrance.x, level.entrance.z).has(ex)) return;
    // Reopens the rock that choose_special put right of the cell. This must precede the reset,
    // which discards the cell's position.
    set_tile(level.special->cell.x + 1, level.special->cell.z, 1);
    level.special.reset();
}

void _exit_guarantee() {
    if (!level.exit_pos) return;
    Tile ex = pos_tile(*level.exit_pos);
    // Measured again after _prison_check, since dropping the prison may already have reopened the
    // way. corridor's coin is drawn only when a repair is needed.
    if (_reachable(level.entrance.x, level.entrance.z).has(ex)) return;
    corridor(pos_tile(level.entrance), ex);
}

void generate_level() {
    // Debug orders are local to one end; honouring them online would split the two levels apart.
    bool force_jaeger = run.force_jaeger && !run.online;
    bool force_shrine = run.force_shrine && !run.online;
    const bool boss = run.depth == MAX_DEPTH;

    level = Level{};
    if (!boss && force_jaeger)
        level.hunter_level = true;
    else if (!boss && run.depth >= 3)
        level.hunter_level = rnd() < hunter_chance(run.depth);
    run.force_jaeger = false;

    // The eyes' first delay and the scare are drawn before the layout, so their place in the
    // stream is fixed whatever the rest of the level turns out to be.
    level.dark_eyes_t = rr(15, 30);
    level.scare_armed = rnd() < 0.5;

    // Sides grow by 2 per depth up to a limit: depth 3 gives 46 on a hunter level and 36
    // otherwise, with the limits of 56 and 44 reached at depths 8 and 7.
    int size = boss ? 33 : level.hunter_level ? std::min(40 + 2 * run.depth, 56) : std::min(30 + 2 * run.depth, 44);
    level.GW = level.GH = size;
    level.grid.assign(static_cast<size_t>(size) * size, 0);

    if (boss) {
        boss_layout();
    } else {
        place_rooms();
        connect_rooms();
        widen();
        add_loops();
        if (level.rooms.size() >= 4) {
            choose_special(force_shrine);
            // Cleared only when choose_special has run, so the order outlasts a boss level or one
            // with fewer than four rooms.
            run.force_shrine = false;
        }
        place_secrets();
    }

    level.entrance = room_centre(level.rooms[0]);
    if (!boss) {
        place_exit();
        _prison_check();
        _exit_guarantee();
    }
    choose_lairs();
    place_torches();
    level.explored.clear();
}

}  // namespace mv
