#pragma once
// Accounts and sessions: registration with an e-mail code, login by password or token, password
// reset, logout, deletion, and the kills and deaths a finished match may add.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lobby/lobby.h"

namespace mv {

struct Account {
    std::int64_t id = 0;
    std::string nick;
    std::string email;
    std::string pass_hash;
    bool verified = false;
    std::int64_t kills = 0;
    std::int64_t deaths = 0;
    bool stats_due = false;  // a match of this account started and has not been reported yet
};

std::optional<Account> account_by_id(Db& db, std::int64_t id);
// As typed or in NFKC, ignoring ASCII case (names from before normalisation are found as typed).
std::optional<Account> account_by_nick(Db& db, std::string_view nick);
std::optional<Account> account_by_email(Db& db, std::string_view email);

inline constexpr std::int64_t CODE_TTL_S = 15 * 60;
inline constexpr int CODE_TRIES = 5;
inline constexpr std::int64_t MAIL_GAP_S = 60;                // between two mails of one purpose
inline constexpr int CODE_MAILS_PER_DAY = 5;                  // per account, both purposes together
inline constexpr int CODE_MAILS_PER_ADDRESS = 10;             // per day, from one address
inline constexpr int CODE_MAILS_ALL = 1000;                   // per day, all accounts together
inline constexpr std::int64_t REGISTRATION_WINDOW_MS = 3600 * 1000;
inline constexpr int REGISTRATIONS_PER_ADDRESS = 3;           // per hour
inline constexpr int REGISTRATIONS_ALL = 60;                  // per hour, all addresses together
// Once those are used up: addresses that have not registered within REGISTERED_MEMORY_MS.
inline constexpr int REGISTRATIONS_NEWCOMERS = 20;            // per hour
inline constexpr std::int64_t REGISTERED_MEMORY_MS = 30LL * 24 * 3600 * 1000;
// Password hashes one address may cause, whatever the request; the hashing queue itself is
// shared fairly between addresses (see Hasher).
inline constexpr std::int64_t HASH_WINDOW_MS = 60 * 1000;
inline constexpr int HASHES_PER_ADDRESS = 20;
// Wrong passwords: an address that guessed this often at one account is answered "wrong" without
// a check until the window has passed; all addresses together lock the account for the same time
// at a much higher count, which only a crowd of addresses reaches. Login by token is never locked.
inline constexpr std::int64_t FAIL_WINDOW_MS = 15 * 60 * 1000;
inline constexpr int FAILS_PER_ADDRESS = 10;
inline constexpr int FAILS_PER_ACCOUNT = 100;
// A connection that has not logged in by then is closed; one waiting for a mailed code may take
// as long as the code lives, but only a few per address (and a quarter of all connections) may.
inline constexpr std::int64_t LOGIN_DEADLINE_MS = 30 * 1000;
inline constexpr int WAITS_PER_ADDRESS = 4;
// Logins of one account (by password, code or token), whatever connections make them.
inline constexpr std::int64_t LOGIN_WINDOW_MS = 60 * 1000;
inline constexpr int LOGINS_PER_WINDOW = 20;
inline constexpr int TOKENS_PER_ACCOUNT = 20;      // the most recently used are kept
inline constexpr int LOGIN_ADDRESSES_KEPT = 16;    // per account, the most recent
inline constexpr std::int64_t TOKEN_IDLE_S = 90LL * 24 * 3600;  // an unused token lapses
inline constexpr std::int64_t UNVERIFIED_TTL_S = 24 * 3600;     // unconfirmed registrations free their name
// Kills one match can credit: a whole run holds a few hundred creatures, and no match kills
// faster than one a second over its length (plus a few for a quick start).
inline constexpr std::int64_t STATS_MAX_KILLS = 2000;
inline constexpr std::int64_t STATS_BASE_KILLS = 30;
inline constexpr std::int64_t STATS_KILLS_PER_MINUTE = 60;
inline constexpr std::int64_t STATS_MAX_MATCH_S = 4 * 3600;

// Handlers of the account messages.
void on_register(Lobby& lobby, int cid, Session& s, const Json& msg);
void on_verify(Lobby& lobby, int cid, Session& s, const Json& msg);
void on_resend(Lobby& lobby, int cid, Session& s, const Json& msg);
void on_login(Lobby& lobby, int cid, Session& s, const Json& msg);
void on_login_token(Lobby& lobby, int cid, Session& s, const Json& msg);
void on_reset_request(Lobby& lobby, int cid, Session& s, const Json& msg);
void on_reset_confirm(Lobby& lobby, int cid, Session& s, const Json& msg);
void on_logout(Lobby& lobby, int cid, Session& s, const Json& msg);
void on_delete_account(Lobby& lobby, int cid, Session& s, const Json& msg);
void on_report_stats(Lobby& lobby, int cid, Session& s, const Json& msg);

// The connection stops being logged in: it leaves its match, its offers lapse and, when
// `tell_friends`, its friends see it go offline.
void end_session(Lobby& lobby, int cid, Session& s, bool tell_friends);

// A match of this account started: its next report_stats counts.
void grant_stats(Lobby& lobby, std::int64_t account);
// The account's match ended (as far as the lobby saw it): what it may credit stops growing, and
// the game server's own count of the player's kills, when it sent one, caps the report.
void end_stats(Lobby& lobby, std::int64_t account, std::optional<std::int64_t> server_kills = std::nullopt);

// Drops unconfirmed registrations, lapsed tokens and expired codes.
void sweep_accounts(Lobby& lobby);

// Connections past their deadline for logging in go into lobby.to_close.
void close_idle(Lobby& lobby);

}  // namespace mv
