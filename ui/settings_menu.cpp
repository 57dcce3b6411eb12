/*
 * Builds the settings screen from two tables: one gives each setting its key, label and values,
 * the other groups the keys into tabs. A click ends in _set_settings_tab or _cycle_setting, which
 * change the shared settings_screen or the stored setting and then call rebuild_settings; that
 * destroys the widgets of the last redraw and makes new ones from the current values. The root and
 * its background quads are kept out of that list, so they outlive redraws, and opening or closing
 * merely enables or disables the root. settings_return keeps where the screen was opened from, and
 * close_settings leads back there.
 */
#include "ui/settings_menu.h"

#include <algorithm>
#include <cmath>

#include "assets/sounds.h"
#include "base/util.h"
#include "core/color.h"
#include "core/game.h"
#include "core/lighting.h"
#include "core/player.h"
#include "engine/app.h"
#include "engine/render.h"
#include "ui/controls_page.h"
#include "ui/hud.h"
#include "ui/pause_menu.h"

namespace mv {

using namespace engine;

SettingsScreen settings_screen;

namespace {

// Must stay above SETTING_DEFS: namespace-scope objects of one file are initialised in the order
// they are defined, and the table copies these lists.
const std::vector<SettingOption> ON_OFF = {{true, "An"}, {false, "Aus"}};
const std::vector<SettingOption> OFF_ON = {{false, "Aus"}, {true, "An"}};

}  // namespace

// The type of a value counts as much as the value, because option_index compares whole variants: a
// number has to be written as a double (1.0) to match. The explicit std::string keeps a bare
// literal from converting to bool, which older variant rules allow.
const std::vector<SettingDef> SETTING_DEFS = {
    {"fullscreen", "Vollbild", ON_OFF},
    {"sicht", "Sichtweite", {{0.7, "Weit"}, {1.0, "Normal"}, {1.3, "Eng"}}},
    {"fov", "Sichtfeld", {{75.0, "75\u00b0"}, {82.0, "82\u00b0"}, {90.0, "90\u00b0"}, {100.0, "100\u00b0"}}},
    {"particles", "Partikel", ON_OFF},
    {"shake", "Kamera-Wackeln", ON_OFF},
    {"blut", "Boden-Blut", ON_OFF},
    {"horror_fx", "Horror-Effekte", ON_OFF},
    {"volume", "Lautst\u00e4rke", {{0.0, "Aus"}, {0.25, "25%"}, {0.5, "50%"}, {0.8, "80%"}, {1.0, "100%"}}},
    {"jumpscare", "Schreck-Laute", {{0.5, "Leise"}, {1.0, "Normal"}, {1.5, "Brutal"}}},
    {"wind", "H\u00f6hlen-Ambiente", ON_OFF},
    {"sens", "Maus-Tempo",
     {{0.5, "Langsam"}, {0.75, "Gem\u00e4chlich"}, {1.0, "Normal"}, {1.5, "Schnell"}, {2.0, "Sehr schnell"}}},
    {"invertY", "Maus Y-Umkehr", OFF_ON},
    {"p2invert", "P2 Y-Umkehr", OFF_ON},
    {"p2menu", "P2-Men\u00fc", {{std::string("zeiger"), "Liste"}, {std::string("rad"), "Rad"}}},
};

// Each key has to exist in SETTING_DEFS; an unknown one is skipped by rebuild_settings and leaves
// an empty row. The name "Steuerung" is also compared there, so renaming that tab here alone would
// drop its extra button.
const std::vector<SettingTab> SETTING_TABS = {
    {"Grafik", {"fullscreen", "sicht", "fov", "particles", "shake", "blut", "horror_fx"}},
    {"Audio", {"volume", "jumpscare", "wind"}},
    {"Steuerung", {"sens", "invertY"}},
    {"Koop", {"p2invert", "p2menu"}},
};

// The pointer leads into the constant table and stays valid while the program runs; null for an
// unknown key.
const SettingDef* setting_def(const std::string& key) {
    for (const SettingDef& d : SETTING_DEFS)
        if (d.key == key) return &d;
    return nullptr;
}

namespace {

std::string value_text(const SettingValue& v) {
    if (const bool* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
    if (const double* d = std::get_if<double>(&v)) {
        // Whole numbers lose their decimals, so 85.0 becomes "85". The 1e15 bound keeps the cast
        // well within the range of long long.
        if (std::floor(*d) == *d && std::fabs(*d) < 1e15) return std::to_string(static_cast<long long>(*d));
        return float_text(*d);
    }
    return std::get<std::string>(v);
}

// Exact comparison, doubles included: 0.8 finds its option, 0.81 gives -1.
int option_index(const SettingDef& def, const SettingValue& v) {
    for (size_t i = 0; i < def.options.size(); ++i)
        if (def.options[i].value == v) return static_cast<int>(i);
    return -1;
}

// Widgets made through here are recorded in settings_widgets, which is what lets the next
// rebuild_settings destroy them. One created past this helper would pile up with each redraw.
Ui add(UiKind kind, glm::vec2 pos, float depth) {
    Ui u = ui_create(kind, settings_screen.settings_root);
    ui_set_pos(u, pos);
    ui_set_depth(u, depth);
    settings_screen.settings_widgets.push_back(u);
    return u;
}

Ui add_text(const std::string& s, glm::vec2 pos, float depth, float scale, const std::string& hex) {
    Ui t = add(UiKind::text, pos, depth);
    ui_set_text(t, s);
    ui_set_text_scale(t, scale);
    ui_set_color(t, C(hex));
    return t;
}

// fn may be null: the value buttons get their handler afterwards, since it needs the handle this
// function returns.
Ui add_button(const std::string& label, glm::vec2 pos, glm::vec2 size, float depth, const std::string& col,
              const std::string& hi, const std::string& text_col, float text_scale, std::function<void()> fn) {
    Ui b = add(UiKind::button, pos, depth);
    ui_set_size(b, size);
    ui_set_color(b, C(col));
    ui_set_highlight(b, C(hi));
    ui_set_text(b, label);
    ui_set_text_color(b, C(text_col));
    ui_set_text_scale(b, text_scale);
    ui_on_click(b, std::move(fn));
    return b;
}

// Deliberately not recorded in settings_widgets, so a redraw leaves it standing.
Ui fixed_quad(glm::vec2 size, const std::string& hex, float alpha, float depth) {
    Ui q = ui_create(UiKind::quad, settings_screen.settings_root);
    ui_set_size(q, size);
    ui_set_color(q, C(hex, alpha));
    ui_set_depth(q, depth);
    return q;
}

// The screen's fixed parts, made on first use (and again after the overlay was reset).
void ensure_root() {
    if (ui_alive(settings_screen.settings_root)) return;
    // These handles belonged to the root that is gone; forgetting them keeps rebuild_settings from
    // destroying them a second time.
    settings_screen.settings_widgets.clear();
    Ui root = settings_screen.settings_root = ui_create(UiKind::node);
    // In front of the HUD and the pause screen, behind the descent's fade.
    ui_set_depth(root, -0.3f);
    // Smaller depths lie nearer, so the order is backdrop, frame, panel, then the widgets at 0.03
    // and below. The frame is 0.02 larger than the panel in both directions, which leaves a border
    // of 0.01 on each side.
    fixed_quad({ui_aspect() + 0.2f, 1.2f}, "#0a0806", 0.98f, 0.5f);
    fixed_quad({0.9f, 0.86f}, "#6b5a34", 1.0f, 0.05f);
    fixed_quad({0.88f, 0.84f}, "#141009", 0.99f, 0.04f);
    ui_set_enabled(root, false);
}

}  // namespace

std::string setting_shown_text(const SettingDef& def) {
    std::optional<SettingValue> v = setting_value(def.key);
    if (!v) return "";
    int i = option_index(def, *v);
    return i >= 0 ? def.options[static_cast<size_t>(i)].text : value_text(*v);
}

// Needs at least one option, as the modulo divides by their number; _cycle_setting checks this
// first.
SettingValue next_setting_value(const SettingDef& def, const SettingValue& current, int dir) {
    const int n = static_cast<int>(def.options.size());
    const int i = std::max(0, option_index(def, current));
    // Adding n before the second modulo lifts a negative remainder. With four options, going back
    // from index 0 gives (-1 % 4 + 4) % 4 = 3, the last. A field of view of 85 is off the list and
    // counts as index 0, so forward gives 82 and back gives 100.
    return def.options[static_cast<size_t>(((i + (dir < 0 ? -1 : 1)) % n + n) % n)].value;
}

bool settings_open() { return ui_alive(settings_screen.settings_root) && ui_enabled(settings_screen.settings_root); }

// Clears whatever called it, title or pause screen, before showing itself. The redraw comes last
// so that the buttons show the values as they are now.
void open_settings(SettingsReturn ret) {
    ensure_root();
    settings_screen.settings_return = ret;
    if (ret == SettingsReturn::title && menu_hooks.clear_title) menu_hooks.clear_title();
    hide_pause();
    set_hud_visible(false);
    ui_set_enabled(settings_screen.settings_root, true);
    set_mouse_locked(false);
    rebuild_settings();
}

void close_settings() {
    if (ui_alive(settings_screen.settings_root)) ui_set_enabled(settings_screen.settings_root, false);
    if (settings_screen.settings_return == SettingsReturn::title) {
        if (menu_hooks.show_title) menu_hooks.show_title();
    } else {
        set_hud_visible(true);
        open_pause();
    }
}

// Hides the screen without returning to title or pause, for a caller that decides itself what
// shows next; close_settings is the way that goes back.
void hide_settings() {
    if (ui_alive(settings_screen.settings_root)) ui_set_enabled(settings_screen.settings_root, false);
}

void rebuild_settings() {
    ensure_root();
    for (Ui u : settings_screen.settings_widgets) ui_destroy(u);
    settings_screen.settings_widgets.clear();
    add_text("EINSTELLUNGEN", {0.06f, 0.37f}, 0.03f, 1.3f, "#ffd23a");
    for (size_t i = 0; i < SETTING_TABS.size(); ++i) {
        bool shown = static_cast<int>(i) == settings_screen.settings_tab;
        int tab = static_cast<int>(i);
        add_button(SETTING_TABS[i].name, {-0.34f, 0.24f - 0.08f * static_cast<float>(i)}, {0.2f, 0.06f}, 0.02f,
                   shown ? "#3a2c14" : "#1c1610", "#4a3820", shown ? "#ffd23a" : "#8a7d5f", 0.8f,
                   [tab] { _set_settings_tab(tab); });
    }
    Ui divider = add(UiKind::quad, {-0.2f, 0.0f}, 0.02f);
    ui_set_size(divider, {0.004f, 0.66f});
    ui_set_color(divider, C("#3f3a34"));
    // The modulo keeps the index inside the table: a stored 5 with four tabs shows tab 1.
    const SettingTab& tab = SETTING_TABS[static_cast<size_t>(settings_screen.settings_tab) % SETTING_TABS.size()];
    for (size_t i = 0; i < tab.keys.size(); ++i) {
        const SettingDef* def = setting_def(tab.keys[i]);
        if (!def) continue;
        // Rows are 0.072 apart. The longest tab has seven, so its last row sits at 0.24 - 6 *
        // 0.072 = -0.192, still above the footer at -0.31.
        float y = 0.24f - 0.072f * static_cast<float>(i);
        Ui label = add_text(def->label, {-0.14f, y}, 0.03f, 0.8f, "#cfc09a");
        ui_set_origin(label, {-0.5f, 0.0f});
        std::string key = def->key;
        Ui value = add_button("\u2039 " + setting_shown_text(*def) + " \u203a", {0.24f, y}, {0.2f, 0.052f}, 0.02f, "#241c10",
                              "#3a2c14", "#ffd23a", 0.8f, nullptr);
        // The arrows at either end say which way a click steps: the left half goes back.
        ui_on_click(value, [key, value] {
            // Bounds are asked for at the click, not when the button is made. With edges at 0.14
            // and 0.34 the middle is 0.24, so a pointer at 0.2 steps back, and one exactly on the
            // middle steps forward.
            const glm::vec4 b = ui_bounds(value);
            _cycle_setting(key, ui_pointer().x < (b.x + b.z) * 0.5f ? -1 : 1);
        });
    }
    if (tab.name == "Steuerung") {
        // Takes the row after the tab's last setting: with two keys y is 0.24 - 0.144 = 0.096, and
        // the button sits 0.02 lower.
        const float y = 0.24f - 0.072f * static_cast<float>(tab.keys.size());
        add_button("Alle Tasten \u2026", {0.05f, y - 0.02f}, {0.3f, 0.052f}, 0.02f, "#241c10", "#3a2c14", "#ffd23a", 0.8f, [] {
            // Both are copied before the screen is left, so the callback can restore the same
            // return target and tab whatever happened to settings_screen meanwhile.
            const SettingsReturn ret = settings_screen.settings_return;
            const int tab_now = settings_screen.settings_tab;
            hide_settings();
            show_controls([ret, tab_now] {
                open_settings(ret);
                settings_screen.settings_tab = tab_now;
                rebuild_settings();
            });
        });
    }
    add_button("ZUR\u00dcCK", {0.0f, -0.37f}, {0.24f, 0.055f}, 0.02f, "#2a2010", "#3a2c14", "#ffd23a", 0.85f,
               [] { close_settings(); });
    add_text("Wird automatisch gespeichert. Vollbild wirkt evtl. erst nach Neustart voll.", {0.06f, -0.31f}, 0.0f, 0.5f,
             "#7a6f55");
}

void _set_settings_tab(int i) {
    // Stored before the redraw, which reads it to pick the rows and the highlighted tab.
    settings_screen.settings_tab = i;
    sfx("step", 0.3);
    rebuild_settings();
}

void _cycle_setting(const std::string& key, int dir) {
    const SettingDef* def = setting_def(key);
    std::optional<SettingValue> cur = setting_value(key);
    // An unknown key, a setting without a value or an empty option list ends here, before anything
    // is changed or saved.
    if (!def || !cur || def->options.empty()) return;
    set_setting(key, next_setting_value(*def, *cur, dir));
    // Has to follow set_setting, since it reads the value just stored.
    if (key == "fullscreen") apply_fullscreen(SETTINGS.fullscreen);
    // The renderer holds its own copy of the fog density, so a new view distance must be pushed to
    // it to show during a run. In other states it is left alone.
    if (key == "sicht" && (in_state(State::play) || in_state(State::paused)))
        render.fog_density = static_cast<float>(base_fog());
    save_settings();
    sfx("equip", 0.7);
    rebuild_settings();
}

void apply_fullscreen(bool on) {
    // The engine ignores what the window system refuses; the footer warns of a restart.
    if (app_headless()) return;
    // Leaving full screen uses these fixed window values, not the ones from before.
    if (on) set_fullscreen(true);
    else set_windowed(1280, 800, 80, 80);
}

}  // namespace mv
