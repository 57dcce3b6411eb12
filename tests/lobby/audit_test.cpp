// What a stranger learns or takes by asking the lobby cleverly: whether an e-mail or a name has
// an account, a player's reset mails, places held by waiting, the owner's lockout, inflated
// statistics, friends flooded with presence, piled-up tokens, guessed room codes, blank chat.
// Each attack is bounded and comes from addresses of its own; the honest player it aims at still
// gets the answers and the way in that it had before.
#include <chrono>

#include <gtest/gtest.h>

#include "lobby/accounts.h"
#include "lobby/secrets.h"
#include "lobby/social.h"
#include "lobby_fixture.h"

using lobbytest::LobbyTest;
using lobbytest::type_of;
using mv::Json;

namespace {

std::string msg_of(const Json& m) { return m.is_object() && m.contains("msg") ? m["msg"].get<std::string>() : ""; }

// An answer as a stranger sees it, minus the e-mail address it was given back.
Json without_email(Json m) {
    if (m.is_object()) m.erase("email");
    return m;
}

Json login_msg(const std::string& nick, const std::string& pass) {
    return {{"t", "login"}, {"nick", nick}, {"pass", pass}, {"email", ""}};
}

const std::string RATIONED = "Für heute sind genug Codes verschickt — versuch es morgen wieder.";

}  // namespace

TEST_F(LobbyTest, ATakenEmailRegistersExactlyLikeAFreeOne) {
    sign_up("Cora");
    // The same steps for a registration with a free address and one with Cora's: every answer
    // alike, and each name held alike.
    int real = connect_from("198.51.100.1");
    int decoy = connect_from("198.51.100.2");
    auto both = [&](const Json& to_real, const Json& to_decoy, const char* step) -> Json {
        auto a = ask(real, to_real);
        auto b = ask(decoy, to_decoy);
        EXPECT_EQ(a.size(), 1u) << step;
        EXPECT_EQ(b.size(), 1u) << step;
        if (a.empty() || b.empty()) return nullptr;
        EXPECT_EQ(without_email(a[0]), without_email(b[0])) << step;
        return a[0];
    };
    auto reg = [](const std::string& nick, const std::string& email) {
        return Json{{"t", "register"}, {"nick", nick}, {"pass", "geheim1"}, {"email", email}};
    };
    EXPECT_EQ(type_of(both(reg("Echt", "frei@example.org"), reg("Attrappe", "cora@example.org"), "register")),
              "verify_needed");
    both({{"t", "resend"}}, {{"t", "resend"}}, "resend at once");
    both({{"t", "verify"}, {"code", "000000"}}, {{"t", "verify"}, {"code", "000000"}}, "wrong code");
    Json rationed;
    for (int i = 0; i < mv::CODE_MAILS_PER_DAY; ++i) {
        clock_ms += mv::MAIL_GAP_S * 1000;
        rationed = both({{"t", "resend"}}, {{"t", "resend"}}, "resend a minute later");
    }
    EXPECT_EQ(msg_of(rationed), RATIONED);

    // Each name is held: taken for anybody else, and its own password leads to the code screen.
    for (const char* nick : {"Echt", "Attrappe"}) {
        int other = connect_from("198.51.100.3");
        EXPECT_EQ(msg_of(ask(other, reg(nick, std::string(nick) + "2@example.org")).at(0)), "Dieser Name ist schon vergeben.")
            << nick;
        clock_ms += mv::HASH_WINDOW_MS;
    }
    both(login_msg("Echt", "geheim1"), login_msg("Attrappe", "geheim1"), "login with the right password");
    both(login_msg("Echt", "falsch!"), login_msg("Attrappe", "falsch!"), "login with a wrong password");

    // A day later both names are free again.
    clock_ms += mv::UNVERIFIED_TTL_S * 1000 + 1000;
    mv::sweep(*lobby);
    for (const char* nick : {"Echt", "Attrappe"})
        EXPECT_EQ(type_of(ask(connect(), reg(nick, std::string(nick) + "3@example.org")).at(0)), "verify_needed") << nick;
}

