#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "engine/gamepad.h"

namespace {

TEST(Gamepad, DeadZone) {
    struct Case { float in, out; };
    const Case cases[] = {{0.15f, 0.0f}, {-0.15f, 0.0f}, {0.1501f, 0.1501f}, {-0.2f, -0.2f},
                          {0.0f, 0.0f},  {0.1f, 0.0f},   {1.0f, 1.0f},       {-1.0f, -1.0f}};
    for (const Case& c : cases) EXPECT_EQ(engine::pad_dead_zone(c.in), c.out) << c.in;
}

TEST(Gamepad, PollWithoutInitIsDisconnected) {
    engine::PadState st = engine::gamepad_poll();
    EXPECT_FALSE(st.connected);
    EXPECT_TRUE(st.pressed.empty());
    EXPECT_TRUE(st.held.empty());
    EXPECT_EQ(st.l2, -1.0f);
    EXPECT_EQ(st.r2, -1.0f);
    EXPECT_EQ(st.lx, 0.0f);
}

// SDL's virtual joysticks stand in for real pads: they take the same road through the
// game-controller layer, including the hot-plug events. Nothing here drains SDL's queue, just as
// the frame loop's own SDL_PollEvent would not matter to the pad.
class VirtualPads : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError(); }
    void TearDown() override {
        for (SDL_Joystick* j : handles) SDL_JoystickClose(j);
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        engine::gamepad_shutdown();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    // Returns the device index of a new pad with six axes and fifteen buttons.
    int plug() {
        int idx = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        EXPECT_GE(idx, 0) << SDL_GetError();
        return idx;
    }
    SDL_Joystick* hold(int idx) {
        SDL_Joystick* j = SDL_JoystickOpen(idx);
        handles.push_back(j);
        return j;
    }
    static engine::PadState frame() {
        SDL_PumpEvents();  // the frame loop's part
        return engine::gamepad_poll();
    }
    std::vector<SDL_Joystick*> handles;
};

TEST_F(VirtualPads, PadPresentAtStartArrivesOnFirstPoll) {
    ::unsetenv("SDL_JOYSTICK_HIDAPI");
    SDL_Joystick* j = hold(plug());
    SDL_JoystickSetVirtualButton(j, 3, 1);
    ASSERT_TRUE(engine::gamepad_init());
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_JOYSTICK_HIDAPI), "1");
    engine::PadState st = engine::gamepad_poll();
    EXPECT_TRUE(st.connected);
    EXPECT_TRUE(st.added);
    EXPECT_FALSE(st.name.empty());
    st = frame();
    EXPECT_TRUE(st.connected);
    EXPECT_FALSE(st.added);
    EXPECT_EQ(st.held, std::set<int>{3});
}

TEST_F(VirtualPads, ButtonsSticksAndTriggers) {
    ASSERT_TRUE(engine::gamepad_init());
    SDL_Joystick* j = hold(plug());
    ASSERT_TRUE(frame().connected);

    SDL_JoystickSetVirtualButton(j, 0, 1);   // Cross, held over the poll
    SDL_JoystickSetVirtualButton(j, 11, 1);  // d-pad up, tapped between two polls
    SDL_PumpEvents();
    SDL_JoystickSetVirtualButton(j, 11, 0);
    SDL_JoystickSetVirtualAxis(j, 0, 4915);     // 0.14999: inside the dead zone
    SDL_JoystickSetVirtualAxis(j, 1, -16384);   // pushed up reads negative
    SDL_JoystickSetVirtualAxis(j, 2, -32768);   // one step past -1, clamped
    SDL_JoystickSetVirtualAxis(j, 3, 32767);
    SDL_JoystickSetVirtualAxis(j, 4, -32768);   // left trigger released
    SDL_JoystickSetVirtualAxis(j, 5, 32767);    // right trigger fully in
    engine::PadState st = frame();
    EXPECT_EQ(st.pressed, (std::set<int>{0, 11}));
    EXPECT_EQ(st.held, std::set<int>{0});
    EXPECT_EQ(st.lx, 0.0f);
    EXPECT_NEAR(st.ly, -0.5f, 1e-4);
    EXPECT_EQ(st.rx, -1.0f);
    EXPECT_EQ(st.ry, 1.0f);
    EXPECT_EQ(st.l2, -1.0f);
    EXPECT_EQ(st.r2, 1.0f);

    st = frame();
    EXPECT_TRUE(st.pressed.empty()) << "a press is reported once";
    EXPECT_EQ(st.held, std::set<int>{0});
}

TEST_F(VirtualPads, OnePadAtATimeAndAnyRemovalDropsIt) {
    ASSERT_TRUE(engine::gamepad_init());
    int first = plug();
    ASSERT_TRUE(frame().added);
    int second = plug();
    SDL_Joystick* j2 = hold(second);
    engine::PadState st = frame();
    EXPECT_TRUE(st.connected);
    EXPECT_FALSE(st.added) << "a second pad is ignored while one is open";
    SDL_JoystickSetVirtualButton(j2, 0, 1);
    EXPECT_TRUE(frame().pressed.empty()) << "buttons of the ignored pad";

    SDL_JoystickClose(j2);
    handles.clear();
    SDL_JoystickDetachVirtual(second);
    st = frame();
    EXPECT_FALSE(st.connected);
    EXPECT_TRUE(st.removed);
    EXPECT_FALSE(frame().connected) << "the first pad stays dropped until plugged again";

    SDL_JoystickDetachVirtual(first);
    frame();
    plug();
    st = frame();
    EXPECT_TRUE(st.connected);
    EXPECT_TRUE(st.added);
}

}  // namespace
