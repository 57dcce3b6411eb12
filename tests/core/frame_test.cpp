/*
 * Checks what a frame changes in each game state and how the f12 screenshot counts down. The
 * fixture rebuilds the shared globals as a small level filled with 1, with the w key held, so a
 * frame that moves the player shows in its z. The tests then set game.state and drive input and
 * update directly.
 */
#include <gtest/gtest.h>

#include "core/frame.h"
#include "core/game.h"
#include "core/player.h"
#include "core/run.h"
#include "dungeon/level.h"
#include "engine/input.h"
#include "engine/tween.h"

using namespace mv;

namespace {

// Which parts of the frame run in each state: the world clock, the first player's movement and
// the screenshot procedure, observed from their effects.
struct FrameStates : ::testing::Test {
    void SetUp() override {
        level = Level{};
        level.GW = level.GH = 8;
        level.grid.assign(64, 1);
        p1 = FirstPlayer{};
        p1.P = new_player("schurke");
        P().x = P().z = 16.0;
        game = Game{};
        run = mv::Run{};
        engine::clear_held_keys();
        engine::set_key_held("w", true);
    }
    void TearDown() override { engine::clear_held_keys(); }
};

}  // namespace

TEST_F(FrameStates, OnlyPlayMovesTheWorldAndThePlayer) {
    struct Case {
        const char* state;
        bool world_runs;
    } cases[] = {{"play", true}, {"paused", false}, {"fade", false}, {"dead", false}, {"win", false}, {"menu", false}};
    for (const Case& c : cases) {
        // Run again for each row, so the clock and the position start afresh and no row inherits
        // movement from the one before.
        SetUp();
        game.state = c.state;
        for (int i = 0; i < 30; ++i) update(1.0 / 60.0);
        EXPECT_EQ(run.level_time > 0, c.world_runs) << c.state;
        EXPECT_EQ(P().z != 16.0, c.world_runs) << c.state;
    }
}

TEST_F(FrameStates, InMenuOnlyF12DoesAnything) {
    game.state = "menu";
    input("p");
    input("+");
    input("+");
    input("+");
    EXPECT_FALSE(run.force_jaeger);
    EXPECT_FALSE(run.force_shrine);
    input("f12");
    EXPECT_EQ(game.shot_pending, 2);
}

TEST_F(FrameStates, ScreenshotHidesTheHudForExactlyOneFrameAndIsNotRepeated) {
    game.state = "play";
    input("f12");
    input("f12");  // still pending: no second picture
    EXPECT_EQ(game.shot_pending, 2);
    // The count drops by one per update, 2 to 1 to 0, and the HUD's former visibility is kept in
    // shot_hud_was meanwhile.
    update(1.0 / 60.0);
    EXPECT_EQ(game.shot_pending, 1);
    EXPECT_TRUE(game.shot_hud_was);
    update(1.0 / 60.0);
    EXPECT_EQ(game.shot_pending, 0);
}
