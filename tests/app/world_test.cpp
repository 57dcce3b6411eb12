// One world for every seat: both seats fight, pick up and take damage through the same rules,
// the world steps with no seat and with two, and a second run starts where the first did.
#include <gtest/gtest.h>

#include "app/frame.h"
#include "app/players.h"
#include "app/run_flow.h"
#include "assets/textures.h"
#include "base/files.h"
#include "base/random.h"
#include "combat/attacks.h"
#include "combat/damage.h"
#include "core/events.h"
#include "core/game.h"
#include "core/level.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/monsters.h"
#include "dungeon/world.h"
#include "engine/app.h"
#include "engine/tween.h"
#include "items/ground.h"
#include "tests/support/fresh_screens.h"
#include "tests/support/temp_cwd.h"
#include "ui/tutorial.h"

using namespace mv;

namespace {

struct World : ::testing::Test {
    TempCwd cwd;
    void SetUp() override {
        // As the program starts: the shared textures, which draw from the level stream once, exist
        // before any run.
        make_startup_textures();
        write_file_atomic(TUT_FLAG, "ok");
        fresh_screens();
        reset_run();
    }
    void TearDown() override {
        set_input_driver(nullptr);
        reset_run();
        engine::tweens_reset();
        engine::ui_reset();
    }
    // Seat 1 joins beside seat 0, as a second local player would.
    void seat_second(const char* cls) {
        Seat& s = players.seat[1];
        s.P = new_player(cls);
        s.P->x = P().x + 1.0;
        s.P->z = P().z;
    }
};

// Both seats take the same paths: a swing that lands, a blow that hurts, an item picked up. The
// second seat's gold follows its own class, not the first player's.
TEST_F(World, BothSeatsFightTakeDamageAndPickUpThroughTheSameRules) {
    start_game("krieger", 41);
    seat_second("schurke");
    for (int i = 0; i < SEATS; ++i) {
        Seat& s = players.seat[static_cast<size_t>(i)];
        s.attack = AttackState{};
        s.yaw = 0.0;
        Monster* m = spawn_monster("ratte", s.P->x, s.P->z + 1.0);
        ASSERT_TRUE(m);
        m->hp = m->maxhp = 500;
        const int id = m->net_id;
        events.list.clear();
        melee(s);
        for (int f = 0; f < 30; ++f) update_attacks(s, 1.0 / 60.0);
        ASSERT_TRUE(find_monster(id)) << i;
        EXPECT_LT(find_monster(id)->hp, 500) << "seat " << i << "'s swing landed";
        bool reported = false;
        for (const Event& e : events.list) reported |= e.kind == Ev::creature_hit && e.seat == i && e.id == id;
        EXPECT_TRUE(reported) << "the hit names seat " << i;
        remove_monster(id);

        const int hp = s.P->hp;
        s.invuln = 0;
        EXPECT_TRUE(damage_player(s, 5, "Test")) << i;
        EXPECT_LT(s.P->hp, hp) << i;
        EXPECT_EQ(count_events(Ev::seat_hurt), 1) << i;

        const int gold = s.P->gold;
        drop_item("gold", s.P->x, s.P->z);
        pickup_item(ground.items.back().nid, i);
        EXPECT_GT(s.P->gold, gold) << i;
    }
    // Same draws, different purses: the rogue's multiplier is its own.
    const double mult0 = class_def("krieger").goldmult, mult1 = class_def("schurke").goldmult;
    ASSERT_NE(mult0, mult1);
    seed(9);
    int before = players.seat[1].P->gold;
    grant_item("gold", {}, std::nullopt, 1);
    seed(9);
    int before0 = P().gold;
    grant_item("gold", {}, std::nullopt, 0);
    EXPECT_NE(players.seat[1].P->gold - before, P().gold - before0);
}

// Falling is one rule for any seat: a ghost while the partner stands, the end once nobody does.
TEST_F(World, EitherSeatFallsToAGhostAndTheRunEndsWhenNobodyStands) {
    for (int first = 0; first < SEATS; ++first) {
        start_game("krieger", 5);
        seat_second("magier");
        const int second = 1 - first;
        Seat& a = players.seat[static_cast<size_t>(first)];
        Seat& b = players.seat[static_cast<size_t>(second)];
        a.invuln = b.invuln = 0;
        EXPECT_TRUE(damage_player(a, 999, "Test"));
        EXPECT_FALSE(a.P->alive) << first;
        EXPECT_TRUE(b.P->alive) << first;
        EXPECT_TRUE(in_state(State::play)) << "seat " << first << " fell, the partner plays on";
        EXPECT_TRUE(damage_player(b, 999, "Test"));
        EXPECT_TRUE(in_state(State::dead)) << "nobody is left after seat " << second;
    }
}

TEST_F(World, TheWorldStepsWithNoSeatAndWithTwo) {
    start_game("magier", 8);
    const size_t creatures_before = creatures.monsters.size();
    ASSERT_GT(creatures_before, 0u);
    std::optional<Player> keep = p1.P;
    p1.P.reset();  // a dedicated server before anyone holds a slot
    for (int i = 0; i < 240; ++i) simulate_world(1.0 / 60.0);
    EXPECT_NEAR(run.world_t, 4.0, 1e-9);
    p1.P = keep;
    seat_second("krieger");
    for (int i = 0; i < 240; ++i) simulate_world(1.0 / 60.0);
    EXPECT_NEAR(run.world_t, 8.0, 1e-9);
    EXPECT_TRUE(players.seat[1].P);
}

// A second run from the same seed and the same inputs ends in the same world: nothing of the first
// leaks into it.
TEST_F(World, ASecondRunStartsFromTheSameStateAsTheFirst) {
    set_input_driver([](PlayerInput& in, double) {
        in.fwd = 1.0;
        in.look_yaw = 0.7;
        in.attack = run.level_time > 1.0 && static_cast<int>(run.level_time * 4) % 3 == 0;
    });
    engine::set_update_handler([](float dt) { update(dt); });
    auto play = [] {
        start_game("schurke", 77);
        for (int i = 0; i < 600; ++i) engine::app_step(1.0f / 60.0f);
        return world_digest();
    };
    const uint64_t first = play();
    game.hitstop_left = 0.3;  // leftovers a careless reset would carry over
    p1.attack.bow_draw = 0.5;
    combat.target_t = 2.0;
    EXPECT_EQ(play(), first);
    engine::set_update_handler(nullptr);
}

}  // namespace
