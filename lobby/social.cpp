/*
 * Turns social messages from a signed-in client into database changes, lobby state and answers.
 * Friendships, requests and chat messages live in the database, while invitations, room codes,
 * rate counters and presence timestamps live in the Lobby object. A handler takes the acting
 * account from the session, checks limits and input, makes its change and then tells the people
 * concerned. An accepted invitation or joined code ends in start_match with the inviter's or
 * owner's connection first. Friend lists go out through push_friends; tell_friends spaces presence
 * news, and send_due_friends has to be called regularly to deliver what was held back.
 */
#include "lobby/social.h"

#include <algorithm>
#include <cmath>

#include <sodium.h>

#include "lobby/accounts.h"
#include "lobby/input.h"
#include "lobby/matches.h"
#include "lobby/names.h"
#include "lobby/secrets.h"
#include "lobby/texts.h"

namespace mv {

namespace {

namespace T = lobby_text;

// One social budget covers friend requests and invitations together: 12 requests and 8 invitations
// in the same minute use up all 20.
constexpr std::int64_t SOCIAL_WINDOW_MS = 60 * 1000;  // friend requests and invitations
constexpr int SOCIAL_PER_WINDOW = 20;
constexpr std::int64_t CHAT_WINDOW_MS = 10 * 1000;
constexpr int CHAT_PER_WINDOW = 20;
constexpr std::int64_t JOIN_WINDOW_MS = 30 * 1000;
constexpr int JOIN_PER_WINDOW = 5;
// Twice the limit of a single account, so two accounts behind one address can each use their full
// 5 tries before the address limit refuses them.
constexpr int JOINS_PER_ADDRESS = 10;
// The client asks for the history again whenever the partner writes; beyond this, chat_open only
// marks messages read and the client keeps the messages it was sent one by one.
constexpr std::int64_t HISTORY_WINDOW_MS = 10 * 1000;
constexpr int HISTORIES_PER_WINDOW = 10;

// A name a player typed, fit to be repeated back in a notice.
std::string shown_nick(const std::string& typed) { return flatten_controls(utf8_cut(typed, NICK_MAX)); }

// A friendship is stored as two rows, (a, b) and (b, a), so looking in one direction is enough.
bool are_friends(Db& db, std::int64_t a, std::int64_t b) {
    Stmt st(db, "SELECT 1 FROM friends WHERE a = ? AND b = ?");
    st.bind(1, a).bind(2, b);
    return st.step();
}

// Requests have a direction: this finds only what `sender` asked of `target`, and callers swap the
// arguments to look for the opposite one.
bool has_request(Db& db, std::int64_t sender, std::int64_t target) {
    Stmt st(db, "SELECT 1 FROM requests WHERE sender = ? AND target = ?");
    st.bind(1, sender).bind(2, target);
    return st.step();
}

// The statement must have exactly one placeholder, for the account, and give the number in its
// first column. No row counts as 0.
std::int64_t count_of(Db& db, const char* sql, std::int64_t account) {
    Stmt st(db, sql);
    st.bind(1, account);
    return st.step() ? st.int64(0) : 0;
}

// Requests in both directions go and both friendship rows come in a single transaction, so no
// reader finds a friendship in only one direction or a request left over beside it. The numbered
// parameters let each id be bound once and used twice. Limits are not checked here; callers check
// both accounts first.
void make_friends(Lobby& lobby, std::int64_t a, std::int64_t b) {
    Tx tx(lobby.db);
    Stmt del(lobby.db, "DELETE FROM requests WHERE (sender = ?1 AND target = ?2) OR (sender = ?2 AND target = ?1)");
    del.bind(1, a).bind(2, b).run();
    Stmt add(lobby.db, "INSERT OR IGNORE INTO friends(a, b, since) VALUES(?1, ?2, ?3), (?2, ?1, ?3)");
    add.bind(1, a).bind(2, b).bind(3, now_s(lobby)).run();
    tx.commit();
}

// A connection without a session counts as not being in a match; a match number of 0 means none.
bool in_match(Lobby& lobby, int cid) {
    auto it = lobby.sessions.find(cid);
    return it != lobby.sessions.end() && it->second.match != 0;
}

// Gives 0 for an account that is offline, which callers test as false, so 0 must not be used as
// the id of a real connection.
int online_cid(Lobby& lobby, std::int64_t account) {
    auto it = lobby.online.find(account);
    return it == lobby.online.end() ? 0 : it->second;
}

// Deaths count as at least 1, which avoids dividing by zero: 5 kills and no deaths give 5.0. The
// result is rounded to two places, so 7 kills and 3 deaths give 2.33.
double kills_per_death(std::int64_t kills, std::int64_t deaths) {
    double kd = static_cast<double>(kills) / static_cast<double>(std::max<std::int64_t>(1, deaths));
    return std::round(kd * 100.0) / 100.0;
}

// Builds a list of [sender, count] pairs, such as [[4, 2], [9, 1]]. Senders with nothing unread do
// not appear, so a client has to read a missing sender as zero.
Json unread_counts(Lobby& lobby, std::int64_t account) {
    Json counts = Json::array();
    Stmt st(lobby.db,
            "SELECT sender, COUNT(*) FROM messages WHERE target = ? AND unread = 1 GROUP BY sender ORDER BY sender");
    st.bind(1, account);
    while (st.step()) counts.push_back(Json::array({st.int64(0), st.int64(1)}));
    return counts;
}

// Sends the complete set of counts rather than a change, so a client can replace what it had.
void send_unread(Lobby& lobby, int cid, std::int64_t account) {
    send_to(lobby, cid, Json{{"t", "chat_unread"}, {"counts", unread_counts(lobby, account)}});
}

// Draws four characters until the code is not in use. The alphabet has 25 characters, which gives
// 25^4 = 390625 codes, so a second draw is rare while few are open. A lapsed code still in the map
// counts as taken until expire_offers removes it.
std::string new_room_code(Lobby& lobby) {
    std::string_view alphabet(ROOM_CODE_ALPHABET);
    for (;;) {
        std::string code;
        // randombytes_uniform gives 0 to size - 1 without favouring any character, so the index
        // stays inside the alphabet.
        for (int i = 0; i < 4; ++i)
            code += alphabet[randombytes_uniform(static_cast<std::uint32_t>(alphabet.size()))];
        if (!lobby.codes.count(code)) return code;
    }
}

}  // namespace

// Collects the ids before returning, so callers can run other queries while they walk the list.
std::vector<std::int64_t> friend_ids(Db& db, std::int64_t account) {
    std::vector<std::int64_t> ids;
    Stmt st(db, "SELECT b FROM friends WHERE a = ?");
    st.bind(1, account);
    while (st.step()) ids.push_back(st.int64(0));
    return ids;
}

// Builds the whole list anew from the database and the online map. It goes to the account's
// current connection, looked up here, and not to one passed in by the caller.
void push_friends(Lobby& lobby, std::int64_t account) {
    // Cleared before the online check: a full list settles whatever was held back, and an account
    // that has gone offline must not stay on the due list.
    lobby.friends_due.erase(account);
    int cid = online_cid(lobby, account);
    if (!cid) return;
    // Starts the gap that tell_friends measures. Direct calls, as after an accepted request, are
    // not held back themselves but do delay the presence news that follows.
    lobby.friends_sent[account] = now_ms(lobby);
    struct Row {
        bool online;
        std::string key;
        Json entry;
    };
    // Rows are collected first because the online state is known only to the lobby, so the
    // database cannot sort by it.
    std::vector<Row> rows;
    {
        Stmt st(lobby.db,
                "SELECT a.id, a.nick, a.nick_key, a.kills, a.deaths FROM friends f JOIN accounts a ON a.id = f.b "
                "WHERE f.a = ?");
        st.bind(1, account);
        while (st.step()) {
            std::int64_t id = st.int64(0);
            bool on = lobby.online.count(id) > 0;
            rows.push_back({on, st.text(2),
                            Json{{"uid", id}, {"nick", st.text(1)}, {"online", on},
                                 {"kd", kills_per_death(st.int64(3), st.int64(4))}, {"kills", st.int64(3)}}});
        }
    }
    // Online friends first: the client shows only the first few.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
        // Friends in the same online state are ordered by nick_key. Online "zoe" therefore comes
        // before offline "anna", and two online friends stand in key order.
        return x.online != y.online ? x.online : x.key < y.key;
    });
    Json friends = Json::array();
    for (auto& r : rows) friends.push_back(std::move(r.entry));
    Json requests = Json::array();
    {
        // Oldest requests first, with the id settling ties, so the ones beyond the limit move up
        // as earlier ones are answered.
        Stmt st(lobby.db,
                "SELECT a.id, a.nick FROM requests r JOIN accounts a ON a.id = r.sender WHERE r.target = ? "
                "ORDER BY r.created, a.id LIMIT ?");
        st.bind(1, account).bind(2, MAX_SHOWN_REQUESTS);
        while (st.step()) requests.push_back(Json{{"uid", st.int64(0)}, {"nick", st.text(1)}});
    }
    send_to(lobby, cid, Json{{"t", "friends"}, {"friends", std::move(friends)}, {"requests", std::move(requests)}});
}

