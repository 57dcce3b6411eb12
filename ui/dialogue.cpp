/*
 * Runs the prisoner's talk on one shared panel, held in dialog_panel. open_dialog stores the
 * prisoner's net id and the user and deals the answer buttons; a choice arrives by index through
 * dialog_press or p2_dlg_nav and is carried out in _dlg_choose, which either closes the panel or
 * deals new buttons. The prisoner is looked up by id at each step, so his death, removal or
 * joining ends the talk instead of leaving a stale pointer.
 */
#include "ui/dialogue.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "assets/sounds.h"
#include "base/random.h"
#include "core/color.h"
#include "core/furniture.h"
#include "core/log.h"
#include "core/player.h"
#include "creatures/monsters.h"
#include "creatures/routes.h"
#include "engine/text.h"
#include "ui/hud.h"
#include "ui/panel.h"
#include "ui/panel_actions.h"

namespace mv {

using namespace engine;

DialogPanel dialog_panel;

namespace {

using Lines = std::vector<std::string_view>;

const Lines PRIS_GREET = {
    "Wer\u2026 wer bist du? Bitte, hol mich hier raus!",
    "Endlich ein Gesicht, das nicht faulig ist!",
    "Psst! Bist du echt? Oder wieder ein Trugbild?",
    "Oh! Ein Lebender! Ich sitze hier seit\u2026 Tagen? Wochen?",
};
const Lines PRIS_WER = {
    "Ich? Ein H\u00e4ndler, fr\u00fcher. Bis meine Karawane\nin diese verfluchten G\u00e4nge abgebogen ist.",
    "S\u00f6ldner. Man hat mich f\u00fcr eine Schatzsuche bezahlt.\nDen Sold hat keiner mehr abgeholt\u2026",
    "Ich war Steinmetz in der Morvath. Dann kamen die\nSchreie aus dem Brunnen. Ich war zu neugierig.",
};
const Lines PRIS_STORY = {
    "Ich war S\u00f6ldner. Der Vardek zahlt gut \u2014 dachte ich.\nJetzt sitze ich hier und die Skelette lachen mich aus.",
    "Ich habe nach Gold gegraben. Gefunden haben MICH die Gnolle.",
    "Mein Bruder ist da unten irgendwo. Oder das, was von ihm \u00fcbrig ist.",
    "Ich bin Koch! Ich schw\u00f6re, der Eintopf war NICHT vergiftet!",
};
const Lines PRIS_ORT = {
    "Das hier war mal eine Mine der Morvath. Jetzt\u2026\nes gibt einen H\u00c4NDLER irgendwo. Und W\u00e4nde, die keine sind \u2014 klopf mal auf Risse.",
    "Manche R\u00e4ume stinken nach Tod. Da H\u00c4NGT was von\nder Decke. Geh da nur rein, wenn du das Gold wirklich brauchst.",
    "Die Fackeln brennen ewig, hast du das bemerkt?\nIrgendwas will, dass wir sehen, wohin wir laufen.",
};
const Lines PRIS_HINTS = {
    "Bleib nie zu lange auf einer Ebene.\nIch habe geh\u00f6rt, was mit Tr\u00f6dlern passiert. STAMPF. STAMPF.",
    "Die Schreine\u2026 manche segnen dich. Manche nicht.\nIch w\u00fcrfle nicht mehr mit G\u00f6ttern.",
    "Hier unten gibt es einen H\u00e4ndler. Er kauft\u2026 K\u00f6pfe.\nFrag lieber nicht, f\u00fcr wen.",
    "Manche W\u00e4nde haben Risse. Dahinter liegt was.\nEin kr\u00e4ftiger Hammerschlag gen\u00fcgt.",
    "Ich hab einen Mann mit Bogen gesehen.\nEr stand nur da. Dann war er WEG. Pass auf dich auf.",
    "Die Schleime\u2026 hack sie klein, aber tritt schnell zur\u00fcck!\nSie teilen sich wie schlechte Gedanken.",
};
const Lines PRIS_JAEGER = {
    "Du meinst \u2026 IHN. Ich hab ihn nur einmal gesehen:\nGeweih. Knochen-Gesicht. Er STAND nur da. Ich hab drei Tage nicht geschlafen.",
    "Es frisst die Toten, wei\u00dft du. Man h\u00f6rt das Knacken\ndurch die G\u00e4nge. Wenn es knackt, LAUF.",
    "Ein Mann mit Bogen? Nein. Das ist kein Mann mehr.\nSchau ihm nie lange in die Augen \u2014 er merkt sich das.",
};
const Lines PRIS_UNTEN = {
    "Unter den Minen kommen die S\u00fcmpfe. Alles feucht,\nalles giftig. Und danach\u2026 h\u00f6rst du das Fl\u00fcstern schon?",
    "Ganz unten sitzt ER. Vardek Mortis. Die Wachen\nsagten immer: Ebene zehn betritt man nicht. Niemand kam zur\u00fcck.",
    "Je tiefer, desto gr\u00f6\u00dfer die Viecher. Trolle, D\u00e4monen\u2026\nspar dir die guten Tr\u00e4nke auf, h\u00f6rst du?",
};

// A question and its possible answers. The key does double duty: it is the button's kind and the
// mark left in the prisoner's asked set.
struct Topic {
    std::string_view key, question;
    const Lines* answers;
};
// Keys must differ from "join", "stay" and "nix", which _dlg_choose tests before it searches this
// table.
const std::array<Topic, 6> DLG_QA = {{
    {"wer", "Wer bist du?", &PRIS_WER},
    {"gelandet", "Wie bist du hier gelandet?", &PRIS_STORY},
    {"ort", "Was wei\u00dft du \u00fcber diesen Ort?", &PRIS_ORT},
    {"tipp", "Irgendwelche Tipps f\u00fcr mich?", &PRIS_HINTS},
    {"jaeger", "Hast du dieses\u2026 DING gesehen?", &PRIS_JAEGER},
    {"unten", "Was erwartet mich weiter unten?", &PRIS_UNTEN},
}};

constexpr std::string_view JOIN_TEXT = "Ich hole dich raus \u2014 k\u00e4mpf an meiner Seite!";

std::string quoted(std::string_view line) { return "\"" + std::string(line) + "\""; }
// The list must not be empty, since the drawn index is used without a check.
std::string_view pick(const Lines& l) { return l[static_cast<size_t>(ri(static_cast<int>(l.size())))]; }

Ui add_text(const std::string& s, glm::vec2 at, float scale, const char* col) {
    return panel_text(dialog_panel.dlg_root, s, at, scale, col);
}

// Made on first use (and again after the overlay was reset).
void ensure_panel() {
    DialogPanel& d = dialog_panel;
    // A living root means the panel is complete; after an overlay reset the handle is dead and
    // everything is made anew.
    if (ui_alive(d.dlg_root)) return;
    FramedPanel p = make_framed_panel({0.8f, 0.52f});
    d.dlg_root = p.root, d.frame = p.frame, d.bg = p.bg;
    d.title = add_text("DER GEFANGENE", {0.0f, 0.2f}, 1.2f, "#ffd23a");
    d.dlg_text_e = add_text("", {0.0f, 0.11f}, 0.85f, "#cfc09a");
    ui_set_enabled(d.dlg_root, false);
}

void say(std::string_view line) {
    // The quotation marks are added before the fitting, so they count toward the line width.
    ui_set_text(dialog_panel.dlg_text_e, fit_lines(quoted(line), 0.85f, DLG_TEXT_W));
}

// The prisoner the dialogue is with, while he can still answer: alive, not turned, not joined.
Monster* prisoner() {
    if (!dialog_panel.dialog_open) return nullptr;
    Monster* c = find_monster(dialog_panel.dlg_target);
    if (!c || c->dying > 0 || c->hp <= 0 || !c->t->friendly || c->joined) return nullptr;
    return c;
}

void mark_selection() {
    DialogPanel& d = dialog_panel;
    // Only the gamepad needs a marked answer. For the first player every button keeps the plain
    // colour and the hover highlight does the work.
    const bool pad = d.dlg_user == "P2";
    for (size_t i = 0; i < d.dlg_buttons.size(); ++i)
        ui_set_color(d.dlg_buttons[i], C(pad && static_cast<int>(i) == d.dlg_sel ? "#3a2c14" : "#241c10"));
}

// Deals a fresh set of answers: joining first, then up to two topics not yet asked, then staying.
// With six open topics that makes four buttons; with none left, "nix" takes the topics' place and
// there are three. dlg_buttons and dlg_kinds are filled together and must stay parallel, because
// an answer is chosen by its index.
void build_buttons(Monster& c) {
    DialogPanel& d = dialog_panel;
    for (Ui b : d.dlg_buttons) ui_destroy(b);
    d.dlg_buttons.clear();
    d.dlg_kinds.clear();
    std::vector<const Topic*> open;
    for (const Topic& t : DLG_QA)
        if (!c.asked.count(std::string(t.key))) open.push_back(&t);
    // Shuffled before the first two are taken, so a topic passed over now can turn up in a later
    // deal.
    shuffle(open);
    std::vector<std::pair<std::string, std::string>> options = {{"join", std::string(JOIN_TEXT)}};
    for (size_t i = 0; i < open.size() && i < 2; ++i) options.emplace_back(open[i]->key, open[i]->question);
    if (open.empty()) options.emplace_back("nix", "Erz\u00e4hl mir noch irgendwas.");
    options.emplace_back("stay", "Bleib erstmal hier.");
    for (size_t i = 0; i < options.size(); ++i) {
        const auto& [kind, text] = options[i];
        Ui b = ui_create(UiKind::button, d.dlg_root);
        // The fourth button is centred at -0.204 and reaches down to -0.2315, still within the
        // panel's half height of 0.26.
        ui_set_pos(b, {0.0f, -0.068f * static_cast<float>(i)});
        ui_set_size(b, {0.66f, 0.055f});
        ui_set_depth(b, -0.01f);
        ui_set_color(b, C("#241c10"));
        ui_set_highlight(b, C("#3a2c14"));
        ui_set_text(b, "[" + std::to_string(i + 1) + "]  " + text);
        ui_set_text_scale(b, 0.75f);
        ui_set_text_color(b, C(kind == "join" ? "#e8d8a8" : "#cfc09a"));
        // The click carries just the button's position as text; the kind is looked up from
        // dlg_kinds when the choice is carried out.
        ui_on_click(b, [i] { post_panel_action("dialog", {std::to_string(i)}); });
        d.dlg_buttons.push_back(b);
        d.dlg_kinds.push_back(kind);
    }
    // The new buttons all start in the plain colour, so the gamepad's selection has to be painted
    // again.
    mark_selection();
}

// The gate of the prisoner's cell, while it is still there and shut.
bool cell_shut(const Monster& c) {
    if (!c.cell_gate) return false;
    // The gate is found by its tile. A prisoner without a recorded gate, or one whose gate is no
    // longer in the list, counts as free to leave.
    for (const Door& g : furniture.gates)
        if (g.tx == c.cell_gate->x && g.tz == c.cell_gate->z) return !g.open && !g.destroyed;
    return false;
}

}  // namespace

// Fills lines greedily: each word joins the current line while the measured result fits, otherwise
// it starts the next one. Line breaks already in the text are kept, and each paragraph is fitted
// on its own. A word wider than the limit is not split and sticks out on a line of its own.
std::string fit_lines(const std::string& text, float scale, float width) {
    std::string out;
    size_t start = 0;
    // Reaching the end itself still counts as a paragraph, an empty one, so "a\n" comes back with
    // its final line break.
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        std::string_view para(text.data() + start, (nl == std::string::npos ? text.size() : nl) - start);
        std::string line;
        size_t i = 0;
        while (i <= para.size()) {
            size_t sp = para.find(' ', i);
            std::string_view word = para.substr(i, (sp == std::string_view::npos ? para.size() : sp) - i);
            std::string next = line.empty() ? std::string(word) : line + " " + std::string(word);
            // The check for an empty line lets the first word in whatever its width; without it,
            // an overlong word would put an empty line in front of itself.
            if (!line.empty() && measure_text(next, scale).x > width) {
                out += line + "\n";
                line = std::string(word);
            } else {
                line = std::move(next);
            }
            if (sp == std::string_view::npos) break;
            i = sp + 1;
        }
        out += line;
        if (nl == std::string::npos) break;
        out += "\n";
        start = nl + 1;
    }
    return out;
}

