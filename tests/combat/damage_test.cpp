/*
 * Checks the arithmetic of damage: how armour and shield reduce a blow, how a melee roll is built
 * up, and how experience, poison and fire change the player. The tests set fields on a fresh
 * krieger, call one rule and compare exact numbers or the bounds of a random roll. Messages are
 * read from the shared log, which reset_run is expected to leave empty.
 */
#include <gtest/gtest.h>

#include "app/run_flow.h"
#include "base/random.h"
#include "combat/damage.h"
#include "core/game.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"

using namespace mv;

namespace {

struct Damage : ::testing::Test {
    void SetUp() override {
        run = mv::Run{};
        reset_run();
        p1.P = new_player("krieger");
    }
    void TearDown() override { reset_run(); }
};

}  // namespace

TEST_F(Damage, ArmourTakesUpToSixtyPercent) {
    struct Case {
        // An empty optional means nothing is worn, while tier 0 is a real piece: a tier-0 helm is
        // worth 1 point and a tier-0 brust 2.
        std::optional<int> helm, brust;
        int points;
        int amount, taken;
    };
    // Each point takes off 4.5 percent, up to 60. Fifteen points would make 67.5 percent, so the
    // cap leaves 20 * 0.4 = 8. The result is rounded to the nearest whole number.
    const Case cases[] = {
        {{}, {}, 0, 20, 20},     // nothing worn: unchanged
        {4, 4, 15, 20, 8},       // a full tier-4 set reaches the cap
        {0, {}, 1, 20, 19},      // 20 * 0.955 = 19.1
        {{}, 1, 4, 10, 8},       // 10 * 0.82 = 8.2
        {2, 2, 9, 1, 1},         // never below 1
        {{}, 0, 2, 25, 23},      // 25 * 0.91 = 22.75
    };
    for (const Case& c : cases) {
        Player& p = P();
        p.armor.helm = c.helm ? std::optional<TierInst>(TierInst{*c.helm}) : std::nullopt;
        p.armor.brust = c.brust ? std::optional<TierInst>(TierInst{*c.brust}) : std::nullopt;
        EXPECT_EQ(armor_value(P()), c.points);
        EXPECT_EQ(reduce_damage(c.amount, P()), c.taken) << c.points << " points, " << c.amount;
    }
}

TEST_F(Damage, MeleeRollAddsClassLevelAndStrength) {
    Player& p = P();
    p.weapons = {{"schwert", 3}};  // 13
    p.level = 5;                   // + 2, krieger + 3
    seed(1);
    // The fixed part is 13 + 2 + 3 = 18 and the roll adds 0 to 3. Strength raises the lowest
    // result by 5, to 23.
    for (int i = 0; i < 50; ++i) {
        int d = player_dmg(P());
        EXPECT_GE(d, 18);
        EXPECT_LE(d, 21);
    }
    p.str_t = 3.0;
    for (int i = 0; i < 50; ++i) EXPECT_GE(player_dmg(P()), 23);
    p.weapons.clear();
    EXPECT_EQ(cur_w(P()), (WeaponInst{"faust", 0}));
}

TEST_F(Damage, ExperienceCanLevelTwiceAtOnce) {
    EXPECT_EQ(next_xp(1), 55);
    EXPECT_EQ(next_xp(2), 145);
    EXPECT_EQ(next_xp(3), 256);
    Player& p = P();
    int maxhp = p.maxhp, maxmp = p.maxmp;
    p.hp = 10;
    // 200 is exactly 55 + 145, so the player goes from level 1 to 3 with nothing left over. Each
    // level gives 7 maximum health, 4 maximum mana and 12 health: 10 + 24 = 34.
    gain_xp(0, 200);
    EXPECT_EQ(p.level, 3);
    EXPECT_EQ(p.xp, 0);
    EXPECT_EQ(p.maxhp, maxhp + 14);
    EXPECT_EQ(p.maxmp, maxmp + 8);
    EXPECT_EQ(p.hp, 34);
    EXPECT_EQ(msglog.LOG.back().first, "Stufe 3! Du f\u00fchlst dich st\u00e4rker.");
}

TEST_F(Damage, NewPoisonOrFireNeverAddsTime) {
    Player& p = P();
    player_poison(0, 6.0);
    EXPECT_EQ(msglog.LOG.size(), 1u);
    // The longer time wins and times are not added: 2 s left and 6 s new give 6, not 8, and a
    // later 4 s changes nothing.
    p.poison_t = 2.0;
    player_poison(0, 6.0);
    EXPECT_EQ(p.poison_t, 6.0);
    player_poison(0, 4.0);
    EXPECT_EQ(p.poison_t, 6.0);
    EXPECT_EQ(msglog.LOG.size(), 1u) << "only a fresh poisoning is announced";
    player_burn(0, 3.0);
    player_burn(0, 4.0);
    EXPECT_EQ(p.burn_t, 4.0);
    EXPECT_EQ(msglog.LOG.back().first, "Du BRENNST!");
}

// A blocked blow: the first player's armour has no say in what its shield lets through, the
// second player's softens it further.
TEST_F(Damage, ArmourAfterABlockIsTheSecondPlayersAlone) {
    game.state = State::play;
    players.seat[1].P = new_player("krieger");
    run.world_t = 10.0;
    struct Case {
        int seat, taken;
    };
    // The tier-2 shield lets 30 percent of 40 through, which is 12. The second player's full
    // armour then takes 60 percent of that: 12 * 0.4 = 4.8, rounded to 5.
    for (const Case c : {Case{0, 12}, Case{1, 5}}) {
        Seat& s = players.seat[static_cast<size_t>(c.seat)];
        Player& p = *s.P;
        p.x = p.z = 10.0;
        s.yaw = 0.0;  // facing +z
        p.armor.helm = p.armor.brust = TierInst{4};
        p.shield = TierInst{2};
        s.attack.blocking = true;
        s.attack.block_t0 = 0.0;  // long past the parry's moment
        const int before = p.hp = 100;
        ASSERT_TRUE(damage_player(s, 40, "Skelett", Pos{10.0, 12.0}));
        EXPECT_EQ(before - p.hp, c.taken) << "seat " << c.seat;
    }
}
