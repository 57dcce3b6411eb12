#pragma once
// The lobby's state: the database, the connected players and what lives only while the service
// runs (invitations, room codes, matches). Everything here is touched by the service thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_text.h"
#include "lobby/config.h"
#include "lobby/db.h"
#include "lobby/game_server.h"
#include "lobby/hasher.h"
#include "lobby/mail.h"
#include "net/net_client.h"
#include "net/net_server.h"

namespace mv {

// At most `max` events per window; the window opens at its first event.
struct RateWindow {
    std::int64_t start = 0;
    int count = 0;
    bool allow(std::int64_t now, std::int64_t window_ms, int max);
    // Would allow() refuse? Counts nothing.
    bool full(std::int64_t now, std::int64_t window_ms, int max) const;
};

// One connection of a game client.
struct Session {
    std::string addr;          // the peer's address key, as the transport reported it
    std::int64_t since = 0;    // when it connected (ms)
    int hashing = 0;           // password jobs of this connection not finished yet
    bool closing = false;      // asked the transport to end it
    std::int64_t account = 0;  // 0 while not logged in
    std::string nick;
    std::string token_hash;    // the token this connection logged in with or was given
    std::int64_t pending = 0;  // a registered account waiting for its e-mail code
    std::string reset_email;   // where the last reset code went
    std::int64_t reset_at = 0; // when (ms)
    int reset_misses = 0;      // wrong codes given for an address without an account
    int match = 0;             // the match this connection is part of
    RateWindow auth_rate;      // password and code attempts, before there is an account to count by
    // Registered with an address that has an account already: the player sees what a new
    // registration would show, so the form tells nobody whose address it is.
    bool decoy = false;
    int decoy_tries = 0;
    std::int64_t decoy_mailed = 0;  // when the decoy's last "code" would have gone out (ms)
    int decoy_mails = 0;
    std::string decoy_email;
    // Since when this connection may wait past the login deadline for a mailed code; 0 while it
    // has no such place (see grant_wait).
    std::int64_t waits_since = 0;
};

// What one address may cost the lobby, whatever connections and accounts it uses.
struct AddressRates {
    RateWindow hashes;         // password hashes (login, registration, reset, deletion)
    RateWindow registrations;
    RateWindow code_mails;     // reset requests and code mails asked for from here
    RateWindow join;           // room-code guesses, whatever account makes them
};

// What a logged-in player may do how often, kept per account: a new connection costs next to
// nothing, so limits kept per connection would only hold back the honest.
struct AccountRates {
    RateWindow join, chat, social, history, stats, logins;
};

struct Invite {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int64_t expires = 0;
};

struct RoomCode {
    std::int64_t owner = 0;
    std::int64_t expires = 0;
};

struct MatchSide {
    std::int64_t account = 0;
    int cid = 0;
    std::string nick;
    bool in = true;           // still part of the match
    bool started = false;     // the server has sent this player `start`
    std::shared_ptr<NetClient> relay;  // this player's connection to the game server
    std::vector<Json> held;   // messages waiting for the server to come up
};

// The state stream of a running match passes through the lobby without waiting for the service
// thread: the transport hands each player's `s` straight to that player's relay, and each relay
// hands the server's `s` straight back to the player. Shared with those network threads.
//
// Every relayed game message takes that road once the relay is up, in the order the player sent
// it: while any game message of a connection still waits for the service thread (sent before
// the relay was up), the later ones wait behind it.
struct FastRelay {
    struct Upstream {
        std::shared_ptr<NetClient> relay;
        std::string nick;  // the name `ready` carries to the server
    };
    std::mutex mu;
    std::map<int, Upstream> upstream;  // player connection → its relay
    std::map<int, int> queued;         // player connection → its game messages waiting for the service
    NetServer* net = nullptr;          // while the lobby's transport runs
};

// The message types a player sends to its game server.
bool relayed_type(std::string_view t);

struct Match {
    int id = 0;
    std::int64_t created = 0;
    MatchSide side[2];
    GameServer server;
};

struct Lobby {
    LobbyConfig cfg;
    Db db;
    std::unique_ptr<Mailer> mailer;
    std::unique_ptr<Hasher> hasher;
    std::string key;  // keys the hashes of e-mail codes
    std::function<std::int64_t()> clock;  // Unix time in ms; tests move it by hand
    std::function<void()> wake;           // rings the service (from any thread); may be empty
    std::shared_ptr<FastRelay> fast = std::make_shared<FastRelay>();

    std::map<int, Session> sessions;       // by connection id
    std::map<std::int64_t, int> online;    // account → connection id
    std::map<std::string, Invite> invites;  // by token
    std::map<std::string, RoomCode> codes;  // by code
    std::map<std::int64_t, AccountRates> rates;         // by account
    std::map<std::string, AddressRates> by_address;     // by address key
    // Chat messages per pair (smaller id first) since its history was last cut back.
    std::map<std::pair<std::int64_t, std::int64_t>, int> chat_unpruned;
    RateWindow registrations;                           // all addresses together
    RateWindow newcomer_registrations;                  // addresses new to registering, once the above is full
    RateWindow notes, idle_notes;                       // console lines an attack would repeat, once a minute
    // Friend lists owed a presence update, and when each was last sent: a player coming and
    // going fast costs each friend at most one list a second.
    std::map<std::int64_t, std::int64_t> friends_due;   // account → when its list is due (ms)
    std::map<std::int64_t, std::int64_t> friends_sent;  // account → when its list last went out (ms)
    std::string dummy_hash;  // checked against when there is no password to check, so every login costs the same
    std::map<int, Match> matches;
    std::vector<GameServer> stopping;  // processes asked to end, not yet reaped
    int next_match = 1;
    std::int64_t last_sweep = 0;
    std::int64_t last_idle_check = 0;

    std::vector<std::pair<int, Json>> out;  // to clients, sent after each step
    std::vector<int> to_close;              // connections the transport is to end
};

// Opens the data folder (created owner-only), its key and its database. False with `err`.
bool open_lobby(Lobby& lobby, const LobbyConfig& cfg, std::string& err);
// Runs the continuations of finished password jobs (their answers land in lobby.out). With
// `wait`, first waits for every job submitted so far. True when any ran.
bool finish_hashing(Lobby& lobby, bool wait);

// A RateWindow kept in the database, so that a restart forgets no lockout and no mail count.
// `key` names what is counted. stored_count is 0 once the window has passed.
int stored_count(Db& db, const std::string& key, std::int64_t now_ms);
void stored_add(Db& db, const std::string& key, std::int64_t now_ms, std::int64_t window_ms);
void stored_clear(Db& db, const std::string& key);
// Takes one event back out of a running window.
void stored_sub(Db& db, const std::string& key, std::int64_t now_ms);
void stored_sweep(Db& db, std::int64_t now_ms);

std::int64_t now_ms(const Lobby& lobby);
inline std::int64_t now_s(const Lobby& lobby) { return now_ms(lobby) / 1000; }

void send_to(Lobby& lobby, int cid, Json msg);
void send_info(Lobby& lobby, int cid, const std::string& text);
void send_auth_err(Lobby& lobby, int cid, const std::string& text, bool clear_token = false);

}  // namespace mv