// With a gap of 1000 ms and a list sent at 5000, news at 5400 is set due for 6000, while news at
// 6100 goes out at once. A friend already on the due list is skipped, since the list is built when
// it is sent and will hold the latest state anyway.
void tell_friends(Lobby& lobby, std::int64_t account) {
    std::int64_t now = now_ms(lobby);
    for (std::int64_t f : friend_ids(lobby.db, account)) {
        if (!lobby.online.count(f) || lobby.friends_due.count(f)) continue;
        auto sent = lobby.friends_sent.find(f);
        // No timestamp means nothing was sent recently. A timestamp later than now means the clock
        // was set back; sending at once avoids holding the list until the clock catches up.
        if (sent == lobby.friends_sent.end() || now - sent->second >= PRESENCE_GAP_MS || now < sent->second)
            push_friends(lobby, f);
        else
            lobby.friends_due[f] = sent->second + PRESENCE_GAP_MS;
    }
}

// Meant to be called regularly, since nothing in tell_friends sends a held-back list later.
void send_due_friends(Lobby& lobby) {
    std::int64_t now = now_ms(lobby);
    // The due accounts are copied out first because push_friends erases from friends_due, which
    // would break a loop running over that map.
    std::vector<std::int64_t> due;
    for (const auto& [account, when] : lobby.friends_due)
        if (when <= now) due.push_back(account);
    for (std::int64_t account : due) push_friends(lobby, account);
    // A timestamp older than the gap no longer delays anything, and tell_friends treats a missing
    // one the same way, so dropping it keeps the map small without changing behaviour.
    std::erase_if(lobby.friends_sent, [&](const auto& kv) { return now - kv.second >= PRESENCE_GAP_MS || now < kv.second; });
}