TEST_F(LobbyTest, EveryLoginPathCostsOnePasswordCheck) {
    sign_up("Ida", "richtig1");
    sign_up("Cora");
    deliver(connect(), {{"t", "register"}, {"nick", "Gehalten"}, {"pass", "geheim1"}, {"email", "cora@example.org"}});
    for (int i = 0; i < mv::FAILS_PER_ADDRESS; ++i) {
        deliver(connect_from("203.0.113.9"), login_msg("Ida", "falsch1"));
        clock_ms += mv::HASH_WINDOW_MS / mv::HASHES_PER_ADDRESS;
    }
    clock_ms += mv::HASH_WINDOW_MS;
    // The dummy hash has the cost every account's hash has.
    EXPECT_FALSE(lobby->dummy_hash.empty());
    EXPECT_FALSE(mv::password_needs_rehash(lobby->dummy_hash, lobby->cfg.cost));
    struct Case {
        const char* what;
        std::string addr, nick;
    } cases[] = {
        {"known name, wrong password", "198.51.100.10", "Ida"},
        {"unknown name", "198.51.100.11", "Niemand"},
        {"held name, wrong password", "198.51.100.12", "Gehalten"},
        {"locked-out address", "203.0.113.9", "Ida"},
    };
    for (const auto& c : cases) {
        int cid = connect_from(c.addr);
        submit(cid, login_msg(c.nick, "falsch2"));
        EXPECT_TRUE(lobby->out.empty()) << c.what << ": answered before any check";
        EXPECT_EQ(lobby->sessions[cid].hashing, 1) << c.what;
        settle();
        EXPECT_EQ(inbox[cid].at(0), (Json{{"t", "auth_err"}, {"msg", "Name oder Passwort falsch."}, {"clear_token", false}}))
            << c.what;
    }
}

TEST_F(LobbyTest, AResetRequestTakesAsLongForAKnownAddressAsForAnUnknownOne) {
    for (int i = 0; i < 8; ++i) sign_up("Spieler" + std::to_string(i));
    // Interleaved, each inside a round's transaction as the service runs it; the median of each
    // side, compared within a generous factor (the mail itself is written off this path).
    std::vector<double> known, unknown;
    for (int i = 0; i < 16; ++i) {
        for (bool k : {true, false}) {
            std::string email = k ? email_of("Spieler" + std::to_string(i % 8)) : "niemand" + std::to_string(i) + "@example.org";
            int cid = connect_from("198.51.100." + std::to_string(20 + i));
            mv::Tx round(lobby->db);
            auto t0 = std::chrono::steady_clock::now();
            mv::handle_message(*lobby, cid, {{"t", "reset_request"}, {"email", email}});
            auto t1 = std::chrono::steady_clock::now();
            round.commit();
            (k ? known : unknown).push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            ASSERT_EQ(type_of(lobby->out.back().second), "reset_sent");
            lobby->out.clear();
        }
        clock_ms += mv::MAIL_GAP_S * 1000;
    }
    settle();
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    EXPECT_LT(median(known), 4 * median(unknown) + 1.0) << "known " << median(known) << " ms, unknown " << median(unknown) << " ms";
}

TEST_F(LobbyTest, WrongResetCodesAreAnsweredAlikeForKnownAndUnknownAddresses) {
    sign_up("Wanda");
    int known = connect_from("203.0.113.60"), unknown = connect_from("203.0.113.61");
    EXPECT_EQ(ask(known, {{"t", "reset_request"}, {"email", "Wanda@example.org"}}).at(0)["t"], "reset_sent");
    EXPECT_EQ(ask(unknown, {{"t", "reset_request"}, {"email", "wer@example.org"}}).at(0)["t"], "reset_sent");
    for (int i = 0; i < mv::CODE_TRIES + 1; ++i) {
        Json guess = {{"t", "reset_confirm"}, {"code", "000000"}, {"pass", "neu-und-gut"}};
        EXPECT_EQ(ask(known, guess).at(0), ask(unknown, guess).at(0)) << "guess " << i;
    }
}

TEST_F(LobbyTest, StrangersCannotUseUpAPlayersResetMails) {
    int owner = sign_up("Vera");
    std::string home = lobby->sessions[owner].addr;
    disconnect(owner);
    // Requests for Vera's address and for one nobody has, from many addresses, a minute apart:
    // the same answers, and never "sent" for a mail that was not.
    for (const std::string email : {"Vera@example.org", "keiner@example.org"}) {
        int sent = 0, rationed = 0;
        for (int i = 0; i < 2 * mv::CODE_MAILS_PER_DAY; ++i) {
            Json got = ask(connect_from("203.0.113." + std::to_string(100 + i)), {{"t", "reset_request"}, {"email", email}}).at(0);
            sent += type_of(got) == "reset_sent";
            rationed += msg_of(got) == RATIONED;
            clock_ms += mv::MAIL_GAP_S * 1000;
        }
        EXPECT_EQ(sent, mv::CODE_MAILS_PER_DAY) << email;
        EXPECT_EQ(rationed, mv::CODE_MAILS_PER_DAY) << email;
    }
    int mails = 0;
    while (!lobbytest::take_code(mail_dir(), "Vera@example.org").empty()) ++mails;
    EXPECT_EQ(mails, mv::CODE_MAILS_PER_DAY);

    // Vera, from where she plays, still gets her code and a new password.
    int c = connect_from(home);
    EXPECT_EQ(type_of(ask(c, {{"t", "reset_request"}, {"email", "Vera@example.org"}}).at(0)), "reset_sent");
    std::string code = lobbytest::take_code(mail_dir(), "Vera@example.org");
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(type_of(ask(c, {{"t", "reset_confirm"}, {"code", code}, {"pass", "neu-und-gut"}}).at(0)), "reset_ok");
    EXPECT_EQ(type_of(ask(connect_from("198.51.100.40"), login_msg("Vera", "neu-und-gut")).at(0)), "logged_in");
}

