#pragma once
// Matches: two players paired by an invitation or a room code, a dedicated game server for them,
// and the relay that carries each player's game messages to that server and back.
#include <cstdint>

#include "lobby/lobby.h"

namespace mv {

inline constexpr int MATCH_COUNTDOWN = 3;
inline constexpr std::int64_t SERVER_START_LIMIT_MS = 20 * 1000;
inline constexpr std::int64_t MATCH_START_LIMIT_MS = 60 * 1000;  // from pairing to `start`
inline constexpr std::int64_t SERVER_STOP_GRACE_MS = 5 * 1000;   // SIGTERM, then SIGKILL
inline constexpr std::size_t MAX_HELD = 64;

// Pairs two logged-in connections and sends both `match`; when no game server can be had both
// get an `info` instead and false is returned.
bool start_match(Lobby& lobby, int cid_a, int cid_b);

// `ready`, `s`, `kick`, `endroom` and `ping` from a client: on to its game server.
void on_relay(Lobby& lobby, int cid, Session& s, const Json& msg);

// The connection is out of its match. A partner whose run has not begun is told and let go
// too; a running server notices the closed relay by itself.
void leave_match(Lobby& lobby, int cid);

// Server processes, relays and time-outs. True when anything happened.
bool pump_matches(Lobby& lobby);

// Closes every relay and stops every server process (service shutdown).
void stop_all_matches(Lobby& lobby);

}  // namespace mv