void on_friends(Lobby& lobby, int cid, Session& s, const Json&) {
    push_friends(lobby, s.account);
    send_unread(lobby, cid, s.account);
}

void on_add_friend(Lobby& lobby, int cid, Session& s, const Json& msg) {
    // Checked before the name is looked up, so tries with unknown names use up the budget too.
    if (!lobby.rates[s.account].social.allow(now_ms(lobby), SOCIAL_WINDOW_MS, SOCIAL_PER_WINDOW))
        return send_info(lobby, cid, T::SLOW_DOWN);
    std::string typed = trim(str_field(msg, "nick").value_or(""));
    // Input over 64 bytes is not looked up at all and gets the same answer as an unknown name. An
    // account that is not verified is answered likewise.
    auto t = typed.size() <= 64 ? account_by_nick(lobby.db, typed) : std::nullopt;
    if (!t || !t->verified) return send_info(lobby, cid, "Spieler „" + shown_nick(typed) + "“ nicht gefunden.");
    if (t->id == s.account) return send_info(lobby, cid, T::FRIEND_SELF);
    if (are_friends(lobby.db, s.account, t->id)) return send_info(lobby, cid, t->nick + " ist schon dein Freund.");
    const char* friends_sql = "SELECT COUNT(*) FROM friends WHERE a = ?";
    // Has to come before the checks for an own request and for open requests: an acceptance
    // creates no new request, so those limits do not apply to it.
    if (has_request(lobby.db, t->id, s.account)) {
        // Both asked: that is an acceptance.
        if (count_of(lobby.db, friends_sql, s.account) >= MAX_FRIENDS ||
            count_of(lobby.db, friends_sql, t->id) >= MAX_FRIENDS)
            return send_info(lobby, cid, T::FRIENDS_FULL);
        make_friends(lobby, s.account, t->id);
        send_info(lobby, cid, "Du bist jetzt mit " + t->nick + " befreundet.");
        push_friends(lobby, s.account);
        push_friends(lobby, t->id);
        return;
    }
    if (has_request(lobby.db, s.account, t->id))
        return send_info(lobby, cid, "Anfrage an " + t->nick + " ist schon unterwegs.");
    // Counts what this account has sent and not had answered, whoever it went to. At 50 open
    // requests the next one is refused until one is accepted or declined.
    if (count_of(lobby.db, "SELECT COUNT(*) FROM requests WHERE sender = ?", s.account) >= MAX_OPEN_REQUESTS)
        return send_info(lobby, cid, T::TOO_MANY_REQUESTS);
    if (count_of(lobby.db, friends_sql, s.account) >= MAX_FRIENDS) return send_info(lobby, cid, T::FRIENDS_FULL);
    Stmt st(lobby.db, "INSERT OR IGNORE INTO requests(sender, target, created) VALUES(?, ?, ?)");
    st.bind(1, s.account).bind(2, t->id).bind(3, now_s(lobby)).run();
    send_info(lobby, cid, "Anfrage an " + t->nick + " gesendet.");
    // Only the receiver's list changes, because a list shows incoming requests and not sent ones.
    push_friends(lobby, t->id);
}

