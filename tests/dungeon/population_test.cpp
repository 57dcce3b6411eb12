/*
 * Builds whole dungeon levels from fixed seeds and checks what population leaves in the global
 * lists of monsters, items, furniture and props. Most tests run reset, seed, generation, optional
 * geometry and population in that order through start(), while a few lay out a small grid by hand
 * and populate it directly. For determinism, describe() turns the resulting globals and the random
 * stream into bytes and fnv() shrinks them to one number, which is compared with stored values,
 * with a second run or with child processes. Since the state is global and outlives a test, the
 * fixture resets it around each one.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/run_flow.h"
#include "assets/textures.h"
#include "base/random.h"
#include "base/util.h"
#include "core/boxes.h"
#include "combat/gore.h"
#include "core/furniture.h"
#include "core/grid.h"
#include "core/level.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "core/settings.h"
#include "creatures/monsters.h"
#include "dungeon/doors.h"
#include "dungeon/generator.h"
#include "dungeon/geometry.h"
#include "dungeon/population.h"
#include "dungeon/props.h"
#include "engine/scene.h"
#include "items/ground.h"
#include "tests/support/ascii_grid.h"

using namespace mv;
namespace fs = std::filesystem;

namespace {

// Centre of a tile in world units, so a position made here maps back to the same tile with half a
// tile to spare on each side.
Pos mid(int tx, int tz) { return {(tx + 0.5) * TILE, (tz + 0.5) * TILE}; }

// Everything the two ends of an online run must agree on after a level start, as bytes: every
// list in order with exact positions, the furniture's states, and the random stream itself.
std::string describe() {
    // Monsters are written before the "items" marker on purpose: the calm-level test cuts the
    // string there to compare the rest without them.
    std::string out;
    // Shifting writes the low byte first whatever the machine's own byte order, and always eight
    // bytes, so neighbouring numbers cannot run into each other.
    auto put_u = [&](uint64_t v) {
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto put_i = [&](int64_t v) { put_u(static_cast<uint64_t>(v)); };
    // The bit pattern is stored, not a rounded text, so a difference in the last bit of a position
    // already changes the print.
    auto put_d = [&](double v) { put_u(std::bit_cast<uint64_t>(v)); };
    // The closing zero byte keeps neighbouring strings apart: "ab" then "c" must not give the same
    // bytes as "a" then "bc".
    auto put_s = [&](const std::string& s) { out += s + '\0'; };
    for (const auto& m : creatures.monsters) {
        put_s(m->key), put_d(m->x), put_d(m->z), put_i(m->hp), put_i(m->dmg), put_i(m->elite), put_i(m->net_id);
        put_d(m->face), put_d(m->spd_mult);
    }
    put_s("items");
    for (const GroundItem& it : ground.items) put_s(it.key), put_d(it.x), put_d(it.z), put_d(it.spin);
    put_s("doors");
    for (const auto* list : {&furniture.doors, &furniture.gates})
        for (const Door& d : *list) put_i(d.tx), put_i(d.tz), put_i(d.axis), put_i(d.open), put_i(static_cast<int>(d.occupant));
    put_s("levers");
    for (const Lever& lv : furniture.levers) put_d(lv.x), put_d(lv.z), put_i(lv.target), put_i(lv.used);
    for (const Chest& c : furniture.chests) put_d(c.x), put_d(c.z), put_d(engine::rot(c.e).y);
    put_s("holes");
    for (const RatHole& h : furniture.ratholes) put_d(h.x), put_d(h.z);
    for (const Prop& p : decor.props) put_s(p.kind), put_d(p.x), put_d(p.z), put_d(engine::rot(p.e).y);
    for (const Shrine& s : furniture.shrines) put_d(s.x), put_d(s.z);
    for (const AmbientTalker& a : furniture.ambient_talkers) put_i(a.m), put_d(a.t);
    if (furniture.trader) put_d(furniture.trader->x), put_d(furniture.trader->z);
    for (const SecretWall& s : level.secrets) put_i(s.tx), put_i(s.tz);
    for (Tile t : level.blocked_tiles) put_i(t.x), put_i(t.z);
    // The stream goes last, both its words and its read position, so an extra draw shows up even
    // when it left no trace in the lists above.
    RandomState st = get_state();
    for (uint32_t w : st.mt) put_u(w);
    put_i(st.mti);
    return out;
}

// Each byte is mixed in by XOR and then a multiplication that wraps at 64 bits, so the order of
// the bytes counts. The loop reads unsigned char because a negative char would be widened with set
// high bits. The stored golden prints depend on both constants and on the layout describe()
// writes.
uint64_t fnv(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// A level start as an online run makes it; `build` adds the geometry between generation and
// population, as the game does (its noise textures draw from the same stream).
void start(uint64_t s, int depth, bool hunter = false, bool build = true) {
    // The count of calm levels is the one thing carried over the fresh Run; the calm-level test
    // sets it before calling and reads it afterwards.
    long long keep_calm = run.calm_levels;
    run = mv::Run{};
    run.calm_levels = static_cast<int>(keep_calm);
    run.depth = depth;
    run.force_jaeger = hunter;
    // Seeding comes after the reset and before generation, so generation, geometry and population
    // all draw from one stream fixed by seed and depth.
    seed(level_seed(s, depth));
    generate_level();
    if (build) build_level();
    else drop_level_root();
    populate_level();
}

// Special rooms, secret niches and lairs are furnished on purpose wherever they lie.
bool furnished_on_purpose(double x, double z) {
    Tile t = tile_at(x, z);
    if (level.special && level.special->room.contains(t.x, t.z)) return true;
    // A secret wall has two tiles: (tx, tz) is the block itself and (ox, oz) the niche behind it.
    // Loot lies in the niche, so that is the one compared here.
    for (const SecretWall& s : level.secrets)
        if (s.ox == t.x && s.oz == t.z) return true;
    for (const Lair& l : level.lair_rooms)
        if (l.contains(t.x, t.z)) return true;
    return false;
}

// Gives each test an empty scene, a default level scene and a fresh run, then makes the startup
// textures. TearDown also runs after a skip or a fatal assertion, so the settings changed by
// DumpForAnotherProcess do not leak into a later test.
class Population : public ::testing::Test {
protected:
    void SetUp() override {
        engine::scene_reset();
        level_scene = LevelScene{};
        reset_run();
        make_startup_textures();
    }
    void TearDown() override {
        reset_run();
        SETTINGS = Settings{};
    }
};

}  // namespace

// Pins six levels bit for bit. A changed draw order, a moved object or a new field in describe()
// alters the prints, so an intended change means recording them anew. The check is an EXPECT, so
// one run reports every level that differs.
TEST_F(Population, GoldenLevelsStayTheSame) {
    struct Case {
        uint64_t seed;
        int depth;
        bool hunter;
        uint64_t print;
    };
    const Case cases[] = {
        {1, 1, false, 7733876057351843948ull},   // a prison
        {3, 1, false, 9717957431203632450ull},   // a treasure room behind its gate
        {2, 3, false, 15073335572381606513ull},   // a stalker level with lairs
        {11, 1, false, 7047509211191459682ull},  // the trader
        {5, 6, false, 2705088030530350718ull},  // a prison in the labyrinth
        {42, 10, false, 2012679447846726226ull},  // the boss level
    };
    for (const Case& c : cases) {
        start(c.seed, c.depth, c.hunter);
        EXPECT_EQ(fnv(describe()), c.print) << c.seed << "/" << c.depth;
    }
}

// Over many seeds and every depth: nothing random near the entrance, at most one floor weapon,
// furniture where it may stand, no lever behind its own gate and the exit always reachable.
TEST_F(Population, InvariantsHoldOverManySeeds) {
    // How often the rarer paths were met, so the sweep is known to have covered them.
    int freed_levers = 0, opened_for_exit = 0, prisons = 0, holes = 0, walls = 0, mimics = 0;
    for (uint64_t s = 0; s < 300; ++s)
        for (int depth = 1; depth <= 10; ++depth) {
            // Geometry is left out for these 3000 levels. Its noise textures draw from the same
            // stream, so seed 12 at depth 4 is populated differently here than with the default
            // arguments; to replay a failure, pass build = false as well.
            start(s, depth, false, false);
            std::string where = std::to_string(s) + "/" + std::to_string(depth);
            auto near_entrance = [&](double x, double z) {
                // Distances are squared: 400 means 20 units, and a thing at exactly 20 still
                // counts as near.
                return dist2(x, z, level.entrance.x, level.entrance.z) <= 400.0 && !furnished_on_purpose(x, z);
            };
            for (const auto& m : creatures.monsters) EXPECT_FALSE(near_entrance(m->x, m->z)) << where << " " << m->key;
            for (const GroundItem& it : ground.items) EXPECT_FALSE(near_entrance(it.x, it.z)) << where << " " << it.key;
            for (const Chest& c : furniture.chests) EXPECT_FALSE(near_entrance(c.x, c.z)) << where << " chest";
            for (const Lever& lv : furniture.levers) EXPECT_FALSE(near_entrance(lv.x, lv.z)) << where << " lever";
            for (const Prop& p : decor.props) EXPECT_FALSE(near_entrance(p.x, p.z)) << where << " " << p.kind;

            int loose_weapons = 0;
            for (const GroundItem& it : ground.items) loose_weapons += it.key == "waffe" && !furnished_on_purpose(it.x, it.z);
            EXPECT_LE(loose_weapons, 1) << where;

            // Everything stands on floor, never inside rock or a secret wall's block.
            auto on_floor = [&](double x, double z) {
                Tile t = tile_at(x, z);
                bool secret = false;
                // A secret wall is matched by its tile, so the check holds whichever grid code
                // that tile carries.
                for (const SecretWall& sw : level.secrets) secret |= sw.tx == t.x && sw.tz == t.z;
                return grid_code(t.x, t.z) == 1 && !secret;
            };
            for (const auto& m : creatures.monsters) EXPECT_TRUE(on_floor(m->x, m->z)) << where << " " << m->key;
            for (const GroundItem& it : ground.items) EXPECT_TRUE(on_floor(it.x, it.z)) << where << " " << it.key;
            for (const Prop& p : decor.props) EXPECT_TRUE(on_floor(p.x, p.z)) << where << " " << p.kind;
            for (const Chest& c : furniture.chests) EXPECT_TRUE(on_floor(c.x, c.z)) << where << " chest";
            for (const Lever& lv : furniture.levers) EXPECT_TRUE(on_floor(lv.x, lv.z)) << where << " lever";
            for (const SecretWall& sw : level.secrets) EXPECT_TRUE(level.blocked_tiles.count({sw.tx, sw.tz})) << where;

            EXPECT_LE(furniture.doors.size(), 3u) << where;
            for (size_t i = 0; i < furniture.doors.size(); ++i) {
                const Door& d = furniture.doors[i];
                // Squared again: a door keeps at least 10 units from the entrance, and from the
                // exit where the level has one.
                EXPECT_GE(dist2(d.x, d.z, level.entrance.x, level.entrance.z), 100.0) << where;
                if (level.exit_pos) {
                    EXPECT_GE(dist2(d.x, d.z, level.exit_pos->x, level.exit_pos->z), 100.0) << where;
                }
                for (const Door& g : furniture.gates) EXPECT_FALSE(g.tx == d.tx && g.tz == d.tz) << where;
                // Compares each pair of doors once by steps along the grid. Doors at (10, 5) and
                // (12, 6) are 2 + 1 = 3 apart and fail; (12, 7) gives 4 and passes.
                for (size_t j = 0; j < i; ++j)
                    EXPECT_GE(std::abs(furniture.doors[j].tx - d.tx) + std::abs(furniture.doors[j].tz - d.tz), 4) << where;
                EXPECT_TRUE(level.blocked_tiles.count({d.tx, d.tz})) << where;
            }

            if (depth >= 8) {
                EXPECT_TRUE(furniture.ratholes.empty()) << where;
            }
            // Holes and walls count levels that have at least one, while mimics counts single
            // monsters; the end of the test only needs each to be above zero.
            holes += !furniture.ratholes.empty();
            walls += !level.secrets.empty();
            for (const auto& m : creatures.monsters) mimics += m->key == "mimik";
            prisons += level.special && level.special->typ == SpecialRoom::gefaengnis && depth < 10;
            for (const RatHole& h : furniture.ratholes) {
                // The picture sits on a wall face: the tile behind it is rock or a secret wall.
                glm::vec3 p = engine::pos(h.e);
                // Goes from the hole's floor point through the picture and a tenth beyond, to land
                // inside the wall. With h.x = 10 and p.x = 11.9 that is 10 + 1.9 * 1.1 = 12.09,
                // just past a wall face at 12.
                Tile wall = tile_at(h.x + (p.x - h.x) * 1.1, h.z + (p.z - h.z) * 1.1);
                bool secret = false;
                for (const SecretWall& sw : level.secrets) secret |= sw.tx == wall.x && sw.tz == wall.z;
                EXPECT_TRUE(grid_code(wall.x, wall.z) == 0 || secret) << where << " a hole hanging before a door";
                // The floor in front of the hole must be free, since a door, gate or secret wall
                // there would block it.
                EXPECT_FALSE(level.blocked_tiles.count(tile_at(h.x, h.z))) << where;
            }

            if (depth == 10) {
                EXPECT_TRUE(furniture.doors.empty() && furniture.gates.empty() && furniture.levers.empty()) << where;
                EXPECT_TRUE(furniture.chests.empty() && level.secrets.empty() && furniture.shrines.empty()) << where;
                EXPECT_FALSE(furniture.trader) << where;
                // Fatal, because the next lines dereference the boss.
                ASSERT_TRUE(boss()) << where;
                EXPECT_EQ(boss()->x, 68.0);
                EXPECT_EQ(boss()->z, 66.0);
                // Skips the reachability part below, which insists on an exit.
                continue;
            }

            // Only shut gates go into the search as obstacles. Ordinary doors are left out, so the
            // question is what the player can reach without pulling a lever.
            std::vector<Tile> closed;
            for (const Door& g : furniture.gates)
                if (!g.open) closed.push_back({g.tx, g.tz});
            TileMask reach = _reachable(level.entrance.x, level.entrance.z, closed);
            ASSERT_TRUE(level.exit_pos) << where;
            EXPECT_TRUE(reach.has(tile_at(level.exit_pos->x, level.exit_pos->z))) << where << " exit cut off";
            for (const Lever& lv : furniture.levers) {
                EXPECT_TRUE(lv.target >= 0 && lv.target < static_cast<int>(furniture.gates.size())) << where;
                // A lever's target is an index into the gates. If a lever is out of reach, its own
                // gate must already stand open, which means some other shut gate is what cuts it
                // off.
                if (!reach.has(tile_at(lv.x, lv.z))) {
                    EXPECT_TRUE(lv.used) << where << " lever behind its gate";
                    EXPECT_TRUE(furniture.gates[static_cast<size_t>(lv.target)].open) << where;
                }
                // Nobody has played the level yet, so a used lever can only come from population
                // opening the gate itself.
                freed_levers += lv.used;
            }
            for (const Door& g : furniture.gates) {
                bool lever_used = false;
                // The gate is recognised by its address within the same vector. An open gate
                // without a used lever is counted, and that includes a prison that starts open for
                // want of a lever.
                for (const Lever& lv : furniture.levers) lever_used |= lv.used && &furniture.gates[static_cast<size_t>(lv.target)] == &g;
                opened_for_exit += g.open && !lever_used;
            }
        }
    // Without these checks the sweep could pass simply because seeds no longer produce the rare
    // cases.
    EXPECT_GT(freed_levers, 0);
    EXPECT_GT(opened_for_exit, 0);
    EXPECT_GT(prisons, 0);
    EXPECT_GT(holes, 0);
    EXPECT_GT(walls, 0);
    EXPECT_GT(mimics, 0);
}

// One player meets 8 ordinary monsters beside the boss, two players meet 12. The second seat is
// filled after reset_run() and before start(), which itself replaces only the run, so population
// sees both players.
TEST_F(Population, MonsterCountsOnTheBossLevel) {
    struct Case {
        bool second_player;
        size_t ordinary;
    };
    for (const Case& c : {Case{false, 8}, Case{true, 12}}) {
        reset_run();
        if (c.second_player) players.seat[1].P = new_player("schurke");
        start(7, 10);
        size_t bosses = 0;
        for (const auto& m : creatures.monsters) bosses += m->t->boss;
        EXPECT_EQ(bosses, 1u);
        EXPECT_EQ(creatures.monsters.size() - bosses, c.ordinary) << c.second_player;
    }
}

// A calm level spawns fewer creatures on the end that passed the trial, while the other end
// knows nothing of it: both must still place the same furniture with the same stream.
TEST_F(Population, CalmLevelsLeaveEveryOtherDrawInStep) {
    struct Case {
        uint64_t seed;
        int depth;
        bool hunter;
    };
    for (const Case& c : {Case{4, 2, false}, Case{9, 5, true}, Case{3, 1, false}}) {
        run.calm_levels = 0;
        start(c.seed, c.depth, c.hunter);
        std::vector<std::string> monsters_full;
        // Positions are compared as text here, which rounds them to six decimals.
        for (const auto& m : creatures.monsters) monsters_full.push_back(m->key + "@" + std::to_string(m->x) + "," + std::to_string(m->z));
        auto furniture_only = [] {
            std::string d = describe();
            return d.substr(d.find(std::string("items") + '\0'));
        };
        std::string rest_full = furniture_only();

        // Emptied so that the message looked for below must come from the calm start.
        clear_log();
        run.calm_levels = 2;
        start(c.seed, c.depth, c.hunter);
        std::string where = std::to_string(c.seed) + "/" + std::to_string(c.depth);
        // Population uses up one calm level, so 2 becomes 1.
        EXPECT_EQ(run.calm_levels, 1) << where;
        EXPECT_EQ(furniture_only(), rest_full) << where;
        // Repeats the ordinary spawn count to learn how many are dropped. Depth 2 gives 11, of
        // which ceil(9.35) = 10 stay and 1 goes. Depth 5 gives 17, doubled to 34 on a hunter
        // level, where ceil(28.9) = 29 stay and 5 go.
        int base = std::min(26, 7 + 2 * c.depth);
        if (level.hunter_level) base = std::min(46, 2 * base);
        size_t dropped = static_cast<size_t>(base - static_cast<int>(std::ceil(0.85 * base)));
        // Fatal because it also bounds the index below: the largest j is the calm count minus one
        // plus dropped, the last entry of the full list.
        ASSERT_EQ(creatures.monsters.size() + dropped, monsters_full.size()) << where;
        // The first ones stay; the surplus of the ordinary step goes; later spawns are untouched.
        for (size_t i = 0; i < creatures.monsters.size(); ++i) {
            const auto& m = creatures.monsters[i];
            // With 34 ordinary spawns and 5 dropped, monsters 0 to 28 match the same index, and
            // monster 29 matches entry 34, the first of the later spawns.
            size_t j = i < static_cast<size_t>(base) - dropped ? i : i + dropped;
            EXPECT_EQ(m->key + "@" + std::to_string(m->x) + "," + std::to_string(m->z), monsters_full[j]) << where << " " << i;
        }
        ASSERT_FALSE(msglog.LOG.empty());
        bool told = false;
        for (const auto& [text, tag] : msglog.LOG)
            told |= text == "Die Gruft wirkt ruhiger \u2014 die Pr\u00fcfung hat die Geister bes\u00e4nftigt." && tag == "light_gray";
        EXPECT_TRUE(told) << where;
    }
    run.calm_levels = 0;
}

// Two rooms joined by one passage at (6, 3); everything farther than five tiles from the entrance
// lies in the treasure room on the right, so the treasure gate's lever can only land behind it.
TEST_F(Population, LeverBehindItsOwnGateOpensIt) {
    make_grid({
        "################",
        "#.....#........#",
        "#.....#........#",
        "#..............#",
        "#.....#........#",
        "#.....#........#",
        "################",
    });
    run.depth = 1;
    level.rooms = {{1, 1, 5, 5}, {7, 1, 8, 5}};
    // The far corners of the left room, such as (5, 1), are 4 and 2 tiles away, about 4.5 in a
    // straight line and so within the five. The exit lies in this room too, so the gate does not
    // cut it off and has to open for the lever's sake.
    level.entrance = mid(1, 3);
    level.exit_pos = mid(2, 1);
    level.special = Special{SpecialRoom::schatz, Room{7, 1, 8, 5}, {}, {}};
    seed(17);
    populate_level();
    ASSERT_EQ(furniture.gates.size(), 1u);
    EXPECT_EQ(furniture.gates[0].tx, 6);
    EXPECT_EQ(furniture.gates[0].tz, 3);
    ASSERT_EQ(furniture.levers.size(), 1u);
    EXPECT_GE(tile_at(furniture.levers[0].x, furniture.levers[0].z).x, 7);
    EXPECT_TRUE(furniture.levers[0].used);
    EXPECT_TRUE(furniture.gates[0].open);
    // Opening must also free the gate's tile, or the passage would stay blocked behind an open
    // gate.
    EXPECT_FALSE(level.blocked_tiles.count({6, 3}));
    EXPECT_TRUE(furniture.doors.empty()) << "the only doorway holds the gate";
}

TEST_F(Population, PrisonWithoutRoomForALeverStartsOpen) {
    make_grid({
        "##########",
        "#.########",
        "#........#",
        "##########",
    });
    run.depth = 1;
    level.rooms = {{7, 2, 2, 1}, {1, 1, 1, 2}};
    level.entrance = mid(8, 2);
    level.exit_pos = mid(7, 2);
    level.special = Special{SpecialRoom::gefaengnis, Room{1, 1, 1, 2}, Tile{1, 1}, Tile{1, 2}};
    // Several seeds give both kinds of occupant a chance to be drawn. The layout stays as it is
    // between them, so the exact gate count also checks that populate_level() clears the furniture
    // of the round before.
    for (uint64_t s : {1, 2, 3, 4, 5, 6}) {
        seed(s);
        populate_level();
        ASSERT_EQ(furniture.gates.size(), 1u);
        EXPECT_TRUE(furniture.levers.empty());
        EXPECT_TRUE(furniture.gates[0].open);
        EXPECT_NE(furniture.gates[0].occupant, Occupant::keiner);
        EXPECT_FALSE(level.blocked_tiles.count({1, 2}));
        const Monster* occupant = nullptr;
        // Searched by cell tile and key, because other monsters may have been spawned as well.
        for (const auto& m : creatures.monsters)
            if (tile_at(m->x, m->z) == Tile{1, 1} && (m->key == "mensch" || m->key == "skelett")) occupant = m.get();
        ASSERT_TRUE(occupant) << s;
        if (furniture.gates[0].occupant == Occupant::mensch) {
            EXPECT_TRUE(occupant->sitting);
            EXPECT_FALSE(occupant->joined);
            EXPECT_EQ(occupant->cell_gate, (Tile{1, 2}));
        } else {
            EXPECT_EQ(occupant->key, "skelett");
            ASSERT_EQ(furniture.ambient_talkers.size(), 1u) << "one guard spot is rock";
            const Monster* guard = find_monster(furniture.ambient_talkers[0].m);
            ASSERT_TRUE(guard);
            EXPECT_NEAR(guard->x, 6.8, 1e-9);
            EXPECT_NEAR(guard->z, 11.6, 1e-9);
            // Facing is in degrees and -z lies at the half turn, where 179 and -179 are almost the
            // same direction; the absolute value accepts both signs.
            EXPECT_GT(std::abs(guard->face), 170.0) << "faces the cell, toward -z";
        }
    }
}

TEST_F(Population, SecretWallsStandUntilBroken) {
    // Stops at the first seed that has a secret wall and leaves that level in the globals for the
    // rest of the test.
    for (uint64_t s = 0; s < 40; ++s) {
        start(s, 2);
        if (!level.secrets.empty()) break;
    }
    ASSERT_FALSE(level.secrets.empty());
    // Copied, so that the tiles and the block's handle can still be used after the third hit has
    // broken the wall.
    SecretWall sw = level.secrets[0];
    engine::Entity block = sw.e;
    ASSERT_TRUE(engine::alive(block));
    EXPECT_EQ(engine::children(block).size(), 4u) << "the block and three cracks";
    EXPECT_FALSE(is_floor(sw.tx, sw.tz));
    // One point on the open side, a step along fdir from the block, and one in the niche; the
    // sight line between them has to cross the block.
    Pos front = mid(sw.tx + sw.fdir.dx, sw.tz + sw.fdir.dz), niche = mid(sw.ox, sw.oz);
    EXPECT_FALSE(has_los(front.x, front.z, niche.x, niche.z));
    int loot = 0;
    for (const GroundItem& it : ground.items) loot += tile_at(it.x, it.z) == Tile{sw.ox, sw.oz};
    EXPECT_GE(loot, 2) << "gold and one more in the niche";
    // Wall 0 takes three hits of 1. The call returns true only for the one that breaks it, after
    // which the block is gone and its tile counts as floor.
    EXPECT_FALSE(hit_secret_wall(0, 1));
    EXPECT_FALSE(hit_secret_wall(0, 1));
    EXPECT_TRUE(hit_secret_wall(0, 1));
    EXPECT_FALSE(engine::alive(block));
    EXPECT_TRUE(is_floor(sw.tx, sw.tz));
    EXPECT_TRUE(has_los(front.x, front.z, niche.x, niche.z));
}

TEST_F(Population, EveryPropKindIsBuilt) {
    // These three are added by hand to the kinds listed per depth; the set drops repeats between
    // biomes, leaving ten.
    std::set<std::string> kinds = {"haengekadaver", "knochenhaufen", "pilz"};
    for (int d = 1; d <= 10; ++d)
        for (const std::string& k : biome_props(d)) kinds.insert(k);
    EXPECT_EQ(kinds.size(), 10u);
    decor.props.clear();
    for (const std::string& k : kinds) {
        size_t before = decor.props.size();
        add_prop(k, 10.0, 10.0);
        ASSERT_EQ(decor.props.size(), before + 1) << k;
        EXPECT_FALSE(engine::children(decor.props.back().e).empty()) << k;
    }
    // The unknown kind must add no prop, so the count stays at kinds.size(), and must leave the
    // stream's read position where it was.
    RandomState st = get_state();
    add_prop("thron", 1.0, 1.0);
    EXPECT_EQ(decor.props.size(), kinds.size());
    RandomState after = get_state();
    EXPECT_EQ(st.mti, after.mti) << "an unknown kind draws nothing";
}

// Talkers mutter only while alive and unaware, and never touch the level stream.
TEST_F(Population, AmbientTalkersMutter) {
    make_grid({"#####", "#...#", "#####"});
    Monster* calm = spawn_monster("skelett", 6.0, 6.0);
    Monster* alert = spawn_monster("skelett", 10.0, 6.0);
    alert->aggro = true;
    // All three timers start at 0.5: one for a calm monster, one for an alerted one and one for an
    // id that belongs to no monster.
    furniture.ambient_talkers = {{calm->net_id, 0.5}, {alert->net_id, 0.5}, {9999, 0.5}};
    seed(5);
    RandomState before = get_state();
    // After 0.4 there is 0.1 left and nobody speaks. The further 0.2 takes the calm talker below
    // zero, so it mutters once and draws a new wait of 4 to 9, while the alerted one's timer
    // stands still at 0.5.
    update_chatter(0.4);
    EXPECT_TRUE(gore.floaters.empty());
    update_chatter(0.2);
    ASSERT_EQ(gore.floaters.size(), 1u);
    EXPECT_GE(furniture.ambient_talkers[0].t, 4.0);
    EXPECT_LE(furniture.ambient_talkers[0].t, 9.0);
    EXPECT_EQ(furniture.ambient_talkers[1].t, 0.5);
    RandomState after = get_state();
    EXPECT_EQ(before.mti, after.mti);
}

// The child half of the determinism test: with MORVATH_POP_DUMP set, it populates a few levels
// and writes what it saw; MORVATH_POP_VISUAL switches every visual setting away from its default.
TEST_F(Population, DumpForAnotherProcess) {
    const char* path = std::getenv("MORVATH_POP_DUMP");
    if (!path) GTEST_SKIP() << "runs as the child of TwoProcessesBuildTheSameLevels";
    // Only the presence of the variable counts, not its value.
    if (std::getenv("MORVATH_POP_VISUAL")) {
        SETTINGS.particles = false;
        SETTINGS.blut = false;
        SETTINGS.shake = false;
        SETTINGS.horror_fx = false;
        SETTINGS.sicht = 1.3;
        SETTINGS.fov = 110;
    }
    std::ofstream out(path, std::ios::binary);
    // The same four levels are listed again in TwoProcessesBuildTheSameLevels; change both
    // together, or the parent's own prints will no longer match the child's.
    for (auto [s, d, h] : {std::tuple{3u, 1, false}, std::tuple{8u, 4, true}, std::tuple{2u, 9, false}, std::tuple{42u, 10, false}}) {
        start(s, d, h);
        out << fnv(describe()) << "\n";
    }
}

TEST_F(Population, TwoProcessesBuildTheSameLevels) {
    char self[4096] = {};
    // readlink() adds no terminating zero. The buffer starts zeroed and one byte is held back, so
    // the path is always terminated.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // The process id keeps test runs going on at the same time out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("morvath_population_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Runs this same binary through the shell with just the dump test selected, and returns the
    // file it wrote. The quotes keep paths with spaces in one piece.
    auto child = [&](const std::string& name, bool visual) {
        fs::path file = dir / name;
        std::string cmd = std::string("MORVATH_POP_DUMP='") + file.string() + "' " + (visual ? "MORVATH_POP_VISUAL=1 " : "") + "'" +
                          self + "' --gtest_filter=Population.DumpForAnotherProcess > /dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream in(file);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    std::string plain = child("plain", false);
    std::string visual = child("visual", true);
    // Removed before the comparisons; both results are already in memory.
    fs::remove_all(dir);
    // Guards the comparison below: a child that skipped its test also exits with 0, and two empty
    // results would be equal.
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 4);
    EXPECT_EQ(plain, visual);
    // This process has run other levels before; its caches are warm, the children's were cold.
    std::string here;
    for (auto [s, d, h] : {std::tuple{3u, 1, false}, std::tuple{8u, 4, true}, std::tuple{2u, 9, false}, std::tuple{42u, 10, false}}) {
        start(s, d, h);
        here += std::to_string(fnv(describe())) + "\n";
    }
    EXPECT_EQ(plain, here);
}
