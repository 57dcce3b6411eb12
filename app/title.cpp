/*
 * Builds the title, the class choice, the end screens and the loading screen, and leads from one
 * to the next. Two nodes made once by build_screens carry them: root for the menus and load_root
 * for loading. What a menu puts on root is listed in screen_texts or class_buttons, and
 * clear_screen destroys it before the next one is built. A single-player start runs from the title
 * through a class card to show_loading, which stores what comes next; update_loading then has to
 * be called with the passing time until the bar is full and the stored function starts the game.
 */
#include "app/title.h"

#include "app/online_wiring.h"
#include "app/players.h"
#include "app/run_flow.h"
#include "assets/sounds.h"
#include "base/random.h"
#include "base/util.h"
#include "app/coop_wizard.h"
#include "coop/p2.h"
#include "core/color.h"
#include "core/game.h"
#include "core/player.h"
#include "core/run.h"
#include "core/version.h"
#include "engine/app.h"
#include "items/weapons.h"
#include "net/online.h"
#include "net/session.h"
#include "ui/bestiary.h"
#include "ui/controls_page.h"
#include "ui/hud.h"
#include "ui/panel.h"
#include "ui/pause_menu.h"
#include "ui/settings_menu.h"
#include "update/update_check.h"

namespace mv {

using namespace engine;

Screens screens;

const std::vector<std::string> LOAD_TIPS = {
    "Klopfe auf rissige W\u00e4nde \u2014 manche sind gar keine.",
    "Der Wendigo hasst Licht auf deinem Gesicht. Sieh ihn an, dann verschwindet er.",
    "Wenn es in der Dunkelheit KNACKT, frisst er gerade. Und du bist als N\u00e4chstes dran.",
    "Springe \u00fcber die Schockwelle des Steinw\u00e4chters.",
    "K\u00f6pfe kann man essen \u2026 oder dem H\u00e4ndler verkaufen.",
    "Zu zweit: Trage die Seelenkiste deines Partners zur Leiter \u2014 sonst ist alles weg.",
    "Feuerpfeile hinterlassen brennenden Boden. Auch f\u00fcr dich.",
    "Dr\u00fccke 3\u00d7 Plus f\u00fcr einen garantierten Pr\u00fcfungs-Schrein auf der n\u00e4chsten Ebene.",
};

namespace {

// Registers the text in screen_texts, so the next clear_screen destroys it; callers need not keep
// the handle.
Ui screen_text(const std::string& s, glm::vec2 pos, float scale, const std::string& hex) {
    Ui t = panel_text(screens.root, s, pos, scale, hex);
    ui_set_depth(t, -0.01f);
    screens.screen_texts.push_back(t);
    return t;
}

// The button is destroyed with the list it is put in. Both lists are emptied by clear_screen, the
// class cards merely having their own.
Ui button(const std::string& label, glm::vec2 pos, glm::vec2 size, const std::string& col, const std::string& hi,
          const std::string& label_col, float label_scale, std::function<void()> fn,
          std::vector<Ui>& owner = screens.screen_texts) {
    Ui b = ui_create(UiKind::button, screens.root);
    ui_set_pos(b, pos);
    ui_set_size(b, size);
    ui_set_color(b, C(col));
    ui_set_highlight(b, C(hi));
    ui_set_text(b, label);
    ui_set_text_color(b, C(label_col));
    ui_set_text_scale(b, label_scale);
    ui_set_depth(b, -0.01f);
    ui_on_click(b, std::move(fn));
    owner.push_back(b);
    return b;
}

}  // namespace

void build_screens() {
    float ar = ui_aspect();
    screens.root = ui_create(UiKind::node);
    screens.bg = ui_create(UiKind::quad, screens.root);
    ui_set_size(screens.bg, {ar + 0.2f, 1.2f});
    // Depths order the layers, the smaller lying in front: background 0.01, a selected card's
    // frame -0.005, texts and buttons -0.01.
    ui_set_color(screens.bg, C("#0a0806", 0.97f));
    ui_set_depth(screens.bg, 0.01f);
    ui_set_enabled(screens.root, false);

    // A node of its own, not a child of root, so that loading can show while root is disabled.
    screens.load_root = ui_create(UiKind::node);
    ui_set_depth(screens.load_root, -0.5f);
    screens.load_bg = ui_create(UiKind::quad, screens.load_root);
    ui_set_size(screens.load_bg, {ar + 0.3f, 1.3f});
    ui_set_color(screens.load_bg, C("#080604"));
    ui_set_depth(screens.load_bg, 0.01f);
    screens.load_title = panel_text(screens.load_root, "DIE GRUFT WIRD GEGRABEN \u2026", {0.0f, 0.05f}, 1.4f, "#ffd23a");
    screens.load_tip = panel_text(screens.load_root, "", {0.0f, -0.08f}, 0.8f, "#8a7d5f");
    screens.load_bar = ui_create(UiKind::quad, screens.load_root);
    ui_set_color(screens.load_bar, C("#ffd23a"));
    ui_set_pos(screens.load_bar, {-0.25f, -0.2f});
    ui_set_size(screens.load_bar, {0.0f, 0.012f});
    ui_set_enabled(screens.load_root, false);
}

void relayout_screens() {
    float ar = ui_aspect();
    ui_set_size(screens.bg, {ar + 0.2f, 1.2f});
    ui_set_size(screens.load_bg, {ar + 0.3f, 1.3f});
    // clear_screen destroys this text but leaves the handle in version_e, hence the test. The
    // position repeats the one show_title gives it, and the two must stay equal or the text would
    // jump on a resize.
    if (ui_alive(screens.version_e)) ui_set_pos(screens.version_e, {ar / 2.0f - 0.02f, -0.485f});
}

void on_window_resized() {
    apply_ui_layout();
    relayout_screens();
}

// Empties root and switches it off, so whoever builds a screen afterwards has to enable root
// again. The background stays, as it is in neither list.
void clear_screen() {
    for (Ui u : screens.screen_texts) ui_destroy(u);
    for (Ui u : screens.class_buttons) ui_destroy(u);
    screens.screen_texts.clear();
    screens.class_buttons.clear();
    ui_set_enabled(screens.root, false);
    screens.on_title = false;
}

void hide_screens() {
    clear_screen();
    ui_set_enabled(screens.load_root, false);
    screens.loading = false;
    // Dropping the stored function means that a start still waiting behind the loading bar will
    // not happen.
    screens.load_next = nullptr;
}

// Used for the end of a run: the HUD goes, the text comes, and with restart set a button leads
// back to the title, not straight into a new run.
void show_screen(const std::string& body, const std::string& hexcol, bool restart) {
    clear_screen();
    set_hud_visible(false);
    ui_set_enabled(screens.root, true);
    screen_text(body, {0.0f, 0.08f}, 1.1f, hexcol);
    if (restart) button("NOCH EINMAL", {0.0f, -0.3f}, {0.3f, 0.07f}, "#2a2010", "#3a2c14", "#ffd23a", 0.95f, [] { show_title(); });
}

Ui _menu_btn(const std::string& text, float y, std::function<void()> fn, float w, const std::string& col) {
    return button(text, {0.0f, y}, {w, 0.075f}, col, "#3a2c14", "#ffd23a", 0.95f, std::move(fn));
}

// Reads desc[0] to desc[2], so a class needs at least three lines of description.
std::string class_card_label(const std::string& key) {
    const ClassDef& c = class_def(key);
    std::string speed = float_text(c.speed);
    return c.name + "\n\n" + c.desc[0] + "\n" + c.desc[1] + "\n" + c.desc[2] + "\n\nLP " + std::to_string(c.hp) + "  MP " +
           std::to_string(c.mp) + "\nTempo " + speed + "  Bonus +" + std::to_string(c.mbonus) + "\n" + wname(c.start) + ", " +
           std::to_string(c.gold) + " Gold";
}

Ui _class_card(const std::string& key, float x, float y, std::function<void()> on_click, bool sel) {
    // The selection is a slightly larger quad behind the card: 0.28 by 0.32 against 0.26 by 0.3
    // leaves a border of 0.01 on each side.
    if (sel) {
        Ui frame = ui_create(UiKind::quad, screens.root);
        ui_set_pos(frame, {x, y});
        ui_set_size(frame, {0.28f, 0.32f});
        ui_set_color(frame, C("#ffd23a"));
        ui_set_depth(frame, -0.005f);
        screens.class_buttons.push_back(frame);
    }
    return button(class_card_label(key), {x, y}, {0.26f, 0.3f}, "#141009", "#241c10", "#cfc09a", 0.62f, std::move(on_click),
                  screens.class_buttons);
}

namespace {

// While an update installs, its status; otherwise the offer of a newer build, with the last
// failure's reason as the button's tooltip.
void show_update_line() {
    // A running update comes first, so its status replaces the button and it cannot be started a
    // second time from here.
    if (update_busy()) {
        std::string m = update_msg();
        screen_text("\u2b06 " + (m.empty() ? std::string("Aktualisiere \u2026") : m), {0.0f, 0.26f}, 0.8f, "#f4d98c");
        return;
    }
    if (!update_available()) return;
    Ui b = _menu_btn("\u2b06 UPDATE VERF\u00dcGBAR (Build " + std::to_string(update_latest()) + ") \u2014 jetzt aktualisieren",
                     0.26f, [] {
                         // The title is built again at once so that the line shows the state after
                         // do_update.
                         do_update();
                         show_title();
                     },
                     0.62f, "#3a2c10");
    ui_set_text_color(b, C("#f4d98c"));
    std::string last = update_msg();
    if (!last.empty()) ui_set_tooltip(b, last);
}

}  // namespace

// Can be called from any state, since it first ends whatever may still be open: wizard, online
// session, run menus, settings, bestiary, controls and split screen. Only then are the title's own
// elements built, which is also why calling it again simply refreshes the title.
void show_title() {
    check_update();
    game.state = State::menu;
    set_mouse_locked(false);
    end_coop_wizard();
    online_close();
    close_run_menus();
    hide_settings();
    close_bestiary();
    hide_controls();
    // No run is played from the title: a co-op run's second view and HUD end with it.
    end_split_screen();
    clear_screen();
    set_hud_visible(false);
    // These two lines must follow clear_screen, which disables root and resets on_title.
    ui_set_enabled(screens.root, true);
    screens.on_title = true;
    float ar = ui_aspect();
    screen_text("MORVATH", {0.0f, 0.4f}, 2.3f, "#ffd23a");
    screen_text("Ein First-Person-Horror-Roguelike \u2014 prozedural, zu zweit spielbar", {0.0f, 0.32f}, 0.85f, "#8a7d5f");
    show_update_line();
    screen_text("\u2014 LOKAL \u2014", {0.0f, 0.205f}, 0.55f, "#6a5f48");
    _menu_btn("EINZELSPIELER", 0.145f, [] { show_class_select(); });
    _menu_btn("KOOP LOKAL  (Splitscreen + Controller)", 0.058f, [] { show_mp_setup(); });
    screen_text("\u2014 ONLINE \u2014", {0.0f, -0.016f}, 0.55f, "#6a5f48");
    _menu_btn("KOOP ONLINE  (zu zweit \u00fcber den Server)", -0.09f, [] { open_online(); });
    // The two manuals share a row: the bestiary and the controls.
    ui_set_pos(_menu_btn("HANDBUCH  (Bestiarium)", -0.177f, [] { show_bestiary(); }), {-0.215f, -0.177f});
    ui_set_pos(_menu_btn("STEUERUNG", -0.177f,
                         [] {
                             // The title is taken down before the controls page opens; the
                             // function handed over builds it anew on the way back.
                             clear_screen();
                             show_controls([] { show_title(); });
                         }),
               {0.215f, -0.177f});
    _menu_btn("EINSTELLUNGEN", -0.264f, [] { open_settings(SettingsReturn::title); });
    // Closing the window is not the only way out: the loop ends as it does for a closed window.
    _menu_btn("BEENDEN", -0.351f, [] { engine::app_quit(); });
    screen_text("Tief unter den H\u00fcgeln liegt eine verfluchte Gruft \u2014 auf Ebene 10 thront Vardek Mortis.\n"
                "Steig hinab, \u00fcberlebe Hunger und Bestien \u2026 und tr\u00f6dle nicht: etwas Gro\u00dfes wittert deine Spur.",
                {0.0f, -0.418f}, 0.7f, "#7a6f55");
    screen_text("Alle Texturen, 3D-Modelle & Sounds werden zur Laufzeit prozedural im Code erzeugt.", {0.0f, -0.468f}, 0.55f,
                "#5a5140");
    screens.version_e = screen_text(version_full(), {ar / 2.0f - 0.02f, -0.485f}, 0.6f, "#6a5f48");
    ui_set_origin(screens.version_e, {0.5f, -0.5f});
}

// on_title alone is not enough: show_loading hides root without clearing it, so the flag can still
// be set while the title is out of sight.
bool title_showing() { return screens.on_title && ui_visible(screens.root); }

void show_class_select() {
    clear_screen();
    ui_set_enabled(screens.root, true);
    screen_text("W\u00c4HLE DEINE KLASSE", {0.0f, 0.36f}, 1.6f, "#ffd23a");
    const float xs[] = {-0.3f, 0.0f, 0.3f};
    // There are three columns in xs, so the second bound keeps the index inside it; a fourth class
    // would get no card.
    for (size_t i = 0; i < CLASSES.size() && i < 3; ++i) {
        std::string key = CLASSES[i].key;
        // The key is captured by value because the click comes long after this loop has ended.
        _class_card(key, xs[i], 0.0f, [key] { start_single(key); });
    }
    _menu_btn("\u2039 Zur\u00fcck", -0.36f, [] { show_title(); }, 0.22f, "#2a2010");
}

void start_single(const std::string& key) {
    show_loading([key] { start_game(key); });
}

void show_loading(std::function<void()> next_fn, double dur) {
    ui_set_enabled(screens.load_root, true);
    ui_set_enabled(screens.root, false);
    // Whatever choice() draws here does not shape a run begun by start_game, which seeds the
    // random stream again before it makes the player.
    ui_set_text(screens.load_tip, "Tipp: " + choice(LOAD_TIPS));
    ui_set_size(screens.load_bar, {0.0f, 0.012f});
    ui_set_pos(screens.load_bar, {-0.25f, -0.2f});
    set_mouse_locked(false);
    sfx("stairs");
    // Nothing is started yet: the function waits here until update_loading finds the time used up.
    // A second call before that replaces the function and restarts the bar.
    screens.load_next = std::move(next_fn);
    screens.load_t = 0.0;
    screens.load_dur = dur;
    screens.loading = true;
}

void update_loading(double dt) {
    if (!screens.loading) return;
    screens.load_t += dt;
    double p = std::min(1.0, screens.load_t / screens.load_dur);
    ui_set_size(screens.load_bar, {static_cast<float>(0.5 * p), 0.012f});
    // The bar grows to the right only: its centre moves by half of what its width gains, so the
    // left edge stays at -0.25. At p = 0.25 the width is 0.125 and the centre -0.1875.
    ui_set_pos(screens.load_bar, {static_cast<float>(-0.25 * (1.0 - p)), -0.2f});
    if (p >= 1.0) {
        ui_set_enabled(screens.load_root, false);
        screens.loading = false;
        // Moved into a local before the call, because start_game reaches hide_screens, which
        // clears load_next and would destroy the function while it runs. With loading already
        // false, the function may also call show_loading again without its new state being
        // overwritten here.
        std::function<void()> fn = std::move(screens.load_next);
        screens.load_next = nullptr;
        if (fn) fn();
    }
}

// The online session's poll and the co-op wizard's step.
void update_menu(double dt) {
    online_menu_update(dt);
    update_mp_wizard(dt);
}

}  // namespace mv
