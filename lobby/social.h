#pragma once
// Friends, friend requests, one-to-one chat, invitations and room codes.
#include <cstdint>
#include <vector>

#include "lobby/lobby.h"

namespace mv {

inline constexpr int MAX_FRIENDS = 200;
inline constexpr int MAX_OPEN_REQUESTS = 50;  // sent and not yet answered
inline constexpr int MAX_SHOWN_REQUESTS = 50;  // received, in one `friends` message; the rest wait their turn
inline constexpr int CHAT_HISTORY = 50;
inline constexpr int CHAT_KEEP = 500;         // per pair of accounts; older messages are dropped
inline constexpr int CHAT_PRUNE_EVERY = 25;   // messages of a pair between two prunings
inline constexpr std::size_t CHAT_MAX_CHARS = 200;
inline constexpr std::int64_t INVITE_TTL_MS = 2 * 60 * 1000;
inline constexpr int MAX_OPEN_INVITES = 10;
inline constexpr std::int64_t ROOM_CODE_TTL_MS = 10 * 60 * 1000;
// Four characters without look-alikes (no 0/O, 1/I/L, 2/Z, 5/S, 8/B).
inline constexpr const char* ROOM_CODE_ALPHABET = "ACDEFGHJKMNPQRTUVWXY34679";

void on_friends(Lobby& lobby, int cid, Session& s, const Json& msg);
void on_add_friend(Lobby& lobby, int cid, Session& s, const Json& msg);
void on_respond(Lobby& lobby, int cid, Session& s, const Json& msg);
void on_chat_open(Lobby& lobby, int cid, Session& s, const Json& msg);
void on_chat_send(Lobby& lobby, int cid, Session& s, const Json& msg);
void on_invite(Lobby& lobby, int cid, Session& s, const Json& msg);
void on_accept_invite(Lobby& lobby, int cid, Session& s, const Json& msg);
void on_create_code(Lobby& lobby, int cid, Session& s, const Json& msg);
void on_join_code(Lobby& lobby, int cid, Session& s, const Json& msg);

std::vector<std::int64_t> friend_ids(Db& db, std::int64_t account);
// `friends` to the account, when it is online.
void push_friends(Lobby& lobby, std::int64_t account);
// `friends` to every online friend of the account (its presence or numbers changed). A friend
// whose list went out less than PRESENCE_GAP_MS ago gets the news with its next one, so a player
// coming and going many times a second costs each friend one list a second.
inline constexpr std::int64_t PRESENCE_GAP_MS = 1000;
void tell_friends(Lobby& lobby, std::int64_t account);
// Sends the lists that have come due.
void send_due_friends(Lobby& lobby);

// Invitations from and to the account and its room code lapse.
void forget_offers(Lobby& lobby, std::int64_t account);
void expire_offers(Lobby& lobby);

}  // namespace mv
