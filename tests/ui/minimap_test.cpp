/*
 * Checks the minimap by calling its update and draw functions on small grids and reading single
 * pixels, explored tiles and marker records. A tile is 4 world units wide and 3 pixels across, so
 * tile t covers pixels 3t to 3t + 2 with its centre at 3t + 1. Drawing also explores around the
 * player, which is why the player's position matters even where only the picture is tested.
 */
#include <cmath>
#include <limits>

#include "creatures/monsters.h"
#include "engine/texture.h"
#include "tests/ui/ui_fixture.h"

using namespace mv;
using engine::Rgba;

namespace {

struct Minimap_ : UiWorld {
    void SetUp() override {
        UiWorld::SetUp();
        reset_creatures();
    }
    // The base class does not reset ptarget, so a peer position set by one test would otherwise
    // still be there in the next. Its own TearDown runs last and clears the map markers.
    void TearDown() override {
        reset_creatures();
        players.ptarget = NetPeer{};
        UiWorld::TearDown();
    }
    // The pixel of map column px, map row pz (the image has +z up).
    static Rgba at(const engine::Raster& img, int px, int pz) { return img.get(px, img.h - 1 - pz); }
};

// What a pixel shows where nothing is explored and no mark is drawn.
constexpr Rgba BG{0, 0, 0, 140};
constexpr Rgba WHITE{255, 255, 255, 255};

}  // namespace

TEST_F(Minimap_, ExploresAroundThePlayerAndRedrawsFiveTimesASecond) {
    // The fixture's floor is only 10 tiles wide; this test walks to tile 15 and needs a larger
    // one.
    make_grid(std::vector<std::string>(30, std::string(30, '.')));
    P().x = P().z = 2.0;  // tile (0, 0)
    update_minimap(0.0);
    const size_t first = level.explored.size();
    EXPECT_TRUE(level.explored.count({5, 0}));
    EXPECT_FALSE(level.explored.count({5, 5})) << "25 + 25 is beyond the radius";
    // 6 * 6 = 36 is out while 5 * 5 = 25 is in, which pins the radius between the two.
    EXPECT_FALSE(level.explored.count({6, 0}));
    // Handle and version are kept apart: a redraw has to change the version but leave the handle,
    // which the HUD element goes on showing.
    const uint32_t version = engine::texture_version(minimap.tex);
    const engine::Texture tex = minimap.tex;

    P().x = 60.0;  // tile 15
    update_minimap(0.1);
    EXPECT_EQ(level.explored.size(), first) << "no redraw before 0.2 s";
    // The two steps of 0.1 add up to the 0.2 s interval, so time has to be accumulated across
    // calls that draw nothing.
    update_minimap(0.1);
    EXPECT_GT(level.explored.size(), first);
    EXPECT_TRUE(level.explored.count({15, 0}));
    EXPECT_TRUE(level.explored.count({0, 0})) << "explored stays explored";
    EXPECT_EQ(minimap.tex, tex) << "the texture is updated in place";
    EXPECT_NE(engine::texture_version(minimap.tex), version);
    EXPECT_EQ(engine::ui_texture(hud.minimap_e), minimap.tex);
}

TEST_F(Minimap_, DrawsTilesTheExitPlayersAndOnlyTheCreaturesThatMatter) {
    P().x = 10.0;
    P().z = 10.0;  // tile (2, 2), pixel (7, 7)
    p1.yaw = 90.0;
    level.exit_pos = Pos{30.0, 14.0};  // tile (7, 3)
    Monster* rat = spawn_monster("ratte", 18.0, 14.0);    // tile (4, 3)
    Monster* sleeper = spawn_monster("ratte", 22.0, 6.0);  // tile (5, 1)
    spawn_monster("mensch", 6.0, 18.0);                    // tile (1, 4)
    Monster* stalker = spawn_monster("jaeger", 26.0, 18.0);  // tile (6, 4)
    // The pointers are dereferenced right below, so a failed spawn has to end the test here.
    ASSERT_TRUE(rat && sleeper && stalker);
    rat->aggro = true;
    sleeper->aggro = false;
    // The stalker is as aggressive as the rat, so its kind alone must keep it off the map.
    stalker->aggro = true;
    const engine::Raster img = draw_minimap();
    ASSERT_EQ(img.w, 30);
    ASSERT_EQ(img.h, 21);
    EXPECT_EQ(at(img, 7, 7), WHITE);
    EXPECT_EQ(at(img, 10, 7), WHITE) << "the facing pixel, heading 90 is +x";
    EXPECT_EQ(at(img, 0, 0), (Rgba{60, 55, 45, 220})) << "explored rock";
    EXPECT_EQ(at(img, 4, 4), (Rgba{170, 160, 130, 200})) << "explored floor";
    // Tile (7, 3) has its centre at pixel (3 * 7 + 1, 3 * 3 + 1) = (22, 10); the creatures' pixels
    // below follow in the same way.
    EXPECT_EQ(at(img, 22, 10), (Rgba{255, 210, 58, 255})) << "the exit";
    EXPECT_EQ(at(img, 13, 10), (Rgba{255, 48, 48, 255})) << "an aggressive creature";
    EXPECT_NE(at(img, 16, 4), (Rgba{255, 48, 48, 255})) << "one that has not noticed anyone";
    EXPECT_EQ(at(img, 4, 13), (Rgba{80, 220, 100, 255})) << "a companion";
    EXPECT_NE(at(img, 19, 13), (Rgba{255, 48, 48, 255})) << "never the stalker";
    EXPECT_FALSE(minimap.last_minimap_debug.p2);

    players.seat[1].P = new_player("schurke");
    players.seat[1].P->x = players.seat[1].P->z = 22.0;
    draw_minimap();
    EXPECT_TRUE(minimap.last_minimap_debug.p2);
}

