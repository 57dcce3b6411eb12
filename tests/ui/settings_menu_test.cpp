#include <gtest/gtest.h>

#include "base/files.h"
#include "core/game.h"
#include "core/settings.h"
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
    // The label of the value button in the row of `key` on the shown tab.
    static std::string button_of(const std::string& label) {
        bool next = false;
        for (engine::Ui u : settings_screen.settings_widgets) {
            if (next && engine::ui_kind(u) == engine::UiKind::button) return engine::ui_text(u);
            next = engine::ui_kind(u) == engine::UiKind::text && engine::ui_text(u) == label;
        }
        return "";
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
