#include <gtest/gtest.h>

#include "base/files.h"
#include "core/game.h"
#include "core/settings.h"
#include "engine/input.h"
#include "engine/overlay.h"
#include "tests/support/temp_cwd.h"
#include "ui/settings_menu.h"

using namespace mv;

namespace {

struct SettingsMenu : ::testing::Test {
    TempCwd cwd;
    void SetUp() override {
        engine::ui_reset();
        SETTINGS = Settings{};
        settings_screen = SettingsScreen{};
        game = Game{};
    }
    void TearDown() override {
        engine::ui_reset();
        SETTINGS = Settings{};
    }
    // The value button in the row of `label` on the shown tab, and its label.
    static engine::Ui button_e(const std::string& label) {
        bool next = false;
        for (engine::Ui u : settings_screen.settings_widgets) {
            if (next && engine::ui_kind(u) == engine::UiKind::button) return u;
            next = engine::ui_kind(u) == engine::UiKind::text && engine::ui_text(u) == label;
        }
        return {};
    }
    static std::string button_of(const std::string& label) { return engine::ui_text(button_e(label)); }
    // A real click at a share of the button's width from its left edge (0.5 is the middle).
    static void click_button(const std::string& label, float share) {
        const glm::vec4 b = engine::ui_bounds(button_e(label));
        const glm::vec2 at{b.x + (b.z - b.x) * share, (b.y + b.w) * 0.5f};
        engine::inject_mouse_move(at);
        engine::inject_mouse_button(1, true);
        engine::inject_mouse_button(1, false);
    }
};

}  // namespace

// Every setting goes once round its list and back to where it started, and after every step
// the file holds exactly the record.
TEST_F(SettingsMenu, EverySettingStepsRoundItsListAndIsSavedAtOnce) {
    for (const SettingDef& def : SETTING_DEFS) {
        SCOPED_TRACE(def.key);
        ASSERT_TRUE(set_setting(def.key, def.options[0].value));
        for (size_t i = 1; i <= def.options.size(); ++i) {
            _cycle_setting(def.key);
            const SettingOption& want = def.options[i % def.options.size()];
            EXPECT_EQ(*setting_value(def.key), want.value);
            EXPECT_EQ(setting_shown_text(def), want.text);
            EXPECT_EQ(*read_file(SETTINGS_FILE), settings_json(SETTINGS));
        }
    }
    // Every key of a tab has a definition, and every definition sits on one tab.
    size_t on_tabs = 0;
    for (const SettingTab& t : SETTING_TABS)
        for (const std::string& k : t.keys) {
            EXPECT_NE(setting_def(k), nullptr) << k;
            ++on_tabs;
        }
    EXPECT_EQ(on_tabs, SETTING_DEFS.size());
}

TEST_F(SettingsMenu, NextValuesAndValuesOffTheList) {
    struct Case {
        const char* key;
        SettingValue from;
        std::string shown;
        SettingValue next;
    };
    const Case cases[] = {
        {"fov", 82.0, "82\u00b0", 90.0},
        {"volume", 0.8, "80%", 1.0},
        {"volume", 1.0, "100%", 0.0},
        {"sens", 2.0, "Sehr schnell", 0.5},
        // Hand-edited values of the right type show as they are and step to the second option.
        {"fov", 85.0, "85", 82.0},
        {"volume", 0.3, "0.3", 0.25},
        {"p2menu", std::string("kreis"), "kreis", std::string("rad")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + std::string(" ") + c.shown);
        ASSERT_TRUE(set_setting(c.key, c.from));
        EXPECT_EQ(setting_shown_text(*setting_def(c.key)), c.shown);
        _cycle_setting(c.key);
        EXPECT_EQ(*setting_value(c.key), c.next);
    }
    // Stepping back wraps the other way; a value off the list counts as the first.
    const Case back[] = {
        {"fov", 82.0, "82\u00b0", 75.0},
        {"fov", 75.0, "75\u00b0", 100.0},
        {"fov", 85.0, "85", 100.0},
        {"fullscreen", true, "An", false},
    };
    for (const Case& c : back) {
        SCOPED_TRACE(c.key + std::string(" back from ") + c.shown);
        ASSERT_TRUE(set_setting(c.key, c.from));
        _cycle_setting(c.key, -1);
        EXPECT_EQ(*setting_value(c.key), c.next);
    }
    // A value of another type is refused by the record.
    EXPECT_FALSE(set_setting("fov", std::string("weit")));
    EXPECT_FALSE(set_setting("nichts", true));
}

TEST_F(SettingsMenu, ScreenShowsTheTabAndTheValueAsWritten) {
    SETTINGS.fov = 85;
    open_settings(SettingsReturn::title);
    EXPECT_TRUE(settings_open());
    EXPECT_EQ(button_of("Sichtfeld"), "\u2039 85 \u203a");
    _cycle_setting("fov");
    EXPECT_EQ(button_of("Sichtfeld"), "\u2039 82\u00b0 \u203a");
    _set_settings_tab(1);
    EXPECT_EQ(button_of("Lautst\u00e4rke"), "\u2039 80% \u203a");
    EXPECT_EQ(button_of("Sichtfeld"), "");
    hide_settings();
    open_settings(SettingsReturn::title);
    EXPECT_EQ(settings_screen.settings_tab, 1);  // kept between openings
}

// "\u2039" on the left of the value steps back, "\u203a" on the right forward: a click on the left
// half of the button goes back, on the right half forward, and each is saved.
TEST_F(SettingsMenu, LeftHalfOfTheValueButtonStepsBackRightHalfForward) {
    SETTINGS.fov = 82;
    open_settings(SettingsReturn::title);
    struct Step {
        float share;
        const char* shown;
        double fov;
    };
    const Step steps[] = {{0.1f, "75\u00b0", 75.0}, {0.3f, "100\u00b0", 100.0}, {0.9f, "75\u00b0", 75.0},
                          {0.7f, "82\u00b0", 82.0}, {0.7f, "90\u00b0", 90.0},   {0.2f, "82\u00b0", 82.0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.shown);
        click_button("Sichtfeld", s.share);
        EXPECT_EQ(button_of("Sichtfeld"), "\u2039 " + std::string(s.shown) + " \u203a");
        EXPECT_EQ(SETTINGS.fov, s.fov);
        EXPECT_EQ(*read_file(SETTINGS_FILE), settings_json(SETTINGS));
    }
}
