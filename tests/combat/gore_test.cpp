/*
 * Checks the short-lived effects: particles, blood decals, rising labels and flying body parts.
 * The tests create them through the combat calls, advance them with update_fx or update_debris,
 * and read the shared gore lists and the engine entities behind them. They cover the caps and
 * settings that limit effects, the size of labels in front of a camera, and that effects leave the
 * level's random stream alone.
 */
#include <gtest/gtest.h>

#include "app/run_flow.h"
#include "assets/textures.h"
#include "base/random.h"
#include "combat/gore.h"
#include "core/boxes.h"
#include "core/game.h"
#include "core/level.h"
#include "core/run.h"
#include "core/settings.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "engine/tween.h"
#include "tests/support/ascii_grid.h"

using namespace mv;

namespace {

struct Effects : ::testing::Test {
    void SetUp() override {
        engine::scene_reset();
        run = mv::Run{};
        reset_run();
        SETTINGS = Settings{};
        make_grid({"#####", "#...#", "#...#", "#...#", "#####"});
    }
    void TearDown() override {
        // SETTINGS is global and tests switch parts of it off, so it goes back to its defaults
        // here for whatever runs next.
        SETTINGS = Settings{};
        reset_run();
    }
};

}  // namespace

TEST_F(Effects, SettingsAndCapsHoldBackTheFlood) {
    SETTINGS.particles = false;
    burst(6, 1, 6, "#ff0000", 20);
    EXPECT_TRUE(gore.particles.empty());
    shadow_puff(6, 1, 6);
    EXPECT_EQ(gore.particles.size(), 14u) << "shadow puffs ignore the particle setting";

    SETTINGS.particles = true;
    burst(6, 1, 6, "#ff0000", 1000);
    // The list stops growing once it is past its cap, so it settles one above it.
    EXPECT_EQ(gore.particles.size(), MAX_PARTICLES + 1);
    shadow_puff(6, 1, 6, 1000);
    // Puffs have a cap of their own: with the ordinary particles already past theirs, puffs still
    // fill the list up to MAX_PUFF + 1.
    EXPECT_EQ(gore.particles.size(), MAX_PUFF + 1);

    SETTINGS.blut = false;
    add_decal(6, 6, "#a01818");
    EXPECT_EQ(gore.decal_n, 0);
    SETTINGS.blut = true;
    for (int i = 0; i < 60; ++i) add_decal(6, 6, "#a01818");
    EXPECT_EQ(gore.decal_n, MAX_DECAL_N + 1) << "the 42nd decal is refused";
    // Sixty decals of one colour share at most four splat pictures.
    EXPECT_LE(gore_cache.splats.size(), 4u);
}

TEST_F(Effects, LabelsRiseOnceAndShareTheirPicture) {
    floater(6, 1, 6, "12", "#ffffff");
    floater(6, 1, 6, "12", "#ffffff");
    ASSERT_EQ(gore.floaters.size(), 2u);
    EXPECT_EQ(engine::texture(gore.floaters[0].e), engine::texture(gore.floaters[1].e));
    float y0 = engine::pos(gore.floaters[0].e).y;
    // Twenty steps of 0.03 s are 0.6 s, within a label's 0.75 s; ten more make 0.9 s and end it.
    for (int i = 0; i < 20; ++i) update_fx(0.03);
    EXPECT_GT(engine::pos(gore.floaters[0].e).y, y0);
    for (int i = 0; i < 10; ++i) update_fx(0.03);
    EXPECT_TRUE(gore.floaters.empty()) << "gone after 0.75 s";
}

