// The online menus: login and registration, e-mail code, password reset, the lobby with its
// friends, chat, the add-friend and room-code screens, the countdown and account deletion. Every
// redraw rebuilds the whole screen; each screen reads the session record and calls its actions.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "core/color.h"
#include "core/player.h"
#include "engine/overlay.h"
#include "net/session.h"
#include "ui/panel.h"

namespace mv {

using namespace engine;

namespace {

// Shades used in several places are named here; one-off shades stay as literals at the call that
// needs them.
constexpr const char* UI_GOLD = "#f0d488";
constexpr const char* UI_PARCH = "#e7dabb";
constexpr const char* UI_MUTED = "#9a865e";
constexpr const char* UI_FIELD = "#120c06";
constexpr const char* UI_BORDER = "#8a7648";
constexpr const char* UI_ONLINE = "#8fbf6a";
constexpr const char* INFO_COL = "#7ad07a";
constexpr const char* ERR_COL = "#ff6a5a";
constexpr const char* GREEN_BTN = "#2a3a1a";
constexpr const char* GREEN_TEXT = "#dfeecb";
constexpr const char* BACK_BTN = "#2a2010";
constexpr const char* OTHER_BTN = "#241c10";

// The helpers below attach their widgets to this node, so online_render() can wipe a screen by
// destroying its children. The handle is read afresh at each call and is valid only once
// ensure_root() has run.
Ui parent() { return online.content; }

// Position is the quad's centre. A larger depth lies further back: borders get the largest value,
// fills a little less, and text and controls use -0.002 so that they end up in front.
Ui _ui_quad(float x, float y, float w, float h, const std::string& col, float alpha = 1.0f, float depth = 0.0f) {
    Ui q = ui_create(UiKind::quad, parent());
    ui_set_pos(q, {x, y});
    ui_set_size(q, {w, h});
    ui_set_color(q, C(col, alpha));
    ui_set_depth(q, depth);
    return q;
}

// Takes height before width, the other way round from _ui_quad. The border is simply a larger quad
// behind the fill: 0.012 more in each dimension leaves a rim of 0.006 on each side.
void _ui_panel(float cy, float h, float w) {
    _ui_quad(0.0f, cy, w + 0.012f, h + 0.012f, UI_BORDER, 1.0f, 0.004f);
    _ui_quad(0.0f, cy, w, h, "#130c05", 0.94f, 0.003f);
}

// Text is centred on x unless `left` is set; then the origin moves to the text's left edge and x
// is where the line begins, which lets list rows of different lengths line up.
Ui text_at(const std::string& s, float x, float y, float scale, const std::string& col, bool left = false) {
    Ui t = panel_text(parent(), s, {x, y}, scale, col);
    if (left) ui_set_origin(t, {-0.5f, 0.0f});
    ui_set_depth(t, -0.002f);
    return t;
}

void _ui_title(const std::string& s, float y, float scale, const std::string& col = UI_GOLD) { text_at(s, 0.0f, y, scale, col); }
// Colour comes before scale here, while _ui_title takes scale before colour.
void _ui_note(const std::string& s, float y, const std::string& col = UI_MUTED, float scale = 0.68f) {
    text_at(s, 0.0f, y, scale, col);
}

// The callback is moved into the button and runs long after the drawing function has returned, so
// callers capture by value and never refer to locals of a draw function.
Ui btn(const std::string& label, float x, float y, float w, float h, const std::string& col, std::function<void()> fn,
       const std::string& text_col = UI_GOLD, const std::string& hi = "#3a2c14", float scale = 0.8f) {
    Ui b = ui_create(UiKind::button, parent());
    ui_set_pos(b, {x, y});
    ui_set_size(b, {w, h});
    ui_set_color(b, C(col));
    ui_set_highlight(b, C(hi));
    ui_set_text(b, label);
    ui_set_text_color(b, C(text_col));
    ui_set_text_scale(b, scale);
    ui_set_depth(b, -0.002f);
    ui_on_click(b, std::move(fn));
    return b;
}

// A menu button of the title's kind: 0.065 high, gold text.
Ui menu_btn(const std::string& label, float y, float w, std::function<void()> fn, const std::string& col = OTHER_BTN,
            float x = 0.0f) {
    // The order is y, width, callback, with x last because most menu buttons sit in the centre
    // column.
    return btn(label, x, y, w, 0.065f, col, std::move(fn));
}

Ui green_btn(const std::string& label, float x, float y, float w, float h, std::function<void()> fn) {
    return btn(label, x, y, w, h, GREEN_BTN, std::move(fn), GREEN_TEXT, "#3a4a2a");
}

// Builds an input with its border quad behind it and returns the handle. The caller stores that
// handle in the session record, since the submit actions take no arguments.
Ui _ui_field(float y, const std::string& def, bool hide, int limit, float w = 0.35f, float h = 0.045f,
             const std::string& bg = UI_FIELD, float x = 0.0f) {
    _ui_quad(x, y, w + 0.026f, h + 0.017f, UI_BORDER, 1.0f, 0.001f);
    Ui f = ui_create(UiKind::field, parent());
    ui_set_pos(f, {x, y});
    ui_set_size(f, {w, h});
    ui_set_color(f, C(bg));
    ui_set_text_color(f, C(UI_PARCH));
    ui_set_text_scale(f, 0.75f);
    // `hide` marks a password field, but pw_shown can override it. The choice is made while the
    // field is being built, so a change of pw_shown shows only after the next redraw.
    ui_set_field(f, limit, hide && !online.pw_shown);
    ui_set_depth(f, -0.002f);
    if (!def.empty()) ui_set_text(f, def);
    return f;
}

// A framed statistic: the value sits above the centre line and its smaller label below it, both
// placed relative to the chip's own centre.
void _ui_chip(float x, float y, const std::string& value, const std::string& label, float w = 0.15f) {
    _ui_quad(x, y, w + 0.008f, 0.108f, "#4d3c1a", 1.0f, 0.002f);
    _ui_quad(x, y, w, 0.1f, "#1b1409", 1.0f, 0.001f);
    text_at(value, x, y + 0.018f, 1.1f, UI_GOLD);
    text_at(label, x, y - 0.028f, 0.6f, UI_MUTED);
}

// The first character of a nick, upper-cased where it is a plain letter.
std::string first_letter(const std::string& nick) {
    // An empty nick still needs something in its avatar, and nick[0] below relies on there being a
    // character.
    if (nick.empty()) return "?";
    // Plain char may be signed, and bytes from 0x80 up would then compare as negative numbers in
    // the length test.
    auto c = static_cast<unsigned char>(nick[0]);
    // The first byte of a UTF-8 character tells its length. "Änne" starts with 0xC3, which gives
    // 2, so both bytes of the Ä are kept; cutting after one would leave invalid text. The min()
    // below covers a nick that ends in mid-character.
    std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    std::string s = nick.substr(0, std::min(n, nick.size()));
    // Only a one-byte a to z is raised; a leading "ä" stays as it is.
    if (s.size() == 1 && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

void _ui_avatar(float x, float y, const std::string& nick, bool on) {
    _ui_quad(x, y, 0.056f, 0.074f, on ? "#8a6c2c" : "#4d3c1a", 1.0f, 0.002f);
    _ui_quad(x, y, 0.05f, 0.066f, on ? "#3a2c10" : "#241b0d", 1.0f, 0.001f);
    text_at(first_letter(nick), x, y, 0.9f, on ? UI_GOLD : UI_MUTED);
}

// Shows one message at most, and info wins over an error. The lobby has its own version with the
// opposite priority.
void status_line(float y, float scale) {
    if (!online.info.empty()) _ui_note(online.info, y, INFO_COL, scale);
    else if (!online.err.empty()) _ui_note(online.err, y, ERR_COL, scale);
}

// A redraw destroys the input fields, so text typed earlier is read back from _authvals. An entry
// that exists but is empty still beats the fallback: a nick the player has cleared is not filled
// in again.
std::string kept(const char* key, const std::string& fallback = "") {
    auto it = online._authvals.find(key);
    return it != online._authvals.end() ? it->second : fallback;
}

void submit_on_enter(Ui field, std::function<void()> fn) { ui_on_submit(field, std::move(fn)); }

// ---- Screens -----------------------------------------------------------------------------------

void draw_auth_auto() {
    _ui_panel(0.04f, 0.34f, 0.42f);
    _ui_title("ANMELDEN", 0.14f, 1.1f);
    _ui_note("Melde dich an \u2026", 0.05f, UI_PARCH);
    if (!online.err.empty()) _ui_note(online.err, 0.0f, ERR_COL, 0.6f);
    // The title hook may be unset, so it is tested when the button is clicked, not when it is
    // drawn.
    menu_btn("\u2039 Abbrechen", -0.06f, 0.24f, [] { if (online_hooks.show_title) online_hooks.show_title(); }, BACK_BTN);
}

// Three modes share this phase: "auto" shows only a waiting notice, "register" has four fields,
// and anything else is the login form with two.
void draw_auth() {
    if (online.authmode == "auto") return draw_auth_auto();
    bool reg = online.authmode == "register";
    _ui_panel(-0.02f, 0.94f, 0.5f);
    _ui_title(reg ? "KONTO ERSCHAFFEN" : "ANMELDEN", 0.4f, 1.25f);
    status_line(0.335f, 0.64f);
    // y is a cursor that block() moves down by 0.11 per field. Login goes from 0.24 to 0.02 after
    // two fields; registration goes from 0.28 to -0.16 after four.
    float y = reg ? 0.28f : 0.24f;
    // Captures y by reference, so the order of the calls below is the order on screen. The enter
    // callback inside captures nothing and can safely outlive this function.
    auto block = [&](const char* label, const char* key, int limit, bool hide, const std::string& def) {
        text_at(label, 0.0f, y, 0.6f, UI_MUTED);
        Ui f = _ui_field(y - 0.048f, kept(key, def), hide, limit);
        submit_on_enter(f, [] { online_submit_auth(); });
        y -= 0.11f;
        return f;
    };
    // The remembered nick is offered for login only; a new account starts blank. For login,
    // emailfield and pw2field keep the null handles that online_render() gave them.
    online.nickfield = block("Nickname (3\u201314 Zeichen)", "nick", 14, false, reg ? "" : online.saved.nick);
    if (reg) online.emailfield = block("E-Mail", "email", 64, false, "");
    online.pwfield = block("Passwort", "pw", 64, true, "");
    if (reg) online.pw2field = block("Passwort wiederholen", "pw2", 64, true, "");
    // The rest of the form hangs from b, so it follows the number of fields: b is 0.01 for login
    // and -0.17 for registration.
    float b = y - 0.01f;
    menu_btn(online.pw_shown ? "Passwort verbergen" : "Passwort anzeigen", b, 0.3f, [] { online_toggle_pw(); });
    // Created empty on purpose: its handle lets the hint's text be set later without rebuilding
    // the form.
    online.authhint = text_at("", 0.0f, b - 0.055f, 0.6f, INFO_COL);
    menu_btn(reg ? "KONTO ERSCHAFFEN  \u203a" : "ANMELDEN  \u203a", b - 0.13f, 0.36f, [] { online_submit_auth(); }, "#3a2c10");
    if (!reg)
        menu_btn("Passwort vergessen?", b - 0.22f, 0.28f, [] { online_open_forgot(); }, "#1a1409");
    // Login has one more button, at b - 0.22, so its last row goes further below b. That puts the
    // row at -0.30 for login and -0.41 for registration.
    float row = reg ? b - 0.24f : b - 0.31f;
    menu_btn(reg ? "\u2039 Schon ein Konto" : "Neues Konto  \u203a", row, 0.28f, [] { online_switch_mode(); }, OTHER_BTN, -0.16f);
    menu_btn("\u2039 Zur\u00fcck", row, 0.17f, [] { if (online_hooks.show_title) online_hooks.show_title(); }, BACK_BTN, 0.17f);
}

void draw_verify() {
    _ui_panel(0.02f, 0.74f, 0.46f);
    _ui_title("E-MAIL BEST\u00c4TIGEN", 0.34f, 1.2f);
    _ui_note("Code gesendet an " + online.auth_email, 0.24f, UI_PARCH, 0.72f);
    if (!online.err.empty()) _ui_note(online.err, 0.17f, ERR_COL, 0.64f);
    _ui_note("6-stelliger Code", 0.1f, UI_MUTED, 0.62f);
    // The code handle is shared with the password reset and the room-code screen. This works
    // because only one screen exists at a time and online_render() clears the handle first.
    online.codefield = _ui_field(0.03f, "", false, 6, 0.2f);
    submit_on_enter(online.codefield, [] { online_verify(); });
    menu_btn("BEST\u00c4TIGEN  \u203a", -0.08f, 0.3f, [] { online_verify(); });
    menu_btn("Code erneut senden", -0.18f, 0.3f, [] { online_resend(); }, "#1a1409");
    menu_btn("\u2039 Zur\u00fcck", -0.3f, 0.18f, [] { online_back_to_login(); }, BACK_BTN);
}

void draw_forgot() {
    _ui_panel(0.03f, 0.8f, 0.48f);
    _ui_title("PASSWORT VERGESSEN", 0.38f, 1.1f);
    status_line(0.3f, 0.64f);
    // Both steps of the reset share one phase. Any stage other than "reset" asks for the e-mail
    // address, so that is also the starting step.
    if (online.forgot_stage == "reset") {
        _ui_note("Code an " + online.auth_email, 0.22f, UI_PARCH);
        _ui_note("Code", 0.14f);
        online.codefield = _ui_field(0.08f, "", false, 6, 0.2f);
        _ui_note("Neues Passwort", -0.01f);
        online.newpwfield = _ui_field(-0.07f, "", true, 64);
        submit_on_enter(online.newpwfield, [] { online_reset_confirm(); });
        menu_btn("PASSWORT SETZEN  \u203a", -0.16f, 0.34f, [] { online_reset_confirm(); });
    } else {
        _ui_note("Gib deine E-Mail ein \u2014 wir senden dir einen Code.", 0.21f, UI_MUTED, 0.66f);
        online.emailfield = _ui_field(0.11f, "", false, 64);
        submit_on_enter(online.emailfield, [] { online_reset_request(); });
        menu_btn("CODE SENDEN  \u203a", 0.0f, 0.3f, [] { online_reset_request(); });
    }
    menu_btn("\u2039 Zur\u00fcck zur Anmeldung", -0.32f, 0.34f, [] { online_back_to_login(); }, BACK_BTN);
}

// Formats a ratio with up to two decimals and at least one. Callers that already hold the finished
// ratio pass 1.0 as deaths.
std::string kd_text(double kills, double deaths) {
    // Fewer than one death counts as one, which avoids dividing by zero: 7 kills and no deaths
    // give 7.00, trimmed to 7.0. 4 kills and 3 deaths give 1.33.
    double kd = std::round(kills / std::max(1.0, deaths) * 100.0) / 100.0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", kd);
    std::string s = buf;
    // Shown as short as it reads: 7.0, 2.5, 1.33.
    while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
    return s;
}

// Builds the lobby from the top with y as a running cursor: invitations, requests and friends each
// move it down, so the later sections shift as the earlier ones grow. Each list is capped (2, 3
// and 5 rows) and further entries are not drawn. The buttons at the bottom have fixed places.
void draw_lobby() {
    // Without account data yet, a default record stands in, so the screen can be drawn at any
    // time.
    const OnlineMe me = online.me.value_or(OnlineMe{});
    _ui_title("WILLKOMMEN, " + me.nick, 0.45f, 1.15f);
    btn("Klasse: " + class_def(online.cls).name, 0.44f, 0.45f, 0.26f, 0.05f, OTHER_BTN, [] { online_next_class(); }, UI_PARCH);
    _ui_chip(-0.18f, 0.35f, std::to_string(me.kills), "Kills");
    _ui_chip(0.0f, 0.35f, std::to_string(me.deaths), "Tode");
    _ui_chip(0.18f, 0.35f, kd_text(static_cast<double>(me.kills), static_cast<double>(me.deaths)), "K / D");
    // Here an error hides the info text, the reverse of status_line().
    if (!online.err.empty()) _ui_note(online.err, 0.265f, ERR_COL, 0.66f);
    else if (!online.info.empty()) _ui_note(online.info, 0.265f, INFO_COL, 0.66f);
    float y = 0.22f;
    // The button remembers the row's index, not the invitation itself. The drawn rows must
    // therefore match invites_in: after the list changes, the screen has to be redrawn before the
    // next click.
    for (std::size_t i = 0; i < online.invites_in.size() && i < 2; ++i) {
        _ui_quad(0.0f, y, 0.9f, 0.056f, "#2a2408", 1.0f, 0.001f);
        text_at(online.invites_in[i].from + " l\u00e4dt dich ein!", -0.42f, y, 0.76f, UI_GOLD, true);
        btn("BEITRETEN", 0.34f, y, 0.2f, 0.048f, GREEN_BTN, [i] { online_accept_invite(i); }, GREEN_TEXT);
        y -= 0.066f;
    }
    for (std::size_t i = 0; i < online.requests.size() && i < 3; ++i) {
        // The callbacks below copy the uid out of the entry, so they still mean the same player if
        // the request list changes before the click.
        const RequestEntry r = online.requests[i];
        text_at("Anfrage von " + r.nick, -0.42f, y, 0.68f, UI_PARCH, true);
        green_btn("Annehmen", 0.24f, y, 0.15f, 0.045f, [uid = r.uid] { online_respond(uid, true); });
        btn("X", 0.37f, y, 0.05f, 0.045f, "#3a1a1a", [uid = r.uid] { online_respond(uid, false); }, "#ee8888", "#4a2222");
        y -= 0.06f;
    }
    text_at("\u2014 GEF\u00c4HRTEN \u2014", 0.0f, y, 0.6f, "#8a7a52");
    y -= 0.058f;
    if (online.friends.empty()) {
        _ui_note("Noch keine Freunde \u2014 f\u00fcge unten welche hinzu.", y - 0.01f);
        y -= 0.06f;
    }
    for (std::size_t i = 0; i < online.friends.size() && i < 5; ++i) {
        const FriendEntry f = online.friends[i];
        _ui_quad(0.0f, y + 0.038f, 0.9f, 0.002f, "#3a2d16");
        _ui_avatar(-0.44f, y, f.nick, f.online);
        text_at(f.nick, -0.4f, y + 0.014f, 0.72f, UI_PARCH, true);
        // f.kd is already a ratio; dividing by 1.0 only borrows kd_text's rounding and trimming.
        std::string st = std::string(f.online ? "\u25cf online" : "\u25cb offline") + "   K/D " + kd_text(f.kd, 1.0) + " \u00b7 " +
                         std::to_string(f.kills) + " Kills";
        text_at(st, -0.4f, y - 0.016f, 0.56f, f.online ? UI_ONLINE : UI_MUTED, true);
        // Looked up with find() because operator[] would add a zero entry for each friend drawn.
        auto un = online.unread.find(f.uid);
        int n = un != online.unread.end() ? un->second : 0;
        if (n > 0) {
            _ui_quad(0.045f, y, 0.088f, 0.04f, "#5a1416", 1.0f, 0.001f);
            text_at(std::to_string(n) + " neu", 0.045f, y, 0.54f, "#f3c4bf");
        }
        // Unread messages change the button's label and colours as well as adding the badge. The
        // uid and nick are copied into the callback.
        btn(n > 0 ? "Chat \u2022" : "Chat", 0.2f, y, 0.12f, 0.05f, n > 0 ? "#3a2f1a" : OTHER_BTN,
            [uid = f.uid, nick = f.nick] { online_open_chat(uid, nick); }, n > 0 ? UI_GOLD : UI_PARCH);
        // An invitation is offered only to friends who are online; the other rows leave that place
        // empty.
        if (f.online) green_btn("Einladen", 0.37f, y, 0.14f, 0.05f, [nick = f.nick] { online_invite(nick); });
        y -= 0.076f;
    }
    menu_btn("FREUND HINZUF\u00dcGEN", -0.37f, 0.32f, [] { online_enter("addfriend"); }, "#3a2c10", -0.18f);
    menu_btn("Server-Code", -0.37f, 0.22f, [] {
        // The code screen shows online.info too, so a message left over from the lobby would
        // appear there out of context.
        online.info.clear();
        online_enter("code");
    }, OTHER_BTN, 0.24f);
    menu_btn("\u2039 Men\u00fc", -0.46f, 0.16f, [] { if (online_hooks.show_title) online_hooks.show_title(); }, BACK_BTN, -0.5f);
    btn("Abmelden", 0.28f, -0.46f, 0.18f, 0.055f, "#3a1a1a", [] { online_logout(); }, "#e8b0aa", "#4a2222");
    btn("Konto l\u00f6schen", 0.54f, -0.46f, 0.22f, 0.055f, "#2a0f0f", [] {
        // The deletion screen draws online.info in red, where an old success message from the
        // lobby would look like an error.
        online.info.clear();
        online_enter("delaccount");
    }, "#ee8888", "#3a1515");
}

void draw_addfriend() {
    _ui_title("FREUND HINZUF\u00dcGEN", 0.3f, 1.2f);
    if (!online.info.empty()) _ui_note(online.info, 0.2f, INFO_COL, 0.75f);
    _ui_note("Nickname deines Freundes:", 0.1f, UI_MUTED, 0.8f);
    // Reuses the handle and the 14-character limit of the login form's nick field.
    online.nickfield = _ui_field(0.02f, "", false, 14, 0.34f, 0.055f);
    submit_on_enter(online.nickfield, [] { online_add_friend(); });
    green_btn("ANFRAGE SENDEN  \u203a", 0.0f, -0.08f, 0.34f, 0.065f, [] { online_add_friend(); });
    menu_btn("\u2039 Zur\u00fcck", -0.2f, 0.2f, [] { online_enter("lobby"); }, BACK_BTN);
}

void draw_code() {
    _ui_title("SERVER-CODE (f\u00fcr Nicht-Freunde)", 0.32f, 1.05f);
    if (!online.info.empty()) _ui_note(online.info, 0.24f, INFO_COL, 0.72f);
    // A non-empty code means a room is waiting for its second player, so only the code is shown.
    // Otherwise the player can create a room or type in someone else's code.
    if (!online.code.empty()) {
        _ui_note("Dein Code (an den anderen geben):", 0.14f, UI_MUTED, 0.8f);
        _ui_title(online.code, 0.03f, 3.0f, "#ffd23a");
        _ui_note("\u2026 warte, bis jemand beitritt \u2026", -0.1f, "#8a7d5f", 0.72f);
    } else {
        green_btn("CODE ERSTELLEN", 0.0f, 0.12f, 0.32f, 0.065f, [] { online_create_code(); });
        _ui_note("\u2026 oder Code eingeben:", 0.02f, UI_MUTED, 0.78f);
        online.codefield = _ui_field(-0.06f, "", false, 4, 0.24f, 0.06f);
        submit_on_enter(online.codefield, [] { online_join_code(); });
        menu_btn("BEITRETEN  \u203a", -0.15f, 0.3f, [] { online_join_code(); }, "#1a2a3a");
    }
    menu_btn("\u2039 Zur\u00fcck", -0.28f, 0.2f, [] { online_enter("lobby"); }, BACK_BTN);
}

void draw_countdown() {
    _ui_title("Match mit " + online.peer + "!", 0.12f, 1.2f, "#ffd23a");
    // Counts in started seconds: 2.4 left shows 3 and 0.3 shows 1. max() keeps the display at 1
    // should the timer run below zero.
    int n = std::max(1, static_cast<int>(std::trunc(online.countdown_t)) + 1);
    // Records which number is on screen, so it can be compared with the timer later.
    online.shown_count = n;
    _ui_title(std::to_string(n), -0.03f, 4.0f, "#ffd23a");
}

// The body cut to 60 characters, never inside one.
std::string cut_chars(const std::string& s, std::size_t max, std::size_t* count) {
    // n counts characters and i bytes. With max 3, "größe" stops at n = 3 and i = 4, because the ö
    // takes two bytes.
    std::size_t n = 0, i = 0;
    while (i < s.size() && n < max) {
        auto c = static_cast<unsigned char>(s[i]);
        // A stray continuation byte (0x80 to 0xBF) counts as one character, so the loop moves on
        // even in malformed text.
        i += c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        ++n;
    }
    // This is the number of characters kept, at most max, not the length of the whole string.
    // Callers that don't need it may pass null.
    if (count) *count = n;
    // A character broken off at the end of the string can push i past its size, hence the min().
    return s.substr(0, std::min(i, s.size()));
}

void draw_chat() {
    _ui_title("CHAT mit " + online.chat_nick, 0.45f, 1.1f);
    menu_btn("\u2039 Zur\u00fcck", 0.45f, 0.16f, [] { online_enter("lobby"); }, BACK_BTN, -0.5f);
    if (online.chat_msgs.empty()) _ui_note("Noch keine Nachrichten \u2014 schreib etwas!", 0.15f, UI_MUTED, 0.66f);
    // Only the last nine lines are shown: with 12 messages the loop starts at index 3. The
    // comparison comes first because the sizes are unsigned and 5 - 9 would wrap to a huge number.
    std::size_t from = online.chat_msgs.size() > 9 ? online.chat_msgs.size() - 9 : 0;
    float y = 0.35f;
    for (std::size_t i = from; i < online.chat_msgs.size(); ++i) {
        const ChatLine& m = online.chat_msgs[i];
        std::size_t len = 0;
        std::string body = cut_chars(m.body, 60, &len);
        // Estimates the bubble's width from the character count: 10 characters give 0.185. Short
        // texts are held at 0.14, and from 40 characters on the width stays at 0.56.
        float w = std::clamp(0.0125f * static_cast<float>(len) + 0.06f, 0.14f, 0.56f);
        // Quads are placed by their centre, so half the width is taken off to keep the outer edges
        // aligned: own messages end at 0.45 on the right, the partner's begin at -0.45 on the
        // left.
        float x = m.mine ? 0.45f - w / 2.0f : -0.45f + w / 2.0f;
        _ui_quad(x, y, w + 0.01f, 0.052f, m.mine ? "#8a6c2c" : "#4d3c1a", 1.0f, 0.002f);
        _ui_quad(x, y, w, 0.045f, m.mine ? "#3a2c10" : "#221a0d", 1.0f, 0.001f);
        Ui t = text_at(body, x - w / 2.0f + 0.012f, y, 0.66f, m.mine ? "#f2e2b8" : "#e7dabb", true);
        // A long body is squeezed into its bubble rather than drawn past it.
        glm::vec4 bb = ui_bounds(t);
        // The width above is only an estimate, so the real text is measured. The room leaves a
        // margin of 0.012 at each end: in a 0.56 bubble it is 0.536, and a text 0.6 wide is scaled
        // to about 0.89 horizontally, its height unchanged.
        float tw = bb.z - bb.x, room = w - 0.024f;
        if (tw > room && tw > 0) ui_set_scale(t, glm::vec2(room / tw, 1.0f));
        y -= 0.062f;
    }
    online.chatfield = _ui_field(-0.42f, "", false, 200, 0.6f, 0.048f, UI_FIELD, -0.06f);
    submit_on_enter(online.chatfield, [] { online_chat_send(); });
    green_btn("Senden", 0.42f, -0.42f, 0.16f, 0.055f, [] { online_chat_send(); });
}

void draw_delaccount() {
    _ui_title("KONTO L\u00d6SCHEN", 0.32f, 1.2f, "#ff6a5a");
    _ui_note("L\u00f6scht dein Konto, Stats, Freunde und Nachrichten \u2014", 0.22f, UI_MUTED, 0.68f);
    _ui_note("das kann NICHT r\u00fcckg\u00e4ngig gemacht werden!", 0.16f, "#ff9a5a", 0.7f);
    if (!online.info.empty()) _ui_note(online.info, 0.09f, "#ff6a5a", 0.72f);
    _ui_note("Zur Best\u00e4tigung dein Passwort:", 0.01f, UI_MUTED, 0.72f);
    // The password is asked for again here, and enter in this field triggers the deletion just as
    // the button does.
    online.delpwfield = _ui_field(-0.07f, "", true, 64, 0.34f, 0.05f, "#16110a");
    submit_on_enter(online.delpwfield, [] { online_delete_account(); });
    menu_btn("KONTO ENDG\u00dcLTIG L\u00d6SCHEN", -0.2f, 0.42f, [] { online_delete_account(); }, "#3a0f0f");
    menu_btn("\u2039 Abbrechen", -0.3f, 0.24f, [] { online_enter("lobby"); }, BACK_BTN);
}

// Creates the root, backdrop and content node once and does nothing while the root is alive.
// Testing for life rather than for a null handle means they are rebuilt if the root was destroyed
// elsewhere.
void ensure_root() {
    if (ui_alive(online.root)) return;
    online.root = ui_create(UiKind::node);
    ui_set_depth(online.root, -0.2f);
    // The backdrop hangs from the root, not from the content node, so it survives the clearing
    // between screens. Its depth of 0.01 puts it behind the panels, which use at most 0.004.
    Ui bg = ui_create(UiKind::quad, online.root);
    ui_set_size(bg, {ui_aspect() + 0.2f, 1.2f});
    ui_set_color(bg, C("#0a0806", 0.97f));
    ui_set_depth(bg, 0.01f);
    online.content = ui_create(UiKind::node, online.root);
}

}  // namespace

// Can be called again at any time: it replaces whatever screen is up with the one for
// online.phase. A new screen needs its draw function added to the chain below.
void online_render() {
    ensure_root();
    // Must come before the drawing, as the new widgets go under the same node.
    ui_destroy_children(online.content);
    // The widgets behind these handles are gone now, and each screen sets only the ones it uses.
    // Without the reset, a handle from the previous screen would still point at a destroyed field.
    online.nickfield = online.emailfield = online.pwfield = online.pw2field = {};
    online.codefield = online.newpwfield = online.chatfield = online.delpwfield = online.authhint = {};
    ui_set_enabled(online.root, true);
    const std::string& p = online.phase;
    // A phase that matches none of these names falls through to the lobby.
    if (p == "auth") draw_auth();
    else if (p == "verify") draw_verify();
    else if (p == "forgot") draw_forgot();
    else if (p == "addfriend") draw_addfriend();
    else if (p == "code") draw_code();
    else if (p == "chat") draw_chat();
    else if (p == "delaccount") draw_delaccount();
    else if (p == "countdown") draw_countdown();
    else draw_lobby();
}

void online_hide_screens() {
    // If no screen was ever built there is nothing to hide, and online.content must not be
    // touched.
    if (!ui_alive(online.root)) return;
    ui_destroy_children(online.content);
    online.nickfield = online.emailfield = online.pwfield = online.pw2field = {};
    online.codefield = online.newpwfield = online.chatfield = online.delpwfield = online.authhint = {};
    // The root is only disabled, not destroyed; the next online_render() finds it alive and
    // enables it again.
    ui_set_enabled(online.root, false);
}

}  // namespace mv