TEST_F(LobbyTest, RightPasswordsNeverLockTheAccount) {
    sign_up("Owen", "richtig1");
    // More right logins than the account-wide lock counts, from four addresses in two minutes.
    int ok = 0;
    for (int i = 0; i < mv::FAILS_PER_ACCOUNT + 10; ++i) {
        ok += type_of(ask(connect_from("198.51.100." + std::to_string(50 + i % 4)), login_msg("Owen", "richtig1")).at(0)) ==
              "logged_in";
        clock_ms += 1000;
    }
    EXPECT_GT(ok, 0);
    clock_ms += mv::LOGIN_WINDOW_MS;
    EXPECT_EQ(type_of(ask(connect_from("198.51.100.60"), login_msg("Owen", "richtig1")).at(0)), "logged_in");
}

TEST_F(LobbyTest, KillsAreCreditedOnlyAsFarAsTheMatchLasted) {
    int a = sign_up("Oda");
    std::int64_t uid = uid_of("Oda");
    auto kills = [&] { return mv::account_by_id(lobby->db, uid)->kills; };
    struct Case {
        const char* what;
        std::int64_t length_s, report_after_s, reported, credited;
    } cases[] = {
        {"an honest count", 600, 5, 120, 120},
        {"ten thousand after a minute", 60, 5, 10000, mv::STATS_BASE_KILLS + 60},
        {"reported an hour after the end", 60, 3600, 10000, mv::STATS_BASE_KILLS + 60},
        {"a very long match", 24 * 3600, 5, 1000000, mv::STATS_MAX_KILLS},
    };
    for (const auto& c : cases) {
        std::int64_t before = kills();
        mv::grant_stats(*lobby, uid);
        clock_ms += c.length_s * 1000;
        mv::end_stats(*lobby, uid);
        clock_ms += c.report_after_s * 1000;
        deliver(a, {{"t", "report_stats"}, {"kills", c.reported}, {"deaths", 0}});
        EXPECT_EQ(kills() - before, c.credited) << c.what;
    }
}

TEST_F(LobbyTest, PresenceReachesEachFriendAtMostOnceASecond) {
    int a = sign_up("Zentrum");
    std::string token = last(a, "logged_in")["token"];
    std::vector<int> friends;
    for (int i = 0; i < 12; ++i) {
        std::string nick = "Freund" + std::to_string(i);
        friends.push_back(sign_up(nick));
        befriend(a, "Zentrum", friends.back(), nick);
    }
    clock_ms += mv::PRESENCE_GAP_MS;
    settle();
    std::map<int, int> before;
    for (int f : friends) before[f] = count(f, "friends");
    // Reconnecting by token as fast as it goes, all within one second; then once more, a
    // minute's worth later.
    int refused = 0;
    for (int i = 0; i < 40; ++i) {
        int c = connect_from("203.0.113.30");
        refused += msg_of(ask(c, {{"t", "login_token"}, {"token", token}}).at(0)) == "Zu viele Anmeldungen — bitte warte eine Minute.";
        disconnect(c);
    }
    EXPECT_EQ(refused, 40 - mv::LOGINS_PER_WINDOW);
    for (int f : friends) EXPECT_LE(count(f, "friends") - before[f], 1) << "within the second";
    clock_ms += mv::PRESENCE_GAP_MS;
    settle();
    for (int f : friends) {
        EXPECT_LE(count(f, "friends") - before[f], 2);
        EXPECT_EQ(last(f, "friends")["friends"][0]["online"], false) << "the last news is the one that counts";
    }
    clock_ms += mv::LOGIN_WINDOW_MS;
    int back = connect();
    EXPECT_EQ(type_of(ask(back, {{"t", "login_token"}, {"token", token}}).at(0)), "logged_in");
}