// A number right in front of the camera keeps to a fixed share of the view's height; further away
// it has its full size. A long callout keeps every letter: its picture is as wide as its text.
TEST_F(Effects, LabelsKeepACappedSizeOnScreenAndTheirWholeText) {
    const double t = std::tan(glm::radians(41.0)) / 1.6;  // the player's 82 degrees in a 16:10 window
    for (double d : {0.5, 1.0, 2.0, 4.0, 8.0, 20.0, 40.0}) {
        // 2 * d * t is the height the camera sees at distance d, about 8.7 units at d = 8, so
        // share is the part of it the label fills.
        const double share = floater_height(d, t) / (2.0 * d * t);
        EXPECT_LE(share, FLOATER_MAX_SCREEN + 1e-12) << d;
        EXPECT_GE(share, FLOATER_MIN_SCREEN - 1e-12) << d;
    }
    EXPECT_DOUBLE_EQ(floater_height(8.0, t), FLOATER_H) << "middle distances: the plain size";
    EXPECT_GT(floater_height(40.0, t), FLOATER_H) << "across a hall it grows to stay legible";
    EXPECT_DOUBLE_EQ(floater_height(0.0, t), FLOATER_H) << "no camera distance: the plain size";

    engine::Entity cam = engine::create(engine::Model::none);
    engine::set_pos(cam, {6.0f, 1.0f, 4.8f});
    // The label's size depends on this camera, which stands 6 - 4.8 = 1.2 units in front of it.
    engine::render.cams[0] = engine::Camera{cam, true, 82.0f, 0.05f, 400.0f, {0.0f, 0.0f, 1.0f, 1.0f}};
    floater(6, 1, 6, "99999", "#ffffff");
    floater(6, 1, 6, "ANSTURM!", "#ff8020");
    ASSERT_EQ(gore.floaters.size(), 2u);
    const glm::vec3 near = engine::scale(gore.floaters[0].e);
    EXPECT_LT(near.y, FLOATER_H * 0.5) << "1.2 units from the eye";
    const glm::vec3 callout = engine::scale(gore.floaters[1].e);
    EXPECT_GT(callout.x / callout.y, near.x / near.y) << "the longer text is the wider picture";
    EXPECT_GT(gore.floaters[1].ratio, 4.0) << "eight letters are not cut to a square";
    // The camera slot is global, so it is emptied again or later labels would be sized for this
    // camera.
    engine::render.cams[0] = engine::Camera{};
}

TEST_F(Effects, PartsBounceComeToRestThenSinkAway) {
    engine::Entity e = add_box(level_root(), {6, 1, 6}, glm::vec3(0.3f), {1, 1, 1, 1});
    add_debris(e, {6, 1, 6}, {0, 4, 0}, 200, 0, 1.5);
    // rest is the height the piece settles at, and once it lies still y must equal it exactly.
    double rest = gore.debris[0].rest;
    EXPECT_NEAR(rest, 0.126, 1e-6);
    bool bounced = false;
    for (int i = 0; i < 85; ++i) {
        double vy = gore.debris[0].vy;
        update_debris(1.0 / 60.0);
        // A fall that turns into a rise within a single update is a bounce off the floor.
        bounced |= vy < 0 && gore.debris[0].vy > 0;
    }
    EXPECT_TRUE(bounced);
    EXPECT_DOUBLE_EQ(gore.debris[0].y, rest);
    EXPECT_EQ(gore.debris[0].rx, 0.0) << "lying still";
    for (int i = 0; i < 120 && !gore.debris.empty(); ++i) update_debris(1.0 / 60.0);
    EXPECT_TRUE(gore.debris.empty());
    EXPECT_FALSE(engine::alive(e));
}

TEST_F(Effects, NothingDrawsFromTheLevelStream) {
    seed(3);
    RandomState before = get_state();
    burst(6, 1, 6, "#ff0000");
    shadow_puff(6, 1, 6);
    floater(6, 1, 6, "!!", "#ffd23a");
    add_decal(6, 6, "#a01818");
    RandomState after = get_state();
    // mti is the generator's position in its stream. If an effect drew from it, what a seed
    // decides afterwards would depend on the effects shown.
    EXPECT_EQ(before.mti, after.mti);
}

// The dedicated server shows nothing to anyone: no effects pile up and its clock never slows.
TEST_F(Effects, TheServerMakesNoEffects) {
    startup.SERVER = true;
    burst(6, 1, 6, "#ff0000");
    shadow_puff(6, 1, 6);
    floater(6, 1, 6, "7");
    add_decal(6, 6, "#a01818");
    hitstop(0.1);
    // The flag is global, so it is cleared as soon as the calls are done.
    startup.SERVER = false;
    EXPECT_TRUE(gore.particles.empty());
    EXPECT_TRUE(gore.floaters.empty());
    EXPECT_EQ(gore.decal_n, 0);
    EXPECT_FLOAT_EQ(engine::time_scale(), 1.0f);
}