void open_dialog(Monster& c, const std::string& user) {
    DialogPanel& d = dialog_panel;
    if (d.dialog_open) return;
    ensure_panel();
    d.dialog_open = true;
    d.dlg_target = c.net_id;
    // Any name but "P2" is treated as the first player.
    d.dlg_user = user == "P2" ? "P2" : "P1";
    d.dlg_sel = 0;
    // With two players the panel moves into the user's half: at an aspect of 1.6 the second
    // player's is centred at 0.4, the middle of the right half.
    const float x = !p2_active() ? 0.0f : d.dlg_user == "P1" ? -0.4f : ui_aspect() / 4.0f;
    ui_set_pos(d.dlg_root, {x, 0.0f});
    ui_set_enabled(d.dlg_root, true);
    // The mouse and this prompt belong to the first player; a talk held by the second must not
    // take them away.
    if (d.dlg_user == "P1") {
        set_mouse_locked(false);
        hud.prompt.clear();
    }
    say(pick(PRIS_GREET));
    build_buttons(c);
    sfx("equip", 0.6);
}

void close_dialog() {
    DialogPanel& d = dialog_panel;
    // Read before the flag is cleared. The mouse is locked again only if a talk of the first
    // player really was open, so a call with nothing open leaves it alone.
    const bool was_p1 = d.dialog_open && d.dlg_user == "P1";
    d.dialog_open = false;
    d.dlg_target = -1;
    if (ui_alive(d.dlg_root)) ui_set_enabled(d.dlg_root, false);
    if (was_p1) set_mouse_locked(true);
}

