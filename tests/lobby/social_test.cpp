/*
 * Plays friendships, presence, chat, invitations, room codes and matches through the lobby, with
 * several connections in one process. A test signs players up, delivers JSON messages, and reads
 * either the direct answers or what the other side was sent meanwhile. Time is the fixture's
 * clock_ms, so limits and expiries are reached by advancing it, not by waiting; game processes are
 * the exception and need real time. The German texts are compared literally and change together
 * with the lobby's.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "lobby/matches.h"
#include "lobby/social.h"
#include "lobby_fixture.h"

using lobbytest::LobbyTest;
using lobbytest::type_of;
using mv::Json;

namespace {

// Gives the first info message among the answers. Without one it returns "", so the caller's
// comparison fails with readable output.
std::string info_of(const std::vector<Json>& got) {
    for (const auto& m : got)
        if (type_of(m) == "info") return m["msg"];
    return "";
}

}  // namespace

TEST_F(LobbyTest, FriendRequestAcceptAndDecline) {
    int a = sign_up("Alma");
    int b = sign_up("Bodo");
    int c = sign_up("Cleo");

    // The name is matched without regard to case, and the answer uses the stored spelling.
    EXPECT_EQ(info_of(ask(a, {{"t", "add_friend"}, {"nick", "bodo"}})), "Anfrage an Bodo gesendet.");
    // Bodo asked for nothing here: the request is pushed to him as a new friends message.
    EXPECT_EQ(last(b, "friends")["requests"], (Json::array({{{"uid", uid_of("Alma")}, {"nick", "Alma"}}})));
    deliver(c, {{"t", "add_friend"}, {"nick", "Bodo"}});
    EXPECT_EQ(last(b, "friends")["requests"].size(), 2u);

    // Requests are answered by the sender's uid, not by name.
    EXPECT_EQ(info_of(ask(b, {{"t", "respond"}, {"from", uid_of("Alma")}, {"accept", true}})),
              "Du bist jetzt mit Alma befreundet.");
    // Alma learns of the acceptance unasked, with the complete entry for her new friend.
    Json fa = last(a, "friends");
    ASSERT_EQ(fa["friends"].size(), 1u);
    EXPECT_EQ(fa["friends"][0], (Json{{"uid", uid_of("Bodo")}, {"nick", "Bodo"}, {"online", true}, {"kd", 0.0}, {"kills", 0}}));

    EXPECT_EQ(info_of(ask(b, {{"t", "respond"}, {"from", uid_of("Cleo")}, {"accept", false}})), "Anfrage von Cleo abgelehnt.");
    Json fb = last(b, "friends");
    EXPECT_EQ(fb["requests"], Json::array());
    EXPECT_EQ(fb["friends"].size(), 1u);
    // Answering the same request again finds nothing.
    EXPECT_EQ(info_of(ask(b, {{"t", "respond"}, {"from", uid_of("Cleo")}, {"accept", true}})), "Diese Anfrage gibt es nicht mehr.");
}

TEST_F(LobbyTest, AddFriendAnswers) {
    int a = sign_up("Dana");
    int b = sign_up("Emil");
    // Registered but not verified. To others such an account must look as if it did not exist.
    deliver(connect(), {{"t", "register"}, {"nick", "Unbestaetigt"}, {"pass", "geheim1"}, {"email", "u@example.org"}});
    deliver(b, {{"t", "add_friend"}, {"nick", "Dana"}});
    struct Case {
        // JSON rather than a string, so that a row can also send a number; it is treated as an
        // empty name.
        Json nick;
        const char* answer;
    } cases[] = {
        {"Niemand", "Spieler „Niemand“ nicht gefunden."},
        {"Unbestaetigt", "Spieler „Unbestaetigt“ nicht gefunden."},
        {"dana", "Du kannst dich nicht selbst hinzufügen."},
        {"Emil", "Du bist jetzt mit Emil befreundet."},  // he asked first: that is an acceptance
        {"Emil", "Emil ist schon dein Freund."},
        {"a\nb", "Spieler „a b“ nicht gefunden."},
        {42, "Spieler „“ nicht gefunden."},
    };
    // The rows depend on their order. The first "Emil" accepts the request he sent above, and the
    // second then finds the friendship in place.
    for (const auto& c : cases) EXPECT_EQ(info_of(ask(a, {{"t", "add_friend"}, {"nick", c.nick}})), c.answer) << c.nick;
    int f = sign_up("Fritz");
    deliver(a, {{"t", "add_friend"}, {"nick", "Fritz"}});
    EXPECT_EQ(info_of(ask(a, {{"t", "add_friend"}, {"nick", "Fritz"}})), "Anfrage an Fritz ist schon unterwegs.");
    // Asking twice leaves one request with the addressee.
    EXPECT_EQ(last(f, "friends")["requests"].size(), 1u);
}

TEST_F(LobbyTest, FriendsSeePresenceAndNumbers) {
    int a = sign_up("Gesa");
    int b = sign_up("Hugo");
    int c = sign_up("Ines");
    befriend(a, "Gesa", b, "Hugo");
    befriend(a, "Gesa", c, "Ines");

    struct Case {
        std::int64_t kills, deaths;
        // Kills divided by deaths, rounded to two places: 1 / 3 gives 0.33. Without deaths the
        // kills themselves count, so 7 and 0 give 7.0.
        double kd;
    } cases[] = {{7, 0, 7.0}, {5, 2, 2.5}, {1, 3, 0.33}};
    for (const auto& k : cases) {
        // The counts are changed behind the lobby's back, so nothing is pushed; the request below
        // fetches the new numbers.
        mv::Stmt st(lobby->db, "UPDATE accounts SET kills = ?, deaths = ? WHERE nick = 'Hugo'");
        st.bind(1, k.kills).bind(2, k.deaths).run();
        deliver(a, {{"t", "friends"}});
        Json hugo = last(a, "friends")["friends"][0];
        EXPECT_EQ(hugo["kd"], k.kd);
        EXPECT_EQ(hugo["kills"], k.kills);
    }

    // A second later, as a player's presence reaches each friend at most once a second.
    clock_ms += mv::PRESENCE_GAP_MS;
    // Hugo was listed first while both friends were online. Going offline moves him behind Ines.
    disconnect(b);
    Json list = last(a, "friends")["friends"];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["nick"], "Ines") << "online friends come first";
    EXPECT_EQ(list[1]["nick"], "Hugo");
    EXPECT_EQ(list[1]["online"], false);

    int b2 = connect();
    deliver(b2, {{"t", "login"}, {"nick", "Hugo"}, {"pass", "geheim1"}, {"email", ""}});
    EXPECT_EQ(last(a, "friends")["friends"][1]["online"], false) << "news of the same second wait for the next";
    clock_ms += mv::PRESENCE_GAP_MS;
    // The login itself was held back by the one-second gap, so this is where the delayed news
    // reaches Gesa.
    settle();
    EXPECT_EQ(last(a, "friends")["friends"][0]["online"], true);
}

TEST_F(LobbyTest, ChatBothWaysWithUnreadCounts) {
    int a = sign_up("Jana");
    int b = sign_up("Kurt");
    befriend(a, "Jana", b, "Kurt");
    std::int64_t ja = uid_of("Jana"), ku = uid_of("Kurt");

    // The sender gets the message back as it was stored: trimmed, with the line break turned into
    // a blank. In both copies uid names the other person, and mine tells whose message it is.
    auto got = ask(a, {{"t", "chat_send"}, {"to", ku}, {"body", "  Hallo\nKurt  "}});
    ASSERT_EQ(type_of(got.at(0)), "chat_msg");
    EXPECT_EQ(got[0]["uid"], ku);
    EXPECT_EQ(got[0]["msg"]["body"], "Hallo Kurt");
    EXPECT_EQ(got[0]["msg"]["mine"], true);
    Json at_b = last(b, "chat_msg");
    EXPECT_EQ(at_b["uid"], ja);
    EXPECT_EQ(at_b["msg"]["mine"], false);
    // 300 characters are cut to 200; the message is not refused.
    deliver(a, {{"t", "chat_send"}, {"to", ku}, {"body", std::string(300, 'x')}});
    EXPECT_EQ(last(b, "chat_msg")["msg"]["body"], std::string(200, 'x'));
    // Pairs of sender uid and number of unread messages, here both of Jana's.
    EXPECT_EQ(last(b, "chat_unread")["counts"], (Json::array({Json::array({ja, 2})})));

    got = ask(b, {{"t", "chat_open"}, {"uid", ja}});
    Json hist = last(b, "chat_history");
    EXPECT_EQ(hist["uid"], ja);
    ASSERT_EQ(hist["msgs"].size(), 2u);
    EXPECT_EQ(hist["msgs"][0]["body"], "Hallo Kurt");
    EXPECT_EQ(hist["msgs"][0]["mine"], false);
    EXPECT_EQ(last(b, "chat_unread")["counts"], Json::array()) << "opening the chat marks it read";

    deliver(b, {{"t", "chat_send"}, {"to", ja}, {"body", "Servus"}});
    deliver(a, {{"t", "chat_open"}, {"uid", ku}});
    hist = last(a, "chat_history");
    ASSERT_EQ(hist["msgs"].size(), 3u);
    EXPECT_EQ(hist["msgs"][2]["body"], "Servus");
    // The same first message that was not Kurt's own in his history is Jana's own in hers.
    EXPECT_EQ(hist["msgs"][0]["mine"], true);

    // Blank bodies send nothing, blanks of other scripts and invisible characters included;
    // strangers get no messages.
    std::size_t partner_had = inbox[b].size();
    for (const char* blank : {"   ", "\u3000\u2003\u00A0", "\u200B\u3164\u202E"})
        EXPECT_EQ(info_of(ask(a, {{"t", "chat_send"}, {"to", ku}, {"body", blank}})), "Leere Nachricht — nichts gesendet.");
    EXPECT_EQ(inbox[b].size(), partner_had);
    int c = sign_up("Lutz");
    EXPECT_EQ(info_of(ask(c, {{"t", "chat_send"}, {"to", ja}, {"body", "hi"}})), "Nachrichten gehen nur an Freunde.");
    EXPECT_EQ(info_of(ask(c, {{"t", "chat_open"}, {"uid", ja}})), "Nachrichten gehen nur an Freunde.");
}

// Of m0 to m59 the last fifty are m10 to m59, and they arrive oldest first.
TEST_F(LobbyTest, ChatHistoryIsTheLastFiftyInOrder) {
    int a = sign_up("Maja");
    int b = sign_up("Noah");
    befriend(a, "Maja", b, "Noah");
    for (int i = 0; i < 60; ++i) {
        deliver(a, {{"t", "chat_send"}, {"to", uid_of("Noah")}, {"body", "m" + std::to_string(i)}});
        clock_ms += 1000;  // stay under the chat rate
    }
    deliver(b, {{"t", "chat_open"}, {"uid", uid_of("Maja")}});
    Json msgs = last(b, "chat_history")["msgs"];
    ASSERT_EQ(msgs.size(), 50u);
    EXPECT_EQ(msgs.front()["body"], "m10");
    EXPECT_EQ(msgs.back()["body"], "m59");
}

TEST_F(LobbyTest, InvitationLeadsToMatchForBoth) {
    int a = sign_up("Olga");
    int b = sign_up("Paul");
    befriend(a, "Olga", b, "Paul");

    // Inviting takes two steps. The addressee receives a token, and accepting with it creates the
    // match.
    EXPECT_EQ(info_of(ask(a, {{"t", "invite"}, {"nick", "Paul"}})), "Einladung an Paul gesendet …");
    Json inv = last(b, "invited");
    EXPECT_EQ(inv["from"], "Olga");
    std::string token = inv["token"];

    deliver(b, {{"t", "accept_invite"}, {"token", token}});
    // Each side is told the other's name, with the same countdown.
    EXPECT_EQ(last(a, "match"), (Json{{"t", "match"}, {"peer", "Paul"}, {"countdown", 3}}));
    EXPECT_EQ(last(b, "match"), (Json{{"t", "match"}, {"peer", "Olga"}, {"countdown", 3}}));
    // The token is spent, and a player in a match cannot be invited.
    EXPECT_EQ(info_of(ask(b, {{"t", "accept_invite"}, {"token", token}})), "Die Einladung ist abgelaufen.");
    int c = sign_up("Quentin");
    // Invitations need a friendship. Without this one the refusal below would not be about the
    // running match.
    befriend(c, "Quentin", a, "Olga");
    EXPECT_EQ(info_of(ask(c, {{"t", "invite"}, {"nick", "Olga"}})), "Olga ist gerade in einer Runde.");

    // Leaving before the run begins frees the partner, who is told.
    disconnect(b);
    EXPECT_EQ(last(a, "ended")["why"], "Mitspieler hat die Runde verlassen.");
    EXPECT_EQ(info_of(ask(c, {{"t", "invite"}, {"nick", "Olga"}})), "Einladung an Olga gesendet …");
}

TEST_F(LobbyTest, InvitationRefusals) {
    int a = sign_up("Rosa");
    int b = sign_up("Sven");
    int c = sign_up("Tara");
    befriend(a, "Rosa", b, "Sven");
    // The account exists and is online, but invitations go to friends, and the stranger must not
    // notice the attempt.
    EXPECT_EQ(info_of(ask(a, {{"t", "invite"}, {"nick", "Tara"}})), "Tara ist nicht in deiner Freundesliste.");
    EXPECT_EQ(count(c, "invited"), 0);

    deliver(a, {{"t", "invite"}, {"nick", "Sven"}});
    std::string token = last(b, "invited")["token"];
    EXPECT_EQ(info_of(ask(c, {{"t", "accept_invite"}, {"token", token}})), "Die Einladung ist abgelaufen.")
        << "an invitation is for its addressee only";
    // At exactly the full lifetime the invitation has already lapsed, now for its rightful
    // addressee too.
    clock_ms += mv::INVITE_TTL_MS;
    EXPECT_EQ(info_of(ask(b, {{"t", "accept_invite"}, {"token", token}})), "Die Einladung ist abgelaufen.");
    EXPECT_EQ(count(a, "match"), 0);

    disconnect(b);
    EXPECT_EQ(info_of(ask(a, {{"t", "invite"}, {"nick", "Sven"}})), "Sven ist gerade nicht online.");
}

TEST_F(LobbyTest, RoomCodes) {
    int a = sign_up("Ulla");
    int b = sign_up("Veit");
    std::string code = ask(a, {{"t", "create_code"}}).at(0)["code"];
    ASSERT_EQ(code.size(), 4u);
    for (char ch : code) EXPECT_NE(std::string(mv::ROOM_CODE_ALPHABET).find(ch), std::string::npos) << code;
    // Asking again returns the open code instead of making a second one.
    EXPECT_EQ(ask(a, {{"t", "create_code"}}).at(0)["code"], code) << "one code per account";
    EXPECT_EQ(info_of(ask(a, {{"t", "join_code"}, {"code", code}})), "Das ist dein eigener Code.");

    // People type codes by hand, so lower case and surrounding blanks are accepted. The cast
    // matters because tolower is undefined for negative char values.
    std::string typed = " " + code + " ";
    for (char& ch : typed) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    deliver(b, {{"t", "join_code"}, {"code", typed}});
    EXPECT_EQ(last(a, "match")["peer"], "Veit");
    EXPECT_EQ(last(b, "match")["peer"], "Ulla");

    int c = sign_up("Wolf");
    EXPECT_EQ(info_of(ask(c, {{"t", "join_code"}, {"code", code}})), "Code ungültig oder abgelaufen.") << "spent";
}

TEST_F(LobbyTest, RoomCodeLapsesAndGuessingIsSlowed) {
    int a = sign_up("Xaver");
    int b = sign_up("Yara");
    std::string code = ask(a, {{"t", "create_code"}}).at(0)["code"];
    // Four wrong tries here and a fifth below use up the allowance of five, so the sixth is
    // refused before its code counts.
    for (int i = 0; i < 4; ++i) deliver(b, {{"t", "join_code"}, {"code", "ZZZZ"}});
    EXPECT_EQ(info_of(ask(b, {{"t", "join_code"}, {"code", "ZZZZ"}})), "Code ungültig oder abgelaufen.");
    EXPECT_EQ(info_of(ask(b, {{"t", "join_code"}, {"code", code}})), "Zu viele Versuche — warte kurz.")
        << "the sixth try within 30 s is refused even when right";
    // The first step clears the limit on tries and the second outlives the code. The answer then
    // is about the code and not about the number of tries.
    clock_ms += 30 * 1000;
    clock_ms += mv::ROOM_CODE_TTL_MS;
    EXPECT_EQ(info_of(ask(b, {{"t", "join_code"}, {"code", code}})), "Code ungültig oder abgelaufen.");
    EXPECT_NE(ask(a, {{"t", "create_code"}}).at(0)["code"], "") << "a lapsed code makes room for a new one";
}

TEST_F(LobbyTest, LimitsOfLoggedInActionsHoldAcrossReconnects) {
    int a = sign_up("Zora");
    int b = sign_up("Anton");
    befriend(a, "Zora", b, "Anton");
    std::string code = ask(a, {{"t", "create_code"}}).at(0)["code"];
    // Lets the same account come back on new connections without its password.
    std::string token = last(b, "logged_in")["token"];
    struct Case {
        const char* name;
        Json msg;
        // This many requests get some other answer, whether they succeed or not; the next one gets
        // the refusal. The clock stands still throughout the loop, so nothing is regained in
        // between.
        int allowed;
        const char* refusal;
    };
    const Case cases[] = {
        {"join_code", {{"t", "join_code"}, {"code", "ZZZZ"}}, 5, "Zu viele Versuche — warte kurz."},
        {"chat_send", {{"t", "chat_send"}, {"to", uid_of("Zora")}, {"body", "hallo"}}, 20, "Nicht so schnell — warte kurz."},
        {"invite", {{"t", "invite"}, {"nick", "Zora"}}, 20, "Nicht so schnell — warte kurz."},
    };
    // Carried from row to row, because each row ends on the connection it has just opened.
    int conn = b;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.allowed; ++i) EXPECT_NE(info_of(ask(conn, c.msg)), c.refusal);
        // A fresh connection of the same account brings no fresh allowance.
        disconnect(conn);
        conn = connect();
        deliver(conn, {{"t", "login_token"}, {"token", token}});
        ASSERT_FALSE(last(conn, "logged_in").is_null());
        EXPECT_EQ(info_of(ask(conn, c.msg)), c.refusal);
    }
    // Guessing used up the room-code tries: even the right code waits for the next half minute.
    EXPECT_EQ(info_of(ask(conn, {{"t", "join_code"}, {"code", code}})), "Zu viele Versuche — warte kurz.");
    EXPECT_EQ(count(a, "match"), 0);
    // Half a minute gives the tries back, while the code made at the start is still valid.
    clock_ms += 30 * 1000;
    deliver(conn, {{"t", "join_code"}, {"code", code}});
    EXPECT_EQ(last(a, "match")["peer"], "Anton");
}

TEST_F(LobbyTest, FriendsMessageShowsABoundedNumberOfRequests) {
    int target = sign_up("Ziel");
    const int shown = mv::MAX_SHOWN_REQUESTS;
    // Two more than are shown, so that one is still hidden after the answer below.
    for (int i = 0; i < shown + 2; ++i) deliver(sign_up("Bitte" + std::to_string(i)), {{"t", "add_friend"}, {"nick", "Ziel"}});
    // Without a bound, enough strangers' requests would outgrow the largest message a client
    // accepts and shut the target out of the lobby for good.
    Json got = last(target, "friends");
    ASSERT_EQ(got["requests"].size(), static_cast<std::size_t>(shown));
    EXPECT_EQ(got["requests"][0]["nick"], "Bitte0");
    // Answering one brings the next into view.
    deliver(target, {{"t", "respond"}, {"from", uid_of("Bitte0")}, {"accept", false}});
    got = last(target, "friends");
    ASSERT_EQ(got["requests"].size(), static_cast<std::size_t>(shown));
    EXPECT_EQ(got["requests"][0]["nick"], "Bitte1");
    // The window moves by one. With a bound of 3, the names run from Bitte0 to Bitte4: first 0 to
    // 2 are shown, then 1 to 3, and Bitte4 stays out of view.
    EXPECT_EQ(got["requests"][shown - 1]["nick"], "Bitte" + std::to_string(shown));
}

TEST_F(LobbyTest, NoFreeGameServerTellsBothAndPairsNobody) {
    std::vector<int> cids;
    for (int i = 0; i < 8; ++i) cids.push_back(sign_up("Spieler" + std::to_string(i)));
    // Even numbers create a code and the player after them joins, so the pairs are 0 and 1, 2 and
    // 3, and so on.
    for (int i = 0; i < 8; i += 2) {
        std::string code = ask(cids[i], {{"t", "create_code"}}).at(0)["code"];
        deliver(cids[i + 1], {{"t", "join_code"}, {"code", code}});
    }
    // Three fixed servers: the fourth pair finds none.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(count(cids[i], "match"), 1) << i;
    EXPECT_EQ(count(cids[6], "match"), 0);
    EXPECT_EQ(last(cids[6], "info")["msg"], "Kein Spielserver frei — versuch es gleich nochmal.");
    EXPECT_EQ(last(cids[7], "info")["msg"], "Kein Spielserver frei — versuch es gleich nochmal.");
    // The failed pair must not leave a half-made match behind.
    EXPECT_EQ(lobby->matches.size(), 3u);
}

TEST_F(LobbyTest, ServerProcessesStartedForMatchesAreCapped) {
    // The change takes effect with the reopening below, so both come before the first sign-up.
    // Without fixed servers, each match has to start a process.
    adjust = [](mv::LobbyConfig& cfg) {
        cfg.servers.fixed.clear();
        cfg.servers.command = "sleep 600";  // never takes players; only how many run matters here
        cfg.servers.max_processes = 2;
    };
    reopen();
    std::vector<int> cids;
    for (int i = 0; i < 6; ++i) cids.push_back(sign_up("Paar" + std::to_string(i)));
    auto pair_up = [&](int a, int b) {
        std::string code = ask(cids[a], {{"t", "create_code"}}).at(0)["code"];
        deliver(cids[b], {{"t", "join_code"}, {"code", code}});
    };
    // Each pair costs a whole game process, and a few throwaway accounts can make pairs at will.
    pair_up(0, 1);
    pair_up(2, 3);
    pair_up(4, 5);
    EXPECT_EQ(lobby->matches.size(), 2u);
    EXPECT_EQ(count(cids[4], "match"), 0);
    EXPECT_EQ(last(cids[5], "info")["msg"], "Kein Spielserver frei — versuch es gleich nochmal.");

    // A process still counts while it shuts down; once it is gone the next pair gets one.
    disconnect(cids[0]);
    disconnect(cids[1]);
    // Real processes take real time to end, so this deadline runs on the system clock rather than
    // clock_ms.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        // Ended processes are noticed here, so the loop has to keep pumping. It ends once one
        // match is left and nothing is still stopping, which frees one of the two places.
        mv::pump_matches(*lobby);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while ((lobby->matches.size() > 1 || !lobby->stopping.empty()) && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(lobby->stopping.empty());
    pair_up(4, 5);
    EXPECT_EQ(count(cids[4], "match"), 1);
    // Two matches are running again, each with a sleeping process that would outlast the test.
    mv::stop_all_matches(*lobby);
}

// What a client may repeat endlessly costs the lobby little: a second invitation while the first
// is open reaches nobody, and chat histories are sent only so often.
TEST_F(LobbyTest, RepeatedInvitationsAndHistoriesAreThrottled) {
    int a = sign_up("Vera");
    int b = sign_up("Wim");
    befriend(a, "Vera", b, "Wim");
    // Five invitations arrive as one; the sender's next try is told that it is still open. Once it
    // has lapsed, a new one goes through.
    for (int i = 0; i < 5; ++i) deliver(a, {{"t", "invite"}, {"nick", "Wim"}});
    EXPECT_EQ(count(b, "invited"), 1);
    EXPECT_EQ(info_of(ask(a, {{"t", "invite"}, {"nick", "Wim"}})), "Einladung an Wim ist schon unterwegs.");
    clock_ms += mv::INVITE_TTL_MS;
    deliver(a, {{"t", "invite"}, {"nick", "Wim"}});
    EXPECT_EQ(count(b, "invited"), 2);

    deliver(b, {{"t", "chat_send"}, {"to", uid_of("Vera")}, {"body", "hallo"}});
    // The clock stands still, so these fall into one window. The bounds allow between 1 and 10
    // histories and leave the exact limit open.
    for (int i = 0; i < 50; ++i) deliver(a, {{"t", "chat_open"}, {"uid", uid_of("Wim")}});
    int histories = count(a, "chat_history");
    EXPECT_GE(histories, 1);
    EXPECT_LE(histories, 10);
    // Over the limit the messages are still marked read.
    EXPECT_EQ(last(a, "chat_unread")["counts"], Json::array());
    // Ten seconds later one more history is sent, so the limit delays and does not lock out.
    clock_ms += 10 * 1000;
    deliver(a, {{"t", "chat_open"}, {"uid", uid_of("Wim")}});
    EXPECT_EQ(count(a, "chat_history"), histories + 1);
}

TEST_F(LobbyTest, ChatHistoryOfAPairIsCutBackEveryFewMessages) {
    int a = sign_up("Xaver");
    int b = sign_up("Yvonne");
    befriend(a, "Xaver", b, "Yvonne");
    // Counts the whole table, which equals the pair's history because nobody else writes here.
    auto stored = [&] {
        mv::Stmt st(lobby->db, "SELECT COUNT(*) FROM messages");
        return st.step() ? st.int64(0) : -1;
    };
    // Long enough to fill the kept history and then go through three rounds of cutting back.
    for (int i = 0; i < mv::CHAT_KEEP + 3 * mv::CHAT_PRUNE_EVERY; ++i) {
        // The two take turns, so the limit is shown to hold for the pair together and not for each
        // direction.
        deliver(i % 2 ? a : b, {{"t", "chat_send"}, {"to", uid_of(i % 2 ? "Yvonne" : "Xaver")}, {"body", "m" + std::to_string(i)}});
        clock_ms += 1000;
        // Checked after each message. The history may grow past the kept number by one interval at
        // most before it is cut.
        EXPECT_LE(stored(), mv::CHAT_KEEP + mv::CHAT_PRUNE_EVERY) << i;
    }
    // Cutting back must not remove more than the surplus.
    EXPECT_GE(stored(), mv::CHAT_KEEP);
    deliver(a, {{"t", "chat_open"}, {"uid", uid_of("Yvonne")}});
    // Numbering starts at 0, so the newest message is one below the total. It must have survived,
    // as the oldest are the ones to go.
    EXPECT_EQ(last(a, "chat_history")["msgs"].back()["body"], "m" + std::to_string(mv::CHAT_KEEP + 3 * mv::CHAT_PRUNE_EVERY - 1));
}
