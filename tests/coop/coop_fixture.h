/*
 * Gives the co-op tests a playable run and a pad that exists only in software. CoopRun resets the
 * global screens, settings and pad around each test and has helpers to start a run and click
 * through menus. VirtualPad adds an SDL virtual joystick on top: plug and unplug change the
 * devices, poll reads just the pad, and frame runs a whole game frame.
 */
#pragma once
// A real run behind the title's screens for the co-op tests, and SDL's virtual joystick as the pad.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/players.h"
#include "app/run_flow.h"
#include "base/files.h"
#include "coop/gamepad.h"
#include "core/game.h"
#include "core/log.h"
#include "core/run.h"
#include "core/settings.h"
#include "engine/gamepad.h"
#include "engine/overlay.h"
#include "engine/tween.h"
#include "tests/support/fresh_screens.h"
#include "tests/support/temp_cwd.h"
#include "ui/tutorial.h"

using namespace mv;

namespace {

// The whole line has to match, and the count is exact, so 0 checks that a line was not logged.
[[maybe_unused]] bool logged_times(const std::string& s, int times) {
    return std::count_if(msglog.LOG.begin(), msglog.LOG.end(), [&](const auto& line) { return line.first == s; }) == times;
}

// A real run on level 1 behind the title's screens, with no pad unless a test plugs one.
struct CoopRun : ::testing::Test {
    // As a member it is in place before SetUp writes the tutorial flag and stays until after
    // TearDown.
    TempCwd cwd;
    void SetUp() override {
        fresh_screens();
        SETTINGS = Settings{};
        PAD = Pad{};
        write_file_atomic(TUT_FLAG, "ok");
    }
    void TearDown() override {
        set_p2_input_driver(nullptr);
        reset_run();
        PAD = Pad{};
        engine::tweens_reset();
        engine::ui_reset();
        run = mv::Run{};
    }
    static void start(const std::string& cls = "krieger") {
        // The fixed seed 7 gives repeated starts the same level to work on.
        start_game(cls, 7);
        ASSERT_TRUE(in_state(State::play));
    }
    // Presses and releases at the button's centre, after checking that a hit test there finds this
    // very button. A failed ASSERT leaves only this helper, and the calling test goes on.
    static void click(engine::Ui b) {
        ASSERT_TRUE(engine::ui_alive(b));
        glm::vec4 r = engine::ui_bounds(b);
        glm::vec2 at{(r.x + r.z) / 2, (r.y + r.w) / 2};
        ASSERT_EQ(engine::ui_hit(at), b);
        engine::ui_mouse_down(at, 1);
        engine::ui_mouse_up(at, 1);
    }
    // Matches by the start of the text and returns an empty handle when nothing fits; callers
    // check its index.
    static engine::Ui find(const std::vector<engine::Ui>& in, const std::string& starts) {
        for (engine::Ui u : in)
            if (engine::ui_alive(u) && engine::ui_text(u).rfind(starts, 0) == 0) return u;
        return {};
    }
};

// SDL's virtual joysticks take the same road as a real pad through the game-controller layer,
// hot-plug events included.
struct VirtualPad : CoopRun {
    SDL_Joystick* held_open = nullptr;
    void SetUp() override {
        CoopRun::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        pad_init();
    }
    void TearDown() override {
        // The handle is closed before the devices are detached. Device 0 is taken off repeatedly
        // because the others move down.
        if (held_open) SDL_JoystickClose(held_open);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        engine::gamepad_shutdown();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        // Drops leftover plug events, which the next test would otherwise take for its own.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        CoopRun::TearDown();
    }
    SDL_Joystick* plug() {
        // Six axes, fifteen buttons and no hat; a negative index means SDL could not attach it.
        int idx = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        EXPECT_GE(idx, 0) << SDL_GetError();
        held_open = SDL_JoystickOpen(idx);
        return held_open;
    }
    void unplug() {
        SDL_JoystickClose(held_open);
        held_open = nullptr;
        // Relies on the virtual pad being device 0, so no other joystick may come before it.
        SDL_JoystickDetachVirtual(0);
    }
    static void poll() {
        // SDL takes in device changes and new stick values here, so it must come before the pad is
        // read.
        SDL_PumpEvents();
        pad_update(1.0 / 60.0);
    }
    static void frame() {
        SDL_PumpEvents();
        update(1.0 / 60.0);
    }
};

}  // namespace
