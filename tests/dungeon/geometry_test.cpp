/*
 * Builds the visible level from small grids and checks wall placement, winding, culling chunks,
 * baked light, fog, torches and exit. Meshes can be inspected directly as data, while the full
 * build turns the global level into scene entities and textures and must clear away the previous
 * ones. The light function feeds the vertex colours, so it is checked both by itself and through
 * the meshes. Other tests guard the shared random stream: building may draw for its textures
 * alone, and visual settings may not change what is drawn from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "assets/art.h"
#include "assets/textures.h"
#include "base/clock.h"
#include "base/random.h"
#include "base/util.h"
#include "core/biomes.h"
#include "core/boxes.h"
#include "core/level.h"
#include "core/lighting.h"
#include "core/run.h"
#include "core/settings.h"
#include "dungeon/generator.h"
#include "dungeon/geometry.h"
#include "dungeon/population.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "engine/texture.h"
#include "tests/support/ascii_grid.h"

using namespace mv;

namespace {

// Rounds down so that a point just outside the grid gives tile -1. The case without any border
// rock relies on this, since cutting toward zero would report tile 0, which is floor.
Tile tile_of(glm::vec3 p) { return {static_cast<int>(std::floor(p.x / TILE)), static_cast<int>(std::floor(p.z / TILE))}; }

class Geometry : public ::testing::Test {
protected:
    // Run and settings are globals that tests here overwrite, so both return to their defaults
    // each time. The startup textures are made after the scene reset, ready for the builds.
    void SetUp() override {
        engine::scene_reset();
        level_scene = LevelScene{};
        run = mv::Run{};
        SETTINGS = Settings{};
        make_startup_textures();
    }
};

}  // namespace

TEST_F(Geometry, WallsStandExactlyBetweenFloorAndRockFacingTheRoom) {
    struct Case {
        std::vector<std::string> rows;
        size_t walls, floors;
    };
    // Walls are four sides per floor tile less two for each pair of neighbours. Two tiles give 8 -
    // 2 = 6; the crossing has five tiles and four such pairs, so 20 - 8 = 12.
    const Case cases[] = {
        {{"###", "#.#", "###"}, 4, 1},           // a lone tile gets all four sides
        {{"####", "#..#", "####"}, 6, 2},        // never a wall between two floor tiles
        {{".."}, 6, 2},                          // outside the grid counts as rock
        {{"#.#", "...", "#.#"}, 12, 5},          // a crossing
        {{"##", "##"}, 0, 0},
    };
    for (const Case& c : cases) {
        make_grid(c.rows);
        LevelMeshes m = build_level_meshes();
        std::string where = c.rows[0] + "/" + std::to_string(c.rows.size());
        // Stops the test on a wrong count, because the loop below indexes four vertices and six
        // indices for each expected wall.
        ASSERT_EQ(m.walls.pos.size(), 4 * c.walls) << where;
        EXPECT_EQ(m.walls.idx.size(), 6 * c.walls) << where;
        EXPECT_EQ(m.floors.pos.size(), 4 * c.floors) << where;
        EXPECT_EQ(m.ceils.pos.size(), 4 * c.floors) << where;
        for (size_t q = 0; q < c.walls; ++q) {
            const glm::vec3* p = &m.walls.pos[4 * q];
            const glm::vec2* uv = &m.walls.uv[4 * q];
            // u runs to the right and v upward as seen from the floor, so u x v points into the rock.
            glm::vec3 n = glm::normalize(glm::cross(p[1] - p[0], p[3] - p[0]));
            // Corners 0 and 2 lie diagonally opposite, so their average is the centre of the wall.
            // Half a unit to either side then falls inside the tile behind it and the tile in
            // front.
            glm::vec3 mid = (p[0] + p[2]) * 0.5f;
            Tile rock = tile_of(mid + n * 0.5f), floor = tile_of(mid - n * 0.5f);
            EXPECT_EQ(grid_code(rock.x, rock.z), 0) << where << " quad " << q;
            EXPECT_EQ(grid_code(floor.x, floor.z), 1) << where << " quad " << q;
            for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(p[i].y, uv[i].y * WALL_H) << "bricks stand upright";
            // Drawn one-sided, both triangles must wind toward the room.
            for (size_t t = 6 * q; t < 6 * q + 6; t += 3) {
                glm::vec3 a = m.walls.pos[m.walls.idx[t]], b = m.walls.pos[m.walls.idx[t + 1]], c2 = m.walls.pos[m.walls.idx[t + 2]];
                // The normal n points into the rock, so a triangle facing the room has a normal
                // against it and a negative product. Both triangles are checked, as one reversed
                // triangle would leave half a wall missing.
                EXPECT_LT(glm::dot(glm::cross(b - a, c2 - a), n), 0.0f) << where << " quad " << q;
            }
        }
        for (size_t i = 0; i < m.floors.pos.size(); ++i) {
            EXPECT_EQ(m.floors.pos[i].y, 0.0f);
            EXPECT_EQ(m.ceils.pos[i].y, WALL_H);
        }
    }
}

// The renderer culls each part by its box, so every triangle must belong to exactly one part
// whose box holds it, and parts stay a few tiles across.
TEST_F(Geometry, MeshesSplitIntoChunksThatHoldTheirTriangles) {
    // At 11 by 13 tiles the map is larger than one chunk in both directions. Row 4 with its single
    // gap adds inner walls, so the wall mesh has more than the outer edge to split.
    std::vector<std::string> rows(13, std::string(11, '.'));
    rows[4] = "#####.#####";
    make_grid(rows);
    LevelMeshes m = build_level_meshes();
    for (const engine::MeshData* mesh : {&m.walls, &m.floors, &m.ceils}) {
        ASSERT_GT(mesh->parts.size(), 1u);
        // Where the next part has to begin. Each part must start there and the last must end at
        // the index count, which rules out both gaps and triangles drawn twice.
        uint32_t next = 0;
        for (const engine::MeshPart& p : mesh->parts) {
            EXPECT_EQ(p.first, next) << "parts follow each other without gaps";
            // A quad takes six indices, so a multiple of six means no quad is torn between two
            // parts.
            EXPECT_EQ(p.count % 6, 0u);
            next = p.first + p.count;
            EXPECT_LE(p.hi.x - p.lo.x, 4 * TILE);
            EXPECT_LE(p.hi.z - p.lo.z, 4 * TILE);
            for (uint32_t i = p.first; i < p.first + p.count; ++i) {
                glm::vec3 v = mesh->pos[mesh->idx[i]];
                EXPECT_TRUE(glm::all(glm::greaterThanEqual(v, p.lo)) && glm::all(glm::lessThanEqual(v, p.hi)));
            }
        }
        EXPECT_EQ(next, mesh->idx.size());
    }
}

TEST_F(Geometry, VerticesCarryTheBakedLightDimmedPerSurface) {
    make_grid({"#####", "#...#", "#...#", "#####"});
    level.torches.push_back({6.0, 4.35, {0, -1}, {}, 0.0});
    LevelMeshes m = build_level_meshes();
    struct Case {
        const engine::MeshData* mesh;
        float dim;
    };
    for (Case c : {Case{&m.walls, 0.95f}, Case{&m.floors, 1.0f}, Case{&m.ceils, 0.75f}}) {
        ASSERT_FALSE(c.mesh->pos.empty());
        for (size_t i = 0; i < c.mesh->pos.size(); ++i) {
            glm::vec3 p = c.mesh->pos[i];
            // Recomputed at the vertex's own position. The dimming comes after light_at has
            // clamped to 1, so a ceiling never gets brighter than 0.75 even right beside a flame.
            glm::dvec3 l = light_at(p.x, p.y, p.z);
            glm::vec4 col = c.mesh->col[i];
            EXPECT_NEAR(col.x, l.x * c.dim, 1e-6);
            EXPECT_NEAR(col.y, l.y * c.dim, 1e-6);
            EXPECT_NEAR(col.z, l.z * c.dim, 1e-6);
            // Dimming touches the three colour channels only; scaling alpha as well would alter
            // opacity.
            EXPECT_EQ(col.w, 1.0f);
        }
    }
}

TEST_F(Geometry, LightIsAmbientFarAwayAndWarmAtAFlame) {
    make_grid({"."});
    glm::dvec3 ambient = light_at(2, 1, 2);
    EXPECT_EQ(ambient, glm::dvec3(0.3, 0.29, 0.34)) << "no torches: ambient only";

    // Some 1400 units away the torch must still add something, but less than 0.0001 per channel. A
    // cut-off radius would fail the first check, too slow a fall-off the second.
    level.torches.push_back({1000.0, 1000.0, {1, 0}, {}, 0.0});
    glm::dvec3 far = light_at(2, 1, 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(far[i], ambient[i]) << "every torch counts, however far";
        EXPECT_LT(far[i], ambient[i] + 1e-4);
    }

    level.torches.push_back({10.0, 10.0, {1, 0}, {}, 0.0});
    // Height 2.6 is that of the flame itself, so the distance is zero and the result must still be
    // finite. Red and green reach the limit while blue rises from 0.34 to 0.88, with a tolerance
    // for the far torch's tiny share.
    glm::dvec3 at_flame = light_at(10, 2.6, 10);
    EXPECT_DOUBLE_EQ(at_flame.x, 1.0);
    EXPECT_DOUBLE_EQ(at_flame.y, 1.0);
    EXPECT_NEAR(at_flame.z, 0.88, 1e-4);
    // Thirteen torches now share the spot. Blue alone would pass 7 if it were not limited, so this
    // shows that the sum is clamped and not each torch.
    for (int i = 0; i < 12; ++i) level.torches.push_back({10.0, 10.0, {1, 0}, {}, 0.0});
    EXPECT_EQ(light_at(10, 2.6, 10), glm::dvec3(1.0)) << "clamped per channel";
}

TEST_F(Geometry, FogAndBackgroundFollowTheBiome) {
    make_grid({"..."});
    for (int depth = 1; depth <= MAX_DEPTH; ++depth) {
        run.depth = depth;
        build_level();
        glm::vec3 want = depth == 10 ? glm::vec3(0.09f, 0.015f, 0.015f) : glm::vec3(0.0f);
        EXPECT_EQ(engine::render.fog_color, want) << depth;
        EXPECT_EQ(engine::render.clear_color, want) << depth;
        EXPECT_TRUE(engine::render.fog_on);
        // The biome's own density comes through unchanged, because the settings are at their
        // defaults and the fresh level has no stalker.
        EXPECT_FLOAT_EQ(engine::render.fog_density, static_cast<float>(biome_for(depth).dens)) << depth;
    }

    struct Case {
        int depth;
        bool hunter;
        double sicht, want;
    };
    // Base density of the depth, times the sight setting, times 1.6 on a stalker level. The first
    // row gives 0.055 * 1.3 * 1.6 = 0.1144; the last halves 0.045 to 0.0225.
    const Case cases[] = {
        {2, true, 1.3, 0.055 * 1.3 * 1.6},
        {2, false, 1.3, 0.055 * 1.3},
        {5, true, 1.0, 0.06 * 1.6},
        {10, false, 0.5, 0.045 * 0.5},
    };
    for (const Case& c : cases) {
        run.depth = c.depth;
        level.hunter_level = c.hunter;
        SETTINGS.sicht = c.sicht;
        EXPECT_DOUBLE_EQ(base_fog(), c.want) << c.depth;
        // base_fog() has already followed the change by itself; the renderer's value is checked
        // only after a new build.
        build_level();
        EXPECT_FLOAT_EQ(engine::render.fog_density, static_cast<float>(c.want)) << c.depth;
    }
}

TEST_F(Geometry, BuildMakesThreeMeshesTorchesAndTheExit) {
    make_grid({"#####", "#...#", "#...#", "#####"});
    level.torches.push_back({6.0, 4.35, {0, -1}, {}, 1.0});
    level.torches.push_back({14.35, 10.0, {1, 0}, {}, 4.0});
    level.exit_pos = Pos{10.0, 10.0};
    run.depth = 3;
    build_level();

    int meshes = 0;
    for (engine::Entity e : engine::children(level_root()))
        if (engine::model(e) == engine::Model::mesh) {
            // Counts the meshes directly under the level root. A mesh hung elsewhere in the scene
            // would be missed and the total of three would fail.
            ++meshes;
            // Walls face their room and are only ever seen from it.
            EXPECT_EQ(engine::double_sided(e), e != level_scene.walls_e);
            EXPECT_TRUE(engine::texture(e));
        }
    EXPECT_EQ(meshes, 3);
    EXPECT_EQ(engine::texture(level_scene.walls_e), level_scene.level_wall_tex);

    // Glows match torches by position in the two lists: glow i belongs to torch i. The count is
    // asserted first because the loop indexes both.
    ASSERT_EQ(level_scene.torch_glows.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        for (engine::Entity e : {level.torches[i].e, level_scene.torch_glows[i]}) {
            ASSERT_TRUE(engine::alive(e));
            EXPECT_TRUE(engine::billboard(e));
            EXPECT_TRUE(engine::unlit(e));
        }
        glm::vec3 p = engine::world_pos(level.torches[i].e);
        EXPECT_FLOAT_EQ(p.x, static_cast<float>(level.torches[i].x));
        EXPECT_FLOAT_EQ(p.z, static_cast<float>(level.torches[i].z));
    }
    ASSERT_TRUE(engine::alive(level_scene.exit_entity));
    ASSERT_TRUE(engine::alive(level_scene.exit_glow));
    EXPECT_EQ(engine::world_pos(level_scene.exit_entity), glm::vec3(10.0f, 0.0f, 10.0f));

    // The boss level has no way down.
    level.exit_pos.reset();
    run.depth = 10;
    // Building over the earlier level also shows that the old exit and its glow are gone, not
    // merely that no new ones were made.
    build_level();
    EXPECT_FALSE(engine::alive(level_scene.exit_entity));
    EXPECT_FALSE(engine::alive(level_scene.exit_glow));
}

TEST_F(Geometry, NextBuildReplacesThePreviousLevelWhole) {
    make_grid({"#####", "#...#", "#...#", "#####"});
    level.torches.push_back({6.0, 4.35, {0, -1}, {}, 0.0});
    level.exit_pos = Pos{10.0, 10.0};
    build_level();
    // These handles are copied because the second build overwrites the fields they come from.
    engine::Entity old_root = level_root();
    engine::Entity old_flame = level.torches[0].e;
    engine::Texture old_wall = level_scene.level_wall_tex;
    size_t entities = engine::entity_count(), textures = engine::texture_count();

    build_level();
    EXPECT_FALSE(engine::alive(old_root));
    EXPECT_FALSE(engine::alive(old_flame));
    EXPECT_FALSE(engine::texture_alive(old_wall)) << "three new textures per level must not pile up";
    // Equal totals catch leaks the three saved handles cannot, such as a glow or the exit
    // surviving from the first build.
    EXPECT_EQ(engine::entity_count(), entities);
    EXPECT_EQ(engine::texture_count(), textures);
}

TEST_F(Geometry, BuildingDrawsOnlyTheThreeLevelTexturesFromTheStream) {
    // Both ends of an online run build from the same seed; any extra draw here would shift
    // everything population places afterwards.
    make_grid({"#####", "#...#", "#####"});
    level.torches.push_back({6.0, 4.35, {0, -1}, {}, 0.0});
    level.exit_pos = Pos{10.0, 6.0};
    for (int depth : {1, 4, 10}) {
        run.depth = depth;
        const Biome& b = biome_for(depth);
        // The seed is set twice: once for the real build and once for replaying the three images
        // by hand. The replay needs the same arguments and the same order, since each image goes
        // on from where the last one left the stream.
        seed(77);
        build_level();
        RandomState built = get_state();
        seed(77);
        wall_image(b.wall, b.mortar, b.moss, b.lava);
        floor_image(b.floor, b.mortar);
        floor_image(b.ceil, b.mortar);
        RandomState expected = get_state();
        // A torch or exit that drew even one number would leave the build's state ahead of the
        // replayed one.
        EXPECT_EQ(std::memcmp(built.mt, expected.mt, sizeof built.mt), 0) << depth;
        EXPECT_EQ(built.mti, expected.mti) << depth;
    }
}

TEST_F(Geometry, FlamesAndGlowsFlickerOnTheWallClock) {
    make_grid({"#####", "#...#", "#####"});
    level.torches.push_back({6.0, 4.35, {0, -1}, {}, 2.5});
    level.exit_pos = Pos{10.0, 6.0};
    build_level();
    std::set<uint32_t> images;
    std::set<float> sizes;
    for (int i = 0; i < 40; ++i) {
        // Moves the wall clock by hand, so the forty steps cover about 1.5 seconds of flicker
        // without waiting.
        skip_wall(0.037);
        animate_level_lights();
        const Torch& t = level.torches[0];
        images.insert(engine::texture(t.e).index);
        sizes.insert(engine::scale(t.e).x);
        // The limits are centre and swing: flame size 0.86 to 1.14, torch glow 0.30 to 0.60, exit
        // glow 0.26 to 0.58. The tiny extra allows for float rounding at the ends.
        EXPECT_NEAR(engine::scale(t.e).x, 1.0f, 0.14f + 1e-6f);
        EXPECT_NEAR(engine::color(level_scene.torch_glows[0]).w, 0.45f, 0.15f + 1e-6f);
        EXPECT_NEAR(engine::color(level_scene.exit_glow).w, 0.42f, 0.16f + 1e-6f);
    }
    // The set must hold exactly the two flame pictures, so both have to appear within the forty
    // steps and no third may.
    EXPECT_EQ(images, (std::set<uint32_t>{art_tex("flamme1").index, art_tex("flamme2").index}));
    // A frozen flame would pass the range checks above, so more than ten distinct sizes are
    // required.
    EXPECT_GT(sizes.size(), 10u);
}

// Visual settings may change what is drawn, never what the level stream draws: the two ends of
// an online run can have different settings and must still build the same level.
TEST_F(Geometry, VisualSettingsLeaveTheLevelStreamAlone) {
    // Runs the whole chain from generation through building to population and returns the stream's
    // final state. It reseeds on each call, so the first run cannot influence the second. Depth 9
    // with the stalker forced brings in the lairs as well.
    auto build = [](const Settings& s) {
        SETTINGS = s;
        run = mv::Run{};
        run.depth = 9;
        run.force_jaeger = true;
        seed(level_seed(11, run.depth));
        generate_level();
        build_level();
        populate_level();
        return get_state();
    };
    Settings plain;
    Settings heavy;
    // Each of these switches differs from or repeats the default without harm; the point is that
    // effects turned off must not skip a draw from the level stream.
    heavy.particles = heavy.blut = heavy.horror_fx = heavy.shake = false;
    heavy.sicht = 0.6;
    heavy.jumpscare = 0.0;
    heavy.fov = 110;
    // The two builds run in the order written. If a setting added or removed one draw anywhere
    // along the chain, the final states would differ.
    RandomState a = build(plain), b = build(heavy);
    EXPECT_EQ(a.mti, b.mti);
    EXPECT_EQ(std::memcmp(a.mt, b.mt, sizeof a.mt), 0);
}