TEST_F(LobbyTest, SmallGapsAreClosed) {
    int a = sign_up("Tara");
    std::int64_t uid = uid_of("Tara");
    // Every login makes a token; only the most recently used are kept, the newest works.
    std::string first = last(a, "logged_in")["token"], newest;
    disconnect(a);  // so that no login takes the place of another (which would revoke its token)
    for (int i = 0; i < mv::TOKENS_PER_ACCOUNT + 10; ++i) {
        int c = connect();
        newest = ask(c, login_msg("Tara", "geheim1")).at(0)["token"];
        disconnect(c);
        clock_ms += mv::LOGIN_WINDOW_MS / mv::LOGINS_PER_WINDOW + 1000;
    }
    mv::Stmt st(lobby->db, "SELECT COUNT(*) FROM tokens WHERE account = ?");
    st.bind(1, uid);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.int64(0), mv::TOKENS_PER_ACCOUNT);
    EXPECT_EQ(ask(connect(), {{"t", "login_token"}, {"token", first}}).at(0)["clear_token"], true);
    EXPECT_EQ(type_of(ask(connect(), {{"t", "login_token"}, {"token", newest}}).at(0)), "logged_in");

    // Room codes guessed by many accounts from one address run into that address's limit.
    int owner = sign_up("Wirt");
    deliver(owner, {{"t", "create_code"}});
    std::string code = last(owner, "code_created")["code"];
    int too_fast = 0;
    for (int k = 0; k < 4; ++k) {
        int g = sign_up("Rater" + std::to_string(k));
        lobby->sessions[g].addr = "203.0.113.50";  // all the guessers sit behind one address
        for (int i = 0; i < 5; ++i)
            too_fast += msg_of(ask(g, {{"t", "join_code"}, {"code", "ZZZZ"}}).at(0)) == "Zu viele Versuche — warte kurz.";
    }
    EXPECT_EQ(too_fast, 20 - 10);
    int honest = sign_up("Gast");
    deliver(honest, {{"t", "join_code"}, {"code", code}});
    EXPECT_FALSE(last(honest, "match").is_null()) << "a player elsewhere still joins by code";

    // Chat bodies that only look like something.
    int f = sign_up("Uwe");
    befriend(honest, "Gast", f, "Uwe");
    struct Body {
        const char* text;
        const char* shown;  // "" when refused as empty
    } bodies[] = {
        {"\u2800\u2800\u2800", ""},
        {"\u0301\u0301", ""},
        {" \u2800 \u0308 ", ""},
        {"\u3164", ""},
        {"\u2800hallo\u2800", "hallo"},
        {"a\u0301", "a\u0301"},
    };
    for (const auto& b : bodies) {
        auto got = ask(honest, {{"t", "chat_send"}, {"to", uid_of("Uwe")}, {"body", b.text}});
        if (*b.shown) EXPECT_EQ(got.at(0)["msg"]["body"], b.shown) << b.text;
        else EXPECT_EQ(msg_of(got.at(0)), "Leere Nachricht — nichts gesendet.") << b.text;
    }
}

TEST_F(LobbyTest, WaitingForACodeHoldsOnlyAFewPlaces) {
    adjust = [](mv::LobbyConfig& cfg) { cfg.max_clients = 64; };
    reopen();
    // Eight addresses, eight connections each, every one asking for a reset code.
    std::vector<int> crowd;
    for (int a = 0; a < 8; ++a)
        for (int i = 0; i < 8; ++i) {
            int c = connect_from("203.0.113." + std::to_string(a));
            deliver(c, {{"t", "reset_request"}, {"email", "x" + std::to_string(a * 8 + i) + "@example.org"}});
            crowd.push_back(c);
        }
    clock_ms += mv::LOGIN_DEADLINE_MS;
    mv::close_idle(*lobby);
    // A quarter of all places may wait, at most WAITS_PER_ADDRESS from one address.
    EXPECT_EQ(static_cast<int>(lobby->to_close.size()), 64 - 64 / 4);
    std::map<std::string, int> kept;
    for (int c : crowd)
        if (!lobby->sessions[c].closing) ++kept[lobby->sessions[c].addr];
    for (const auto& [addr, n] : kept) EXPECT_LE(n, mv::WAITS_PER_ADDRESS) << addr;

    // The honest player registering from elsewhere, while the crowd holds every waiting place:
    // the crowd gives one up.
    for (int c : lobby->to_close) disconnect(c);
    lobby->to_close.clear();
    int honest = connect_from("198.51.100.70");
    deliver(honest, {{"t", "register"}, {"nick", "Ehrlich"}, {"pass", "geheim1"}, {"email", "ehrlich@example.org"}});
    clock_ms += mv::LOGIN_DEADLINE_MS;
    mv::close_idle(*lobby);
    EXPECT_EQ(lobby->to_close.size(), 1u);
    EXPECT_EQ(std::count(lobby->to_close.begin(), lobby->to_close.end(), honest), 0);
    deliver(honest, {{"t", "verify"}, {"code", lobbytest::take_code(mail_dir(), "ehrlich@example.org")}});
    EXPECT_FALSE(last(honest, "logged_in").is_null());
}
