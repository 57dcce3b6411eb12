/*
 * Puts the stalking creature into a chosen state and checks which state it moves to and what that
 * costs the player. Tests place it with stalker(), then step update_jaeger() once or through
 * run_for(), and compare its state with the player's health and the level's single scare. The
 * player's heading decides much of this: yaw 0 looks toward +z and 180 toward -z. The last tests
 * cover effects around it: the scare at a door, the darkened screen edge and the eyes in the dark.
 */
#include <cmath>
#include <set>
#include <string>

#include "assets/sounds.h"
#include "base/util.h"
#include "core/game.h"
#include "core/settings.h"
#include "creatures/routes.h"
#include "creatures/stalker.h"
#include "tests/creatures/creatures_fixture.h"

using namespace mv;

namespace {

constexpr double DT = 1.0 / 60.0;

// The open 20 x 20 floor, the first player in its middle looking toward +z.
class Stalker : public CreatureWorld {
protected:
    // SETTINGS is global and some tests change the scare volume and horror effects, so a copy is
    // kept here and put back in TearDown().
    void SetUp() override {
        CreatureWorld::SetUp();
        creature_routes = CreatureRoutes{};
        saved = SETTINGS;
        game = Game{};
        put_player(0, 40.0, 40.0, 0.0);
    }
    void TearDown() override {
        SETTINGS = saved;
        CreatureWorld::TearDown();
    }
    Monster& stalker(double x, double z, JState st, double jt) {
        Monster* m = spawn_monster("jaeger", x, z);
        EXPECT_TRUE(m);
        m->jstate = st;
        m->jt = jt;
        // Matching last_hp to the current health makes the creature start unhurt; a later drop in
        // hp is then noticed as a fresh wound.
        m->last_hp = m->hp;
        return *m;
    }
    // Runs the stalker's frames until `done` holds or the time is up; the states it went through.
    template <class F>
    std::set<JState> run_for(Monster& m, double seconds, F done) {
        std::set<JState> seen{m.jstate};
        // The condition is tested before each step, so the run stops in the very state that
        // fulfilled it and no further update can change that.
        for (double t = 0; t < seconds && !done(); t += DT) {
            update_jaeger(m, DT);
            seen.insert(m.jstate);
        }
        return seen;
    }
    Settings saved;
};

TEST_F(Stalker, CaughtPeekingItFleesOutOfSight) {
    // Peeking 14 units ahead of a player who keeps looking at it.
    Monster& m = stalker(40.0, 54.0, JState::peek, 6.0);
    // The test enters the peek directly, so its base point and sideways direction have to be
    // filled in by hand.
    m.peek_base = {40.0, 54.0};
    m.peek_dir = {1.0, 0.0};
    run_for(m, 1.5, [&] { return m.jstate != JState::peek; });
    EXPECT_EQ(m.jstate, JState::retreat);
    EXPECT_FALSE(engine::enabled(m.model));
    EXPECT_EQ(P().hp, P().maxhp);
}

TEST_F(Stalker, StalkingItStrikesTheBackThatIsTurnedAndFleesTheFaceThatIsNot) {
    struct Case {
        double yaw;       // the player's heading; the stalker comes from -z
        bool struck;
    } cases[] = {{0.0, true}, {180.0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw);
        reset_creatures();
        players.seat[0].yaw = c.yaw;
        // The first case leaves the player wounded, and both the stop condition and the checks
        // compare health with the maximum.
        P().hp = P().maxhp;
        Monster& m = stalker(40.0, 31.0, JState::stalk, 6.0);
        m.forced_stage = 2;
        // The strike may be over by the time health drops, so the collected states, not the final
        // one, prove that the lunge took place.
        const std::set<JState> seen = run_for(m, 4.0, [&] { return P().hp < P().maxhp || m.jstate == JState::retreat; });
        if (c.struck) {
            EXPECT_TRUE(seen.count(JState::backstab)) << "it creeps up, then lunges";
            EXPECT_LT(P().hp, P().maxhp);
        } else {
            EXPECT_EQ(m.jstate, JState::retreat);
            EXPECT_EQ(P().hp, P().maxhp);
            EXPECT_FALSE(level.scare_used) << "no scare armed on this level";
        }
    }
}

TEST_F(Stalker, AWoundEndsTheStareAndMakesItBoldForGood) {
    int attacks = 0;
    for (int seed = 1; seed <= 6; ++seed) {
        reset_creatures();
        // What follows a wound is partly chance. Six fixed seeds make the runs repeatable, and the
        // counts at the end require both outcomes, attacking and hiding, to occur among them.
        mv::seed(static_cast<uint64_t>(seed));
        Monster& m = stalker(40.0, 54.0, JState::stare, 6.0);
        update_jaeger(m, DT);
        ASSERT_EQ(m.jstate, JState::stare);
        EXPECT_EQ(m.hunt, 0);
        // Health is lowered directly, without a damage call, so the creature has to find the wound
        // by itself at its next update.
        m.hp -= 5;
        update_jaeger(m, DT);
        EXPECT_NE(m.jstate, JState::stare);
        EXPECT_TRUE(m.jstate == JState::attack || m.jstate == JState::hide) << static_cast<int>(m.jstate);
        if (m.jstate == JState::attack) {
            ++attacks;
            EXPECT_TRUE(m.charging);
        }
        EXPECT_EQ(m.forced_stage, 2);
        EXPECT_EQ(jaeger_stage(m), 2);
    }
    EXPECT_GT(attacks, 0);
    EXPECT_LT(attacks, 6);
}

TEST_F(Stalker, ItFeedsOnACorpseUntilCaughtAtIt) {
    Monster& m = stalker(40.0, 70.0, JState::feast, 6.0);
    m.hp = 30;
    m.last_hp = 30;
    horror.corpses = {Pos{40.0, 70.0}};
    m.feast_c = horror.corpses[0];
    players.seat[0].yaw = 180.0;  // looking away
    // The condition never holds, so the full 1.5 s pass: 30 health plus three bites of 3 gives 39.
    run_for(m, 1.5, [] { return false; });
    EXPECT_EQ(m.hp, 39) << "three bites of 3 in 1.5 s";
    players.seat[0].yaw = 0.0;
    // Now the player faces the corpse from 15 units away, and being seen costs the creature its
    // meal as well as its place.
    P().z = 55.0;
    update_jaeger(m, DT);
    EXPECT_EQ(m.jstate, JState::retreat);
    EXPECT_TRUE(horror.corpses.empty());
}

TEST_F(Stalker, TheLevelHasOneJumpScareAndOnlyForThoseWhoWantIt) {
    level.scare_armed = true;
    run.level_time = 50.0;
    // Watched from 5 units while stalking: the scream right in the face.
    Monster& m = stalker(40.0, 45.0, JState::stalk, 6.0);
    m.forced_stage = 2;
    // The refused scare must not use up the level's only one, because the next round with the
    // volume on still needs it.
    SETTINGS.jumpscare = 0.0;
    update_jaeger(m, DT);
    EXPECT_EQ(m.jstate, JState::retreat) << "scream volume 0: no scare";
    EXPECT_FALSE(level.scare_used);
    EXPECT_EQ(P().hp, P().maxhp);

    SETTINGS.jumpscare = 1.0;
    // The retreat may have moved the creature, so it is set back 5 units in front of the player
    // before each new try.
    m.x = 40.0;
    m.z = 45.0;
    m.jstate = JState::stalk;
    update_jaeger(m, DT);
    EXPECT_EQ(m.jstate, JState::scare);
    EXPECT_TRUE(level.scare_used);
    EXPECT_TRUE(engine::enabled(m.model));
    EXPECT_NEAR(std::sqrt(dist2(m.x, m.z, 40.0, 40.0)), 1.6, 1e-9) << "right in front of the face";
    EXPECT_LT(P().hp, P().maxhp);
    EXPECT_GT(sound_mix.quiet_until, 0.0);
    run_for(m, 1.0, [&] { return m.jstate != JState::scare; });
    EXPECT_EQ(m.jstate, JState::hide);

    const int hp = P().hp;
    m.x = 40.0;
    m.z = 45.0;
    m.jstate = JState::stalk;
    update_jaeger(m, DT);
    EXPECT_EQ(m.jstate, JState::retreat) << "the level's scare is spent";
    EXPECT_EQ(P().hp, hp);
}

TEST_F(Stalker, TheDoorScareLeapsOutOfHidingWithoutAWound) {
    Monster& m = stalker(10.0, 10.0, JState::hide, 5.0);
    update_jaeger(m, DT);
    ASSERT_TRUE(stalker_hidden());
    // The door lies 4 units in front of the player. Unlike the scare while stalking, this one
    // spends the level's scare but takes no health.
    stalker_door_scare(40.0, 44.0);
    EXPECT_EQ(m.jstate, JState::scare);
    EXPECT_DOUBLE_EQ(m.jt, 0.45);
    EXPECT_FALSE(stalker_hidden());
    EXPECT_TRUE(level.scare_used);
    EXPECT_EQ(P().hp, P().maxhp);
}

TEST_F(Stalker, TheVignetteClosesInNearAVisibleStalkerUnlessSwitchedOff) {
    Monster& m = stalker(40.0, 49.0, JState::stare, 6.0);
    engine::set_enabled(m.model, true);
    // At 9 units the closeness is (16 - 9) / 16 = 0.4375; raised to 1.5 and scaled by 0.9 this
    // gives about 0.26.
    const double target = std::pow(7.0 / 16.0, 1.5) * 0.9;
    struct Case {
        bool horror_fx;
        double jumpscare;
        bool dark;
    } cases[] = {{true, 1.0, true}, {false, 1.0, false}, {true, 0.0, false}};
    for (const Case& c : cases) {
        SETTINGS.horror_fx = c.horror_fx;
        SETTINGS.jumpscare = c.jumpscare;
        horror.vignette = 0.5;
        double a = 0;
        // Ten seconds of frames let the value settle from its starting 0.5, well above the target.
        for (int i = 0; i < 600; ++i) a = stalker_vignette(DT);
        if (c.dark) EXPECT_NEAR(a, target, 0.041);
        else EXPECT_EQ(a, 0.0);
    }
    engine::set_enabled(m.model, false);
    // The last case had switched the effect off. With the settings restored, the hidden model
    // alone must account for the zero.
    SETTINGS = saved;
    horror.vignette = 0.3;
    EXPECT_EQ(stalker_vignette(1.0), 0.0) << "hidden, it casts no shadow";
}

TEST_F(Stalker, EyesInTheDarkShowAndGoWhenApproached) {
    spawn_dark_eyes(40.0, 52.0);
    update_dark_eyes(DT);
    ASSERT_TRUE(engine::alive(horror.eyes.e));
    EXPECT_GT(engine::color(horror.eyes.left).w, 0.0f);
    // From 12 units away the player jumps to 1 unit, and a single update must remove the eyes.
    P().z = 51.0;
    update_dark_eyes(DT);
    EXPECT_FALSE(engine::alive(horror.eyes.e));
    EXPECT_GE(horror.eyes.t, 15.0);
}

}  // namespace
