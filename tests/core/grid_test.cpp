#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/grid.h"
#include "tests/support/ascii_grid.h"

using namespace mv;

namespace {

const std::vector<std::string> ROOM = {
    "######",
    "#....#",
    "#....#",
    "#..#.#",
    "#....#",
    "######",
};

}  // namespace

TEST(Grid, FloorQueriesRespectBoundsAndBlockedTiles) {
    make_grid(ROOM);
    EXPECT_TRUE(is_floor(1, 1));
    EXPECT_FALSE(is_floor(0, 1));
    EXPECT_FALSE(is_floor(-1, 2));
    EXPECT_FALSE(is_floor(6, 2));
    EXPECT_FALSE(is_floor(3, 3));
    level.blocked_tiles.insert({2, 2});
    EXPECT_FALSE(is_floor(2, 2));
    EXPECT_EQ(tile_at(4.0, 7.99), (Tile{1, 1}));
    EXPECT_EQ(tile_at(-0.01, 0.0), (Tile{-1, 0}));
}

TEST(Grid, MovingIntoACornerSlidesAlongTheFreeAxis) {
    make_grid(ROOM);
    // Standing near the top-left corner of the room, pushing up-left: both axes blocked.
    double x = 4.8, z = 4.8;
    move_xz(x, z, -0.3, -0.3, 0.7);
    EXPECT_DOUBLE_EQ(x, 4.8);
    EXPECT_DOUBLE_EQ(z, 4.8);
    // Pushing diagonally into the left wall: x is blocked, z still moves.
    x = 4.8, z = 10.0;
    move_xz(x, z, -0.3, 0.5, 0.7);
    EXPECT_DOUBLE_EQ(x, 4.8);
    EXPECT_DOUBLE_EQ(z, 10.5);
    EXPECT_TRUE(collides(4.5, 10.0, 0.7));
    EXPECT_FALSE(collides(6.0, 6.0, 0.7));
}

TEST(Grid, LineOfSightSamplesOnlyInnerPoints) {
    make_grid(ROOM);
    // The pillar at tile (3, 3) covers x 12..16, z 12..16.
    EXPECT_FALSE(has_los(6.0, 14.0, 20.0, 14.0));
    EXPECT_TRUE(has_los(6.0, 6.0, 20.0, 6.0));
    // Shorter than 1.6 units: no inner sample, always clear, even across the pillar.
    EXPECT_TRUE(has_los(11.5, 14.0, 13.0, 14.0));
    // From 1.6 units on, the midpoint is sampled, here inside the pillar.
    EXPECT_FALSE(has_los(11.5, 14.0, 13.125, 14.0));
}