void on_respond(Lobby& lobby, int cid, Session& s, const Json& msg) {
    auto from = int_field(msg, "from");
    auto accept = bool_field(msg, "accept");
    // The request must exist in the database and be addressed to this account, so a client cannot
    // make a friendship by naming an id that never asked. A missing or mistyped field ends here
    // too, and the fresh list removes an outdated entry from the client's screen.
    if (!from || !accept || !has_request(lobby.db, *from, s.account)) {
        send_info(lobby, cid, T::REQUEST_GONE);
        return push_friends(lobby, s.account);
    }
    auto other = account_by_id(lobby.db, *from);
    std::string nick = other ? other->nick : "?";
    if (*accept) {
        const char* friends_sql = "SELECT COUNT(*) FROM friends WHERE a = ?";
        // Both lists gain an entry, so both need room. When either is full the request stays open
        // and can be accepted later.
        if (count_of(lobby.db, friends_sql, s.account) >= MAX_FRIENDS ||
            count_of(lobby.db, friends_sql, *from) >= MAX_FRIENDS)
            return send_info(lobby, cid, T::FRIENDS_FULL);
        make_friends(lobby, s.account, *from);
        send_info(lobby, cid, "Du bist jetzt mit " + nick + " befreundet.");
        push_friends(lobby, *from);
    } else {
        Stmt st(lobby.db, "DELETE FROM requests WHERE sender = ? AND target = ?");
        st.bind(1, *from).bind(2, s.account).run();
        send_info(lobby, cid, "Anfrage von " + nick + " abgelehnt.");
    }
    push_friends(lobby, s.account);
}

