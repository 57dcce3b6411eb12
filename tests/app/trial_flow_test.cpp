/*
 * Plays one trial from start to reward through the same per-frame update the game runs. The test
 * forces a shrine onto a level, clears the surroundings, presses the key, then removes each
 * phase's creatures by id until the trial ends by itself. Every stage builds on the state the one
 * before it left in the shared globals, so the blocks cannot be reordered or run alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/frame.h"
#include "app/run_flow.h"
#include "app/title.h"
#include "base/files.h"
#include "core/furniture.h"
#include "core/game.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "creatures/trial.h"
#include "engine/input.h"
#include "engine/overlay.h"
#include "engine/tween.h"
#include "items/ground.h"
#include "tests/support/fresh_screens.h"
#include "tests/support/temp_cwd.h"
#include "ui/hud.h"
#include "ui/tutorial.h"

using namespace mv;

namespace {

struct TrialFlow : ::testing::Test {
    TempCwd cwd;
    void SetUp() override {
        write_file_atomic(TUT_FLAG, "ok");
        engine::clear_held_keys();
        fresh_screens();
        reset_run();
    }
    void TearDown() override {
        engine::tweens_reset();
        engine::ui_reset();
        run = mv::Run{};
    }
    static void frames(int n) {
        for (int i = 0; i < n; ++i) update(1.0 / 60.0);
    }
    // Matches the whole text exactly and ignores the tag, so a reworded message counts as zero.
    static int calm_lines() {
        int n = 0;
        for (const auto& [text, tag] : msglog.LOG)
            n += text == "Die Gruft wirkt ruhiger \u2014 die Pr\u00fcfung hat die Geister bes\u00e4nftigt.";
        return n;
    }
};

}  // namespace

// The whole road: the "e" key at a forced shrine starts the trial in the running frame, the
// phases come and go as their creatures die, and the reward is two calmer levels, then none.
TEST_F(TrialFlow, TheEKeyStartsATrialWhosePassingCalmsTheNextTwoLevels) {
    start_game("krieger");
    for (int tries = 0; tries < 10 && furniture.shrines.empty(); ++tries) {
        run.force_shrine = true;
        start_level();
    }
    ASSERT_FALSE(furniture.shrines.empty());
    // This refers into the level's own shrine list, so it is read only up to the key press and
    // never after descend().
    const Shrine& s = furniture.shrines[0];
    // Nothing else in reach or in the way: no items, chests, doors, levers, creatures.
    for (GroundItem& it : ground.items) engine::destroy(it.e);
    ground.items.clear();
    furniture.chests.clear();
    furniture.doors.clear();
    furniture.levers.clear();
    // Ids are gathered first so that no monster is removed while the loop walks the list.
    std::vector<int> ids;
    for (const auto& m : creatures.monsters) ids.push_back(m->net_id);
    for (int id : ids) remove_monster(id);
    P().hp = P().maxhp = 1000000;
    P().x = s.x + 1.5;
    P().z = s.z;

    frames(1);
    EXPECT_EQ(hud.prompt, "[E]  Schrein ber\u00fchren \u2014 PR\u00dcFUNG starten");
    input("e");
    frames(1);
    ASSERT_TRUE(shrine_ev.active);
    EXPECT_TRUE(s.used);
    EXPECT_EQ(hud.prompt, "");

    std::vector<int> phases_seen;
    // At most 3600 frames, a minute of game time, so a stuck trial fails instead of hanging.
    for (int i = 0; i < 60 * 60 && shrine_ev.active; ++i) {
        frames(1);
        if (shrine_ev.mobs.empty()) continue;
        // Creatures of one phase may turn up over several frames; a number is noted only when it
        // differs from the last.
        if (phases_seen.empty() || phases_seen.back() != shrine_ev.wave) phases_seen.push_back(shrine_ev.wave);
        for (int id : std::vector<int>(shrine_ev.mobs)) remove_monster(id);
    }
    EXPECT_EQ(phases_seen, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(shrine_ev.active);
    EXPECT_EQ(run.shrines_cleared, 1);
    EXPECT_EQ(run.calm_levels, 2);
    EXPECT_EQ(ground.items.size(), 4u);

    struct Descent {
        int calm_left, calm_lines;
    };
    // From two calm levels: the first descent leaves 1 and logs the line, the second leaves 0 and
    // still logs it, the third logs nothing.
    for (const Descent& d : {Descent{1, 1}, Descent{0, 1}, Descent{0, 0}}) {
        clear_log();
        const int depth = run.depth;
        descend();
        for (int i = 0; i < 10; ++i) engine::tweens_step(0.05f);
        ASSERT_EQ(run.depth, depth + 1);
        EXPECT_EQ(run.calm_levels, d.calm_left);
        EXPECT_EQ(calm_lines(), d.calm_lines) << "depth " << run.depth;
    }
}
