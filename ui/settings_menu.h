#pragma once
// The settings screen: four tabs of settings, each a button that steps through its values and
// saves the file at once. Opened from the title or from the pause menu, and returns there.
#include <string>
#include <vector>

#include "core/settings.h"
#include "engine/overlay.h"

namespace mv {

struct SettingOption {
    SettingValue value;
    std::string text;
};

// A settings key, its label and the values the button steps through, in order.
struct SettingDef {
    std::string key;
    std::string label;
    std::vector<SettingOption> options;
};
extern const std::vector<SettingDef> SETTING_DEFS;
const SettingDef* setting_def(const std::string& key);

struct SettingTab {
    std::string name;
    std::vector<std::string> keys;
};
extern const std::vector<SettingTab> SETTING_TABS;

enum class SettingsReturn { title, pause };

struct SettingsScreen {
    int settings_tab = 0;  // kept between openings
    SettingsReturn settings_return = SettingsReturn::title;
    engine::Ui settings_root;
    std::vector<engine::Ui> settings_widgets;  // what the last redraw made
};
extern SettingsScreen settings_screen;

// The text the value button shows: the option whose value is the setting's, or else the value
// itself written out (a hand-edited 85 shows as "85").
std::string setting_shown_text(const SettingDef& def);
// The value after the current one (dir 1) or before it (dir -1), wrapping; a value off the list
// counts as the first.
SettingValue next_setting_value(const SettingDef& def, const SettingValue& current, int dir = 1);

void open_settings(SettingsReturn ret);
void close_settings();
void hide_settings();
bool settings_open();
void rebuild_settings();
void _set_settings_tab(int i);
// Steps the setting forward (dir 1) or back (dir -1), applies what must change at once, saves the
// file and redraws.
void _cycle_setting(const std::string& key, int dir = 1);
void apply_fullscreen(bool on);

}  // namespace mv
