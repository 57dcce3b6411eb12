/*
 * Generates levels from fixed seeds and checks that they are repeatable, keep to the layout rules
 * at each depth and honour or ignore one-shot orders. A level is built by resetting the run,
 * seeding the stream and then generating; the result lands in the global level, which the checks
 * read. For exact comparison a level is flattened to bytes, and hashed where a stored number is
 * compared. The last tests skip generation and run single repair steps on hand-drawn grids.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/random.h"
#include "base/util.h"
#include "core/level.h"
#include "core/run.h"
#include "dungeon/generator.h"

using namespace mv;

namespace {

// Resetting the run first keeps orders or flags of an earlier level from leaking in. Seeding comes
// last before generation, so that the first draw belongs to the level.
void gen(uint64_t s, int depth, bool force_jaeger = false) {
    run = mv::Run{};
    run.depth = depth;
    run.force_jaeger = force_jaeger;
    seed(level_seed(s, depth));
    generate_level();
}

// Everything the two ends of an online run must agree on, as bytes.
std::string describe() {
    std::string out;
    // Writes eight bytes, lowest first: 258 becomes 2, 1 and six zeros. The fixed width and order
    // keep the fingerprints independent of the machine's own byte order.
    auto put_u = [&](uint64_t v) {
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));  // little-endian everywhere
    };
    auto put_i = [&](int64_t v) { put_u(static_cast<uint64_t>(v)); };
    // Takes the exact bit pattern, so two positions that differ only in the last binary digit
    // count as different levels.
    auto put_d = [&](double v) { put_u(std::bit_cast<uint64_t>(v)); };
    put_i(level.GW);
    put_i(level.GH);
    out.append(level.grid.begin(), level.grid.end());
    for (const Room& r : level.rooms) {
        put_i(r.x), put_i(r.y), put_i(r.w), put_i(r.h);
    }
    for (const SecretWall& s : level.secrets) {
        put_i(s.tx), put_i(s.tz), put_i(s.ox), put_i(s.oz), put_i(s.fdir.dx), put_i(s.fdir.dz);
    }
    for (const Lair& l : level.lair_rooms) {
        put_i(l.x), put_i(l.y), put_i(l.w), put_i(l.h);
    }
    for (const Torch& t : level.torches) {
        put_d(t.x), put_d(t.z), put_i(t.d.dx), put_i(t.d.dz), put_d(t.phase);
    }
    put_d(level.entrance.x);
    put_d(level.entrance.z);
    // A level without an exit still writes two numbers, so the bytes after them keep their place.
    put_d(level.exit_pos ? level.exit_pos->x : -1.0);
    put_d(level.exit_pos ? level.exit_pos->z : -1.0);
    out += level.special ? special_name(level.special->typ) : "none";
    return out;
}

// Folds the bytes into 64 bits by xor and then multiply, wrapping on overflow. Order matters, so
// swapping two rooms changes the result. The golden numbers below depend on both constants and on
// the exact layout of describe().
uint64_t fingerprint() {
    uint64_t h = 1469598103934665603ull;
    // Read as unsigned: a negative char would be widened with ones and flip the upper 56 bits of
    // the hash too.
    for (unsigned char c : describe()) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Rounds down rather than toward zero, so a point just outside the left edge lands on tile -1 and
// not on tile 0.
Tile tile_of(Pos p) { return {static_cast<int>(std::floor(p.x / TILE)), static_cast<int>(std::floor(p.z / TILE))}; }

// Rows top (z = 0) first; '#' rock, '.' floor.
void make_grid(const std::vector<std::string>& rows) {
    // Starting from an empty level also drops secret walls, special room and exit, so a test can
    // call this twice. Rows must share one width, because the width is read from the first and
    // tiles are stored row after row.
    level = Level{};
    level.GH = static_cast<int>(rows.size());
    level.GW = static_cast<int>(rows[0].size());
    for (const std::string& r : rows)
        for (char c : r) level.grid.push_back(c == '.' ? 1 : 0);
}

Pos mid(int tx, int tz) { return {(tx + 0.5) * TILE, (tz + 0.5) * TILE}; }

}  // namespace

TEST(Generator, GoldenLevelsStayTheSame) {
    struct Case {
        uint64_t seed;
        int depth;
        bool force_jaeger;
        bool hunter;
        uint64_t print;
    };
    // Any change to the described layout, or to the number or order of random draws before it,
    // shows up here. The stored numbers may be replaced only when the levels are meant to change,
    // since equal seeds then stop giving the old dungeon.
    const Case cases[] = {
        {1, 1, false, false, 7120648472417585276ull},
        {21, 4, false, true, 7641938847835638141ull},   // drawn stalker level
        {7, 8, true, true, 4909013308793194009ull},     // forced stalker level at the largest size
        {5, 6, false, false, 8631867686349561956ull},  // labyrinth with loops and a prison
        {3, 9, false, false, 10190725859825467558ull},
        {42, 10, false, false, 9885938282632112617ull},
    };
    for (const Case& c : cases) {
        gen(c.seed, c.depth, c.force_jaeger);
        EXPECT_EQ(level.hunter_level, c.hunter) << c.seed << "/" << c.depth;
        EXPECT_EQ(fingerprint(), c.print) << c.seed << "/" << c.depth;
    }
}

TEST(Generator, SameSeedGivesIdenticalLevel) {
    for (int depth : {3, 6, 10}) {
        gen(99, depth, true);
        std::string first = describe();
        // Another seed without the stalker order runs in between; anything the generator fails to
        // reset from that level would show as a difference in the third one.
        gen(12345, depth);  // disturb the stream and the level in between
        gen(99, depth, true);
        EXPECT_EQ(describe(), first) << depth;
    }
}

TEST(Generator, InvariantsHoldOverManySeeds) {
    // Grid side by depth: plain level, stalker level.
    const int SIZES[10][2] = {{32, 0},  {34, 0},  {36, 46}, {38, 48}, {40, 50},
                              {42, 52}, {44, 54}, {44, 56}, {44, 56}, {33, 0}};
    for (uint64_t s = 0; s < 200; ++s)
        for (int depth = 1; depth <= 10; ++depth) {
            gen(s, depth);
            std::string where = std::to_string(s) + "/" + std::to_string(depth);
            const auto& rooms = level.rooms;
            ASSERT_FALSE(rooms.empty()) << where;
            EXPECT_EQ(level.GW, level.GH) << where;
            // A zero in the table's second column marks a depth where no stalker level may be
            // drawn: 1, 2 and 10. No grid has side 0, so one appearing there fails.
            EXPECT_EQ(level.GW, SIZES[depth - 1][level.hunter_level ? 1 : 0]) << where;
            if (level.hunter_level) {
                EXPECT_TRUE(depth >= 3 && depth <= 9) << where;
            }
            // Upper bounds only. At depth 9 they allow 11 + 9 = 20 rooms with the stalker and 7 +
            // 4 = 11 without, as 9 / 2 rounds down.
            EXPECT_LE(static_cast<int>(rooms.size()), level.hunter_level ? 11 + depth : 7 + depth / 2) << where;

            for (size_t i = 0; i < rooms.size(); ++i) {
                const Room& a = rooms[i];
                // The last room column may be at most GW - 3. In a grid 32 wide that is column 29,
                // which leaves 30 and 31 as rock; the left and top sides keep one line.
                EXPECT_TRUE(a.x >= 1 && a.y >= 1 && a.x + a.w - 1 <= level.GW - 3 && a.y + a.h - 1 <= level.GH - 3)
                    << where << " room " << i;
                for (size_t j = i + 1; j < rooms.size(); ++j) {
                    const Room& b = rooms[j];
                    // The comparison is strict so that a line of rock stays between rooms. A room
                    // at x 1 with width 5 ends at column 5; a neighbour at 6 fails because 6 < 6
                    // is false, one at 7 passes.
                    bool apart = a.x + a.w < b.x || b.x + b.w < a.x || a.y + a.h < b.y || b.y + b.h < a.y;
                    EXPECT_TRUE(apart) << where << " rooms " << i << " and " << j << " touch";
                }
            }
            for (int i = 0; i < level.GW; ++i) {
                // Codes are 0 for rock and 1 for floor, so a sum of 0 means all four border tiles
                // are rock. One index serves both axes because the grid is square.
                EXPECT_EQ(grid_code(i, 0) + grid_code(i, level.GH - 1) + grid_code(0, i) + grid_code(level.GW - 1, i), 0)
                    << where << " border";
            }

            if (depth == 10) {
                EXPECT_EQ(rooms, (std::vector<Room>{{3, 14, 5, 5}, {10, 6, 21, 21}})) << where;
                EXPECT_FALSE(level.exit_pos);
                EXPECT_FALSE(level.special);
                EXPECT_TRUE(level.secrets.empty());
                EXPECT_EQ(level.entrance, mid(5, 16));
                int floor = 0;
                for (uint8_t c : level.grid) floor += c;
                // Gives 25 + 441 - 36 + 2 = 432: a 5x5 and a 21x21 room, nine pillars of four
                // tiles, and the link across columns 8 and 9 between them.
                EXPECT_EQ(floor, 25 + 21 * 21 - 9 * 4 + 2) << where;  // rooms, less pillars, plus the link
                for (int z : {9, 15, 21})
                    for (int x : {13, 19, 25}) EXPECT_EQ(grid_code(x + 1, z + 1), 0) << where;
                // The boss level has no exit, and the checks below read the exit position.
                continue;
            }

            ASSERT_TRUE(level.exit_pos) << where;
            Tile ex = tile_of(*level.exit_pos);
            // No gate is passed as closed, but standing secret walls do block this search. The
            // exit must therefore be reachable without breaking one.
            TileMask reach = _reachable(level.entrance.x, level.entrance.z);
            EXPECT_TRUE(reach.has(ex)) << where << " exit cut off";
            EXPECT_EQ(grid_code(ex.x, ex.z), 1) << where;

            for (const SecretWall& w : level.secrets) {
                // Both tiles of a secret wall are floor in the grid. What blocks the way is the
                // entry in level.secrets, so removing the entry is enough to open it.
                EXPECT_EQ(grid_code(w.tx, w.tz) + grid_code(w.ox, w.oz), 2) << where;
                EXPECT_EQ(grid_code(w.tx + w.fdir.dx, w.tz + w.fdir.dz), 1) << where;
                EXPECT_EQ(w.hp, 3);
            }

            if (level.special) {
                EXPECT_NE(level.special->room, rooms[0]) << where;
                if (level.special->typ == SpecialRoom::gefaengnis) {
                    // With its gate shut the cell must be out of reach.
                    Tile c = level.special->cell;
                    EXPECT_FALSE(_reachable(level.entrance.x, level.entrance.z, {level.special->gatepos}).has(c))
                        << where << " prison cell open";
                    EXPECT_EQ(grid_code(c.x, c.z), 1) << where;
                    EXPECT_EQ(grid_code(c.x + 1, c.z), 0) << where;
                }
            }

            for (const Lair& l : level.lair_rooms) {
                EXPECT_FALSE(l.contains(ex.x, ex.z)) << where << " exit in a lair";
                if (level.special) {
                    EXPECT_FALSE(level.special->room == (Room{l.x, l.y, l.w, l.h})) << where;
                }
                // Comparing the corner is enough to tell the rooms apart, since rooms were shown
                // above not to overlap.
                EXPECT_FALSE(l.x == rooms[0].x && l.y == rooms[0].y) << where;
            }
            if (level.hunter_level) {
                EXPECT_TRUE(level.lair_rooms.size() == 2 || level.lair_rooms.size() == 3) << where;
            } else {
                EXPECT_TRUE(level.lair_rooms.empty()) << where;
            }

            EXPECT_LE(level.torches.size(), 10 + rooms.size()) << where;
            for (const Torch& t : level.torches) {
                // A torch hangs over a floor tile, and its direction points at the rock that
                // carries it.
                Tile ft = tile_of({t.x, t.z});
                EXPECT_EQ(grid_code(ft.x, ft.z), 1) << where;
                EXPECT_EQ(grid_code(ft.x + t.d.dx, ft.z + t.d.dz), 0) << where;
                // The ban covers the lair and a ring of one tile around it: a lair at x 10 with
                // width 5 fills columns 10 to 14, and no torch may hang in 9 to 15.
                for (const Lair& l : level.lair_rooms)
                    EXPECT_FALSE(ft.x >= l.x - 1 && ft.x <= l.x + l.w && ft.z >= l.y - 1 && ft.z <= l.y + l.h)
                        << where << " torch by a lair";
            }
        }
}

TEST(Generator, OneShotOrders) {
    struct Case {
        int depth;
        bool online, jaeger, shrine;
        bool hunter;            // the level got the stalker
        bool shrine_room;       // its special room is a trial shrine
        bool shrine_left;       // force_shrine still set afterwards
    };
    // An order can do what chance may not: depth 2 gets its stalker here, although drawn ones
    // start at depth 3. The stalker order is cleared in each of the three rows, even where it had
    // no effect.
    const Case cases[] = {
        {2, false, true, true, true, true, false},
        {10, false, true, true, false, false, true},  // the boss level spends the stalker order only
        {5, true, true, true, false, false, false},   // online: both orders ignored
    };
    for (const Case& c : cases) {
        run = mv::Run{};
        run.depth = c.depth;
        run.online = c.online;
        run.force_jaeger = c.jaeger;
        run.force_shrine = c.shrine;
        seed(5000 + static_cast<uint64_t>(c.depth));
        generate_level();
        std::string where = std::to_string(c.depth) + (c.online ? " online" : "");
        EXPECT_EQ(level.hunter_level, c.hunter) << where;
        EXPECT_EQ(level.special && level.special->typ == SpecialRoom::schrein, c.shrine_room) << where;
        EXPECT_FALSE(run.force_jaeger) << where;
        EXPECT_EQ(run.force_shrine, c.shrine_left) << where;
    }
}

TEST(Generator, OnlineLevelIgnoresLocalOrders) {
    // Only one end pressed the keys; both must still build the same level.
    run = mv::Run{};
    run.depth = 4;
    run.online = true;
    seed(4004);
    generate_level();
    std::string plain = describe();
    run = mv::Run{};
    run.depth = 4;
    run.online = true;
    run.force_jaeger = run.force_shrine = true;
    seed(4004);
    generate_level();
    // Equal bytes also show that the ignored orders cost no random draws ahead of the layout, as a
    // single one would shift what follows.
    EXPECT_EQ(describe(), plain);
}

TEST(Generator, PrisonThatCutsTheExitOffIsRemoved) {
    // The prison's blocked tile (right of the cell at (1, 1)) is the only way from the cell
    // corner's corridor to the exit.
    make_grid({
        "#######",
        "#.#...#",
        "#.##..#",
        "#..#..#",
        "####..#",
        "#######",
    });
    level.entrance = mid(1, 3);
    level.exit_pos = mid(5, 4);
    level.special = Special{SpecialRoom::gefaengnis, Room{1, 1, 4, 3}, Tile{1, 1}, Tile{1, 2}};
    // With (2, 1) as rock the entrance reaches only its own corner, so the check has to drop the
    // prison and turn that tile back into floor. The way then runs up through (1, 2) and (1, 1),
    // across (2, 1) and down the right side.
    _prison_check();
    EXPECT_FALSE(level.special);
    EXPECT_EQ(grid_code(2, 1), 1);
    EXPECT_TRUE(_reachable(level.entrance.x, level.entrance.z).has(5, 4));

    // Same corner, but the exit is reachable another way: the prison stays.
    make_grid({
        "#######",
        "#.#...#",
        "#.##..#",
        "#.....#",
        "####..#",
        "#######",
    });
    level.entrance = mid(1, 3);
    level.exit_pos = mid(5, 4);
    level.special = Special{SpecialRoom::gefaengnis, Room{1, 1, 4, 3}, Tile{1, 1}, Tile{1, 2}};
    // Row 3 is now open from the entrance to column 5, so the exit no longer depends on (2, 1),
    // which must stay rock.
    _prison_check();
    ASSERT_TRUE(level.special);
    EXPECT_EQ(grid_code(2, 1), 0);
}

TEST(Generator, ExitRepairBreaksThroughSecretWalls) {
    // The only straight way from entrance to exit runs over a standing secret wall at (3, 1).
    make_grid({
        "#######",
        "#..#..#",
        "#######",
    });
    level.secrets.push_back(SecretWall{3, 1, 3, 0, Dir{1, 0}, 3, {}});
    // The drawing shows rock at (3, 1), but a secret wall stands on a floor tile, so the code is
    // set by hand. Index 1 * 7 + 3 is row 1, column 3 of a grid seven wide.
    level.grid[1 * 7 + 3] = 1;
    level.entrance = mid(1, 1);
    level.exit_pos = mid(5, 1);
    // Proves the exit is cut off to begin with; otherwise the repair would have nothing to do and
    // the test would say nothing.
    ASSERT_FALSE(_reachable(level.entrance.x, level.entrance.z).has(5, 1));
    seed(1);
    _exit_guarantee();
    EXPECT_TRUE(level.secrets.empty());
    EXPECT_TRUE(_reachable(level.entrance.x, level.entrance.z).has(5, 1));
}

TEST(Generator, ReachableHonoursSecretWallsAndClosedGates) {
    make_grid({
        "#######",
        "#.....#",
        "#######",
    });
    level.secrets.push_back(SecretWall{4, 1, 4, 0, Dir{-1, 0}, 3, {}});
    TileMask open = _reachable(mid(1, 1).x, mid(1, 1).z);
    EXPECT_TRUE(open.has(3, 1));
    EXPECT_FALSE(open.has(4, 1));
    EXPECT_FALSE(open.has(5, 1));
    // Closed gates come in as an argument and are not read from the level. The search stops before
    // tile 2, so even tile 3, free in the first search, is out of reach.
    TileMask gated = _reachable(mid(1, 1).x, mid(1, 1).z, {Tile{2, 1}});
    EXPECT_TRUE(gated.has(1, 1));
    EXPECT_FALSE(gated.has(3, 1));
}
