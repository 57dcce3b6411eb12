// The frame loop without a window: scaled and clamped dt, calls posted from other threads,
// pacing that ends on quit, and nothing of SDL's video touched. With a window: closing it and
// the shutdown after.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

#include "engine/app.h"
#include "engine/audio.h"
#include "engine/overlay.h"
#include "engine/render.h"
#include "engine/tween.h"
#include "engine/window_fit.h"

namespace {

class AppHeadless : public ::testing::Test {
protected:
    void SetUp() override {
        engine::AppConfig cfg;
        cfg.headless = true;
        ASSERT_TRUE(engine::app_init(cfg));
        engine::set_time_scale(1.0f);
        engine::tweens_reset();
        engine::render = engine::RenderState{};
    }
    void TearDown() override {
        engine::set_update_handler(nullptr);
        engine::set_time_scale(1.0f);
        engine::app_shutdown();
    }
};

TEST_F(AppHeadless, OpensNothingAndKeepsAWindowSizedOverlay) {
    EXPECT_TRUE(engine::app_headless());
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    int w = 0, h = 0;
    engine::window_size(&w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 800);
    EXPECT_FLOAT_EQ(engine::ui_aspect(), 1.6f);
    EXPECT_FLOAT_EQ(engine::camera_aspect(0), 1.6f);
    engine::render.cams[1].region = {0.5f, 0.0f, 1.0f, 1.0f};
    EXPECT_FLOAT_EQ(engine::camera_aspect(1), 0.8f);
    EXPECT_FALSE(engine::request_screenshot("never.png"));
    EXPECT_FALSE(engine::draw_and_save("never.png"));
    engine::app_step(0.016f);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST_F(AppHeadless, UpdateGetsTheClampedRealDtTimesTheTimeScale) {
    struct Case {
        float real, scale, want;
    };
    const Case cases[] = {
        {0.016f, 1.0f, 0.016f},
        {0.3f, 1.0f, 0.1f},   // a long frame (building a level) is clamped
        {0.3f, 0.12f, 0.012f},
        {0.05f, 0.0f, 0.0f},
        {-1.0f, 1.0f, 0.0f},
    };
    float got = -1.0f;
    engine::set_update_handler([&](float dt) { got = dt; });
    for (const Case& c : cases) {
        engine::set_time_scale(c.scale);
        engine::app_step(c.real);
        EXPECT_FLOAT_EQ(got, c.want) << c.real << " at scale " << c.scale;
    }
}

TEST_F(AppHeadless, PostedCallsRunOnTheGameThreadAtTheNextFrame) {
    std::vector<int> ran;
    std::thread::id game_thread = std::this_thread::get_id();
    std::atomic<bool> on_game_thread{true};
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            engine::post_to_main([&, i] {
                ran.push_back(i);
                if (std::this_thread::get_id() != game_thread) on_game_thread = false;
            });
    });
    worker.join();
    EXPECT_TRUE(ran.empty());
    int seen_by_update = -1;
    engine::set_update_handler([&](float) { seen_by_update = int(ran.size()); });
    engine::app_step(0.016f);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(seen_by_update, 3) << "posted calls run before the frame's update";
    EXPECT_TRUE(on_game_thread);
    engine::app_step(0.016f);
    EXPECT_EQ(ran.size(), 3u) << "each call runs once";
}

TEST_F(AppHeadless, RunStopsOnQuitAndStepsTimersOnScaledTime) {
    int frames = 0;
    bool timer_fired = false;
    engine::set_headless_fps(1000.0);
    engine::after(0.0f, [&] { timer_fired = true; });
    engine::set_update_handler([&](float) {
        if (++frames == 3) engine::app_quit();
    });
    engine::app_run();
    EXPECT_EQ(frames, 3);
    EXPECT_TRUE(engine::app_quitting());
    EXPECT_TRUE(timer_fired);
    engine::set_headless_fps(30.0);
}

TEST_F(AppHeadless, ShakeEndsExactlyAfterItsDuration) {
    engine::shake(0.7f);
    EXPECT_TRUE(engine::shaking());
    for (int i = 0; i < 4; ++i) engine::app_step(0.04f);  // 0.16 s
    EXPECT_TRUE(engine::shaking());
    engine::set_time_scale(0.12f);  // a hitstop does not stretch it
    engine::app_step(0.04f);
    EXPECT_FALSE(engine::shaking());
}

// Closing the window ends the loop, and the shutdown leaves no engine thread behind: a playing
// audio device's callback that outlived main would read the mixer's records as they are destroyed.
TEST(AppWindow, ClosingTheWindowEndsTheLoopAndShutdownStopsAudioAndSdl) {
    engine::AppConfig cfg;
    cfg.vsync = false;
    ASSERT_TRUE(engine::app_init(cfg)) << engine::app_init_error();
    engine::audio_init(false);  // a device only where the test environment has one (the dummy driver)
    engine::Sound loop = engine::sound_from_samples(std::vector<int16_t>(2205, 1000), 22050);
    engine::sound_play(loop, 0.5f, true);
    int frames = 0;
    engine::set_update_handler([&](float) {
        if (++frames == 3) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    });
    engine::app_run();
    EXPECT_EQ(frames, 4);  // the quit event is seen by the next frame's events
    engine::set_update_handler(nullptr);
    engine::engine_shutdown();
    EXPECT_FALSE(engine::audio_device_open());
    EXPECT_FALSE(engine::sound_playing(loop));
    EXPECT_EQ(SDL_WasInit(0), 0u);
}

TEST(AppClocks, MonotonicAndWallClock) {
    double a = engine::now();
    double b = engine::now();
    EXPECT_GE(a, 0.0);
    EXPECT_GE(b, a);
    EXPECT_NEAR(engine::wall_time(), double(std::time(nullptr)), 2.0);
}

}  // namespace

// A window asks for 1280 × 800 and gets at most what the display can show, keeping its shape,
// centred in the usable area (beside a panel at the top, or on a second display to the right).
TEST(WindowFit, TheWindowFitsTheUsableAreaCentred) {
    struct Case {
        engine::WindowRect usable, want;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {320, 140, 1280, 800}},
        {{0, 0, 1024, 600}, {32, 0, 960, 600}},
        {{0, 27, 1024, 573}, {54, 27, 916, 573}},
        {{1920, 0, 800, 1280}, {1920, 390, 800, 500}},
        {{0, 0, 1280, 800}, {0, 0, 1280, 800}},
    };
    for (const Case& c : cases) {
        const engine::WindowRect r = engine::fit_window(1280, 800, c.usable);
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.w, c.want.w);
        EXPECT_EQ(r.h, c.want.h);
    }
}
