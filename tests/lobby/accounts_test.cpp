/*
 * Plays clients of the lobby service: JSON messages go in over the fixture's connections, and the
 * tests check the replies, the mail files and the database rows. ask hands back the replies to one
 * message, while deliver is paired with last or count to look replies up by type. Time is
 * clock_ms, moved by hand, so waits, expiry and lockouts need no real delay. reopen stands for a
 * restart, after which the tests connect anew and expect stored state to hold. Where the moment of
 * password hashing matters, tests use submit or handle_message and finish_hashing instead.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "lobby/accounts.h"
#include "lobby_fixture.h"

using lobbytest::LobbyTest;
using lobbytest::take_code;
using mv::Json;

namespace {

// A reply without a msg gives an empty string, so a wrong kind of reply fails the text comparison
// instead of throwing. A msg that is not a string still throws.
std::string msg_of(const Json& m) { return m.is_object() && m.contains("msg") ? m["msg"].get<std::string>() : ""; }

int mails_in(const std::filesystem::path& dir) {
    int n = 0;
    // With the error code a missing directory gives an empty range and a count of 0, where the
    // throwing overload would end the test.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) n += e.path().extension() == ".eml";
    return n;
}

}  // namespace

TEST_F(LobbyTest, RegisterVerifyAndLogIn) {
    int c = connect();
    auto got = ask(c, {{"t", "register"}, {"nick", "Alrik"}, {"pass", "geheim1"}, {"email", "alrik@example.org"}});
    // Exactly one reply, and it is no login: the account has to be confirmed first.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Json{{"t", "verify_needed"}, {"email", "alrik@example.org"}}));

    // The mail is private to the service's user and carries the code only in its body.
    bool found = false;
    for (const auto& e : std::filesystem::directory_iterator(mail_dir())) {
        struct stat st {};
        ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        found = true;
    }
    // Without this an empty directory would pass, since the loop would have checked no file at
    // all.
    ASSERT_TRUE(found);
    std::string code = take_code(mail_dir(), "alrik@example.org");
    ASSERT_EQ(code.size(), 6u);

    // Picks a code of the right shape that cannot be the real one: if the mail happens to say
    // 000000, 111111 is sent instead.
    std::string wrong = code == "000000" ? "111111" : "000000";
    got = ask(c, {{"t", "verify"}, {"code", wrong}});
    EXPECT_EQ(lobbytest::type_of(got.at(0)), "auth_err");
    EXPECT_EQ(msg_of(got[0]), "Code falsch — noch 4 Versuche.");
    // A mistyped code says nothing about a stored login, so the client is not told to drop its
    // token.
    EXPECT_EQ(got[0]["clear_token"], false);

    // The blanks around the code must be ignored, and the earlier miss must not have used the code
    // up.
    got = ask(c, {{"t", "verify"}, {"code", " " + code + " "}});
    ASSERT_EQ(lobbytest::type_of(got.at(0)), "logged_in");
    EXPECT_EQ(got[0]["nick"], "Alrik");
    EXPECT_EQ(got[0]["kills"], 0);
    EXPECT_EQ(got[0]["deaths"], 0);
    std::string token = got[0]["token"];
    EXPECT_EQ(token.size(), 64u);

    // Only a hash of the token is kept.
    mv::Stmt st(lobby->db, "SELECT COUNT(*) FROM tokens WHERE hash = ?");
    st.bind(1, token);
    // COUNT(*) yields one row even when nothing matches, so a false step here means the query
    // itself failed.
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.int64(0), 0);
}

TEST_F(LobbyTest, CodeIsUsedUpAfterFiveWrongTriesAndLapsesAfterFifteenMinutes) {
    int c = connect();
    deliver(c, {{"t", "register"}, {"nick", "Bela"}, {"pass", "geheim1"}, {"email", "bela@example.org"}});
    std::string code = take_code(mail_dir(), "bela@example.org");
    std::string wrong = code == "000000" ? "111111" : "000000";
    // The first miss leaves four tries, as the test above shows, so the fifth is the one answered
    // with the final refusal.
    for (int i = 0; i < 5; ++i) deliver(c, {{"t", "verify"}, {"code", wrong}});
    EXPECT_EQ(msg_of(last(c, "auth_err")), "Zu viele falsche Versuche — fordere einen neuen Code an.");
    deliver(c, {{"t", "verify"}, {"code", code}});
    EXPECT_TRUE(last(c, "logged_in").is_null()) << "a used-up code must not work even when right";

    // A new code needs a new mail, and mails are spaced a minute apart.
    EXPECT_EQ(msg_of(ask(c, {{"t", "resend"}}).at(0)), "Ein Code ist gerade unterwegs — bitte warte eine Minute.");
    // One second more than the minute between mails.
    clock_ms += 61 * 1000;
    EXPECT_EQ(lobbytest::type_of(ask(c, {{"t", "resend"}}).at(0)), "verify_needed");
    code = take_code(mail_dir(), "bela@example.org");
    // The jump is the bare lifetime with no extra second, so a code already counts as lapsed once
    // its full time has passed.
    clock_ms += mv::CODE_TTL_S * 1000;
    EXPECT_EQ(msg_of(ask(c, {{"t", "verify"}, {"code", code}}).at(0)), "Code abgelaufen — fordere einen neuen an.");
    EXPECT_TRUE(last(c, "logged_in").is_null());
}

// Each case has a single fault, so its answer shows which check refused it. The name is compared
// without regard to case (cORA against Cora), passwords of 3 and 65 characters sit just outside
// the range of 4 to 64, and a nick of the wrong type or a missing password gets the same answer as
// an invalid one rather than an error of its own.
TEST_F(LobbyTest, RegistrationRefusals) {
    sign_up("Cora");
    struct Case {
        Json msg;
        const char* answer;
    } cases[] = {
        {{{"nick", "cORA"}, {"pass", "geheim1"}, {"email", "x1@example.org"}}, "Dieser Name ist schon vergeben."},
        {{{"nick", "Do"}, {"pass", "geheim1"}, {"email", "x2@example.org"}}, "Name braucht 3–14 Zeichen, ohne Steuerzeichen und Leerzeichen am Rand."},
        {{{"nick", "Dora"}, {"pass", "geheim1"}, {"email", "kein-at.de"}}, "Bitte eine gültige E-Mail eingeben."},
        {{{"nick", "Dora"}, {"pass", "abc"}, {"email", "x3@example.org"}}, "Passwort braucht 4–64 Zeichen."},
        {{{"nick", "Dora"}, {"pass", std::string(65, 'p')}, {"email", "x3@example.org"}}, "Passwort braucht 4–64 Zeichen."},
        {{{"nick", 5}, {"pass", "geheim1"}, {"email", "x4@example.org"}}, "Name braucht 3–14 Zeichen, ohne Steuerzeichen und Leerzeichen am Rand."},
        {{{"nick", "Dora"}, {"email", "x5@example.org"}}, "Passwort braucht 4–64 Zeichen."},
    };
    for (auto& c : cases) {
        // A fresh connection per case keeps one refusal from influencing the next.
        int cid = connect();
        Json msg = c.msg;
        msg["t"] = "register";
        auto got = ask(cid, msg);
        ASSERT_EQ(got.size(), 1u) << msg.dump();
        EXPECT_EQ(lobbytest::type_of(got[0]), "auth_err") << msg.dump();
        EXPECT_EQ(msg_of(got[0]), c.answer) << msg.dump();
    }
    // The one row is Cora's: no refused registration left an account behind.
    mv::Stmt st(lobby->db, "SELECT COUNT(*) FROM accounts");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.int64(0), 1);
}

TEST_F(LobbyTest, WithoutMailRegistrationLogsInAtOnceAndResetIsRefused) {
    // Set before reopen, so that the lobby comes up again without mail; there is then no code to
    // wait for, and registering logs in directly.
    with_mail = false;
    reopen();
    int c = connect();
    auto got = ask(c, {{"t", "register"}, {"nick", "Edda"}, {"pass", "geheim1"}, {"email", "edda@example.org"}});
    EXPECT_EQ(lobbytest::type_of(got.at(0)), "logged_in");
    got = ask(connect(), {{"t", "reset_request"}, {"email", "edda@example.org"}});
    EXPECT_EQ(msg_of(got.at(0)), "Passwort-Zurücksetzen ist auf diesem Server nicht eingerichtet.");
}

TEST_F(LobbyTest, LoginByPasswordAndWrongPasswordLockout) {
    sign_up("Falk", "richtig1");
    // The name is trimmed and matched without regard to case, but the reply carries the spelling
    // used at registration.
    auto got = ask(connect(), {{"t", "login"}, {"nick", " falk "}, {"pass", "richtig1"}, {"email", ""}});
    EXPECT_EQ(lobbytest::type_of(got.at(0)), "logged_in");
    EXPECT_EQ(got[0]["nick"], "Falk");

    got = ask(connect(), {{"t", "login"}, {"nick", "Falk"}, {"pass", "falsch12"}, {"email", ""}});
    EXPECT_EQ(msg_of(got.at(0)), "Name oder Passwort falsch.");
    // An unknown name gets the same words as a wrong password, so the answer does not reveal which
    // names exist.
    got = ask(connect(), {{"t", "login"}, {"nick", "Niemand"}, {"pass", "falsch12"}, {"email", ""}});
    EXPECT_EQ(msg_of(got.at(0)), "Name oder Passwort falsch.");

    // A stranger guessing over many connections from one address locks out that address only,
    // is told nothing more than "wrong", and stays locked out across a restart.
    const std::string stranger = "203.0.113.7";
    // Each guess has its own connection, so what is counted here is the address and not the tries
    // on one connection.
    for (int i = 0; i < mv::FAILS_PER_ADDRESS; ++i)
        deliver(connect_from(stranger), {{"t", "login"}, {"nick", "Falk"}, {"pass", "falsch12"}, {"email", ""}});
    // Sends the right password, so a refusal from this helper can come from a lockout alone.
    auto right_from = [&](const std::string& addr) {
        return ask(connect_from(addr), {{"t", "login"}, {"nick", "Falk"}, {"pass", "richtig1"}, {"email", ""}}).at(0);
    };
    EXPECT_EQ(msg_of(right_from(stranger)), "Name oder Passwort falsch.");
    reopen();
    EXPECT_EQ(msg_of(right_from(stranger)), "Name oder Passwort falsch.");
    // The same account opens from another address, which shows that the misses so far have not
    // locked the account itself.
    EXPECT_EQ(lobbytest::type_of(right_from("198.51.100.20")), "logged_in");
    // After the whole window the stranger's misses no longer count, without any reset by hand.
    clock_ms += mv::FAIL_WINDOW_MS;
    EXPECT_EQ(lobbytest::type_of(right_from(stranger)), "logged_in");

    // Only a crowd of addresses locks the account for everyone, and a token still gets in then.
    std::string token = last(sign_up("Gesa", "richtig1"), "logged_in")["token"];
    for (int i = 0; i < mv::FAILS_PER_ACCOUNT; ++i)
        deliver(connect(), {{"t", "login"}, {"nick", "Gesa"}, {"pass", "falsch12"}, {"email", ""}});
    // The lock on the account has to outlast a restart too, so the misses cannot live in memory
    // alone.
    reopen();
    EXPECT_EQ(msg_of(ask(connect(), {{"t", "login"}, {"nick", "Gesa"}, {"pass", "richtig1"}, {"email", ""}}).at(0)),
              "Name oder Passwort falsch.");
    // A token login involves no password guess, so the lock does not apply to it and the real
    // player is not shut out.
    EXPECT_EQ(lobbytest::type_of(ask(connect(), {{"t", "login_token"}, {"token", token}}).at(0)), "logged_in");
}

TEST_F(LobbyTest, GuessesStillBeingCheckedCountTowardsTheLockout) {
    sign_up("Ida", "richtig1");
    // Twenty guesses from one address on twenty connections, each batch sent as fast as the
    // hashing queue takes them. A locked-out guess is answered as a wrong one, after a check of
    // the same cost (against nothing real), so that the lockout shows in neither answer nor time.
    int checked = 0, refused_at_once = 0;
    // Five batches of MAX_WAITING_PER_SOURCE make the twenty guesses expected below, so changing
    // that limit from four means changing the total here as well.
    for (int batch = 0; batch < 5; ++batch) {
        std::vector<int> cids;
        for (std::size_t i = 0; i < mv::Hasher::MAX_WAITING_PER_SOURCE; ++i) cids.push_back(connect_from("203.0.113.8"));
        for (int c : cids) {
            submit(c, {{"t", "login"}, {"nick", "Ida"}, {"pass", "falsch1"}, {"email", ""}});
            // Password answers come out of finish_hashing, so whatever is in out right after
            // submit is an immediate refusal. It is counted and cleared to keep it out of the
            // checked total.
            refused_at_once += static_cast<int>(lobby->out.size());
            lobby->out.clear();
        }
        auto before = lobby->out.size();
        // Completes the waiting checks, which frees the address's places in the queue; without it
        // the next batch would be over the limit.
        mv::finish_hashing(*lobby, true);
        checked += static_cast<int>(lobby->out.size() - before);
        lobby->out.clear();
    }
    EXPECT_EQ(checked, 20);
    EXPECT_EQ(refused_at_once, 0);
    // The guesses counted as they were handed over: the address is locked out, right password
    // or not, while another address still gets in.
    clock_ms += mv::HASH_WINDOW_MS;
    EXPECT_EQ(msg_of(ask(connect_from("203.0.113.8"), {{"t", "login"}, {"nick", "Ida"}, {"pass", "richtig1"}, {"email", ""}}).at(0)),
              "Name oder Passwort falsch.");
    EXPECT_EQ(lobbytest::type_of(ask(connect(), {{"t", "login"}, {"nick", "Ida"}, {"pass", "richtig1"}, {"email", ""}}).at(0)),
              "logged_in");
}

TEST_F(LobbyTest, OneConnectionCannotKeepTheServiceHashing) {
    sign_up("Gero");
    int c = connect();
    // The ten tries name an account that does not exist, so Gero has no misses of his own; the
    // eleventh is refused with the right password because the connection has used up its
    // allowance.
    for (int i = 0; i < 10; ++i) deliver(c, {{"t", "login"}, {"nick", "Niemand"}, {"pass", "x1234"}, {"email", ""}});
    auto got = ask(c, {{"t", "login"}, {"nick", "Gero"}, {"pass", "geheim1"}, {"email", ""}});
    EXPECT_EQ(msg_of(got.at(0)), "Zu viele Versuche — bitte warte eine Minute.");
    // The same connection is served again after a minute and need not be replaced.
    clock_ms += 60 * 1000;
    EXPECT_EQ(lobbytest::type_of(ask(c, {{"t", "login"}, {"nick", "Gero"}, {"pass", "geheim1"}, {"email", ""}}).at(0)),
              "logged_in");
}

TEST_F(LobbyTest, TokenLoginAndRevocationOnLogout) {
    int a = sign_up("Hilde");
    std::string token = last(a, "logged_in")["token"];
    // Logging out revokes the token, whereas the plain disconnect further down leaves it valid;
    // the two paths must stay distinct, or players would have to type their password after each
    // lost connection.
    auto got = ask(a, {{"t", "logout"}});
    EXPECT_EQ(got.at(0), (Json{{"t", "logged_out"}}));

    // Logging out ends that token for good.
    got = ask(connect(), {{"t", "login_token"}, {"token", token}});
    EXPECT_EQ(got.at(0), (Json{{"t", "auth_err"}, {"msg", "Sitzung abgelaufen — bitte neu anmelden."}, {"clear_token", true}}));

    int b = connect();
    deliver(b, {{"t", "login"}, {"nick", "Hilde"}, {"pass", "geheim1"}, {"email", ""}});
    token = last(b, "logged_in")["token"];
    disconnect(b);
    got = ask(connect(), {{"t", "login_token"}, {"token", token}});
    ASSERT_EQ(lobbytest::type_of(got.at(0)), "logged_in");
    // A token login hands back the token it was given and does not issue a new one, so the
    // client's stored copy stays right.
    EXPECT_EQ(got[0]["token"], token);

    // Too short, right length but unknown, a number and null: each must lead the client to forget
    // the token, and none may upset the parsing.
    for (const Json& bad : {Json("zz"), Json(std::string(64, 'a')), Json(42), Json(nullptr)}) {
        got = ask(connect(), {{"t", "login_token"}, {"token", bad}});
        EXPECT_EQ(got.at(0)["clear_token"], true) << bad.dump();
    }

    // An idle token lapses.
    clock_ms += (mv::TOKEN_IDLE_S + 1) * 1000;
    got = ask(connect(), {{"t", "login_token"}, {"token", token}});
    EXPECT_EQ(got.at(0)["clear_token"], true);
}

TEST_F(LobbyTest, SecondLoginKicksTheFirst) {
    int first = sign_up("Ida");
    std::string old_token = last(first, "logged_in")["token"];
    int second = connect();
    deliver(second, {{"t", "login"}, {"nick", "Ida"}, {"pass", "geheim1"}, {"email", ""}});
    EXPECT_EQ(count(first, "kicked_elsewhere"), 1);
    ASSERT_FALSE(last(second, "logged_in").is_null());
    // online maps an account to one connection, so the entry must already point to the newcomer
    // when the first one is kicked.
    EXPECT_EQ(lobby->online.at(uid_of("Ida")), second);
    // The kicked connection is logged out: it can no longer act for the account.
    EXPECT_TRUE(ask(first, {{"t", "friends"}}).empty());
    // ... and its token is revoked.
    EXPECT_EQ(ask(connect(), {{"t", "login_token"}, {"token", old_token}}).at(0)["clear_token"], true);

    // The same device coming back with its token before the old connection was noticed gone
    // keeps that token.
    std::string token = last(second, "logged_in")["token"];
    int third = connect();
    // Unlike the password login above, a token login kicks the older connection but spares the
    // token, since both sides hold the same one. Revoking it here would log out the very device
    // that has just come back.
    deliver(third, {{"t", "login_token"}, {"token", token}});
    EXPECT_EQ(count(second, "kicked_elsewhere"), 1);
    EXPECT_EQ(lobbytest::type_of(ask(connect(), {{"t", "login_token"}, {"token", token}}).at(0)), "logged_in");
}

TEST_F(LobbyTest, UnconfirmedRegistrationCanLogInToConfirmAndLapsesAfterADay) {
    int c = connect();
    deliver(c, {{"t", "register"}, {"nick", "Jorun"}, {"pass", "geheim1"}, {"email", "jorun@example.org"}});
    std::string code = take_code(mail_dir(), "jorun@example.org");
    disconnect(c);

    // The new connection knows nothing of the registration. The password login ties it to the
    // unconfirmed account again, and the code from the first mail is still good.
    c = connect();
    auto got = ask(c, {{"t", "login"}, {"nick", "Jorun"}, {"pass", "geheim1"}, {"email", ""}});
    EXPECT_EQ(lobbytest::type_of(got.at(0)), "verify_needed");
    EXPECT_EQ(lobbytest::type_of(ask(c, {{"t", "verify"}, {"code", code}}).at(0)), "logged_in");

    int k = connect();
    deliver(k, {{"t", "register"}, {"nick", "Kasimir"}, {"pass", "geheim1"}, {"email", "kasimir@example.org"}});
    // One second past the time limit. Jorun's account is just as old but confirmed, so the sweep
    // must spare it.
    clock_ms += (mv::UNVERIFIED_TTL_S + 1) * 1000;
    // The sweep is called by hand, since moving the clock alone removes nothing in this test.
    mv::sweep(*lobby);
    // uid_of gives 0 when there is no such account.
    EXPECT_EQ(uid_of("Kasimir"), 0);
    EXPECT_NE(uid_of("Jorun"), 0);
}

TEST_F(LobbyTest, PasswordReset) {
    int a = sign_up("Lene", "altes-pw");
    std::string token = last(a, "logged_in")["token"];

    // Unknown and known addresses get the same answer; only the known one gets mail.
    int c = connect();
    EXPECT_EQ(ask(c, {{"t", "reset_request"}, {"email", "nobody@example.org"}}).at(0),
              (Json{{"t", "reset_sent"}, {"email", "nobody@example.org"}}));
    // Counting from zero relies on sign_up leaving no mail file behind.
    EXPECT_EQ(mails_in(mail_dir()), 0);
    // Asked for in small letters, yet the mail goes to the capitalised address on the account, so
    // the lookup ignores case and the stored spelling is used for sending.
    EXPECT_EQ(ask(c, {{"t", "reset_request"}, {"email", "lene@example.org"}}).at(0),
              (Json{{"t", "reset_sent"}, {"email", "lene@example.org"}}));
    std::string code = take_code(mail_dir(), "Lene@example.org");  // to the address as registered
    ASSERT_EQ(code.size(), 6u);

    std::string wrong = code == "000000" ? "111111" : "000000";
    EXPECT_EQ(lobbytest::type_of(ask(c, {{"t", "reset_confirm"}, {"code", wrong}, {"pass", "neues-pw"}}).at(0)), "auth_err");
    // A new password that is refused must not use up the code: the next line succeeds with the
    // same one.
    EXPECT_EQ(msg_of(ask(c, {{"t", "reset_confirm"}, {"code", code}, {"pass", "abc"}}).at(0)), "Passwort braucht 4–64 Zeichen.");
    EXPECT_EQ(ask(c, {{"t", "reset_confirm"}, {"code", code}, {"pass", "neues-pw"}}).at(0), (Json{{"t", "reset_ok"}}));
    // Whoever is still logged in with the old password is logged out with it.
    EXPECT_EQ(count(a, "kicked_elsewhere"), 1);
    EXPECT_TRUE(ask(a, {{"t", "friends"}}).empty());
    // Kicking has to clear the online entry too, or the account would still look present with
    // nobody logged in.
    EXPECT_EQ(lobby->online.count(uid_of("Lene")), 0u);

    // Both logins are needed: the first shows that the old password is dead, the second that the
    // new one was really stored.
    EXPECT_EQ(lobbytest::type_of(ask(connect(), {{"t", "login"}, {"nick", "Lene"}, {"pass", "altes-pw"}, {"email", ""}}).at(0)),
              "auth_err");
    EXPECT_EQ(lobbytest::type_of(ask(connect(), {{"t", "login"}, {"nick", "Lene"}, {"pass", "neues-pw"}, {"email", ""}}).at(0)),
              "logged_in");
    // Tokens from before the reset are gone.
    EXPECT_EQ(ask(connect(), {{"t", "login_token"}, {"token", token}}).at(0)["clear_token"], true);
    // A confirm without a request first has nothing to check against.
    EXPECT_EQ(msg_of(ask(connect(), {{"t", "reset_confirm"}, {"code", code}, {"pass", "neues-pw"}}).at(0)),
              "Bitte zuerst einen Code anfordern.");
}

TEST_F(LobbyTest, CodeMailsToOneAccountAreRationedPerDay) {
    sign_up("Karla");
    // A stranger asks for a new reset code every minute and spends its five tries on each: with
    // no daily ration that is thousands of guesses a day at one account, and as many mails.
    // Strangers share one ration per e-mail address; the player's own addresses have another.
    int stranger = connect();
    int wrong = 0;  // guesses checked and found wrong, the fifth of each code not counted
    // Each round is one request and five tries, 61 seconds apart to clear the spacing between
    // mails. Thirty rounds take 1830 seconds, well within one day, so the daily ration is what
    // stops the mails.
    for (int round = 0; round < 30; ++round) {
        deliver(stranger, {{"t", "reset_request"}, {"email", "karla@example.org"}});
        for (int i = 0; i < 5; ++i)
            wrong += msg_of(ask(stranger, {{"t", "reset_confirm"}, {"code", "falsch"}, {"pass", "neues-pw"}}).at(0))
                         .rfind("Code falsch", 0) == 0;
        clock_ms += 61 * 1000;
    }
    EXPECT_EQ(mails_in(mail_dir()), mv::CODE_MAILS_PER_DAY);
    // Of five misses per mailed code, four are answered with the tries left and the fifth with a
    // different text. Rounds beyond the ration bring no new code and so must add nothing.
    EXPECT_EQ(wrong, 4 * mv::CODE_MAILS_PER_DAY);
    // A full day later the ration is open again, and one request brings exactly one more mail.
    clock_ms += 24 * 3600 * 1000LL;
    deliver(stranger, {{"t", "reset_request"}, {"email", "karla@example.org"}});
    EXPECT_EQ(mails_in(mail_dir()), mv::CODE_MAILS_PER_DAY + 1);

    // The same ration keeps an address given at registration from being flooded.
    int c = connect();
    deliver(c, {{"t", "register"}, {"nick", "Lotte"}, {"pass", "geheim1"}, {"email", "opfer@example.org"}});
    // The registration has already sent the first mail, so one resend fewer than the ration gets
    // through and the last one in this loop is refused.
    for (int i = 0; i < mv::CODE_MAILS_PER_DAY; ++i) {
        clock_ms += 61 * 1000;
        deliver(c, {{"t", "resend"}});
    }
    EXPECT_EQ(msg_of(last(c, "auth_err")), "Für heute sind genug Codes verschickt — versuch es morgen wieder.");
    // The sum is one ration for Karla, her one mail of the next day and one ration for Lotte's
    // address.
    EXPECT_EQ(mails_in(mail_dir()), 2 * mv::CODE_MAILS_PER_DAY + 1);
}

TEST_F(LobbyTest, DeletionNeedsThePasswordAndTakesEverythingAlong) {
    int a = sign_up("Mira");
    int b = sign_up("Nils");
    befriend(a, "Mira", b, "Nils");
    // Leaves a row in messages, so that the check on that table below has something to miss.
    deliver(a, {{"t", "chat_send"}, {"to", uid_of("Nils")}, {"body", "hallo"}});
    std::string token = last(a, "logged_in")["token"];
    // Taken before the deletion, because afterwards the name no longer leads to an id.
    std::int64_t mira = uid_of("Mira");

    auto got = ask(a, {{"t", "delete_account"}, {"pass", "falsch"}});
    // The wrong password is answered with info and not auth_err, and the connection stays logged
    // in, so the next attempt can use it.
    EXPECT_EQ(got.at(0), (Json{{"t", "info"}, {"msg", "Falsches Passwort — Konto nicht gelöscht."}}));
    got = ask(a, {{"t", "delete_account"}, {"pass", "geheim1"}});
    // Other messages may come before the confirmation, so the last one is checked.
    EXPECT_EQ(got.back(), (Json{{"t", "account_deleted"}}));

    // The friend's list is pushed again without the deleted account.
    EXPECT_EQ(last(b, "friends")["friends"], Json::array());
    // The numbered parameter ?1 lets a statement name the account twice with a single bind, so one
    // loop serves all four queries.
    for (const char* sql : {"SELECT COUNT(*) FROM tokens WHERE account = ?1",
                            "SELECT COUNT(*) FROM friends WHERE a = ?1 OR b = ?1",
                            "SELECT COUNT(*) FROM messages WHERE sender = ?1 OR target = ?1",
                            "SELECT COUNT(*) FROM accounts WHERE id = ?1"}) {
        mv::Stmt st(lobby->db, sql);
        st.bind(1, mira);
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.int64(0), 0) << sql;
    }
    EXPECT_NE(uid_of("Nils"), 0);
    EXPECT_EQ(ask(connect(), {{"t", "login_token"}, {"token", token}}).at(0)["clear_token"], true);
    EXPECT_TRUE(ask(a, {{"t", "friends"}}).empty()) << "the connection is no longer logged in";
    sign_up("Mira");  // the name is free again
}

TEST_F(LobbyTest, StatsCountOnlyOncePerStartedMatch) {
    int a = sign_up("Oda");
    std::int64_t uid = uid_of("Oda");
    // Reads the account from the database at each call, so the checks see what was stored and not
    // what was replied.
    auto stats = [&] {
        auto acc = mv::account_by_id(lobby->db, uid);
        return std::pair<std::int64_t, std::int64_t>(acc->kills, acc->deaths);
    };
    deliver(a, {{"t", "report_stats"}, {"kills", 12}, {"deaths", 1}});
    EXPECT_EQ(stats(), (std::pair<std::int64_t, std::int64_t>(0, 0))) << "no match was started";

    // A grant allows one report. The seven deaths sent next are stored as one, so a match adds at
    // most one death.
    mv::grant_stats(*lobby, uid);
    deliver(a, {{"t", "report_stats"}, {"kills", 12}, {"deaths", 7}});
    EXPECT_EQ(stats(), (std::pair<std::int64_t, std::int64_t>(12, 1)));
    // The grant was spent by the report before, so sending it again must leave the totals alone.
    deliver(a, {{"t", "report_stats"}, {"kills", 12}, {"deaths", 1}});
    EXPECT_EQ(stats(), (std::pair<std::int64_t, std::int64_t>(12, 1))) << "counted twice";

    mv::grant_stats(*lobby, uid);
    // A negative count and a text in place of a number add nothing, and neither lowers the totals.
    deliver(a, {{"t", "report_stats"}, {"kills", -5}, {"deaths", "ja"}});
    EXPECT_EQ(stats(), (std::pair<std::int64_t, std::int64_t>(12, 1)));
    mv::grant_stats(*lobby, uid);
    clock_ms += mv::STATS_MAX_MATCH_S * 1000;  // long enough that only the cap per match holds
    // 1e12 arrives as a floating-point number far beyond a 32-bit int, so it has to be limited
    // before it is narrowed. The total becomes the earlier 12 plus STATS_MAX_KILLS.
    deliver(a, {{"t", "report_stats"}, {"kills", 1e12}, {"deaths", 0}});
    EXPECT_EQ(stats(), (std::pair<std::int64_t, std::int64_t>(12 + mv::STATS_MAX_KILLS, 1)));

    // A fresh login shows them.
    disconnect(a);
    auto got = ask(connect(), {{"t", "login"}, {"nick", "Oda"}, {"pass", "geheim1"}, {"email", ""}});
    EXPECT_EQ(got.at(0)["kills"], 12 + mv::STATS_MAX_KILLS);
    EXPECT_EQ(got[0]["deaths"], 1);
}

TEST_F(LobbyTest, ConsoleNeverShowsPasswordsTokensOrCodes) {
    // Printing is switched on for this test alone and off again once the capture has ended. The
    // steps between cover registering, confirming, a reset request and logging out, each of which
    // handles a secret.
    mv::lobby_quiet(false);
    testing::internal::CaptureStdout();
    int c = connect();
    deliver(c, {{"t", "register"}, {"nick", "Pia"}, {"pass", "Sehr-Geheim"}, {"email", "pia@example.org"}});
    std::string code = take_code(mail_dir(), "pia@example.org");
    deliver(c, {{"t", "verify"}, {"code", code}});
    std::string token = last(c, "logged_in")["token"];
    deliver(connect(), {{"t", "reset_request"}, {"email", "pia@example.org"}});
    std::string reset = take_code(mail_dir(), "pia@example.org");
    deliver(c, {{"t", "logout"}});
    std::string out = testing::internal::GetCapturedStdout();
    mv::lobby_quiet(true);
    // Shows that something was printed at all; on a silent console the searches below would prove
    // nothing.
    EXPECT_NE(out.find("Pia"), std::string::npos) << "account events are printed";
    for (const std::string& secret : {std::string("Sehr-Geheim"), code, token, reset, lobby->key})
        EXPECT_EQ(out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(out.find("pia@example.org"), std::string::npos);
}

TEST_F(LobbyTest, RestartKeepsAccountsFriendsAndMessages) {
    int a = sign_up("Quirin");
    int b = sign_up("Runa");
    befriend(a, "Quirin", b, "Runa");
    deliver(a, {{"t", "chat_send"}, {"to", uid_of("Runa")}, {"body", "bis morgen"}});
    std::string token = last(a, "logged_in")["token"];

    // Sessions do not outlive the restart, so both players connect and log in again, one by token
    // and one by password.
    reopen();
    EXPECT_EQ(lobby->db.schema_version(), mv::db_schema_version());
    int a2 = connect();
    ASSERT_EQ(lobbytest::type_of(ask(a2, {{"t", "login_token"}, {"token", token}}).at(0)), "logged_in");
    int b2 = connect();
    deliver(b2, {{"t", "login"}, {"nick", "Runa"}, {"pass", "geheim1"}, {"email", ""}});
    deliver(b2, {{"t", "friends"}});
    Json friends = last(b2, "friends")["friends"];
    ASSERT_EQ(friends.size(), 1u);
    EXPECT_EQ(friends[0]["nick"], "Quirin");
    // Each entry pairs a sender's id with a count, so this is one unread message from Quirin, sent
    // before the restart and not yet opened.
    EXPECT_EQ(last(b2, "chat_unread")["counts"], (Json::array({Json::array({uid_of("Quirin"), 1})})));
    deliver(b2, {{"t", "chat_open"}, {"uid", uid_of("Quirin")}});
    EXPECT_EQ(last(b2, "chat_history")["msgs"][0]["body"], "bis morgen");
}

// Password work runs beside the service: other players are answered while it runs, and a
// player who left meanwhile gets nothing created or logged in.
TEST_F(LobbyTest, PasswordWorkDoesNotHoldUpOthers) {
    sign_up("Rike");
    int slow = connect();
    int other = connect();
    int gone = connect();
    // handle_message is called directly so that the password work is still pending when the later
    // messages arrive.
    mv::handle_message(*lobby, slow, {{"t", "login"}, {"nick", "Rike"}, {"pass", "geheim1"}, {"email", ""}});
    mv::handle_message(*lobby, gone, {{"t", "register"}, {"nick", "Weg"}, {"pass", "geheim1"}, {"email", "weg@example.org"}});
    mv::handle_message(*lobby, gone, {{"t", "_disconnect"}});
    mv::handle_message(*lobby, other, {{"t", "ping"}});
    // The pong alone is out: neither the login nor the registration has been answered yet,
    // although both came first.
    ASSERT_EQ(lobby->out.size(), 1u);
    EXPECT_EQ(lobby->out[0], (std::pair<int, Json>(other, Json{{"t", "pong"}})));
    lobby->out.clear();

    // Only now is the pending work completed; the login is answered, and the registration finds
    // its connection gone.
    mv::finish_hashing(*lobby, true);
    std::vector<std::string> to_slow;
    for (const auto& [cid, m] : lobby->out)
        if (cid == slow) to_slow.push_back(lobbytest::type_of(m));
    EXPECT_EQ(to_slow, std::vector<std::string>{"logged_in"});
    // The result of the hashing is dropped for the player who left, so the name is not taken by an
    // account nobody is waiting for.
    EXPECT_EQ(uid_of("Weg"), 0);
}