// Marks the partner's messages as read, then sends the latest part of the conversation and the new
// unread counts.
void on_chat_open(Lobby& lobby, int cid, Session& s, const Json& msg) {
    auto uid = int_field(msg, "uid");
    if (!uid) return;
    if (!are_friends(lobby.db, s.account, *uid)) return send_info(lobby, cid, T::CHAT_NOT_FRIEND);
    {
        // Done before the history limit is checked, so a client that asks too often still gets its
        // messages marked read and correct counts back.
        Stmt st(lobby.db, "UPDATE messages SET unread = 0 WHERE sender = ? AND target = ? AND unread = 1");
        st.bind(1, *uid).bind(2, s.account).run();
    }
    if (!lobby.rates[s.account].history.allow(now_ms(lobby), HISTORY_WINDOW_MS, HISTORIES_PER_WINDOW))
        return send_unread(lobby, cid, s.account);
    Json msgs = Json::array();
    {
        // Sorting downwards by id makes the limit keep the newest 50 rather than the oldest; the
        // reverse below puts them back in reading order.
        Stmt st(lobby.db,
                "SELECT sender, body, ts FROM messages WHERE (sender = ?1 AND target = ?2) OR (sender = ?2 AND target = ?1) "
                "ORDER BY id DESC LIMIT ?3");
        st.bind(1, s.account).bind(2, *uid).bind(3, CHAT_HISTORY);
        while (st.step()) msgs.push_back(Json{{"body", st.text(1)}, {"ts", st.int64(2)}, {"mine", st.int64(0) == s.account}});
    }
    std::reverse(msgs.begin(), msgs.end());
    send_to(lobby, cid, Json{{"t", "chat_history"}, {"uid", *uid}, {"msgs", std::move(msgs)}});
    send_unread(lobby, cid, s.account);
}

void on_chat_send(Lobby& lobby, int cid, Session& s, const Json& msg) {
    auto to = int_field(msg, "to");
    auto raw = str_field(msg, "body");
    if (!to || !raw) return;
    // Cleaned a second time because the cut can leave a new end that the first pass did not see as
    // one. The emptiness check therefore looks at exactly the text that will be stored.
    std::string body = clean_chat(utf8_cut(clean_chat(*raw), CHAT_MAX_CHARS));
    if (body.empty()) return send_info(lobby, cid, T::CHAT_EMPTY);
    if (!are_friends(lobby.db, s.account, *to)) return send_info(lobby, cid, T::CHAT_NOT_FRIEND);
    // Comes after the checks for empty text and friendship, so messages refused for those reasons
    // do not use up the chat budget.
    if (!lobby.rates[s.account].chat.allow(now_ms(lobby), CHAT_WINDOW_MS, CHAT_PER_WINDOW))
        return send_info(lobby, cid, T::SLOW_DOWN);
    std::int64_t ts = now_s(lobby);
    {
        Tx tx(lobby.db);
        Stmt add(lobby.db, "INSERT INTO messages(sender, target, body, ts) VALUES(?, ?, ?, ?)");
        add.bind(1, s.account).bind(2, *to).bind(3, body).bind(4, ts).run();
        // Cutting a history back walks the pair's messages, so it is done every few messages
        // rather than for each: a pair keeps between CHAT_KEEP and CHAT_KEEP + CHAT_PRUNE_EVERY.
        auto pair = std::minmax(s.account, *to);
        // The smaller id comes first, so both directions share one counter: messages from 9 to 4
        // and from 4 to 9 are both counted under {4, 9}.
        int& unpruned = lobby.chat_unpruned[{pair.first, pair.second}];
        if (++unpruned >= CHAT_PRUNE_EVERY) {
            // LIMIT -1 means no limit in SQLite, and OFFSET skips the newest 500, so the inner
            // query yields everything older. With 525 stored messages it deletes the oldest 25.
            Stmt prune(lobby.db,
                       "DELETE FROM messages WHERE id IN (SELECT id FROM messages WHERE (sender = ?1 AND target = ?2) OR "
                       "(sender = ?2 AND target = ?1) ORDER BY id DESC LIMIT -1 OFFSET ?3)");
            prune.bind(1, s.account).bind(2, *to).bind(3, CHAT_KEEP).run();
            lobby.chat_unpruned.erase({pair.first, pair.second});
        }
        tx.commit();
    }
    // `uid` names the other person from the receiver's point of view: the sender's copy carries
    // the friend's id, the friend's copy the sender's. Both go out only after the message is
    // committed.
    send_to(lobby, cid, Json{{"t", "chat_msg"}, {"uid", *to}, {"msg", {{"body", body}, {"ts", ts}, {"mine", true}}}});
    if (int other = online_cid(lobby, *to)) {
        send_to(lobby, other, Json{{"t", "chat_msg"}, {"uid", s.account}, {"msg", {{"body", body}, {"ts", ts}, {"mine", false}}}});
        send_unread(lobby, other, *to);
    }
}

