#pragma once
// The user settings, kept in ".morvath_settings.json" in the data folder.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace mv {

struct Settings {
    bool fullscreen = false;
    double fov = 82;
    double sens = 1.0;
    double volume = 0.8;
    bool particles = true;
    bool shake = true;
    double sicht = 1.0;
    bool p2invert = false;
    std::string p2menu = "zeiger";
    std::string server = "";
    bool blut = true;
    bool horror_fx = true;
    double jumpscare = 1.0;
    bool wind = true;
    bool invertY = false;
};
extern Settings SETTINGS;

inline const char* const SETTINGS_FILE = ".morvath_settings.json";

// Missing, unreadable or broken files leave the defaults; a value whose type does not match
// its default is ignored, so a hand-edited file can never stop the game from starting.
void load_settings(const std::string& path = SETTINGS_FILE);
bool save_settings(const std::string& path = SETTINGS_FILE);
std::string settings_json(const Settings& s);

// One setting's value by its file key, for the settings menu.
using SettingValue = std::variant<bool, double, std::string>;
std::optional<SettingValue> setting_value(std::string_view key);
// False, and nothing changes, for an unknown key or a value of another type than the key's.
bool set_setting(std::string_view key, const SettingValue& v);

}  // namespace mv
