/*
 * Plays runs against the game's global state and checks what starting, descending, ending and
 * resetting do to it. The fixture gives each test fresh screens and a reset run, and the tests
 * then call the run functions directly. No frame loop runs here: a fade moves on when step() feeds
 * the tweens, so a test must step after descend() before it looks at the new level.
 */
#include <gtest/gtest.h>

#include "app/run_flow.h"
#include "app/title.h"
#include "combat/damage.h"
#include "combat/death.h"
#include "base/files.h"
#include "core/game.h"
#include "core/level.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "dungeon/doors.h"
#include "items/ground.h"
#include "engine/app.h"
#include "engine/overlay.h"
#include "engine/tween.h"
#include "tests/support/fresh_screens.h"
#include "tests/support/temp_cwd.h"
#include "ui/tutorial.h"

using namespace mv;

namespace {

struct RunFlow : ::testing::Test {
    TempCwd cwd;
    // cwd is built before SetUp and destroyed after TearDown, so it is in place when the flag is
    // written.
    void SetUp() override {
        write_file_atomic(TUT_FLAG, "ok");  // these runs start on level 1
        fresh_screens();
        reset_run();
    }
    void TearDown() override {
        engine::tweens_reset();
        engine::ui_reset();
    }
    // Advances tweens in slices of 0.05 s, so step(10) is half a second. Monsters need their own
    // update_monsters call.
    void step(int twentieths) {
        for (int i = 0; i < twentieths; ++i) engine::tweens_step(0.05f);
    }
};

}  // namespace

TEST_F(RunFlow, StartGameResetsEverythingOfTheLastRun) {
    // These values differ from the start values checked below, so a field that start_game left
    // alone would fail the test.
    run.shrines_cleared = 3;
    run.calm_levels = 2;
    run.force_jaeger = true;
    run.depth = 7;
    start_game("magier");
    EXPECT_TRUE(in_state(State::play));
    EXPECT_EQ(run.depth, 1);
    EXPECT_EQ(run.shrines_cleared, 0);
    EXPECT_EQ(run.calm_levels, 0);
    EXPECT_FALSE(run.force_jaeger);
    EXPECT_EQ(run.stats.gold, 25);
    EXPECT_EQ(P().x, level.entrance.x);
    EXPECT_EQ(P().z, level.entrance.z);
}

TEST_F(RunFlow, DescentFadesBuildsTheNextLevelOnceAndIgnoresASecondContact) {
    start_game("krieger");
    descend();
    EXPECT_TRUE(in_state(State::fade));
    descend();  // standing on the exit during the fade does nothing more
    // The level changes between 0.40 and 0.50 s. The further second below would reveal a second
    // descent, as depth 3, had the repeated call started one.
    step(8);  // 0.40 s
    EXPECT_EQ(run.depth, 1);
    step(2);  // 0.50 s
    EXPECT_EQ(run.depth, 2);
    EXPECT_TRUE(in_state(State::play));
    step(20);
    EXPECT_EQ(run.depth, 2);
}

TEST_F(RunFlow, EndScreensShowTheRunTimeAsMinutesAndSeconds) {
    start_game("krieger");
    // 723.4 s is 12 times 60 plus 3.4, shown as 12:03. The 0.6 s left before the next full second
    // keeps the text stable while the test runs.
    run.stats.start = engine::wall_time() - 723.4;
    EXPECT_EQ(_time_str(), "12:03 min");
    victory();
    EXPECT_TRUE(in_state(State::win));
    victory();  // only once, and only from play
    EXPECT_TRUE(in_state(State::win));
    game.state = State::play;
    run.stats.start = engine::wall_time() - 65;
    game_over("Gift");
    EXPECT_TRUE(in_state(State::dead));
    bool found = false;
    // Cause, level and time have to stand in one and the same text.
    for (engine::Ui u : screens.screen_texts)
        if (engine::ui_text(u).find("Get\u00f6tet durch: Gift \u2014 Ebene 1, Die Minen") != std::string::npos &&
            engine::ui_text(u).find("\u00dcberlebt: 1:05 min") != std::string::npos)
            found = true;
    EXPECT_TRUE(found);
}

// Everything a run owns goes back to its start; the online session and the players' rigs, which
// belong to the program, stay.
TEST_F(RunFlow, ResetLeavesNothingOfTheLastRunButTheProgramsOwn) {
    start_game("schurke");
    engine::Entity rig = p1.rig.cam_e = engine::create();
    run.online = true;
    run.online_seed = 42;
    run.depth = 6;
    run.calm_levels = 2;
    run.shrines_cleared = 4;
    run.force_jaeger = run.force_shrine = true;
    furniture.doors.push_back(Door{});
    combat.target_nid = 7;
    game.hitstop_left = 0.05;
    ground.near_item = 3;
    p1.attack.blocking = true;
    creatures.flow_t = 0.3;
    players.seat[1].P = new_player("magier");
    p1.yaw = 90.0;
    p1.p_y = 1.0;
    msg("alt");

    reset_run();
    EXPECT_FALSE(run_exists());
    EXPECT_FALSE(players.seat[1].P);
    EXPECT_EQ(p1.yaw, 0.0);
    EXPECT_EQ(p1.p_y, 0.0);
    EXPECT_EQ(p1.rig.cam_e, rig);
    EXPECT_TRUE(run.online);
    EXPECT_EQ(run.online_seed, 42);
    EXPECT_EQ(run.depth, 1);
    EXPECT_EQ(run.calm_levels, 0);
    EXPECT_EQ(run.shrines_cleared, 0);
    EXPECT_FALSE(run.force_jaeger || run.force_shrine);
    EXPECT_TRUE(level.grid.empty());
    EXPECT_TRUE(furniture.doors.empty());
    EXPECT_EQ(combat.target_nid, -1);
    EXPECT_EQ(game.hitstop_left, 0.0);
    EXPECT_FALSE(ground.near_item);
    EXPECT_FALSE(p1.attack.blocking);
    EXPECT_EQ(creatures.flow_t, 0.0);
    EXPECT_TRUE(msglog.LOG.empty());
    // reset_run keeps online and online_seed, so the whole record is replaced here, or the next
    // test would inherit them.
    run = mv::Run{};
}

namespace {

const Monster* joined_companion() {
    for (const auto& m : creatures.monsters)
        if (m->key == "mensch" && m->joined) return m.get();
    return nullptr;
}

}  // namespace

TEST_F(RunFlow, AJoinedCompanionCarriesHisHitPointsDownAndADeadOneStaysBehind) {
    for (bool dies : {false, true}) {
        SCOPED_TRACE(dies ? "died" : "alive");
        start_game("krieger");
        // Placed where the player starts, he needs one tick for his 30 hit points to reach
        // companion_hp. In the second case he dies after that, so the noted value alone must not
        // bring him back.
        Monster* c = spawn_monster("mensch", level.entrance.x, level.entrance.z);
        ASSERT_NE(c, nullptr);
        c->hp = 30;
        update_monsters(0.02);
        EXPECT_EQ(P().companion_hp, 30);
        if (dies) start_death(*c);
        descend();
        step(10);
        ASSERT_EQ(run.depth, 2);
        const Monster* next = joined_companion();
        if (dies) {
            EXPECT_EQ(next, nullptr);
        } else {
            ASSERT_NE(next, nullptr);
            // 30 on leaving become 40 on arrival: the descent adds ten.
            EXPECT_EQ(next->hp, 40);
        }
    }
}
