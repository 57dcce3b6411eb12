/*
 * Drives the client's side of an online session as a state machine: the phase string in the shared
 * `online` object decides which messages count and what gets drawn. While a menu phase is active,
 * the per-frame update mends the connection, sends a waiting token login, routes lobby messages
 * through a table of handlers and then redraws at most once for them. A match leads to a
 * countdown, the countdown to a ready message, and the server's start message to play, where a
 * second poll takes over the same connection. The end of a run passes back through the login
 * screen, so its result and the reason it ended are parked until the next login succeeds.
 * Passwords and tokens take a separate send path that can refuse.
 */
#include "net/session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "core/buildinfo.h"
#include "core/color.h"
#include "core/log.h"
#include "core/player.h"
#include "core/run.h"
#include "net/lobby_address.h"

namespace mv {

// Every hook is tested before it is called. Without `show_title`, an ended run or a deleted
// account falls back to `online_shut`.
OnlineHooks online_hooks;
OnlineSession online;

namespace {

// Applies only when no address ever opened; after a connection that did open, `restart_at_auth`
// connects again at once.
constexpr auto RETRY_PAUSE = std::chrono::seconds(1);
constexpr const char* LOST_TEXT = "Verbindung zum Server verloren.";
constexpr const char* UNREACHABLE_TEXT = "Kein Server erreichbar \u2014 l\u00e4uft der Pi? (WLAN / Server-Code pr\u00fcfen)";
constexpr const char* NOT_YET_TEXT = "Noch keine Verbindung zum Server \u2014 bitte einen Moment.";
constexpr const char* PLAIN_TEXT = "Unverschl\u00fcsselte Verbindung \u2014 Passw\u00f6rter nur \u00fcber wss:// (Server-Code pr\u00fcfen).";

bool in_phase(std::initializer_list<const char*> phases) {
    for (const char* p : phases)
        if (online.phase == p) return true;
    return false;
}

// Splits the connection's messages between two readers: `online_poll_lobby` runs in these phases,
// `online_play_update` only in "play".
bool menu_phase() { return online.phase != "off" && online.phase != "play"; }

// Without a client the message is dropped silently, so callers need no check of their own.
// Passwords and tokens go through `send_secret` instead.
void send(const Json& m) {
    if (online.client) online.client->send(m);
}

// A password or token leaves only over an open connection that nobody on the way can read:
// queued before the connection opens it would go to whichever address answered first.
bool send_secret(const Json& m, std::string& refusal) {
    if (!online.client || online.client->status() != "connected") {
        refusal = NOT_YET_TEXT;
        return false;
    }
    if (!secret_safe_url(online.client->url())) {
        refusal = PLAIN_TEXT;
        return false;
    }
    online.client->send(m);
    return true;
}

// The pending flag goes with the client because it stands for a login on that very connection.
// `online.saved` stays, so whoever wants the token tried again calls `arm_token_login` afterwards.
void reset_client() {
    online.client.reset();  // the destructor closes and waits for its thread
    online.token_pending = false;
}

// Addresses set on the session win over those from the settings.
std::vector<std::string> addresses() { return online.urls.empty() ? lobby_urls_from_settings() : online.urls; }

// Does nothing while a client exists, even a failed one: `reset_client` has to come first to get a
// new connection.
void connect() {
    if (online.client) return;
    online.client = std::make_unique<NetClient>();
    online.client->connect(addresses());
}

// With a token saved for one of the addresses tried, the login waits for that connection.
void arm_token_login() {
    // Read from disk each time, so a token written or deleted since the last attempt is noticed.
    // The flag is cleared before the early returns, which therefore leave the player with the
    // manual form.
    online.saved = read_login(online.login_path);
    online.token_pending = false;
    if (online.saved.token.empty() || online.saved.server.empty()) return;
    auto list = addresses();
    if (std::find(list.begin(), list.end(), online.saved.server) == list.end()) return;
    online.authmode = "auto";
    online.token_pending = true;
}

void redraw() { online.dirty = true; }

// A phase change inside the poll: drawn once when the frame's messages are all handled, so a
// line set after it still shows.
void set_phase(const std::string& phase) {
    online.phase = phase;
    // An error belongs to the phase it arose in. A caller that wants to show one in the new phase
    // has to assign it after this call, or it is wiped here.
    online.err.clear();
    online.dirty = true;
}

void flush_redraw() {
    // The flag is cleared even when nothing is drawn, so a redraw asked for just before play began
    // does not linger.
    if (!online.dirty) return;
    online.dirty = false;
    if (menu_phase()) online_render();
}

// A fresh connection and the login form, after a loss, a logout or a login elsewhere. After a
// loss the saved token logs in again where it belongs to the address reached, and the reason
// is shown once the lobby is back.
void restart_at_auth(const std::string& why, bool token_again) {
    // Both facts are read first because the lines below destroy them: `online.me` is emptied and
    // the client with its address is dropped.
    bool was_in = online.me.has_value();
    // A lobby that never answered is asked again after a pause rather than every frame.
    bool never_open = online.client && online.client->url().empty();
    online.me.reset();
    online.authmode = "login";
    online.code.clear();
    reset_client();
    // With the client gone, `check_connection` makes the next attempt once `retry_at` has passed.
    if (never_open) online.retry_at = std::chrono::steady_clock::now() + RETRY_PAUSE;
    else connect();
    // Has to follow `reset_client`, which clears the pending flag, and the assignment of "login"
    // above, which would undo the "auto" set here.
    if (token_again) arm_token_login();
    set_phase("auth");
    online.err = why;
    // If the token logs in again, `on_logged_in` clears `err`; the note carries the reason across
    // to the lobby.
    if (was_in && online.token_pending) online.pending_note = why;
}

bool lost(const NetClient& c) {
    std::string s = c.status();
    // A close nobody here asked for is a loss too: this side only closes by dropping the client.
    return s == "error" || s == "closed";
}

void check_connection() {
    if (!online.client) {
        // A default `retry_at` is the clock's epoch and so lies in the past: the first attempt is
        // not delayed.
        if (std::chrono::steady_clock::now() >= online.retry_at) connect();
        return;
    }
    if (!lost(*online.client)) return;
    // A connection that was open did reach a lobby, logged in or not.
    bool was_open = !online.client->url().empty();
    // The condition groups as (`me` or `was_open`), then the choice of text: "unreachable" appears
    // only if nobody was logged in and no address ever opened.
    restart_at_auth(online.me || was_open ? LOST_TEXT : UNREACHABLE_TEXT, true);
}

void send_token_when_open() {
    if (!online.token_pending || !online.client || online.client->status() != "connected") return;
    // Cleared before the attempt, so one connection sees the token at most once. A later loss arms
    // it again through `restart_at_auth`.
    online.token_pending = false;
    std::string refusal;
    if (online.client->url() == online.saved.server &&
        send_secret({{"t", "login_token"}, {"token", online.saved.token}}, refusal))
        return;
    // The token stays unused: this connection is not the lobby that issued it, or not safe.
    online.authmode = "login";
    if (!refusal.empty()) online.err = refusal;
    redraw();
}

// ---- Incoming lobby messages -----------------------------------------------------------------

void on_logged_in(const Json& m) {
    OnlineMe me;
    me.nick = peer_text(str_field(m, "nick", ""), 64);
    // Counts below zero are raised to 0, and a missing field also gives 0.
    me.kills = std::max<std::int64_t>(0, int_field(m, "kills", 0));
    me.deaths = std::max<std::int64_t>(0, int_field(m, "deaths", 0));
    std::string token = str_field(m, "token", "");
    // Stored together with the address of this connection, because `arm_token_login` and
    // `send_token_when_open` offer the token only to that address. An empty or oversized token
    // leaves the saved login as it was.
    if (!token.empty() && token.size() <= 1024 && online.client)
        write_login(online.login_path, {me.nick, token, online.client->url()});
    online.me = me;
    online.err.clear();
    online.info.clear();
    // The typed form values, passwords among them, are not kept past a successful login.
    online._authvals.clear();
    // The result of a run that ended before this login. It is emptied before sending, so a further
    // login does not report it again. With 7 kills and a death the line reads "+7 Kills
    // (gefallen)".
    if (online.pending_stats) {
        PendingStats ps = *online.pending_stats;
        online.pending_stats.reset();
        send({{"t", "report_stats"}, {"kills", ps.kills}, {"deaths", ps.died}});
        online.info = "Runde gez\u00e4hlt: +" + std::to_string(ps.kills) + " Kills" + (ps.died ? " (gefallen)" : "");
    }
    send({{"t", "friends"}});
    set_phase("lobby");
    // Comes after `set_phase`, which would otherwise clear the text again.
    if (!online.pending_note.empty()) {
        online.err = online.pending_note;
        online.pending_note.clear();
    }
}

void on_auth_err(const Json& m) {
    online.err = peer_text(str_field(m, "msg", "Anmeldung fehlgeschlagen."));
    // Only on the server's explicit word is the token forgotten; other refusals, such as a
    // mistyped password, leave the saved login in place.
    if (true_field(m, "clear_token")) {
        delete_login(online.login_path);
        online.saved = {};
    }
    online.pending_note.clear();
    // The verify and forgot screens keep their phase and show the error there. Otherwise the typed
    // values are saved before the redraw, and the mode becomes "login", which also ends a failed
    // automatic login.
    if (!in_phase({"verify", "forgot"})) {
        online_save_authvals();
        online.authmode = "login";
    }
    redraw();
}

void on_friends(const Json& m) {
    // Both lists are replaced whole, and a missing one is parsed as null. They are stored in any
    // phase, but only the lobby is redrawn for them.
    online.friends = parse_friends(m.contains("friends") ? m["friends"] : Json());
    online.requests = parse_requests(m.contains("requests") ? m["requests"] : Json());
    if (online.phase == "lobby") redraw();
}

void on_info(const Json& m) {
    online.info = peer_text(str_field(m, "msg", ""));
    if (in_phase({"lobby", "addfriend", "code", "delaccount"})) redraw();
}

void keep_last_chat() {
    while (online.chat_msgs.size() > CHAT_KEEP) online.chat_msgs.pop_front();
}

void on_chat_history(const Json& m) {
    // A history for a chat that has since been left or switched is ignored. A missing uid reads as
    // -1, and 0 in `chat_with` means no chat is open.
    if (int_field(m, "uid", -1) != online.chat_with || online.chat_with == 0) return;
    online.chat_msgs.clear();
    if (m.contains("msgs") && m["msgs"].is_array()) {
        const Json& list = m["msgs"];
        // Only the tail is parsed: a list 10 longer than `CHAT_KEEP` starts at index 10. Entries
        // that fail to parse are skipped after this cut, so fewer lines may remain.
        std::size_t from = list.size() > CHAT_KEEP ? list.size() - CHAT_KEEP : 0;
        for (std::size_t i = from; i < list.size(); ++i)
            if (auto line = parse_chat_line(list[i])) online.chat_msgs.push_back(*line);
    }
    if (online.phase == "chat") redraw();
}

bool chat_reopen = false;  // one chat_open answers any number of messages in one frame

void on_chat_msg(const Json& m) {
    if (online.phase != "chat" || online.chat_with == 0 || int_field(m, "uid", -1) != online.chat_with) return;
    auto line = parse_chat_line(m.contains("msg") ? m["msg"] : Json());
    if (!line) return;
    online.chat_msgs.push_back(*line);
    keep_last_chat();
    // The partner's lines lead to one `chat_open` after the poll loop; the player's own lines need
    // none.
    if (!line->mine) chat_reopen = true;
    redraw();
}

void on_chat_unread(const Json& m) {
    // The message carries the full set of counts, so a sender missing from it no longer has unread
    // lines.
    online.unread.clear();
    for (auto [uid, n] : parse_unread(m.contains("counts") ? m["counts"] : Json())) online.unread[uid] = n;
    if (online.phase == "lobby") redraw();
}

void on_account_deleted(const Json&) {
    delete_login(online.login_path);
    online.active = false;
    if (online_hooks.show_title) online_hooks.show_title();
    else online_shut();
}

void on_invited(const Json& m) {
    InviteEntry inv;
    inv.from = peer_text(str_field(m, "from", "?"), 64);
    // The default above covers a missing name, this line one that is empty after `peer_text`.
    if (inv.from.empty()) inv.from = "?";
    inv.token = str_field(m, "token", "");
    // An overlong token drops the whole invitation, since a shortened one could not be sent back
    // unchanged when accepting.
    if (inv.token.size() > 256) return;
    online.invites_in.push_back(std::move(inv));
    while (online.invites_in.size() > INVITES_KEEP) online.invites_in.pop_front();
    if (online.phase == "lobby") redraw();
}

void on_code_created(const Json& m) {
    online.code = peer_text(str_field(m, "code", ""), 16);
    set_phase("code");
}

void on_match(const Json& m) {
    if (!online.me) return;
    online.peer = peer_text(str_field(m, "peer", "Mitspieler"), 64);
    if (online.peer.empty()) online.peer = "Mitspieler";
    online.countdown_t = parse_countdown(m);
    online.ready_sent = false;
    online.ready_wait = 0.0;
    // The shown number is at least 1, so -1 guarantees that the first update draws the countdown.
    online.shown_count = -1;
    set_phase("countdown");
}

void on_start(const Json& m) {
    // A start counts only as the answer to this client's own ready message; one that arrives in
    // the lobby or before the countdown ran out is ignored.
    if (online.phase != "countdown" || !online.ready_sent) return;
    auto st = parse_start(m);
    if (!st) {
        set_phase("lobby");
        online.err = "Ung\u00fcltiger Rundenstart vom Server \u2014 zur\u00fcck in der Lobby.";
        return;
    }
    online.slot = st->slot;
    online.active = true;
    online.role = "guest";
    online.last_end.clear();
    online.seed = st->seed;
    // Set directly, since `set_phase` would also ask for a menu redraw. From here on the lobby
    // poll stops and leaves the remaining messages of its batch.
    online.phase = "play";
    online.send_t = 0.0;
    online.tick = 0;
    online.quiet_t = 0.0;
    online.err.clear();
    online_hide_screens();
    // The flags and the seed have to stand before `launch_run`, so the hook finds them already
    // set.
    run.online = true;
    run.guest = true;
    run.online_seed = st->seed;
    if (online_hooks.launch_run) online_hooks.launch_run();
}

void on_ended(const Json& m) {
    // Covers a run cancelled before it began. Once in play, `online_play_update` handles "ended"
    // itself.
    if (online.phase != "countdown") return;
    std::string why = ended_text(m);
    set_phase("lobby");
    online.err = why;
}

using Handler = void (*)(const Json&);
// Keyed by the message's "t" field; a type without an entry is ignored by the poll.
const std::unordered_map<std::string, Handler> LOBBY_ROUTES = {
    {"logged_in", on_logged_in},
    {"auth_err", on_auth_err},
    {"verify_needed",
     [](const Json& m) {
         online.auth_email = peer_text(str_field(m, "email", "deine E-Mail"), 128);
         set_phase("verify");
     }},
    {"reset_sent",
     [](const Json& m) {
         online.auth_email = peer_text(str_field(m, "email", "deine E-Mail"), 128);
         online.info.clear();
         online.forgot_stage = "reset";
         set_phase("forgot");
     }},
    {"reset_ok",
     [](const Json&) {
         online.forgot_stage = "request";
         online.authmode = "login";
         set_phase("auth");
         online.info = "Passwort ge\u00e4ndert \u2014 bitte anmelden.";
     }},
    {"friends", on_friends},
    {"info", on_info},
    {"chat_history", on_chat_history},
    {"chat_msg", on_chat_msg},
    {"chat_unread", on_chat_unread},
    {"account_deleted", on_account_deleted},
    {"invited", on_invited},
    {"code_created", on_code_created},
    {"match", on_match},
    {"kicked_elsewhere", [](const Json&) { restart_at_auth("Auf einem anderen Ger\u00e4t angemeldet.", false); }},
    {"logged_out", [](const Json&) { restart_at_auth("Abgemeldet.", false); }},
    {"start", on_start},
    {"ended", on_ended},
};

// A field absent from the current screen reads as empty, so one action can read fields that only
// some forms have.
std::string field_text(engine::Ui f) { return engine::ui_alive(f) ? engine::ui_text(f) : std::string(); }

}  // namespace

// ---- Entry, poll and the countdown -------------------------------------------------------------

void show_online_setup() {
    // `pending_stats` and `pending_note` are deliberately absent from this reset: `online_end_run`
    // sets them just before calling here, and they have to last until `on_logged_in`.
    if (online_hooks.clear_title) online_hooks.clear_title();
    online.active = false;
    online.phase = "auth";
    online.authmode = "login";
    online.pw_shown = false;
    online.err.clear();
    online.info.clear();
    online.code.clear();
    online.friends.clear();
    online.requests.clear();
    online.invites_in.clear();
    online.unread.clear();
    online.me.reset();
    online.peer = "Mitspieler";
    online.role.clear();
    online._authvals.clear();
    online.chat_with = 0;
    online.chat_msgs.clear();
    online.dirty = false;
    online.retry_at = {};
    connect();
    arm_token_login();
    online_render();
}

void online_poll_lobby() {
    if (!menu_phase()) return;
    // May replace the client, so it runs before the token login and the message loop, which then
    // see the current connection.
    check_connection();
    send_token_when_open();
    chat_reopen = false;
    if (online.client) {
        for (const Json& m : online.client->poll()) {
            if (!menu_phase()) break;  // a run began or the session ended: the rest is not the menu's
            auto it = LOBBY_ROUTES.find(str_field(m, "t", ""));
            if (it != LOBBY_ROUTES.end()) it->second(m);
        }
    }
    // The phase is tested again because a later message of the same batch may have left the chat.
    if (chat_reopen && online.phase == "chat") send({{"t", "chat_open"}, {"uid", online.chat_with}});
    flush_redraw();
}

void update_online_countdown(double dt) {
    if (online.phase != "countdown") return;
    // A negative or non-finite step would lengthen the countdown or spoil it for good, so it
    // counts as no time.
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    online.countdown_t -= dt;
    if (!online.ready_sent) {
        // `ready_sent` makes this happen once. From then on the branch below measures the wait for
        // the server's start message.
        if (online.countdown_t <= 0) {
            online.ready_sent = true;
            online.ready_wait = 0.0;
            send({{"t", "ready"},
                  {"name", online.me && !online.me->nick.empty() ? online.me->nick : "Spieler"},
                  {"cls", online.cls},
                  {"b", BUILD}});
        }
    } else {
        online.ready_wait += dt;
        if (online.ready_wait > READY_WAIT_MAX) {
            set_phase("lobby");
            online.err = "Der Spielserver hat nicht geantwortet \u2014 zur\u00fcck in der Lobby.";
            flush_redraw();
            return;
        }
    }
    // Rounds up for display: 2.4 seconds left shows 3, and 0.3 shows 1. The lower bound holds it
    // at 1 while the time runs below zero waiting for the start.
    int shown = std::max(1, static_cast<int>(std::trunc(online.countdown_t)) + 1);
    if (shown != online.shown_count) redraw();
    flush_redraw();
}

void online_menu_update(double dt) {
    if (!menu_phase()) return;
    online_poll_lobby();
    // Tested after the poll, which may have changed the phase. The hint follows the fields frame
    // by frame, and its text and colour are set in place without a full `online_render`.
    if (online.phase == "auth" && online.authmode != "auto" && engine::ui_alive(online.authhint)) {
        bool valid = false;
        std::string hint = online_auth_hint(&valid);
        engine::ui_set_text(online.authhint, hint);
        engine::ui_set_color(online.authhint, C(valid ? "#7ad07a" : "#ff9a5a"));
    }
    update_online_countdown(dt);
}

void online_play_update(double dt) {
    if (online.phase != "play" || !online.active) return;
    if (!online.client || lost(*online.client)) {
        msg(LOST_TEXT, "red");
        // `online_end_run` goes through `show_online_setup`, which clears `err`; only the note
        // reaches the lobby.
        online.pending_note = LOST_TEXT;
        online_end_run(false);
        return;
    }
    if (std::isfinite(dt) && dt > 0) online.quiet_t += dt;
    for (const Json& m : online.client->poll()) {
        std::string t = str_field(m, "t", "");
        // Only "s" messages count as a sign of life. Other traffic does not stop the silence
        // timer.
        if (t == "s") online.quiet_t = 0.0;
        if (t == "ended") {
            std::string why = ended_text(m);
            online.last_end = str_field(m, "why", "");
            online.err = why;
            msg(why, "yellow");
            online.pending_note = why;
            std::optional<int> kills;
            // A valid server count replaces the local one, capped at 100000: 250000 becomes
            // 100000. A missing, negative or non-integer value leaves `kills` empty, and the local
            // count is used.
            if (auto k = m.find("kills"); k != m.end() && k->is_number_integer() && k->get<int64_t>() >= 0)
                kills = static_cast<int>(std::min<int64_t>(k->get<int64_t>(), 100000));
            online_end_run(false, kills);
            return;
        }
        if (online_hooks.play_message) online_hooks.play_message(m);
    }
    // Checked after the messages, so an "s" that arrived during a long frame still resets the
    // timer in time.
    if (online.quiet_t > PLAY_QUIET_MAX) {
        const char* text = "Der Spielserver schweigt \u2014 zur\u00fcck in die Lobby.";
        msg(text, "red");
        online.pending_note = text;
        online_end_run(false);
    }
}

void online_end_run(bool died, std::optional<int> kills) {
    // A second call for the same run finds `active` false and the phase past "play", so the round
    // is not recorded twice.
    if (!online.active && online.phase != "play") return;
    online.pending_stats = PendingStats{kills.value_or(run.stats.kills), died ? 1 : 0};
    // Copied because the title hook may clear the session before the note is put back below.
    std::string note = online.pending_note;
    online.active = false;
    run.online = false;
    run.guest = false;
    if (online_hooks.show_title) online_hooks.show_title();
    else online_shut();
    online.pending_note = note;  // the title clears the session; the reason waits for the lobby
    show_online_setup();
}

// Drops the connection but keeps the login data and lists in `online`; `show_online_setup` clears
// those on the next entry.
void online_shut() {
    reset_client();
    online.active = false;
    online.role.clear();
    online.phase = "off";
    online_hide_screens();
}

// Gates kicking and closing the room: slot 0 has these rights only where no dedicated server runs
// the room.
bool online_is_room_host() { return online.active && online.slot == 0 && !online.dedicated; }

void online_kick() {
    if (!online_is_room_host() || !online.client || online.client->status() != "connected") return;
    send({{"t", "kick"}});
    msg("Mitspieler wird gekickt \u2026", "yellow");
}

void online_endroom() {
    if (!online_is_room_host() || !online.client || online.client->status() != "connected") return;
    send({{"t", "endroom"}});
}

// ---- Actions -----------------------------------------------------------------------------------

void online_enter(const std::string& phase) {
    // Like `set_phase`, but draws immediately, as menu actions do not wait for the end of a poll.
    online.phase = phase;
    online.err.clear();
    online.dirty = true;
    flush_redraw();
}

void online_save_authvals() {
    // The phase test matters because other screens reuse these handles: adding a friend reads
    // `nickfield`, a password reset `emailfield`. Their text must not end up in the login form.
    if (online.phase != "auth") return;
    std::pair<const char*, engine::Ui> fields[] = {
        {"nick", online.nickfield}, {"email", online.emailfield}, {"pw", online.pwfield}, {"pw2", online.pw2field}};
    for (auto& [key, f] : fields)
        if (engine::ui_alive(f)) online._authvals[key] = engine::ui_text(f);
}

std::string online_auth_hint(bool* valid) {
    bool reg = online.authmode == "register";
    std::string e = auth_form_error(reg, field_text(online.nickfield), field_text(online.emailfield),
                                    field_text(online.pwfield), field_text(online.pw2field));
    // `valid` may be null when only the text is wanted. It tells an acceptable form from a faulty
    // one, since the text is non-empty for both while registering.
    if (valid) *valid = e.empty();
    if (!e.empty()) return e;
    return reg ? "Bereit \u2713" : "";
}

void online_submit_auth() {
    bool reg = online.authmode == "register";
    std::string nick = field_text(online.nickfield), email = field_text(online.emailfield);
    std::string pw = field_text(online.pwfield), pw2 = field_text(online.pw2field);
    // Returns without a message of its own: `online_menu_update` already shows the same error as
    // the hint.
    if (!auth_form_error(reg, nick, email, pw, pw2).empty()) return;
    // Saved before the render at the end, so the typed values outlast the redraw even if sending
    // is refused.
    online_save_authvals();
    online.err.clear();
    online.info.clear();
    std::string refusal;
    // Nickname and email are trimmed, but the password goes out exactly as typed, since spaces can
    // belong to it. The email stays empty for a login.
    Json m = {{"t", reg ? "register" : "login"},
              {"nick", trim_text(nick)},
              {"pass", pw},
              {"email", reg ? trim_text(email) : std::string()}};
    if (!send_secret(m, refusal)) online.err = refusal;
    online_render();
}

void online_toggle_pw() {
    online_save_authvals();
    online.pw_shown = !online.pw_shown;
    online_render();
}

void online_switch_mode() {
    online_save_authvals();
    // Nickname and email carry over to the other form; both passwords have to be typed again.
    online._authvals.erase("pw");
    online._authvals.erase("pw2");
    online.authmode = online.authmode == "register" ? "login" : "register";
    online.err.clear();
    online.info.clear();
    online_render();
}

void online_open_forgot() {
    online.forgot_stage = "request";
    // `online_enter` clears only `err`, so an old info line has to be removed here.
    online.info.clear();
    online_enter("forgot");
}

void online_back_to_login() {
    online.authmode = "login";
    online.forgot_stage = "request";
    online_enter("auth");
}

void online_verify() {
    std::string code = trim_text(field_text(online.codefield));
    if (text_length(code) < 4) {
        online.err = "Bitte den Code eingeben.";
        online_render();
        return;
    }
    send({{"t", "verify"}, {"code", code}});
}

void online_resend() { send({{"t", "resend"}}); }

void online_reset_request() {
    std::string email = trim_text(field_text(online.emailfield));
    if (email.find('@') == std::string::npos || email.find('.') == std::string::npos) {
        online.err = "Bitte eine g\u00fcltige E-Mail eingeben.";
        online.info.clear();
        online_render();
        return;
    }
    send({{"t", "reset_request"}, {"email", email}});
}

void online_reset_confirm() {
    std::string code = trim_text(field_text(online.codefield));
    std::string pw = field_text(online.newpwfield);
    std::size_t plen = text_length(pw);
    // The code needs at least 4 characters and the new password 4 to 64. The password is measured
    // and sent untrimmed.
    if (text_length(code) < 4 || plen < 4 || plen > 64) {
        online.err = "Code + neues Passwort (min. 4 Zeichen) eingeben.";
        online_render();
        return;
    }
    std::string refusal;
    // Success draws nothing here; the server's "reset_ok" leads back to the login form.
    if (!send_secret({{"t", "reset_confirm"}, {"code", code}, {"pass", pw}}, refusal)) {
        online.err = refusal;
        online_render();
    }
}

void online_add_friend() {
    std::string nick = trim_text(field_text(online.nickfield));
    // An empty name sends nothing and simply returns to the lobby.
    if (!nick.empty()) send({{"t", "add_friend"}, {"nick", nick}});
    online_enter("lobby");
}

void online_respond(std::int64_t uid, bool accept) { send({{"t", "respond"}, {"from", uid}, {"accept", accept}}); }

void online_invite(const std::string& nick) {
    send({{"t", "invite"}, {"nick", nick}});
    online.info = "Einladung an " + nick + " gesendet \u2026";
    redraw();
    flush_redraw();
}

void online_accept_invite(std::size_t index) {
    // The list changes as invitations arrive or are cleared, so an index is checked before use.
    if (index >= online.invites_in.size()) return;
    send({{"t", "accept_invite"}, {"token", online.invites_in[index].token}});
    // Accepting one invitation discards the others too.
    online.invites_in.clear();
    redraw();
    flush_redraw();
}

void online_create_code() { send({{"t", "create_code"}}); }

void online_join_code() {
    std::string code = join_code_of(field_text(online.codefield));
    if (!code.empty()) send({{"t", "join_code"}, {"code", code}});
}

void online_open_chat(std::int64_t uid, const std::string& nick) {
    // Set before the request, because `on_chat_history` takes only a history whose uid matches.
    // The old lines go as well, so the previous partner's chat does not show under the new name.
    online.chat_with = uid;
    online.chat_nick = nick;
    online.chat_msgs.clear();
    online.unread.erase(uid);
    send({{"t", "chat_open"}, {"uid", uid}});
    online_enter("chat");
}

void online_chat_send() {
    std::string body = trim_text(field_text(online.chatfield));
    if (body.empty() || online.chat_with == 0) return;
    // The line is not added to `chat_msgs` here; it appears once the server sends it back as a
    // chat message or in a history.
    send({{"t", "chat_send"}, {"to", online.chat_with}, {"body", body}});
    if (engine::ui_alive(online.chatfield)) engine::ui_set_text(online.chatfield, "");
}

void online_delete_account() {
    std::string pw = field_text(online.delpwfield);
    std::size_t plen = text_length(pw);
    if (plen < 4 || plen > 64) {
        // This screen's own errors go into `info`, not `err`. The saved login is deleted only when
        // the server confirms with "account_deleted".
        online.info = "Bitte dein Passwort eingeben.";
        online_render();
        return;
    }
    std::string refusal;
    if (!send_secret({{"t", "delete_account"}, {"pass", pw}}, refusal)) {
        online.info = refusal;
        online_render();
    }
}

void online_logout() {
    // Sent while the connection still stands. The screen changes when "logged_out" arrives, and
    // with the saved login deleted no token can log the player straight back in.
    send({{"t", "logout"}});
    delete_login(online.login_path);
    online.saved = {};
    online.me.reset();
}

void online_next_class() {
    std::size_t i = 0;
    for (; i < CLASSES.size(); ++i)
        if (CLASSES[i].key == online.cls) break;
    // Wraps around at the end: with four classes, index 3 leads to (3 + 1) % 4 = 0. The test for
    // an empty list avoids a modulo by zero.
    online.cls = CLASSES.empty() ? "krieger" : CLASSES[(i + 1) % CLASSES.size()].key;
    online_render();
}

}  // namespace mv
