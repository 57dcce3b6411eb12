/*
 * Steers the real frame update through jumping, walking, hunger, healing, hitstop and mouse look,
 * and checks the message log on its own. The fixture rebuilds the global run, level, game,
 * settings and input state, so each test starts from the same room. Tests then act through held
 * keys, typed keys, injected pointer motion or skipped wall time, let update() run, and read the
 * outcome from p1, P() and the log.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/frame.h"
#include "app/players.h"
#include "app/run_flow.h"
#include "base/clock.h"
#include "base/text.h"
#include "combat/gore.h"
#include "core/game.h"
#include "core/level.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "core/settings.h"
#include "engine/input.h"
#include "engine/tween.h"

using namespace mv;

namespace {

// A 12 x 12 open room with the player in its middle, in play.
struct PlayerFrame : ::testing::Test {
    // Also called in the middle of a test to start over, so it has to clear held keys and the time
    // scale as well as the world.
    void SetUp() override {
        run = mv::Run{};
        reset_run();
        level.GW = level.GH = 12;
        level.grid.assign(144, 0);
        // Only tiles 1 to 10 become floor, which leaves a rim of rock. With tiles 4 units wide,
        // the position 24.0 is the centre of the 48-unit map.
        for (int z = 1; z < 11; ++z)
            for (int x = 1; x < 11; ++x) level.grid[z * 12 + x] = 1;
        p1.P = new_player("krieger");
        P().x = P().z = 24.0;
        game = Game{};
        game.state = State::play;
        msglog = MessageLog{};
        SETTINGS = Settings{};
        engine::clear_held_keys();
        engine::set_time_scale(1.0f);
    }
    void frames(double seconds, double dt = 1.0 / 60.0) {
        // The small margin absorbs rounding in the summed time: 0.5 s must give 30 steps, not a
        // 31st because t ended a hair below 0.5.
        for (double t = 0; t < seconds - 1e-9; t += dt) update(dt);
    }
    bool logged(const std::string& text) {
        for (auto& [t, tag] : msglog.LOG)
            if (t == text) return true;
        return false;
    }
};

}  // namespace

TEST_F(PlayerFrame, JumpRisesLandsOnceAndIgnoresAirJumps) {
    p1_jump();
    double peak = 0;
    int landed_at = -1;
    for (int i = 0; i < 90; ++i) {
        if (i == 10) p1_jump();  // in the air: ignored
        update(1.0 / 60.0);
        peak = std::max(peak, p1.p_y);
        // The first frame is skipped, and the exact comparison demands that landing puts the
        // height at zero, not merely near it.
        if (landed_at < 0 && i > 0 && p1.p_y == 0.0) landed_at = i;
    }
    EXPECT_GT(peak, 0.3);
    EXPECT_LT(peak, 1.2);
    ASSERT_GT(landed_at, 0);
    EXPECT_LE(landed_at, 60);
    EXPECT_EQ(p1.p_vy, 0.0);
}

TEST_F(PlayerFrame, DiagonalIsNoFasterThanStraight) {
    engine::set_key_held("w", true);
    frames(0.5);
    double straight = std::hypot(P().x - 24.0, P().z - 24.0);
    // Puts the player back at 24, 24 and releases the key, so both runs cover the same half second
    // from the same spot.
    SetUp();
    engine::set_key_held("w", true);
    engine::set_key_held("d", true);
    frames(0.5);
    double diagonal = std::hypot(P().x - 24.0, P().z - 24.0);
    EXPECT_NEAR(straight, 5.4 * 0.5, 0.1);
    EXPECT_NEAR(diagonal, straight, 1e-9);
}

TEST_F(PlayerFrame, HungerTicksWarnAtTwentyFiveAndStarvationHurts) {
    Player& p = P();
    p.hunger = 26;
    // Preset just short of a tick: the three frames of 0.05 s take exactly one point, 26 to 25.
    p.hunger_t = 4.99;
    frames(0.05);
    EXPECT_EQ(p.hunger, 25);
    EXPECT_TRUE(logged("Dein Magen knurrt laut. Iss etwas!"));

    p.hunger = 1;
    p.hunger_t = 4.99;
    frames(0.05);
    EXPECT_EQ(p.hunger, 0);
    EXPECT_TRUE(logged("Du VERHUNGERST!"));
    // Read after hunger has reached zero, so the next 2.05 s show starvation damage alone, one
    // point.
    int hp = p.hp;
    frames(2.05);
    EXPECT_EQ(p.hp, hp - 1);
}

TEST_F(PlayerFrame, RegenerationNeedsAFullStomach) {
    Player& p = P();
    p.hp = 10;
    p.hunger = 80;
    frames(2.6);
    EXPECT_EQ(p.hp, 11);
    p.hunger = 70;
    frames(2.6);
    EXPECT_EQ(p.hp, 11);
}

TEST_F(PlayerFrame, PlusThreeTimesWithinTwoSecondsForcesAShrine) {
    input("+");
    input("+");
    input("+");
    EXPECT_TRUE(run.force_shrine);

    run.force_shrine = false;
    // Neighbouring presses are 1.5 s apart, but the first and third are 3 s apart, so all three
    // must fit in the window together.
    input("+");
    skip_wall(1.5);
    input("+");
    skip_wall(1.5);
    input("+");
    EXPECT_FALSE(run.force_shrine);
}

TEST_F(PlayerFrame, HitstopSlowsForItsLengthOfRealTime) {
    hitstop(0.06);
    EXPECT_FLOAT_EQ(engine::time_scale(), 0.12f);
    update(0.04 * 0.12);  // the frame gets slowed time: 0.04 s of real time have passed
    EXPECT_FLOAT_EQ(engine::time_scale(), 0.12f);
    // Adds 0.03 s to the 0.04 s already spent; 0.07 s exceeds the 0.06 s asked for and normal
    // speed returns.
    update(0.03 * 0.12);
    EXPECT_FLOAT_EQ(engine::time_scale(), 1.0f);
}

TEST_F(PlayerFrame, FirstLookAfterCaptureIsSwallowedAndTurnsAreClamped) {
    set_mouse_locked(true);
    engine::inject_look({400.0f, 0.0f});
    update(1.0 / 60.0);
    EXPECT_EQ(p1.yaw, 0.0);
    // Gets past the short spell after capture in which motion is dropped.
    skip_wall(0.3);
    engine::inject_look({400.0f, -5000.0f});
    update(1.0 / 60.0);
    // At 0.05 degrees per unit, 400 units would turn 20 degrees; one frame allows at most 15.
    EXPECT_DOUBLE_EQ(p1.yaw, 15.0);
    EXPECT_DOUBLE_EQ(p1.pitch, -15.0);
    // Pitch is at -15 and may move 15 per frame, so five frames reach the -80 stop and the rest
    // must not pass it.
    for (int i = 0; i < 10; ++i) {
        engine::inject_look({0.0f, -5000.0f});
        update(1.0 / 60.0);
    }
    EXPECT_DOUBLE_EQ(p1.pitch, -80.0);
    set_mouse_locked(false);
}

// The capture is re-applied every 1.5 s while looking; no frame's pointer motion may get lost
// to it, or a steady turn stutters.
TEST_F(PlayerFrame, SteadyTurnKeepsEveryFrameAcrossCaptureReapplies) {
    set_mouse_locked(true);
    skip_wall(0.3);
    for (int i = 0; i < 200; ++i) {  // 3.3 s: the start and two re-applies
        engine::input_begin_frame();
        engine::inject_look({10.0f, 0.0f});
        update(1.0 / 60.0);
    }
    // Each frame turns 10 x 0.05 = 0.5 degrees, far below the per-frame limit, so a single lost
    // frame would show in the total of 100.
    EXPECT_NEAR(p1.yaw, 200 * 10 * 0.05, 1e-9);
    set_mouse_locked(false);
}

TEST(MessageLog, KeepsTheNewestSevenLinesWithTheirTags) {
    msglog = MessageLog{};
    for (int i = 1; i <= 9; ++i) msg("Zeile " + std::to_string(i), i == 9 ? "red" : "light_gray");
    ASSERT_EQ(msglog.LOG.size(), 7u);
    EXPECT_EQ(msglog.LOG.front().first, "Zeile 3");
    std::string markup = log_markup();
    EXPECT_EQ(markup.substr(markup.rfind('\n') + 1), "<red>Zeile 9");
    // Angle brackets become look-alike characters and the newline a space, so a player's text
    // can't form a colour tag or a second log line.
    EXPECT_EQ(log_safe("Bob<red>\nX"), "Bob\u2039red\u203a X");
}
