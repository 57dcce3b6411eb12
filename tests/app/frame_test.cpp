/*
 * Drives the per-frame update and the key handler directly and checks their effects on the global
 * run, level, player, game and log. The fixture rebuilds that shared state, so a state must be set
 * after SetUp and before the first update. Most tests step frames by hand without a window; the
 * picture test instead hooks update into the engine's own step, because drawing and saving happen
 * there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "app/frame.h"
#include "app/run_flow.h"
#include "core/game.h"
#include "core/level.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "engine/app.h"
#include "engine/input.h"
#include "engine/tween.h"
#include "ui/hud.h"

using namespace mv;

namespace {

// Which parts of the frame run in each state: the world clock, the first player's movement and
// the screenshot procedure, observed from their effects.
struct FrameStates : ::testing::Test {
    // Builds an open 8 by 8 map with the player in its middle and "w" held, so any frame that
    // handles movement shows up as a changed z. No wall can stop that walk and fake a standstill.
    void SetUp() override {
        run = mv::Run{};
        reset_run();
        level.GW = level.GH = 8;
        level.grid.assign(64, 1);
        p1.P = new_player("schurke");
        P().x = P().z = 16.0;
        game = Game{};
        engine::clear_held_keys();
        engine::set_key_held("w", true);
    }
    // Held keys belong to the engine, not the fixture, so "w" would otherwise stay down for the
    // next test in this process.
    void TearDown() override { engine::clear_held_keys(); }
};

}  // namespace

TEST_F(FrameStates, OnlyPlayMovesTheWorldAndThePlayer) {
    struct Case {
        State state;
        bool world_runs;
    } cases[] = {{State::play, true}, {State::paused, false}, {State::fade, false}, {State::dead, false}, {State::win, false}, {State::menu, false}};
    for (const Case& c : cases) {
        // The play case moves the clock and the player, so each case needs a fresh start; this
        // also resets the game, hence the state is set afterwards.
        SetUp();
        game.state = c.state;
        for (int i = 0; i < 30; ++i) update(1.0 / 60.0);
        EXPECT_EQ(run.level_time > 0, c.world_runs) << state_name(c.state);
        EXPECT_EQ(P().z != 16.0, c.world_runs) << state_name(c.state);
    }
}

TEST_F(FrameStates, InMenuOnlyF12DoesAnything) {
    game.state = State::menu;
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
    game.state = State::play;
    input("f12");
    input("f12");  // still pending: no second picture
    EXPECT_EQ(game.shot_pending, 2);
    // The count goes 2, 1, 0: the first update remembers that the HUD was on, the second ends the
    // procedure.
    update(1.0 / 60.0);
    EXPECT_EQ(game.shot_pending, 1);
    EXPECT_TRUE(game.shot_hud_was);
    update(1.0 / 60.0);
    EXPECT_EQ(game.shot_pending, 0);
}

// The picture itself must be one drawn without the HUD: the engine saves the frame it draws
// right after the update that asked for it.
TEST(Screenshot, SavedFrameIsDrawnWithoutTheHudAndTheHudReturnsNext) {
    namespace fs = std::filesystem;
    engine::AppConfig cfg;
    cfg.headless = false;
    cfg.vsync = false;
    if (!engine::app_init(cfg)) GTEST_SKIP() << "no window (tests that draw need SDL_VIDEODRIVER=offscreen)";
    fs::path dir = fs::temp_directory_path() / ("mv_shot_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path old_cwd = fs::current_path();
    // Pictures go to a relative "screenshots" folder, so the working directory moves to one named
    // after this process.
    fs::current_path(dir);
    run = mv::Run{};
    reset_run();
    game = Game{};
    game.state = State::play;
    set_hud_visible(true);
    engine::set_update_handler([](float dt) { update(dt); });

    input("f12");
    int saved_at = -1;
    bool hud_on_saved_frame = true;
    // Stops at the first step that leaves a file and reads the HUD at once, since the following
    // step brings it back.
    for (int frame = 1; frame <= 4 && saved_at < 0; ++frame) {
        engine::app_step(1.0f / 60.0f);
        std::error_code ec;
        if (fs::exists("screenshots", ec) && !fs::is_empty("screenshots", ec)) {
            saved_at = frame;
            hud_on_saved_frame = hud_visible();
        }
    }
    engine::app_step(1.0f / 60.0f);
    bool hud_after = hud_visible();

    engine::set_update_handler(nullptr);
    engine::app_shutdown();
    fs::current_path(old_cwd);
    std::error_code ec;
    fs::remove_all(dir, ec);

    // Checked only after the cleanup, because a failing ASSERT returns at once and would leave the
    // working directory changed.
    ASSERT_GT(saved_at, 0) << "no picture saved";
    EXPECT_FALSE(hud_on_saved_frame);
    EXPECT_TRUE(hud_after);
    EXPECT_EQ(game.shot_pending, 0);
}

TEST_F(FrameStates, EnteringLairsWarnsOnceThenEchoes) {
    game.state = State::play;
    // The fixture's held "w" would walk the player off the tiles placed below.
    engine::clear_held_keys();
    level.lair_rooms = {Lair{4, 0, 2, 2}, Lair{0, 6, 2, 2}};
    Monster* stalker = spawn_monster("jaeger", 28.0, 28.0);
    ASSERT_TRUE(stalker);
    const int sid = stalker->net_id;
    // Looks the stalker up by id each time instead of keeping the pointer across updates; -1 means
    // it is gone.
    auto stage = [sid] { return find_monster(sid) ? find_monster(sid)->forced_stage : -1; };
    update(1.0 / 60.0);
    EXPECT_FALSE(level.lair_rooms[0].hot);  // standing on tile (4, 4): in neither
    EXPECT_EQ(stage(), 0);
    P().x = 18.0;
    P().z = 2.0;
    update(1.0 / 60.0);
    ASSERT_TRUE(level.lair_rooms[0].hot);
    EXPECT_EQ(msglog.LOG.back().second, "red");
    EXPECT_NE(msglog.LOG.back().first.find("er wei\u00df, dass du hier bist!"), std::string::npos);
    // The tolerance exceeds one frame (1/60, about 0.017), so a timer already counted down once
    // still passes.
    EXPECT_NEAR(game.glitch_t, 0.28, 0.02);
    EXPECT_EQ(stage(), 1) << "entering its lair enrages the stalker";
    size_t lines = msglog.LOG.size();
    update(1.0 / 60.0);  // already hot: nothing more
    EXPECT_EQ(msglog.LOG.size(), lines);
    EXPECT_EQ(stage(), 1);
    P().x = 2.0;
    P().z = 26.0;
    update(1.0 / 60.0);
    EXPECT_TRUE(level.lair_rooms[1].hot);
    EXPECT_EQ(stage(), 2);
    EXPECT_EQ(msglog.LOG.back().first, "Wieder ein Fressplatz \u2014 sein Kreischen hallt durch die G\u00e4nge!");
}
