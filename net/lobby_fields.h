#pragma once
// What the lobby service sends, read into checked records at the edge: a field of the wrong type
// takes its default, numbers are finite and in range, lists are capped and their malformed
// entries skipped, and every text a peer chose is made safe to draw before anything keeps it.
// Also the checks the client applies to what a player types before anything is sent.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_text.h"

namespace mv {

inline constexpr std::size_t CHAT_KEEP = 50;     // chat messages kept for the open chat
inline constexpr std::size_t INVITES_KEEP = 10;  // invitations kept
inline constexpr std::size_t FRIENDS_KEEP = 200;
inline constexpr std::size_t REQUESTS_KEEP = 100;
inline constexpr double COUNTDOWN_DEFAULT = 3.0;
inline constexpr double COUNTDOWN_MAX = 30.0;
inline constexpr long long SEED_MAX = 999999;
inline constexpr std::size_t PEER_TEXT_MAX = 200;  // longest peer text kept (a chat body's field limit)

struct FriendEntry {
    std::int64_t uid = 0;
    std::string nick;
    bool online = false;
    double kd = 0.0;
    std::int64_t kills = 0;
};
struct RequestEntry {
    std::int64_t uid = 0;
    std::string nick;
};
struct InviteEntry {
    std::string from = "?";
    std::string token;
};
struct ChatLine {
    std::string body;
    bool mine = false;
};

// Text a peer chose, fit for the overlay and a terminal: no tag brackets, no line breaks or
// other control characters (C1 included), no invalid UTF-8, at most `max` bytes (cut at a
// character boundary).
std::string peer_text(const std::string& s, std::size_t max = PEER_TEXT_MAX);

// A field of `msg` when it has the right type, else the default.
std::string str_field(const Json& msg, const char* key, const std::string& def);
std::int64_t int_field(const Json& msg, const char* key, std::int64_t def);
double num_field(const Json& msg, const char* key, double def);
// Only JSON true counts: "true", 1 and the like do not.
bool true_field(const Json& msg, const char* key);

std::vector<FriendEntry> parse_friends(const Json& list);
std::vector<RequestEntry> parse_requests(const Json& list);
std::optional<ChatLine> parse_chat_line(const Json& m);
// `chat_unread` counts: [uid, count] pairs with positive counts.
std::vector<std::pair<std::int64_t, int>> parse_unread(const Json& list);
// `countdown` in seconds: missing or not a number 3, not finite 3, else clamped to 0..30.
double parse_countdown(const Json& msg);

// A `start` the client can act on: a whole seed in 1..999999 and slot 0 or 1.
struct StartMsg {
    long long seed = 0;
    int slot = 0;
    std::string peer_name, peer_cls;
};
std::optional<StartMsg> parse_start(const Json& msg);

// What the player reads for the reason in `ended`; reasons this build does not know read as
// the plain end of the round (a reason is never shown as it came).
std::string ended_text(const Json& msg);

// The name as the lobby stores it: trimmed, then NFKC; its length in characters.
std::string normalize_nick(const std::string& typed);
std::size_t text_length(const std::string& s);  // in code points
std::string trim_text(const std::string& s);

// The login and registration form's check: the first failing rule's message, or "" when the
// form may be sent.
std::string auth_form_error(bool registering, const std::string& nick, const std::string& email, const std::string& pw,
                            const std::string& pw2);

// A room code as typed: trimmed, upper-cased, cut to 4; empty unless exactly 4 remain.
std::string join_code_of(const std::string& typed);

}  // namespace mv
