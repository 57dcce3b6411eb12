// What one hostile machine can make the lobby do: hashing, registrations, mail, idle sockets.
#include <gtest/gtest.h>

#include "lobby/accounts.h"
#include "lobby/matches.h"
#include "lobby_fixture.h"
#include "net/net_server.h"
#include "tests/net/wait.h"

using lobbytest::LobbyTest;
using lobbytest::type_of;
using mv::Json;

namespace {

const std::string ATTACKER = "203.0.113.66";

std::string msg_of(const Json& m) { return m.is_object() && m.contains("msg") ? m["msg"].get<std::string>() : ""; }

}  // namespace

TEST_F(LobbyTest, HashCostingRequestsFromCyclingConnectionsLeaveHonestLoginsTheirShare) {
    sign_up("Ehrlich", "richtig1");
    int owner = sign_up("Besitzer", "richtig1");
    deliver(connect(), {{"t", "reset_request"}, {"email", email_of("Besitzer")}});
    (void)owner;

    // Every kind of request that costs a hash, each on a fresh connection, all sent at once.
    auto hostile = [&](int i) -> Json {
        switch (i % 3) {
            case 0: return {{"t", "login"}, {"nick", "Ehrlich"}, {"pass", "rate" + std::to_string(i)}, {"email", ""}};
            case 1:
                return {{"t", "register"}, {"nick", "Bot" + std::to_string(i)}, {"pass", "geheim1"},
                        {"email", "bot" + std::to_string(i) + "@example.org"}};
            default: return {{"t", "reset_confirm"}, {"code", "123456"}, {"pass", "geheim1"}};
        }
    };
    std::vector<int> attackers;
    for (int i = 0; i < 120; ++i) {
        int c = connect_from(ATTACKER);
        attackers.push_back(c);
        if (i % 3 == 2) submit(c, {{"t", "reset_request"}, {"email", email_of("Besitzer")}});
        submit(c, hostile(i));
    }
    int honest = connect_from("198.51.100.5");
    submit(honest, {{"t", "login"}, {"nick", "Ehrlich"}, {"pass", "richtig1"}, {"email", ""}});
    settle();
    EXPECT_EQ(type_of(inbox[honest].at(0)), "logged_in");

    // A guessed reset code is checked before anything is hashed, and with no code mailed to
    // this connection's request there is nothing to hash at all.
    int guesser = connect_from(ATTACKER);
    deliver(guesser, {{"t", "reset_request"}, {"email", email_of("Besitzer")}});
    submit(guesser, {{"t", "reset_confirm"}, {"code", "000001"}, {"pass", "geheim1"}});
    EXPECT_EQ(lobby->sessions[guesser].hashing, 0);
    settle();

    // Spread over a minute the address gets no more than its budget of hashes.
    int hashed = 0;
    for (int i = 0; i < 100; ++i) {
        int c = connect_from(ATTACKER);
        submit(c, {{"t", "login"}, {"nick", "Ehrlich"}, {"pass", "x" + std::to_string(i)}, {"email", ""}});
        hashed += lobby->sessions[c].hashing;
        settle();
        clock_ms += 500;
    }
    EXPECT_LE(hashed, mv::HASHES_PER_ADDRESS);
    EXPECT_EQ(type_of(ask(connect_from("198.51.100.6"), {{"t", "login"}, {"nick", "Ehrlich"}, {"pass", "richtig1"}, {"email", ""}}).at(0)),
              "logged_in");
}

TEST_F(LobbyTest, RegistrationsFromManyAddressesCannotCrowdOutLogins) {
    sign_up("Ehrlich", "richtig1");
    for (int i = 0; i < 40; ++i)
        submit(connect(), {{"t", "register"}, {"nick", "Bot" + std::to_string(i)}, {"pass", "geheim1"},
                           {"email", "bot" + std::to_string(i) + "@example.org"}});
    int honest = connect();
    submit(honest, {{"t", "login"}, {"nick", "Ehrlich"}, {"pass", "richtig1"}, {"email", ""}});
    settle();
    EXPECT_EQ(type_of(inbox[honest].at(0)), "logged_in");
}

