/*
 * Sends key, text and pointer events into the input layer and records which keys come out at the
 * game's handler. A focused overlay field gets keys first, so the tests check both what the game
 * receives and what the field keeps. Held keys, the pointer, the look delta and the capture are
 * global state, reset around each test. Look movement adds up until input_begin_frame clears it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/input.h"
#include "engine/overlay.h"

using namespace engine;

namespace {

struct InputTest : ::testing::Test {
    std::vector<std::string> game;

    void SetUp() override {
        ui_reset();
        input_reset();
        // Captures this fixture, so the handler is valid only while its test runs; the next SetUp
        // installs a new one.
        set_input_handler([this](const std::string& k) { game.push_back(k); });
    }
    void TearDown() override {
        ui_reset();
        input_reset();
    }
};

TEST_F(InputTest, RepeatNeverReachesTheGame) {
    // The arguments are the key, whether it is down, and whether it is a repeat. Of the four tab
    // events only the fresh press is passed on; the release changes the held state alone.
    dispatch_key("tab", true, false);
    dispatch_key("tab", true, true);
    dispatch_key("tab", true, true);
    dispatch_key("tab", false, false);
    dispatch_key("+", true, false);
    dispatch_key("+", true, true);
    EXPECT_EQ(game, (std::vector<std::string>{"tab", "+"}));
}

TEST_F(InputTest, HeldKeysFollowPressesAndReleases) {
    dispatch_key("w", true, false);
    dispatch_key("shift", true, false);
    EXPECT_TRUE(key_held("w"));
    EXPECT_TRUE(key_held("shift"));
    dispatch_key("w", true, true);  // a repeat keeps it held
    EXPECT_TRUE(key_held("w"));
    dispatch_key("w", false, false);
    EXPECT_FALSE(key_held("w"));
    EXPECT_TRUE(key_held("shift"));

    // Scripts hold keys without any event reaching the game.
    game.clear();
    // Writes the held state directly and skips the handler, unlike inject_key, which does reach
    // the game.
    set_key_held("d", true);
    EXPECT_TRUE(key_held("d"));
    EXPECT_TRUE(game.empty());
    inject_key("e");
    inject_key_up("shift");
    EXPECT_EQ(game, (std::vector<std::string>{"e"}));
    EXPECT_FALSE(key_held("shift"));
    clear_held_keys();
    EXPECT_FALSE(key_held("d"));
    EXPECT_FALSE(key_held("e"));
}

TEST_F(InputTest, FocusedFieldSwallowsKeys) {
    Ui chat = ui_create(UiKind::field);
    dispatch_key("w", true, false);  // walking before the chat opens
    // The first w did reach the game, so the record is emptied to show only what happens while the
    // field has the focus.
    game.clear();
    ui_focus(chat);

    for (const char* k : {"e", "i", "tab", "space", "1", "+", "enter"}) dispatch_key(k, true, false);
    dispatch_key("d", true, false);
    EXPECT_TRUE(game.empty());
    EXPECT_FALSE(key_held("d"));  // typing does not walk
    // Releases must get through to the held state even while typing, or a key pressed before the
    // focus would stay down.
    dispatch_key("w", false, false);
    EXPECT_FALSE(key_held("w"));  // but letting go still stops

    inject_text("Hallo Welt");
    dispatch_key("backspace", true, false);
    dispatch_key("backspace", true, true);  // held Backspace keeps erasing
    // One press and one repeat erased two characters, so repeats do count for a field. The keys
    // dispatched above added no text either; characters come only from text input.
    EXPECT_EQ(ui_text(chat), "Hallo We");

    dispatch_key("f12", true, false);  // a screenshot still works while typing
    EXPECT_EQ(game, (std::vector<std::string>{"f12"}));

    // Consumed by the field, so the same press does not also act as escape in the game.
    dispatch_key("escape", true, false);  // lets go of the field, and only that
    EXPECT_FALSE(ui_focused());
    EXPECT_EQ(game, (std::vector<std::string>{"f12"}));
    dispatch_key("e", true, false);
    inject_text("x");
    EXPECT_EQ(game, (std::vector<std::string>{"f12", "e"}));
    EXPECT_EQ(ui_text(chat), "Hallo We");
}

TEST_F(InputTest, WindowPointsMapToOverlaySpace) {
    struct Case {
        int w, h;
        float x, y;
        glm::vec2 want;
    };
    const Case cases[] = {
        {1280, 800, 640, 400, {0.0f, 0.0f}},
        {1280, 800, 0, 0, {-0.8f, 0.5f}},
        {1280, 800, 1280, 800, {0.8f, -0.5f}},
        {1280, 800, 960, 600, {0.4f, -0.25f}},
        {800, 800, 0, 400, {-0.5f, 0.0f}},
        {1000, 2000, 1000, 0, {0.25f, 0.5f}},  // a portrait window
    };
    // Overlay space is 1 high with its origin in the centre and y pointing up, and its width is
    // the window's aspect ratio. At 1280 × 800 the point (960, 600) gives x = (0.75 - 0.5) × 1.6 =
    // 0.4 and y = 0.5 - 0.75 = -0.25. In the portrait window the right edge is at 0.5 × 0.5 =
    // 0.25.
    for (const Case& c : cases) {
        input_set_window_size(c.w, c.h);
        dispatch_mouse_move_px(c.x, c.y, 0, 0);
        EXPECT_NEAR(mouse_pos().x, c.want.x, 1e-6f) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
        EXPECT_NEAR(mouse_pos().y, c.want.y, 1e-6f) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
    }

    // The converted pointer is what the overlay sees.
    input_set_window_size(1280, 800);
    Ui b = ui_create(UiKind::button);
    ui_set_pos(b, {0.4f, -0.25f});
    dispatch_mouse_move_px(960, 600, 0, 0);
    EXPECT_EQ(ui_hovered(), b);
}

TEST_F(InputTest, CapturedPointerSumsLookDeltaPerFrame) {
    std::vector<bool> hook_calls;
    set_mouse_lock_hook([&](bool on) { hook_calls.push_back(on); });

    dispatch_mouse_move_px(100, 100, 5, 5);
    EXPECT_EQ(look_delta(), glm::vec2(0.0f));  // free pointer: no looking

    set_mouse_locked(true);
    EXPECT_TRUE(mouse_locked());
    glm::vec2 parked = mouse_pos();
    dispatch_mouse_move_px(100, 100, 3, -2);
    dispatch_mouse_move_px(100, 100, 4, 1);
    inject_look({1, 0});
    // Events within one frame are summed, the injected one included: 3 + 4 + 1 = 8 and -2 + 1 + 0
    // = -1.
    EXPECT_EQ(look_delta(), glm::vec2(8, -1));
    EXPECT_EQ(mouse_pos(), parked);
    // Has to run once per frame before new events arrive, otherwise old movement would be counted
    // again.
    input_begin_frame();
    EXPECT_EQ(look_delta(), glm::vec2(0.0f));

    set_mouse_locked(false);
    EXPECT_FALSE(mouse_locked());
    EXPECT_EQ(hook_calls, (std::vector<bool>{true, false}));
}

// The game re-applies the capture every 1.5 s from inside its update, before it reads the look.
TEST_F(InputTest, ReapplyingTheCaptureKeepsTheFramesLook) {
    std::vector<bool> hook_calls;
    set_mouse_lock_hook([&](bool on) { hook_calls.push_back(on); });
    set_mouse_locked(true);
    dispatch_mouse_move_px(0, 0, 6, -3);
    // Already captured, so this must leave the look alone. Clearing it here would lose the
    // movement of every frame in which the game re-applies the capture.
    set_mouse_locked(true);
    EXPECT_EQ(look_delta(), glm::vec2(6, -3));
    EXPECT_EQ(hook_calls, (std::vector<bool>{true, true})) << "the platform capture is still re-applied";

    // A real change of capture starts the look over.
    set_mouse_locked(false);
    EXPECT_EQ(look_delta(), glm::vec2(0.0f));
}

}  // namespace