void on_invite(Lobby& lobby, int cid, Session& s, const Json& msg) {
    if (!lobby.rates[s.account].social.allow(now_ms(lobby), SOCIAL_WINDOW_MS, SOCIAL_PER_WINDOW))
        return send_info(lobby, cid, T::SLOW_DOWN);
    std::string typed = trim(str_field(msg, "nick").value_or(""));
    auto t = typed.size() <= 64 ? account_by_nick(lobby.db, typed) : std::nullopt;
    if (!t || !are_friends(lobby.db, s.account, t->id))
        return send_info(lobby, cid, shown_nick(typed) + " ist nicht in deiner Freundesliste.");
    if (s.match) return send_info(lobby, cid, T::YOU_BUSY);
    int other = online_cid(lobby, t->id);
    if (!other) return send_info(lobby, cid, t->nick + " ist gerade nicht online.");
    if (in_match(lobby, other)) return send_info(lobby, cid, t->nick + " ist gerade in einer Runde.");
    // Counts this account's live invitations; lapsed ones still in the map are passed over, so
    // they neither block a new one nor count towards the limit.
    int open = 0;
    for (const auto& [token, inv] : lobby.invites) {
        if (inv.from != s.account || inv.expires <= now_ms(lobby)) continue;
        // The friend has it already: another would only pile up on their screen.
        if (inv.to == t->id) return send_info(lobby, cid, "Einladung an " + t->nick + " ist schon unterwegs.");
        ++open;
    }
    if (open >= MAX_OPEN_INVITES) return send_info(lobby, cid, T::SLOW_DOWN);
    std::string token = random_hex(16);
    // The token is the map key and is sent only to the invited friend, who returns it to accept.
    // It lapses two minutes from now.
    lobby.invites[token] = Invite{s.account, t->id, now_ms(lobby) + INVITE_TTL_MS};
    send_to(lobby, other, Json{{"t", "invited"}, {"from", s.nick}, {"token", token}});
    send_info(lobby, cid, "Einladung an " + t->nick + " gesendet …");
}

void on_accept_invite(Lobby& lobby, int cid, Session& s, const Json& msg) {
    std::string token = str_field(msg, "token").value_or("");
    auto it = lobby.invites.find(token);
    // The token alone is not enough: the invitation must be addressed to this account and still be
    // running.
    if (it == lobby.invites.end() || it->second.to != s.account || it->second.expires <= now_ms(lobby))
        return send_info(lobby, cid, T::INVITE_EXPIRED);
    // Copied so that what follows does not depend on `it`, whose entry the loop below erases.
    Invite inv = it->second;
    if (s.match) return send_info(lobby, cid, T::YOU_BUSY);
    auto from = account_by_id(lobby.db, inv.from);
    std::string nick = from ? from->nick : "?";
    int other = online_cid(lobby, inv.from);
    if (!other) return send_info(lobby, cid, nick + " ist gerade nicht online.");
    // Up to here the invitation is left in place, so after a busy or offline answer it can be
    // accepted again until it lapses.
    if (in_match(lobby, other)) return send_info(lobby, cid, nick + " ist gerade in einer Runde.");
    // The client drops every pending invitation when it accepts one; so does the lobby.
    for (auto i = lobby.invites.begin(); i != lobby.invites.end();) {
        if (i->second.to == s.account) i = lobby.invites.erase(i);
        else ++i;
    }
    start_match(lobby, other, cid);
}

