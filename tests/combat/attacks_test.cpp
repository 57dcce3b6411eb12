/*
 * Drives bolts, bow draws and melee swings step by step and checks what they cost, launch and hit.
 * The fixture gives each test a fresh run with a krieger at (10, 10) in a small walled room. An
 * attack starts with melee and moves on in update_attacks, and a bow shot ends with fire_arrow, so
 * the order of calls matters. The results are read from the shared shots, the seat's attack state
 * and the message log.
 */
#include <gtest/gtest.h>

#include "app/run_flow.h"
#include "assets/textures.h"
#include "combat/attacks.h"
#include "core/furniture.h"
#include "core/game.h"
#include "core/level.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "creatures/projectiles.h"
#include "engine/scene.h"
#include "tests/support/ascii_grid.h"

using namespace mv;

namespace {

struct Attacks : ::testing::Test {
    void SetUp() override {
        engine::scene_reset();
        run = mv::Run{};
        reset_run();
        shots = Shots{};
        game = Game{};
        game.state = State::play;
        make_grid({"#######", "#.....#", "#.....#", "#.....#", "#######"});
        p1.P = new_player("krieger");
        P().x = 10.0;
        P().z = 10.0;
        p1.attack = AttackState{};
        // Zero lets the next melee through at once. Tests that attack again put it back to zero
        // instead of waiting out the cooldown.
        p1.attack.attack_t = 0.0;
    }
    void TearDown() override {
        shots = Shots{};
        reset_run();
    }
    void hold(const std::string& weapon, int tier = 2) { P().weapons = {{weapon, tier}}; }
    void frames(double seconds) {
        // The 1e-9 margin stops rounding in the summed t from adding a step: 0.05 s is three steps
        // of 1/60, not four.
        for (double t = 0; t < seconds - 1e-9; t += 1.0 / 60.0) update_attacks(p1, 1.0 / 60.0);
    }
};

}  // namespace

TEST_F(Attacks, AMagicBoltCostsManaAndFliesOncePerClick) {
    hold("zauberstab");
    P().mp = 12;
    melee(p1);
    ASSERT_EQ(shots.projectiles.size(), 1u);
    EXPECT_EQ(P().mp, 10);
    EXPECT_TRUE(shots.projectiles[0].own);
    EXPECT_EQ(shots.projectiles[0].dmg, 9 + P().level);
    melee(p1);  // still cooling down
    EXPECT_EQ(shots.projectiles.size(), 1u);

    // Seven mana is too little for this spell, so the mana must stay untouched. The bolt's
    // cooldown is still running here and does not hide the message.
    P().mp = 7;
    cast_fire(p1);
    EXPECT_EQ(P().mp, 7);
    EXPECT_EQ(msglog.LOG.back().first, "Nicht genug Mana!");
}

TEST_F(Attacks, TheBowDrawsWhileHeldAndShootsAlongTheAim) {
    hold("bogen");
    P().inv = {{"pfeil", 5}};
    // A positive pitch looks down, so the arrow has to leave with a negative vy.
    p1.pitch = 35.0;
    struct Case {
        double held;
        double strength;
    };
    // A draw of 0.05 s counts as strength 0.15 and one of 2 s as 1.0. At level 1 that is 10 (from
    // 10.4) and 24 damage, at speeds 16.65 and 26.
    for (Case c : {Case{0.05, 0.15}, Case{2.0, 1.0}}) {
        p1.attack.attack_t = 0.0;
        shots = Shots{};
        melee(p1);
        // bow_draw is below zero while no bow is drawn; melee lifts it to zero or more and
        // fire_arrow takes it back.
        ASSERT_GE(p1.attack.bow_draw, 0.0);
        frames(c.held);
        fire_arrow(p1);
        ASSERT_EQ(shots.projectiles.size(), 1u) << c.held;
        const Projectile& s = shots.projectiles[0];
        EXPECT_LT(s.vy, -1.0);
        EXPECT_EQ(s.dmg, static_cast<int>((8 + 16 * c.strength) * 1.0) + P().level / 2) << c.held;
        EXPECT_NEAR(std::hypot(s.vx, s.vy, s.vz), 15 + 11 * c.strength, 1e-9);
        EXPECT_LT(p1.attack.bow_draw, 0.0);
    }
    EXPECT_EQ(inv_count(P(), "pfeil"), 3);
}

