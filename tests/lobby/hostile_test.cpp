/*
 * Sends 24 message types with malformed, oversized and SQL-like values in one field after another,
 * first from a logged-in friend of the victim and then from a connection that is not logged in.
 * The victim's account, friends, session and token are then compared with what they were before. A
 * second test checks that requests sent before a login get no answer while ping still does.
 */
#include <gtest/gtest.h>

#include "lobby/accounts.h"
#include "lobby_fixture.h"

using lobbytest::LobbyTest;
using lobbytest::type_of;
using mv::Json;

namespace {

// The order matters: delete_account and logout stand at the end, so that the attacker's session is
// not given up before the other handlers have been tried.
const char* const TYPES[] = {"login_token", "login",     "register",      "verify",    "resend",       "reset_request",
                             "reset_confirm", "friends", "add_friend",    "respond",   "invite",       "accept_invite",
                             "create_code", "join_code", "chat_open",     "chat_send", "report_stats", "ready",
                             "s",           "kick",      "endroom",       "ping",      "delete_account", "logout"};
const char* const FIELDS[] = {"nick", "pass", "email", "code", "token", "from", "accept",
                              "uid",  "to",   "body",  "kills", "deaths", "d"};

// The string with a NUL needs its explicit length, since a plain literal would end at "a". The
// last value is a UTF-8 lead byte without its continuation byte.
std::vector<Json> bad_values() {
    return {nullptr,
            1,
            -1,
            1.5,
            1e300,
            true,
            "",
            std::string(16000, 'A'),
            Json::array({1, 2}),
            Json{{"x", 1}},
            "'; DROP TABLE accounts; --",
            "Opfer' OR '1'='1",
            std::string("a\0b", 3),
            "\xc3\x28"};
}

}  // namespace

TEST_F(LobbyTest, HostileInputChangesNothingOfOtherAccounts) {
    int victim = sign_up("Opfer", "opfer-pw");
    std::string token = last(victim, "logged_in")["token"];
    int friend_cid = sign_up("Freund");
    befriend(victim, "Opfer", friend_cid, "Freund");
    // Leaves the victim with an unreported match, so that a report_stats booked to the wrong
    // account would show up below in kills or stats_due.
    mv::grant_stats(*lobby, uid_of("Opfer"));
    auto before = mv::account_by_id(lobby->db, uid_of("Opfer"));

    // One attacker logged in (and a friend of the victim, so chat and invitations are reachable),
    // one not logged in at all.
    int attacker = sign_up("Angreifer");
    befriend(attacker, "Angreifer", victim, "Opfer");
    int anon = connect();

    for (int cid : {attacker, anon}) {
        for (const char* t : TYPES) {
            for (const char* f : FIELDS)
                for (const Json& v : bad_values()) {
                    // One field at a time, the others absent: 13 fields with 14 values plus the
                    // bare message make 183 messages per type and sender.
                    deliver(cid, {{"t", t}, {f, v}});
                    clock_ms += 100;  // spread out, so rate limits do not hide the handlers
                }
            deliver(cid, {{"t", t}});
        }
        for (const Json& v : bad_values()) deliver(cid, {{"t", v}});
        deliver(cid, Json::array({"t", "login"}));
        deliver(cid, Json{{"t", "unbekannt"}, {"nick", "Opfer"}});
        deliver(cid, Json{{"t", "_connect"}});  // only the transport may say this; harmless anyway
    }
    // The loop ended with a logout, after wrong deletion passwords had locked the attacker's own
    // account for a while; the SQL in a chat body is stored and shown as text.
    clock_ms += 15 * 60 * 1000;
    attacker = connect();
    deliver(attacker, {{"t", "login"}, {"nick", "Angreifer"}, {"pass", "geheim1"}, {"email", ""}});
    ASSERT_FALSE(last(attacker, "logged_in").is_null());
    deliver(attacker, {{"t", "chat_send"}, {"to", uid_of("Opfer")}, {"body", "'); DELETE FROM accounts; --"}});
    EXPECT_EQ(last(victim, "chat_msg")["msg"]["body"], "'); DELETE FROM accounts; --");

    auto after = mv::account_by_id(lobby->db, uid_of("Opfer"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->nick, before->nick);
    EXPECT_EQ(after->email, before->email);
    EXPECT_EQ(after->pass_hash, before->pass_hash);
    EXPECT_EQ(after->kills, before->kills);
    EXPECT_EQ(after->deaths, before->deaths);
    EXPECT_TRUE(after->stats_due) << "the victim's pending match is still the victim's to report";
    // The victim's account must still belong to its first connection, which no login attempt may
    // have displaced.
    EXPECT_EQ(lobby->online.at(after->id), victim);
    deliver(victim, {{"t", "friends"}});
    EXPECT_EQ(last(victim, "friends")["friends"].size(), 2u);
    // These logins come after the checks on the victim's own connection, because a new login takes
    // the account over from the old one.
    EXPECT_EQ(type_of(ask(connect(), {{"t", "login_token"}, {"token", token}}).at(0)), "logged_in");
    EXPECT_EQ(type_of(ask(connect(), {{"t", "login"}, {"nick", "Freund"}, {"pass", "geheim1"}, {"email", ""}}).at(0)),
              "logged_in");
    mv::Stmt st(lobby->db, "SELECT COUNT(*) FROM accounts WHERE verified = 1");
    ASSERT_TRUE(st.step());
    // Opfer, Freund and Angreifer: no hostile registration got verified, and no deletion went
    // through.
    EXPECT_EQ(st.int64(0), 3);
}

TEST_F(LobbyTest, MessagesBeforeLoginAreIgnored) {
    int c = connect();
    for (const char* t : {"friends", "add_friend", "chat_send", "invite", "create_code", "join_code", "report_stats",
                          "delete_account", "ready", "s"})
        EXPECT_TRUE(ask(c, {{"t", t}, {"nick", "x"}, {"code", "ABCD"}}).empty()) << t;
    // The pong shows that the connection still works, so the silence above was not that of a dead
    // one.
    EXPECT_EQ(ask(c, {{"t", "ping"}}).at(0), (Json{{"t", "pong"}}));
}
