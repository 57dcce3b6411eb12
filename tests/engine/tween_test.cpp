/*
 * Moves time by hand with tweens_step and checks property values and timed calls after each step.
 * Entity tweens, overlay colour tweens and calls scheduled with after are advanced by the same
 * step. The step takes its seconds as given, so the caller multiplies by time_scale to slow things
 * down. Tweens are tied to handles, and a step drops those whose target has died.
 */
#include "engine/tween.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using engine::Entity;
using engine::Prop;

// Tweens, scene and overlay are global, so they are reset around each test. The reset afterwards
// also matters for memory: timed calls capture locals of the test by reference, and one left
// pending would write to a variable that no longer exists.
class Tween : public ::testing::Test {
protected:
    void SetUp() override {
        engine::tweens_reset();
        engine::scene_reset();
    }
    void TearDown() override {
        engine::tweens_reset();
        engine::scene_reset();
        engine::ui_reset();
    }
};

// The tolerance absorbs float rounding part of the way through a tween; arrival at the target is
// checked with exact equality instead.
void expect_vec(glm::vec4 a, glm::vec4 b, const char* what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], 1e-5f) << what << " component " << i;
}

TEST_F(Tween, EveryPropertyMovesLinearlyAndLandsExactly) {
    struct Case {
        const char* what;
        Prop prop;
        glm::vec4 to;
    };
    const Case cases[] = {
        {"position", Prop::pos, {4, -8, 2, 0}},
        {"rotation", Prop::rot, {0, -105, 0, 0}},
        {"scale", Prop::scale, {3, 1, 0.5f, 0}},
        {"colour", Prop::color, {0.2f, 0.6f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        engine::tweens_reset();
        Entity e = engine::create(engine::Model::cube);
        // Three-component properties are widened with w = 0, which is why their targets in the
        // table also have 0 there.
        auto read = [&] {
            switch (c.prop) {
                case Prop::pos: return glm::vec4(engine::pos(e), 0);
                case Prop::rot: return glm::vec4(engine::rot(e), 0);
                case Prop::scale: return glm::vec4(engine::scale(e), 0);
                case Prop::color: return engine::color(e);
            }
            return glm::vec4(0);
        };
        const glm::vec4 from = read();
        engine::tween(e, c.prop, c.to, 0.4f);
        expect_vec(read(), from, c.what);  // nothing moves before the first step
        // 0.1 s of 0.4 s is a quarter of the way; the next step brings the total to 0.3 s, three
        // quarters. A rotation from 0 to -105 passes -26.25 and then -78.75.
        engine::tweens_step(0.1f);
        expect_vec(read(), from + (c.to - from) * 0.25f, c.what);
        engine::tweens_step(0.2f);
        expect_vec(read(), from + (c.to - from) * 0.75f, c.what);
        engine::tweens_step(0.3f);  // overshooting the end stops on it
        // By now 0.6 s have passed for a tween of 0.4 s. There is no tolerance here, so neither
        // overshoot nor a last rounding error of the interpolation may remain.
        EXPECT_EQ(read(), c.to) << c.what;
        EXPECT_EQ(engine::tweens_pending(), 0u) << c.what;
    }
}

TEST_F(Tween, TimeScaleSlowsEverythingThroughTheScaledStep) {
    Entity door = engine::create();
    std::vector<int> fired;
    engine::tween(door, Prop::rot, {0, -100, 0, 0}, 1.0f);
    engine::after(0.09f, [&] { fired.push_back(1); });

    engine::set_time_scale(0.12f);  // a hitstop
    EXPECT_FLOAT_EQ(engine::time_scale(), 0.12f);
    // 0.5 s at scale 0.12 is 0.06 s, so the door has turned 6 of its 100 degrees. A step that
    // applied the scale a second time would give far less.
    engine::tweens_step(0.5f * engine::time_scale());
    EXPECT_NEAR(engine::rot(door).y, -6.0f, 1e-4f);
    EXPECT_TRUE(fired.empty()) << "0.06 s of scaled time is not 0.09 s";
    engine::set_time_scale(1.0f);
    // 0.06 s plus 0.03 s reaches the 0.09 s delay.
    engine::tweens_step(0.03f * engine::time_scale());
    EXPECT_EQ(fired, std::vector<int>{1});

    engine::set_time_scale(-2.0f);
    EXPECT_FLOAT_EQ(engine::time_scale(), 0.0f) << "time never runs backwards";
    // Resetting the tweens also restores the time scale, so a hitstop does not outlast it.
    engine::tweens_reset();
    EXPECT_FLOAT_EQ(engine::time_scale(), 1.0f);
}

TEST_F(Tween, TimedCallsFireOnTheStepTheirDelayEnds) {
    // Delays that are exact sums of the frame steps must not slip a frame through rounding.
    std::vector<int> fired;
    // The longest delay is scheduled first, so the expected order cannot come from the order of
    // scheduling alone.
    engine::after(0.45f, [&] { fired.push_back(45); });
    engine::after(0.3f, [&] { fired.push_back(30); });
    engine::after(0.3f, [&] { fired.push_back(31); });
    for (int i = 0; i < 2; ++i) engine::tweens_step(0.15f);
    EXPECT_EQ(fired, (std::vector<int>{30, 31})) << "same moment keeps the order of scheduling";
    engine::tweens_step(0.15f);
    EXPECT_EQ(fired, (std::vector<int>{30, 31, 45}));

    // Several due in one long step run in the order of their due times.
    fired.clear();
    // Scheduled in reverse on purpose: running the list front to back would give 2 before 1.
    engine::after(0.2f, [&] { fired.push_back(2); });
    engine::after(0.1f, [&] { fired.push_back(1); });
    engine::tweens_step(1.0f);
    EXPECT_EQ(fired, (std::vector<int>{1, 2}));
    EXPECT_EQ(engine::tweens_pending(), 0u);
}

TEST_F(Tween, NewTweenOfSameTargetReplacesTheOld) {
    Entity e = engine::create();
    engine::tween(e, Prop::pos, {10, 0, 0, 0}, 1.0f);
    engine::tween(e, Prop::scale, {2, 2, 2, 0}, 1.0f);
    engine::tweens_step(0.5f);
    // The old tween has reached x = 5 by now. The new one runs from (5, 0, 0) to (5, 4, 0), so
    // half a second later x is still 5 and y is 2, while the scale tween finishes its full second
    // undisturbed.
    engine::tween(e, Prop::pos, {5, 4, 0, 0}, 1.0f);  // starts from where the old one got to
    EXPECT_EQ(engine::tweens_pending(), 2u) << "other properties are separate tweens";
    engine::tweens_step(0.5f);
    EXPECT_NEAR(engine::pos(e).x, 5.0f, 1e-5f);
    EXPECT_NEAR(engine::pos(e).y, 2.0f, 1e-5f);
    EXPECT_EQ(engine::scale(e), glm::vec3(2.0f));

    // A zero duration arrives at once and cancels what was running.
    engine::tween(e, Prop::pos, {-1, -1, -1, 0}, 0.0f);
    // Read without a step in between, so the value must be written by the tween call itself. The
    // step that follows would show a surviving older tween pulling towards (5, 4, 0).
    EXPECT_EQ(engine::pos(e), glm::vec3(-1.0f));
    engine::tweens_step(0.5f);
    EXPECT_EQ(engine::pos(e), glm::vec3(-1.0f));
    EXPECT_EQ(engine::tweens_pending(), 0u);
}

TEST_F(Tween, TweensOfDeadTargetsAreDropped) {
    Entity level = engine::create();
    Entity hinge = engine::create(engine::Model::none, level);
    engine::tween(hinge, Prop::rot, {0, -105, 0, 0}, 0.35f);
    engine::tweens_step(0.1f);
    // The hinge is a child of the level and dies with it, though its tween still has 0.25 s to go.
    engine::destroy(level);
    Entity fresh = engine::create();  // may take the hinge's slot: it must not be animated
    engine::tweens_step(0.1f);
    EXPECT_EQ(engine::tweens_pending(), 0u);
    EXPECT_EQ(engine::rot(fresh), glm::vec3(0.0f));

    engine::tween(hinge, Prop::pos, {1, 1, 1, 0}, 1.0f);
    EXPECT_EQ(engine::tweens_pending(), 0u) << "a dead target is refused outright";
}

TEST_F(Tween, OverlayColourTweensAndDropsDeadElements) {
    engine::Ui fade = engine::ui_create(engine::UiKind::quad);
    engine::ui_set_color(fade, {0, 0, 0, 0});
    engine::tween_ui_color(fade, {0, 0, 0, 1}, 0.35f);
    // Half of 0.35 s, so alpha is halfway between 0 and 1.
    engine::tweens_step(0.175f);
    EXPECT_NEAR(engine::ui_color(fade).w, 0.5f, 1e-5f);
    engine::tweens_step(0.175f);
    EXPECT_FLOAT_EQ(engine::ui_color(fade).w, 1.0f);

    engine::tween_ui_color(fade, {0, 0, 0, 0}, 0.35f);
    engine::ui_destroy(fade);
    engine::tweens_step(0.1f);
    EXPECT_EQ(engine::tweens_pending(), 0u);
}

TEST_F(Tween, TimedCallsMayScheduleMoreFromInside) {
    std::vector<int> fired;
    // The inner calls run in later steps, after this callback has returned. The loop index is
    // therefore copied into them, while fired belongs to the test and lives long enough to be
    // referenced.
    engine::after(0.1f, [&] {
        fired.push_back(1);
        // Enough new calls to move the timer list in memory while it is being worked through.
        for (int i = 0; i < 64; ++i) engine::after(0.0f, [&fired, i] { if (i == 63) fired.push_back(2); });
        engine::after(0.1f, [&] {
            fired.push_back(3);
            engine::after(0.0f, [&] { fired.push_back(4); });
        });
    });
    engine::after(0.1f, [&] { fired.push_back(5); });

    engine::tweens_step(0.1f);
    EXPECT_EQ(fired, (std::vector<int>{1, 5})) << "new calls wait for a later step, even with no delay";
    engine::tweens_step(0.05f);
    EXPECT_EQ(fired, (std::vector<int>{1, 5, 2}));
    // The nested delay of 0.1 s counts from the step that scheduled it: 0.05 s twice.
    engine::tweens_step(0.05f);
    EXPECT_EQ(fired, (std::vector<int>{1, 5, 2, 3}));
    // A step of zero length still runs calls that are already due.
    engine::tweens_step(0.0f);
    EXPECT_EQ(fired, (std::vector<int>{1, 5, 2, 3, 4}));
    EXPECT_EQ(engine::tweens_pending(), 0u);
}

// All three calls are due within the single step of 1.0 s, so the reset has to stop a pass that is
// already under way, not just clear what later steps would run.
TEST_F(Tween, ResetFromInsideATimedCallCancelsTheRest) {
    std::vector<int> fired;
    engine::after(0.1f, [&] {
        fired.push_back(1);
        engine::tweens_reset();
    });
    engine::after(0.1f, [&] { fired.push_back(2); });
    engine::after(0.5f, [&] { fired.push_back(3); });
    engine::tweens_step(1.0f);
    EXPECT_EQ(fired, std::vector<int>{1});
    EXPECT_EQ(engine::tweens_pending(), 0u);
}

}  // namespace