void on_create_code(Lobby& lobby, int cid, Session& s, const Json&) {
    if (s.match) return send_info(lobby, cid, T::YOU_BUSY);
    std::int64_t now = now_ms(lobby);
    // An account has one live code at a time. Asking again returns the same code with its original
    // end, so repeated requests do not prolong its ten minutes.
    for (const auto& [code, rc] : lobby.codes)
        if (rc.owner == s.account && rc.expires > now) return send_to(lobby, cid, Json{{"t", "code_created"}, {"code", code}});
    std::string code = new_room_code(lobby);
    lobby.codes[code] = RoomCode{s.account, now + ROOM_CODE_TTL_MS};
    send_to(lobby, cid, Json{{"t", "code_created"}, {"code", code}});
}

void on_join_code(Lobby& lobby, int cid, Session& s, const Json& msg) {
    std::int64_t now = now_ms(lobby);
    // Four characters from a small alphabet are guessable; a handful of tries per half minute
    // keeps that out of reach.
    // Per address too: many accounts from one machine guess no faster than a household would.
    if (!lobby.rates[s.account].join.allow(now, JOIN_WINDOW_MS, JOIN_PER_WINDOW) ||
        !lobby.by_address[s.addr].join.allow(now, JOIN_WINDOW_MS, JOINS_PER_ADDRESS))
        return send_info(lobby, cid, T::JOIN_TOO_FAST);
    std::string code = trim(str_field(msg, "code").value_or(""));
    // Codes are made of capitals and digits, so typing "acd3" finds "ACD3". Only a to z are
    // changed, independent of the locale.
    for (char& c : code)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    auto it = lobby.codes.find(code);
    if (it == lobby.codes.end() || it->second.expires <= now) return send_info(lobby, cid, T::ROOM_CODE_BAD);
    if (it->second.owner == s.account) return send_info(lobby, cid, T::ROOM_CODE_OWN);
    if (s.match) return send_info(lobby, cid, T::YOU_BUSY);
    int other = online_cid(lobby, it->second.owner);
    // Gets the same answer as an unknown code, but the code is kept and works again once its owner
    // is online and free.
    if (!other || in_match(lobby, other)) return send_info(lobby, cid, T::ROOM_CODE_BAD);
    // A code is good for one match. It is erased only after the last check has passed, and the
    // owner's connection has already been read from the entry.
    lobby.codes.erase(it);
    start_match(lobby, other, cid);
}

// Invitations go in both directions, sent and received. erase returns the next element, so the
// loops advance only when nothing was removed.
void forget_offers(Lobby& lobby, std::int64_t account) {
    for (auto it = lobby.invites.begin(); it != lobby.invites.end();) {
        if (it->second.from == account || it->second.to == account) it = lobby.invites.erase(it);
        else ++it;
    }
    for (auto it = lobby.codes.begin(); it != lobby.codes.end();) {
        if (it->second.owner == account) it = lobby.codes.erase(it);
        else ++it;
    }
}

// Handlers compare `expires` themselves, so a lapsed offer is refused even before this runs; this
// frees the memory and makes the codes available again.
void expire_offers(Lobby& lobby) {
    std::int64_t now = now_ms(lobby);
    std::erase_if(lobby.invites, [&](const auto& kv) { return kv.second.expires <= now; });
    std::erase_if(lobby.codes, [&](const auto& kv) { return kv.second.expires <= now; });
    // The social window is the longest; once it has passed, every window of the account has.
    std::erase_if(lobby.rates, [&](const auto& kv) {
        // Takes the latest start of the account's windows. The entry goes only when even that one
        // is at least as old as the longer of the two constants, because dropping it earlier would
        // hand the account a fresh budget in the middle of a window.
        const AccountRates& r = kv.second;
        return now - std::max({r.join.start, r.chat.start, r.social.start, r.history.start, r.stats.start,
                               r.logins.start}) >= std::max(SOCIAL_WINDOW_MS, LOGIN_WINDOW_MS);
    });
}

}  // namespace mv
