#include "core/settings.h"

#include <cmath>
#include <type_traits>
#include <variant>

#include "base/files.h"
#include "base/json_text.h"

namespace mv {

Settings SETTINGS;

namespace {

using FieldPtr = std::variant<bool Settings::*, double Settings::*, std::string Settings::*>;

struct SettingField {
    const char* key;
    FieldPtr field;
    // The field of view is written as a whole number, as the menu offers it; every other number
    // as a float, so the file reads the same as it always has ("fov": 82, "sens": 1.0).
    bool whole = false;
};

// In the file's order.
const SettingField FIELDS[] = {
    {"fullscreen", &Settings::fullscreen},
    {"fov", &Settings::fov, true},
    {"sens", &Settings::sens},
    {"volume", &Settings::volume},
    {"particles", &Settings::particles},
    {"shake", &Settings::shake},
    {"sicht", &Settings::sicht},
    {"p2invert", &Settings::p2invert},
    {"p2menu", &Settings::p2menu},
    {"server", &Settings::server},
    {"blut", &Settings::blut},
    {"horror_fx", &Settings::horror_fx},
    {"jumpscare", &Settings::jumpscare},
    {"wind", &Settings::wind},
    {"invertY", &Settings::invertY},
};

// A value whose type does not match the field's (or a number that is not finite) is ignored.
void take(const Json& v, bool& out) {
    if (v.is_boolean()) out = v.get<bool>();
}
void take(const Json& v, double& out) {
    if (!v.is_number()) return;
    double d = v.get<double>();
    if (std::isfinite(d)) out = d;
}
void take(const Json& v, std::string& out) {
    if (v.is_string()) out = v.get<std::string>();
}

Json whole_or_float(double v) {
    if (std::floor(v) == v && std::fabs(v) < 1e15) return Json(static_cast<long long>(v));
    return Json(v);
}

}  // namespace

void load_settings(const std::string& path) {
    auto text = read_file(path);
    if (text) {
        auto parsed = parse_json(*text);
        if (parsed && parsed->is_object()) {
            for (const SettingField& f : FIELDS) {
                auto it = parsed->find(f.key);
                if (it == parsed->end()) continue;
                std::visit([&](auto member) { take(*it, SETTINGS.*member); }, f.field);
            }
        }
    }
    // The game always starts in a window, whatever was saved.
    SETTINGS.fullscreen = false;
}

std::string settings_json(const Settings& s) {
    Json o = Json::object();
    for (const SettingField& f : FIELDS) {
        std::visit(
            [&](auto member) {
                const auto& v = s.*member;
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, double>) o[f.key] = f.whole ? whole_or_float(v) : Json(v);
                else o[f.key] = v;
            },
            f.field);
    }
    return json_text(o);
}

namespace {

const SettingField* field_of(std::string_view key) {
    for (const SettingField& f : FIELDS)
        if (key == f.key) return &f;
    return nullptr;
}

}  // namespace

std::optional<SettingValue> setting_value(std::string_view key) {
    const SettingField* f = field_of(key);
    if (!f) return std::nullopt;
    return std::visit([](auto member) { return SettingValue(SETTINGS.*member); }, f->field);
}

bool set_setting(std::string_view key, const SettingValue& v) {
    const SettingField* f = field_of(key);
    if (!f) return false;
    return std::visit(
        [&](auto member) {
            using T = std::decay_t<decltype(SETTINGS.*member)>;
            const T* value = std::get_if<T>(&v);
            if (!value) return false;
            SETTINGS.*member = *value;
            return true;
        },
        f->field);
}

bool save_settings(const std::string& path) {
    return write_file_atomic(path, settings_json(SETTINGS));
}

}  // namespace mv
