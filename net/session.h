#pragma once
// The game's session with the lobby service: one connection, the phases from login to a run's
// start, and everything the online screens show. Runs on the game thread; the transport's own
// thread only fills its queue.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/overlay.h"
#include "net/lobby_fields.h"
#include "net/login_file.h"
#include "net/net_client.h"

namespace mv {

inline constexpr double READY_WAIT_MAX = 30.0;  // seconds from `ready` to `start`
inline constexpr double PLAY_QUIET_MAX = 10.0;  // seconds without a state message in play

struct OnlineMe {
    std::string nick;
    std::int64_t kills = 0, deaths = 0;
};

struct PendingStats {
    int kills = 0;
    int died = 0;
};

// What the session needs of the layers above it, installed by the program.
struct OnlineHooks {
    void (*show_title)() = nullptr;   // the title screen (which closes the session)
    void (*clear_title)() = nullptr;  // the title's own screen goes before an online one shows
    void (*launch_run)() = nullptr;   // the loading screen, then the run with `online.cls`
    // Every message of a run in play but `ended` (the state messages), for the synchronisation.
    void (*play_message)(const Json& msg) = nullptr;
    // The server moved the run to another depth: that level is built here from the shared seed.
    void (*start_depth)(int depth) = nullptr;
};
extern OnlineHooks online_hooks;

struct OnlineSession {
    bool active = false;
    std::string phase = "off";
    std::unique_ptr<NetClient> client;
    std::string role;  // "guest" during a run, else empty
    long long seed = 0;
    std::string code;
    std::string peer = "Mitspieler";
    std::string cls = "krieger";
    std::string err, info;
    double send_t = 0.0;
    int tick = 0;
    bool dedicated = false;

    std::string authmode = "login";  // "login", "register" or "auto"
    bool pw_shown = false;
    std::optional<OnlineMe> me;
    std::vector<FriendEntry> friends;
    std::vector<RequestEntry> requests;
    std::deque<InviteEntry> invites_in;
    std::map<std::int64_t, int> unread;
    std::string auth_email;
    std::string forgot_stage = "request";
    std::map<std::string, std::string> _authvals;
    std::int64_t chat_with = 0;
    std::string chat_nick;
    std::deque<ChatLine> chat_msgs;
    double countdown_t = 0.0;
    bool ready_sent = false;
    double ready_wait = 0.0;  // seconds since `ready` went out
    int slot = 0;
    std::optional<PendingStats> pending_stats;
    // Why the last run or connection ended, shown in red once the lobby is back.
    std::string pending_note;
    double quiet_t = 0.0;  // in play: seconds since the last state message
    std::string last_end;  // the server's reason (`why`) the last run ended, or empty

    // The saved token waits for the connection to open at the address it came from.
    SavedLogin saved;
    bool token_pending = false;
    std::chrono::steady_clock::time_point retry_at{};  // no new connection before then

    // Where the login is kept and which addresses are tried (empty: the settings' choice).
    std::string login_path = LOGIN_FILE;
    std::vector<std::string> urls;

    // The screens' input fields while their screen shows; null otherwise.
    engine::Ui nickfield, emailfield, pwfield, pw2field, codefield, newpwfield, chatfield, delpwfield, authhint;
    engine::Ui root;        // the online screens' own layer, with its background
    engine::Ui content;     // everything of the current screen
    bool dirty = false;     // redraw once the frame's messages are handled
    int shown_count = -1;   // the countdown number on screen
};
extern OnlineSession online;

// The title's online button and the start after every online run.
void show_online_setup();
// The menu frame: the lobby poll, the live form hint and the countdown. Does nothing while the
// phase is "off" or "play".
void online_menu_update(double dt);
void online_poll_lobby();
void update_online_countdown(double dt);
// During an online run: notices a lost connection, a silent server and `ended`.
void online_play_update(double dt);
// The end of an online run: stats kept for the next login, back to the lobby through the title.
// `kills`: the server's count of the player's kills, which the stats report takes when given.
void online_end_run(bool died, std::optional<int> kills = std::nullopt);
// The title screen from anywhere: the connection closes, the phase is "off".
void online_shut();
bool online_is_room_host();
void online_kick();
void online_endroom();

// Session actions, as the screens' buttons call them.
void online_enter(const std::string& phase);
void online_submit_auth();
void online_toggle_pw();
void online_switch_mode();
void online_open_forgot();
void online_back_to_login();
void online_verify();
void online_resend();
void online_reset_request();
void online_reset_confirm();
void online_add_friend();
void online_respond(std::int64_t uid, bool accept);
void online_invite(const std::string& nick);
void online_accept_invite(std::size_t index);
void online_create_code();
void online_join_code();
void online_open_chat(std::int64_t uid, const std::string& nick);
void online_chat_send();
void online_delete_account();
void online_logout();
void online_next_class();
// The current texts of the login form's fields, kept across its redraws.
void online_save_authvals();
// The live hint of the login form: its text and whether the form is valid.
std::string online_auth_hint(bool* valid);

// Draws the screen of the current phase (online_screens.cpp).
void online_render();
void online_hide_screens();

}  // namespace mv