bool dialog_open_for(const char* who) { return dialog_panel.dialog_open && dialog_panel.dlg_user == who; }

void dialog_press(int index) {
    const DialogPanel& d = dialog_panel;
    // Fewer than four answers may be on offer, so a key beyond the last one does nothing.
    if (!d.dialog_open || index < 0 || index >= static_cast<int>(d.dlg_kinds.size())) return;
    _dlg_choose(d.dlg_kinds[static_cast<size_t>(index)]);
}

// Takes the kind by value because dialog_press passes an element of dlg_kinds, which build_buttons
// clears before this function returns.
void _dlg_choose(std::string kind) {
    Monster* c = prisoner();
    if (!c) {
        // Whoever it was is gone: nothing is said to a creature that is no longer there.
        if (dialog_panel.dialog_open) close_dialog();
        return;
    }
    if (kind == "stay") {
        msg(quoted("Na gut. Ich\u2026 warte einfach hier. Wie immer."), "light_gray");
        close_dialog();
        return;
    }
    if (kind == "join") {
        // Behind a shut gate he only asks for the lever. The talk stays open and new buttons are
        // dealt below, so joining can be tried again.
        if (cell_shut(*c)) {
            say("Sofort! Nur\u2026 das GITTER. Irgendwo im Raum\nmuss ein Hebel sein. Zieh ihn!");
        } else {
            c->joined = true;
            c->sitting = false;
            msg(quoted("Ich bin dabei! Gemeinsam nach unten."), "yellow");
            cr_floater(c->x, c->t->h + 0.3, c->z, "\u2665", "#ff8090");
            sfx("lvl");
            close_dialog();
            return;
        }
    } else if (kind == "nix") {
        // Pools the answers of all topics, 22 lines, and draws once, so a topic with more lines
        // comes up more often. Nothing is marked as asked.
        Lines all;
        for (const Topic& t : DLG_QA) all.insert(all.end(), t.answers->begin(), t.answers->end());
        say(pick(all));
    } else {
        for (const Topic& t : DLG_QA)
            if (t.key == kind) {
                say(pick(*t.answers));
                // Kept on the prisoner and not on the panel, so the topic stays used up when the
                // talk is closed and opened again.
                c->asked.insert(kind);
            }
    }
    build_buttons(*c);
}

void p2_dlg_nav(const std::set<int>& pressed) {
    DialogPanel& d = dialog_panel;
    if (!dialog_open_for("P2")) return;
    const int n = static_cast<int>(d.dlg_buttons.size());
    if (pressed.count(11) || pressed.count(12)) {
        // The selection stops at both ends instead of wrapping, and 11 wins if both are pressed.
        // The inner max keeps the range valid when there are no buttons.
        d.dlg_sel = std::clamp(d.dlg_sel + (pressed.count(11) ? -1 : 1), 0, std::max(0, n - 1));
        sfx("step", 0.25);
        mark_selection();
    }
    if (pressed.count(0)) {
        // The selection returns to the first answer before the press, because the press can deal
        // new buttons and marks them from dlg_sel.
        const int sel = d.dlg_sel;
        d.dlg_sel = 0;
        dialog_press(sel);
        if (d.dialog_open) mark_selection();
    } else if (pressed.count(1)) {
        close_dialog();
    }
}

void check_dialog(bool user_active) {
    // prisoner() also turns null once he has joined, so that case needs no test of its own.
    if (dialog_panel.dialog_open && (!user_active || !prisoner())) close_dialog();
}

}  // namespace mv
