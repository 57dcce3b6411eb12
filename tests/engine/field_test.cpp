/*
 * Drives text fields through the overlay's own entry points for typed text, named keys, clicks and
 * time, without a window. Typed text and keys go to the one focused field, and the returned bool
 * says whether the overlay consumed the input. Text is stored as UTF-8 but limited, erased and
 * masked by code point. The overlay and its focus are global, so the fixture resets them around
 * each test.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/input.h"
#include "engine/overlay.h"
#include "engine/text.h"

using namespace engine;

namespace {

// The reset afterwards matters as much as the one before: some submit handlers capture a test's
// locals by reference and must not be reachable once it has returned.
struct FieldTest : ::testing::Test {
    void SetUp() override {
        ui_reset();
        input_reset();
    }
    void TearDown() override {
        ui_reset();
        input_reset();
    }
    // An empty parent makes a field that belongs to no screen.
    static Ui field(Ui parent, int limit = 64, bool masked = false) {
        Ui f = ui_create(UiKind::field, parent);
        ui_set_field(f, limit, masked);
        return f;
    }
};

TEST_F(FieldTest, LimitCountsCodePoints) {
    Ui nick = field({}, 5);
    ui_focus(nick);
    EXPECT_TRUE(ui_text_input("Grö"));
    // Three of the five places are taken, so only the first two characters of this input fit and
    // the rest is dropped.
    EXPECT_TRUE(ui_text_input("ßenwahn"));
    EXPECT_EQ(ui_text(nick), "Größe");  // five characters, seven bytes
    EXPECT_TRUE(ui_text_input("x"));    // consumed, though full
    EXPECT_EQ(ui_text(nick), "Größe");

    // Setting the text or tightening the limit cuts at a character, never inside one.
    ui_set_text(nick, "äöüäöüä");
    EXPECT_EQ(ui_text(nick), "äöüäö");
    // A lower limit also cuts text that is already there, not just later typing.
    ui_set_field(nick, 2, false);
    EXPECT_EQ(ui_text(nick), "äö");

    // Line breaks and other control characters from the keyboard or a paste are dropped.
    Ui chat = field({}, 200);
    ui_focus(chat);
    ui_text_input("a\tb\nc\r@");
    EXPECT_EQ(ui_text(chat), "abc@");
}

TEST_F(FieldTest, BackspaceRemovesWholeCharacters) {
    Ui f = field({});
    ui_focus(f);
    ui_text_input("aß€🛡");
    // The characters take 1, 2, 3 and 4 bytes, so erasing single bytes would leave broken UTF-8.
    // The fifth press finds the field empty and is still consumed.
    const char* after[] = {"aß€", "aß", "a", "", ""};
    for (const char* want : after) {
        EXPECT_TRUE(ui_key("backspace"));
        EXPECT_EQ(ui_text(f), want);
    }
}

TEST_F(FieldTest, MaskedShowsOneStarPerCharacter) {
    Ui pw = field({}, 64, true);
    ui_set_text(pw, "pässwört🛡");
    // Nine code points give nine stars, though the text takes 14 bytes. Masking changes only what
    // is displayed, not the stored text.
    EXPECT_EQ(ui_field_display(pw), "*********");
    EXPECT_EQ(ui_text(pw), "pässwört🛡");
    ui_set_masked(pw, false);
    EXPECT_EQ(ui_field_display(pw), "pässwört🛡");
}

TEST_F(FieldTest, TextIsSqueezedIntoTheField) {
    struct Case {
        const char* text;
        bool masked;
        float text_scale;
    };
    const Case cases[] = {
        {"kurz", false, 1.0f},
        {"eine-sehr-lange-adresse@beispiel-domain.de", false, 1.0f},
        {"eine-sehr-lange-adresse@beispiel-domain.de", true, 1.0f},
        {"<red>WWWWWWWWWWWWWWWWWWWWWW", false, 0.8f},  // typed tags are text and take room
        {"", false, 1.0f},
    };
    for (const Case& c : cases) {
        Ui f = field({}, 200, c.masked);
        ui_set_size(f, {0.2f, 0.045f});
        ui_set_text_scale(f, c.text_scale);
        ui_set_text(f, c.text);
        float width = 0.0f;
        // Measures the displayed string, so a masked field is judged by its stars and not by the
        // hidden text.
        for (char32_t cp : utf8_to_u32(ui_field_display(f))) width += glyph_advance(cp);
        width *= c.text_scale;
        float squeeze = ui_field_squeeze(f);
        EXPECT_GT(squeeze, 0.0f) << c.text;
        EXPECT_LE(squeeze, 1.0f) << c.text;
        // Text may use 88% of the field, here 0.176 of 0.2. A line measuring 0.352 would therefore
        // need a squeeze of 0.5. The small tolerance covers float rounding.
        EXPECT_LE(width * squeeze, 0.88f * 0.2f + 1e-6f) << c.text;
        if (width <= 0.88f * 0.2f) EXPECT_EQ(squeeze, 1.0f) << c.text;           // never stretched
        else EXPECT_NEAR(width * squeeze, 0.88f * 0.2f, 1e-6f) << c.text;      // no tighter than needed
    }
}

TEST_F(FieldTest, TabCyclesTheFieldsOfOneScreen) {
    Ui login = ui_create(UiKind::node);
    ui_on_submit(login, [] {});
    Ui email = field(login);
    Ui row = ui_create(UiKind::node, login);  // a field inside a row still belongs to the screen
    Ui pw = field(row, 64, true);
    Ui hidden = field(login);
    ui_set_enabled(hidden, false);
    Ui code = field(login);
    Ui other = field(ui_create(UiKind::node));  // another screen

    ui_focus(email);
    // Starts from email and follows the order of creation, going into the row for pw, passing over
    // the disabled field, and wrapping from code back to email.
    const Ui order[] = {pw, code, email, pw};
    for (Ui want : order) {
        EXPECT_TRUE(ui_key("tab"));
        EXPECT_EQ(ui_focused(), want);
    }

    // A lone field keeps the focus.
    ui_focus(other);
    EXPECT_TRUE(ui_key("tab"));
    EXPECT_EQ(ui_focused(), other);
}

TEST_F(FieldTest, EnterCallsTheNearestDefaultAction) {
    std::vector<std::string> calls;
    Ui screen = ui_create(UiKind::node);
    ui_on_submit(screen, [&] { calls.push_back("screen"); });
    Ui dialog = ui_create(UiKind::node, screen);
    ui_on_submit(dialog, [&] { calls.push_back("dialog"); });
    Ui in_dialog = field(dialog);
    Ui on_screen = field(screen);
    Ui chat = field(screen);
    // The field's own action is nearer than the screen's, so Enter here must not add a second
    // "screen" call.
    ui_on_submit(chat, [&] {
        calls.push_back("chat");
        ui_destroy(screen);  // the handler may tear the screen down
    });
    Ui loose = field({});

    ui_focus(in_dialog);
    EXPECT_TRUE(ui_key("enter"));
    ui_focus(on_screen);
    EXPECT_TRUE(ui_key("enter"));
    // Chat has to come last, because its handler destroys the screen and with it the other fields
    // under it.
    ui_focus(loose);
    EXPECT_TRUE(ui_key("enter"));  // no action anywhere: consumed all the same
    ui_focus(chat);
    EXPECT_TRUE(ui_key("enter"));
    // Four presses but three calls, as the loose field has no action. The focus is gone too,
    // because its field was destroyed during its own Enter.
    EXPECT_EQ(calls, (std::vector<std::string>{"dialog", "screen", "chat"}));
    EXPECT_FALSE(ui_focused());
}

TEST_F(FieldTest, FocusFollowsClicksAndVisibility) {
    Ui screen = ui_create(UiKind::node);
    Ui a = field(screen);
    ui_set_pos(a, {0.0f, 0.1f});
    Ui b = field(screen);
    ui_set_pos(b, {0.0f, -0.1f});
    Ui send = ui_create(UiKind::button, screen);
    ui_set_pos(send, {0.5f, -0.1f});

    EXPECT_TRUE(ui_mouse_down({0.0f, 0.1f}, 1));
    EXPECT_TRUE(ui_mouse_up({0.0f, 0.1f}, 1));
    EXPECT_EQ(ui_focused(), a);
    EXPECT_TRUE(ui_mouse_down({0.0f, -0.1f}, 1));
    ui_mouse_up({0.0f, -0.1f}, 1);
    EXPECT_EQ(ui_focused(), b);
    ui_mouse_down({0.5f, -0.1f}, 1);  // a button beside the field keeps the focus
    ui_mouse_up({0.5f, -0.1f}, 1);
    EXPECT_EQ(ui_focused(), b);
    // False tells the caller that the overlay did not use the click, although it still took the
    // focus away.
    EXPECT_FALSE(ui_mouse_down({0.6f, 0.4f}, 1));  // empty space lets go
    ui_mouse_up({0.6f, 0.4f}, 1);
    EXPECT_FALSE(ui_focused());
    EXPECT_FALSE(ui_text_input("x"));

    ui_focus(a);
    EXPECT_TRUE(ui_key("escape"));
    EXPECT_FALSE(ui_focused());

    ui_focus(a);
    // Disabling an ancestor is enough to drop the focus. The next key then returns false and is
    // free for the game.
    ui_set_enabled(screen, false);
    EXPECT_FALSE(ui_focused());
    EXPECT_FALSE(ui_key("e"));
    ui_set_enabled(screen, true);
    EXPECT_FALSE(ui_focused());  // showing the screen again does not bring the focus back

    ui_focus(send);  // only fields take the focus
    EXPECT_FALSE(ui_focused());
}

TEST_F(FieldTest, CaretBlinksAndShowsWhileTyping) {
    Ui f = field({});
    EXPECT_FALSE(ui_caret_visible());
    ui_focus(f);
    EXPECT_TRUE(ui_caret_visible());
    // The ticks add up to 0.6, 1.1 and 1.55 s, which fits a caret that changes every half second
    // from the moment of focus. Typing starts the cycle again with the caret shown.
    ui_tick(0.6f);
    EXPECT_FALSE(ui_caret_visible());
    ui_tick(0.5f);
    EXPECT_TRUE(ui_caret_visible());
    ui_tick(0.45f);
    EXPECT_FALSE(ui_caret_visible());
    ui_text_input("a");
    EXPECT_TRUE(ui_caret_visible());
}

TEST_F(FieldTest, PasteWithoutAVideoSubsystemDoesNothing) {
    Ui f = field({});
    ui_focus(f);
    ui_text_input("abc");
    // The key is consumed even though there is no clipboard to read, so it does not fall through
    // as an ordinary key.
    EXPECT_TRUE(ui_key("ctrl+v"));
    EXPECT_EQ(ui_text(f), "abc");
}

}  // namespace
