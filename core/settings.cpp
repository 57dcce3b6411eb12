#include "core/settings.h"

#include <cmath>

#include "core/files.h"
#include "core/json_text.h"

namespace mv {

Settings SETTINGS;

namespace {

void take_bool(const Json& obj, const char* key, bool& out) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_boolean()) out = it->get<bool>();
}

void take_number(const Json& obj, const char* key, double& out) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number()) return;
    double v = it->get<double>();
    if (std::isfinite(v)) out = v;
}

void take_text(const Json& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_string()) out = it->get<std::string>();
}

// The field of view is written as a whole number, as the menu offers it; every other number
// as a float, so the file reads the same as it always has ("fov": 82, "sens": 1.0).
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
            const Json& o = *parsed;
            Settings& s = SETTINGS;
            take_bool(o, "fullscreen", s.fullscreen);
            take_number(o, "fov", s.fov);
            take_number(o, "sens", s.sens);
            take_number(o, "volume", s.volume);
            take_bool(o, "particles", s.particles);
            take_bool(o, "shake", s.shake);
            take_number(o, "sicht", s.sicht);
            take_bool(o, "p2invert", s.p2invert);
            take_text(o, "p2menu", s.p2menu);
            take_text(o, "server", s.server);
            take_bool(o, "blut", s.blut);
            take_bool(o, "horror_fx", s.horror_fx);
            take_number(o, "jumpscare", s.jumpscare);
            take_bool(o, "wind", s.wind);
            take_bool(o, "invertY", s.invertY);
        }
    }
    // The game always starts in a window, whatever was saved.
    SETTINGS.fullscreen = false;
}

std::string settings_json(const Settings& s) {
    Json o = Json::object();
    o["fullscreen"] = s.fullscreen;
    o["fov"] = whole_or_float(s.fov);
    o["sens"] = s.sens;
    o["volume"] = s.volume;
    o["particles"] = s.particles;
    o["shake"] = s.shake;
    o["sicht"] = s.sicht;
    o["p2invert"] = s.p2invert;
    o["p2menu"] = s.p2menu;
    o["server"] = s.server;
    o["blut"] = s.blut;
    o["horror_fx"] = s.horror_fx;
    o["jumpscare"] = s.jumpscare;
    o["wind"] = s.wind;
    o["invertY"] = s.invertY;
    return json_text(o);
}

bool save_settings(const std::string& path) {
    return write_file_atomic(path, settings_json(SETTINGS));
}

}  // namespace mv