TEST_F(Minimap_, PositionsThatAreNoNumbersOrOffTheMapAreSkipped) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // Converting NaN, an infinity or 1e300 to an integer is undefined in C++, so such values have
    // to be rejected before a tile is computed. -40 and 400 convert well but give tiles -10 and
    // 100, off the 10 by 7 grid.
    const double bad[] = {nan, inf, -inf, 1e300, -1e300, -40.0, 400.0};
    // Online, so that the peer's position in ptarget is put to the test along with the player and
    // the monster.
    run.online = true;
    for (double v : bad) {
        // Emptied in each round, so that anything found afterwards was explored by this one draw.
        // z stays valid: a bad x alone has to be enough to skip the player.
        level.explored.clear();
        P().x = v;
        P().z = 10.0;
        p1.yaw = v;
        players.ptarget = NetPeer{true, v, -v, v};
        // Spawned at a valid place first and moved only afterwards, so the bad value reaches the
        // drawing and not the spawning.
        Monster* m = spawn_monster("ratte", 10.0, 10.0);
        m->aggro = true;
        m->x = v;
        const engine::Raster img = draw_minimap();
        EXPECT_TRUE(level.explored.empty()) << v;
        for (int z = 0; z < img.h; ++z)
            for (int x = 0; x < img.w; ++x) ASSERT_EQ(at(img, x, z), BG) << v << " at " << x << "," << z;
        reset_creatures();
    }
    // A player just off the edge still shows the part of its mark that lies on the map.
    P().x = -0.5;
    P().z = 10.0;
    p1.yaw = 0.0;
    const engine::Raster img = draw_minimap();
    EXPECT_EQ(at(img, 0, 7), WHITE);
    run.online = false;
}

TEST_F(Minimap_, MarkersToggleAndTheEleventhPushesOutTheOldest) {
    EXPECT_EQ(add_map_marker(10.0, 10.0), true);
    EXPECT_EQ(last_log(), "P1: Kartenpunkt markiert.");
    // The handle is copied because the record disappears with the marker, and its entity has to be
    // gone as well.
    const engine::Entity column = minimap.map_markers[0].e3d;
    EXPECT_TRUE(engine::alive(column));
    // 11.5 / 4 and 9 / 4 both round down to 2, the tile marked before, so this call removes the
    // marker and returns false.
    EXPECT_EQ(add_map_marker(11.5, 9.0, "P2"), false) << "the same tile, whoever marks it";
    EXPECT_EQ(last_log(), "Kartenpunkt entfernt.");
    EXPECT_FALSE(engine::alive(column));
    EXPECT_TRUE(minimap.map_markers.empty());

    // Eight markers in row 1 and two in row 2 make the full ten. The next one drops the front of
    // the list, tile (1, 1), and leaves tile (2, 1) as the oldest.
    for (int i = 0; i < 8; ++i) _apply_marker(1 + i, 1, "P1");
    _apply_marker(1, 2, "P2");
    _apply_marker(2, 2, "P2");
    const engine::Entity oldest = minimap.map_markers[0].e3d;
    EXPECT_TRUE(_apply_marker(3, 2, "P2"));
    ASSERT_EQ(minimap.map_markers.size(), MAX_MARKERS);
    EXPECT_FALSE(engine::alive(oldest));
    EXPECT_EQ(minimap.map_markers[0].tx, 2);
    EXPECT_EQ(minimap.map_markers.back().col, (Rgba{90, 170, 255, 255}));
    EXPECT_EQ(engine::color(engine::children(minimap.map_markers.back().e3d)[0]).w, 0.38f);

    // Outside the grid there is nothing to mark, however the request arrived.
    EXPECT_FALSE(_apply_marker(-1, 3));
    EXPECT_FALSE(_apply_marker(3, 700));
    EXPECT_EQ(add_map_marker(std::nan(""), 4.0), false);
    // A refusal returns false just as a removal does, so only the unchanged count tells them
    // apart.
    EXPECT_EQ(minimap.map_markers.size(), MAX_MARKERS);

    const engine::Raster img = draw_minimap();
    EXPECT_EQ(minimap.last_minimap_debug.markers, 10);
    EXPECT_EQ(at(img, 10, 7), (Rgba{90, 170, 255, 255})) << "centre of the marker on tile (3, 2)";
    // The first corner of tile (3, 2), at 3 * 3 and 3 * 2: the marker is dark there and coloured
    // at its centre.
    EXPECT_EQ(at(img, 9, 6), (Rgba{10, 8, 4, 255}));
}

TEST_F(Minimap_, OnlineMarkersWaitForTheServer) {
    run.online = true;
    // No value means that nothing is decided yet: the tile (10 / 4, 14 / 4) = (2, 3) is queued in
    // markbuf and no marker is placed.
    EXPECT_EQ(add_map_marker(10.0, 14.0), std::nullopt);
    ASSERT_EQ(minimap.markbuf.size(), 1u);
    EXPECT_EQ(minimap.markbuf[0].tx, 2);
    EXPECT_EQ(minimap.markbuf[0].tz, 3);
    EXPECT_TRUE(minimap.map_markers.empty());
    run.online = false;
}