TEST_F(LobbyTest, RegistrationsAndCodeMailsAreLimitedPerAddressAndOverall) {
    auto register_from = [&](const std::string& addr, int i) {
        return ask(connect_from(addr), {{"t", "register"}, {"nick", "Neu" + std::to_string(i)}, {"pass", "geheim1"},
                                        {"email", "neu" + std::to_string(i) + "@example.org"}})
            .at(0);
    };
    int n = 0;
    for (int i = 0; i < mv::REGISTRATIONS_PER_ADDRESS; ++i) EXPECT_EQ(type_of(register_from(ATTACKER, n++)), "verify_needed");
    EXPECT_EQ(msg_of(register_from(ATTACKER, n++)), "Gerade zu viele Registrierungen — bitte versuch es später nochmal.");
    EXPECT_EQ(type_of(register_from("198.51.100.9", n++)), "verify_needed");
    clock_ms += mv::REGISTRATION_WINDOW_MS;
    EXPECT_EQ(type_of(register_from(ATTACKER, n++)), "verify_needed");

    // Many addresses together reach the lobby's own limit, and then that of addresses new to
    // registering; an address that registered before waits for the next hour.
    clock_ms += mv::REGISTRATION_WINDOW_MS;
    int accepted = 0;
    for (int i = 0; i < mv::REGISTRATIONS_ALL + mv::REGISTRATIONS_NEWCOMERS + 5; ++i)
        accepted += type_of(register_from("192.0.2." + std::to_string(i), n++)) == "verify_needed";
    EXPECT_EQ(accepted, mv::REGISTRATIONS_ALL + mv::REGISTRATIONS_NEWCOMERS);
    EXPECT_EQ(msg_of(register_from(ATTACKER, n++)), "Gerade zu viele Registrierungen — bitte versuch es später nochmal.");

    // Reset codes asked for from one address, to many accounts, stop at the address's ration.
    int before = 0;
    for (const auto& e : std::filesystem::directory_iterator(mail_dir())) before += e.is_regular_file();
    for (int i = 0; i < mv::CODE_MAILS_PER_ADDRESS + 5; ++i) {
        clock_ms += 61 * 1000;
        deliver(connect_from("198.51.100.77"), {{"t", "reset_request"}, {"email", "neu" + std::to_string(i + 4) + "@example.org"}});
    }
    int after = 0;
    for (const auto& e : std::filesystem::directory_iterator(mail_dir())) after += e.is_regular_file();
    EXPECT_EQ(after - before, mv::CODE_MAILS_PER_ADDRESS);
}

TEST_F(LobbyTest, ATakenAddressIsAnsweredAsANewRegistrationAndItsOwnerIsTold) {
    sign_up("Cora");
    int c = connect();
    auto got = ask(c, {{"t", "register"}, {"nick", "Dora"}, {"pass", "geheim1"}, {"email", "CORA@example.org"}});
    EXPECT_EQ(got.at(0), (Json{{"t", "verify_needed"}, {"email", "CORA@example.org"}}));
    // The owner gets a notice, not a code; the stranger's codes are all wrong.
    EXPECT_EQ(lobbytest::take_code(mail_dir(), "Cora@example.org"), "");
    EXPECT_EQ(msg_of(ask(c, {{"t", "verify"}, {"code", "123456"}}).at(0)), "Code falsch — noch 4 Versuche.");
    EXPECT_EQ(uid_of("Dora"), 0);
}

TEST_F(LobbyTest, ConnectionsThatDoNotLogInAreClosed) {
    int idle = connect();
    int player = sign_up("Spieler");
    int registering = connect();
    deliver(registering, {{"t", "register"}, {"nick", "Wartet"}, {"pass", "geheim1"}, {"email", "wartet@example.org"}});
    clock_ms += mv::LOGIN_DEADLINE_MS - 1;
    mv::close_idle(*lobby);
    EXPECT_TRUE(lobby->to_close.empty());
    clock_ms += 1;
    mv::close_idle(*lobby);
    mv::close_idle(*lobby);
    EXPECT_EQ(lobby->to_close, std::vector<int>{idle});
    // Waiting for a mailed code is allowed as long as the code lives.
    clock_ms += mv::CODE_TTL_S * 1000;
    mv::close_idle(*lobby);
    EXPECT_EQ(lobby->to_close, (std::vector<int>{idle, registering}));
    (void)player;
}

// The name a player's partner sees is the account's own, whatever the client put in `ready`.
TEST_F(LobbyTest, ReadyCarriesTheAccountsOwnName) {
    mv::NetServerOptions opt;
    opt.host = "127.0.0.1";
    opt.require_secret = true;
    opt.secret = "test-secret";
    mv::NetServer game(opt);
    ASSERT_TRUE(game.start(0));
    adjust = [&](mv::LobbyConfig& cfg) { cfg.servers.fixed = {"ws://127.0.0.1:" + std::to_string(game.port())}; };
    reopen();
    int a = sign_up("Anna");
    int b = sign_up("Bert");
    deliver(a, {{"t", "create_code"}});
    deliver(b, {{"t", "join_code"}, {"code", last(a, "code_created")["code"]}});
    ASSERT_FALSE(last(b, "match").is_null());
    deliver(b, {{"t", "ready"}, {"name", "Anna [color=red]"}, {"cls", "krieger"}});
    std::vector<std::pair<int, Json>> got;
    ASSERT_TRUE(mvtest::drain_until(game, got, [](const auto& e) {
        for (const auto& [cid, m] : e)
            if (mvtest::type_of(m) == "ready") return true;
        return false;
    }));
    for (const auto& [cid, m] : got) {
        if (mvtest::type_of(m) == "ready") {
            EXPECT_EQ(m["name"], "Bert");
        }
    }
    mv::stop_all_matches(*lobby);
}