TEST_F(Attacks, ArrowKindsFallBackAndCycleToWhatIsHeld) {
    hold("bogen");
    P().inv = {{"feuerpfeil", 2}};
    P().arrow_type = "feuerpfeil";
    melee(p1);
    frames(0.5);
    fire_arrow(p1);
    ASSERT_EQ(shots.projectiles.size(), 1u);
    EXPECT_TRUE(shots.projectiles[0].feuer);
    EXPECT_TRUE(shots.projectiles[0].bodenfeuer);

    // The new bag holds no fire arrows, so the cycle passes over them: plain, poison, plain.
    P().inv = {{"pfeil", 1}, {"giftpfeil", 3}};
    P().arrow_type = "pfeil";
    cycle_arrow(p1);
    EXPECT_EQ(P().arrow_type, "giftpfeil");
    cycle_arrow(p1);
    EXPECT_EQ(P().arrow_type, "pfeil") << "plain arrows are always selectable";

    P().inv.clear();
    // With the cooldown cleared, the empty bag is the one thing left to stop the draw.
    p1.attack.attack_t = 0.0;
    melee(p1);
    EXPECT_LT(p1.attack.bow_draw, 0.0);
    EXPECT_EQ(msglog.LOG.back().first, "Keine Pfeile! Such welche in Truhen oder beim H\u00e4ndler.");
}

// A bow drawn with only poison or fire arrows in the bag shoots the first kind carried, for either
// player; each seat draws at its own pace and to its own end.
TEST_F(Attacks, EitherSeatShootsTheArrowsItCarriesAtItsOwnDraw) {
    players.seat[1].P = new_player("schurke");
    players.seat[1].P->x = players.seat[1].P->z = 12.0;
    struct Case {
        int seat;
        const char* carried;
        double after_half_s, full;
    };
    // Half a second brings the first seat to 0.5 and the second to 0.7, a rate of 1.4 per second.
    // The further two seconds would pass both ends, so they show the stops at 1.3 and 1.0.
    const Case cases[] = {{0, "giftpfeil", 0.5, 1.3}, {1, "feuerpfeil", 0.7, 1.0}};
    for (const Case& c : cases) {
        Seat& s = players.seat[static_cast<size_t>(c.seat)];
        s.P->weapons = {{"bogen", 2}};
        s.P->inv = {{c.carried, 2}};
        // Plain arrows are chosen but not carried, so the shot must switch arrow_type to the
        // carried kind and use up one of its two.
        s.P->arrow_type = "pfeil";
        s.attack = AttackState{};
        shots = Shots{};
        melee(s);
        for (int i = 0; i < 30; ++i) update_attacks(s, 1.0 / 60.0);
        EXPECT_NEAR(s.attack.bow_draw, c.after_half_s, 1e-9) << c.seat;
        for (int i = 0; i < 120; ++i) update_attacks(s, 1.0 / 60.0);
        EXPECT_NEAR(s.attack.bow_draw, c.full, 1e-9) << c.seat;
        fire_arrow(s);
        ASSERT_EQ(shots.projectiles.size(), 1u) << c.seat;
        EXPECT_EQ(s.P->arrow_type, c.carried);
        EXPECT_EQ(inv_count(*s.P, c.carried), 1);
    }
}

TEST_F(Attacks, ASwingThatMeetsNothingChipsTheSecretWallAhead) {
    SecretWall wall;
    wall.tx = 2;
    wall.tz = 4;  // straight ahead (+z), 4 units off
    wall.hp = 3;
    P().z = 14.0;
    level.secrets.push_back(wall);
    door_blocked_refresh();
    hold("schwert");
    melee(p1);
    // strike_t is zero or more while a swing is still to land and below zero once it has.
    EXPECT_GE(p1.attack.strike_t, 0.0);
    frames(0.2);
    EXPECT_LT(p1.attack.strike_t, 0.0);
    ASSERT_EQ(level.secrets.size(), 1u);
    EXPECT_EQ(level.secrets[0].hp, 2);
    EXPECT_EQ(msglog.LOG.back().first, "Die Wand br\u00f6ckelt \u2026");

    // The sword took one of three points. One hammer swing takes the remaining two, removes the
    // wall from the list and frees its tile.
    hold("hammer");
    p1.attack.attack_t = 0.0;
    melee(p1);
    frames(0.3);
    EXPECT_TRUE(level.secrets.empty());
    EXPECT_FALSE(level.blocked_tiles.count({2, 4}));
    EXPECT_EQ(msglog.LOG.back().first, "KRACH! Die Wand bricht auf \u2014 eine Geheimnische!");
}
