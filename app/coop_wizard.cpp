/*
 * Draws the three-step setup for a splitscreen run and carries its choices into the game. All
 * state sits in mp_wiz: a step change or a class pick is written there, then mp_wiz_render clears
 * the screen and rebuilds it from that state. Input arrives by two routes, the callbacks on
 * buttons and cards and the pad polling in update_mp_wizard. Both can end in mp_start, which hands
 * the two class keys to the loading callback.
 */
#include "app/coop_wizard.h"

#include "app/players.h"
#include "app/run_flow.h"
#include "app/title.h"
#include "assets/sounds.h"
#include "coop/gamepad.h"
#include "coop/p2.h"
#include "core/color.h"
#include "core/player.h"
#include "engine/overlay.h"
#include "ui/panel.h"

namespace mv {

MpWiz mp_wiz;

namespace {

void text(const std::string& s, glm::vec2 at, float scale, const std::string& hex) {
    engine::Ui t = panel_text(screens.root, s, at, scale, hex);
    engine::ui_set_depth(t, -0.01f);
    screens.screen_texts.push_back(t);
}

// An unknown key gives 0, so the selection falls back to the first class.
int class_index(const std::string& key) {
    for (size_t i = 0; i < CLASSES.size(); ++i)
        if (CLASSES[i].key == key) return static_cast<int>(i);
    return 0;
}

void class_cards(const std::string& selected, void (*pick)(const std::string&)) {
    const float xs[] = {-0.3f, 0.0f, 0.3f};
    // Capped at three because xs holds only three positions; further classes get no card.
    for (size_t i = 0; i < CLASSES.size() && i < 3; ++i) {
        std::string key = CLASSES[i].key;
        _class_card(key, xs[i], -0.03f, [key, pick] { pick(key); }, key == selected);
    }
}

// How to pair the pad on the desktop the game runs on.
constexpr const char* PAIRING_LINE =
#if defined(__APPLE__)
    "2) Mac: Systemeinstellungen \u2192 Bluetooth \u2192 verbinden.";
#elif defined(_WIN32)
    "2) Windows: Einstellungen \u2192 Bluetooth und Ger\u00e4te \u2192 Ger\u00e4t hinzuf\u00fcgen.";
#else
    "2) Linux: Einstellungen \u2192 Bluetooth \u2192 den Controller w\u00e4hlen.";
#endif

}  // namespace

void show_mp_setup() {
    mp_wiz = MpWiz{};
    mp_wiz.active = true;
    mp_wiz_render();
}

void mp_wiz_render() {
    clear_screen();
    engine::ui_set_enabled(screens.root, true);
    text("MULTIPLAYER \u2014 SPLITSCREEN", {0.0f, 0.4f}, 1.5f, "#ffd23a");
    text("Schritt " + std::to_string(mp_wiz.step + 1) + " von 3", {0.0f, 0.33f}, 0.7f, "#8a7d5f");
    if (mp_wiz.step == 0) {
        text(std::string("1) Halte am PS-Controller PS-Knopf + Share, bis er blinkt.\n") + PAIRING_LINE, {0.0f, 0.16f}, 0.95f,
             "#cfc09a");
        if (PAD.ok) {
            text("\u2713  Controller erkannt!", {0.0f, -0.04f}, 1.2f, "#8ade8a");
            _menu_btn("WEITER  \u203a", -0.2f, [] { mp_wiz_goto(1); });
        } else {
            text("\u2026  warte auf Controller \u2026", {0.0f, -0.04f}, 1.2f, "#c8a850");
            text("(Sobald der Controller verbunden ist, geht es automatisch weiter.)", {0.0f, -0.2f}, 0.7f, "#7a6f55");
        }
        _menu_btn("\u2039 Abbrechen", -0.34f, [] { show_title(); }, 0.22f, "#2a2010");
    } else if (mp_wiz.step == 1) {
        text("SPIELER 1 (Tastatur + Maus) \u2014 Klasse w\u00e4hlen", {0.0f, 0.26f}, 0.95f, "#cfc09a");
        class_cards(mp_wiz.p1, mp_pick_p1);
        _menu_btn("\u2039 Zur\u00fcck", -0.36f, [] { mp_wiz_goto(0); }, 0.22f, "#2a2010");
    } else {
        text("SPIELER 2 (Controller) \u2014 Steuerkreuz w\u00e4hlen, \u2715 starten", {0.0f, 0.26f}, 0.9f, "#5aaaff");
        class_cards(mp_wiz.p2, mp_pick_p2);
        _menu_btn("SPIEL STARTEN  \u25b6", -0.36f, [] { mp_start(); }, 0.34f, "#2a3a1a");
    }
}

void mp_wiz_goto(int step) {
    mp_wiz.step = step;
    mp_wiz_render();
}

void mp_pick_p1(const std::string& key) {
    mp_wiz.p1 = key;
    mp_wiz_goto(2);
}

// Unlike the first player's pick this stays on the step, so the choice can still change until
// mp_start.
void mp_pick_p2(const std::string& key) {
    mp_wiz.p2 = key;
    mp_wiz_render();
}

void mp_start() {
    // Cleared first, so update_mp_wizard returns early from now on and a further press cannot
    // start the run twice.
    mp_wiz.active = false;
    std::string p1_key = mp_wiz.p1, p2_key = mp_wiz.p2;
    // The keys are captured by value, so the callback does not depend on mp_wiz, which may be
    // reset before it runs.
    show_loading([p1_key, p2_key] {
        start_game(p1_key);
        join_second_player(p2_key);
    });
}

void update_mp_wizard(double) {
    if (!mp_wiz.active) return;
    if (mp_wiz.step == 0) {
        // An empty last_ok differs from true and false alike, so the first look counts as a
        // change: a pad already connected moves straight to step 1. Later only a real change acts,
        // so going back to step 0 with the pad still connected stays there.
        if (mp_wiz.last_ok != PAD.ok) {
            mp_wiz.last_ok = PAD.ok;
            if (PAD.ok) mp_wiz_goto(1);
            else mp_wiz_render();
        }
    } else if (mp_wiz.step == 2) {
        // The choice stops at both ends: with three classes last is 2, so right moves 1 to 2, and
        // another press leaves 2 without redraw or sound.
        const int i = class_index(mp_wiz.p2), last = static_cast<int>(CLASSES.size()) - 1;
        int to = i;
        if (pad_pressed(PAD_BTN.dpl) && i > 0) to = i - 1;
        else if (pad_pressed(PAD_BTN.dpr) && i < last) to = i + 1;
        else if (pad_pressed(PAD_BTN.kreuz)) {
            mp_start();
            return;
        }
        if (to != i) {
            mp_wiz.p2 = CLASSES[static_cast<size_t>(to)].key;
            mp_wiz_render();
            sfx("step", 0.3);
        }
    }
}

void end_coop_wizard() { mp_wiz = MpWiz{}; }

}  // namespace mv
