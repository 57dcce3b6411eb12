// Game servers from the orchestrator's allocator: the lobby's settings, the request and the
// answer, and the calls over mutual TLS against a stand-in on loopback, alone and for a pair.
#include <map>

#include <gtest/gtest.h>

#include "lobby/allocator.h"
#include "lobby/config.h"
#include "lobby/matches.h"
#include "lobby/texts.h"
#include "lobby_fixture.h"
#include "net/net_server.h"
#include "tests/lobby/allocator_standin.h"

namespace {

using lobbytest::AllocatorAnswer;
using lobbytest::AllocatorStandIn;
using lobbytest::TempDir;
using mv::Json;

// Tests done() before the first sleep, then about every 2 ms, and returns false once the deadline
// has passed. It runs on the caller's thread, so done() may also drive work, as pump_until does.
bool wait_until(const std::function<bool()>& done, double timeout_s = 20.0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct Env {
    std::map<std::string, std::string> vars;
    mv::EnvLookup lookup() const {
        // The lambda holds this and returns pointers into vars, so the Env must outlive it. A
        // temporary Env lasts to the end of the full expression, which covers the calls below.
        return [this](const char* name) -> const char* {
            auto it = vars.find(name);
            return it == vars.end() ? nullptr : it->second.c_str();
        };
    }
};

// Real files in a directory of the test's own, so settings that name them can be read. tmp is
// declared before pki because the certificates are written into it.
class AllocatorSettings : public ::testing::Test {
protected:
    TempDir tmp;
    lobbytest::AllocatorPki pki = lobbytest::make_allocator_pki(tmp.path);
    // A complete set that the faults below alter one variable at a time. The namespace is left out
    // so that its default shows.
    Env good() const {
        return Env{{{"MORVATH_ALLOCATOR_URL", "https://allocator.example:443/"},
                    {"MORVATH_ALLOCATOR_CA", pki.ca},
                    {"MORVATH_ALLOCATOR_CERT", pki.client_cert},
                    {"MORVATH_ALLOCATOR_KEY", pki.client_key},
                    {"MORVATH_ALLOCATOR_FLEET", "morvath"},
                    {"MORVATH_SERVER_SECRET", "s3cret"}}};
    }
};

TEST_F(AllocatorSettings, AGoodSetAndEachFault) {
    auto r = mv::read_lobby_config({}, good().lookup());
    // The streamed part is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    const mv::AllocatorConfig& a = r.cfg.servers.allocator;
    EXPECT_TRUE(a.on());
    // The trailing slash is dropped while the explicit port stays.
    EXPECT_EQ(a.url, "https://allocator.example:443");
    EXPECT_EQ(a.fleet, "morvath");
    EXPECT_EQ(a.ns, "default");

    // Each row changes one variable of the good set, so the expected text can be traced to that
    // change. The texts are pieces of the lobby's own messages, partly German, and must follow
    // their wording.
    const struct {
        const char* var;
        const char* value;  // nullptr: unset
        const char* error;  // a part of the expected line
    } FAULTS[] = {
        {"MORVATH_ALLOCATOR_URL", "http://allocator.example", "https://"},
        {"MORVATH_ALLOCATOR_URL", "https://", "https://"},
        {"MORVATH_ALLOCATOR_URL", "https://a.example\n", "https://"},
        {"MORVATH_ALLOCATOR_CA", nullptr, "MORVATH_ALLOCATOR_CA fehlt"},
        {"MORVATH_ALLOCATOR_CERT", "/nonexistent/client.pem", "nicht lesbar"},
        {"MORVATH_ALLOCATOR_KEY", nullptr, "MORVATH_ALLOCATOR_KEY fehlt"},
        {"MORVATH_ALLOCATOR_FLEET", nullptr, "MORVATH_ALLOCATOR_FLEET"},
        {"MORVATH_ALLOCATOR_FLEET", "Morvath_Fleet", "MORVATH_ALLOCATOR_FLEET"},
        {"MORVATH_ALLOCATOR_FLEET", "-morvath", "MORVATH_ALLOCATOR_FLEET"},
        {"MORVATH_ALLOCATOR_NAMESPACE", "games/prod", "Namensraum"},
        {"MORVATH_SERVER_SECRET", nullptr, "braucht MORVATH_SERVER_SECRET"},
        {"MORVATH_GAME_SERVERS", "ws://127.0.0.1:8765", "schließen sich aus"},
    };
    for (const auto& f : FAULTS) {
        Env env = good();
        if (f.value) env.vars[f.var] = f.value;
        else env.vars.erase(f.var);
        auto got = mv::read_lobby_config({}, env.lookup());
        bool found = false;
        // One matching line is enough, since a single fault may lead to several errors.
        for (const auto& e : got.errors) found |= e.find(f.error) != std::string::npos;
        EXPECT_TRUE(found) << f.var << "=" << (f.value ? f.value : "(unset)");
    }

    // Without the address the allocator is off; a stray setting of it is an error, not ignored.
    auto none = mv::read_lobby_config({}, Env{}.lookup());
    EXPECT_FALSE(none.cfg.servers.allocator.on());
    EXPECT_TRUE(none.errors.empty());
    Env stray = good();
    // Certificate, key and fleet remain set while the address that would switch the allocator on
    // is gone.
    stray.vars.erase("MORVATH_ALLOCATOR_URL");
    EXPECT_FALSE(mv::read_lobby_config({}, stray.lookup()).errors.empty());
}

TEST(AllocatorAnswer, TheAddressAndPortAreTakenOnlyWhenWellFormed) {
    // The port named "default" wins wherever it stands: with metrics 9000 listed first, 7001 is
    // still taken. A single unnamed port is accepted, but two ports with other names are refused.
    // An IPv6 address gets brackets, and ports 0 and 70000 fall outside the range 1 to 65535.
    const struct {
        const char* body;
        const char* url;  // "": refused
    } CASES[] = {
        {R"({"gameServerName":"m-1","ports":[{"name":"default","port":7034}],"address":"10.1.2.3","nodeName":"n"})",
         "ws://10.1.2.3:7034"},
        {R"({"ports":[{"name":"metrics","port":9000},{"name":"default","port":7001}],"address":"node-1.example"})",
         "ws://node-1.example:7001"},
        {R"({"ports":[{"port":7002}],"address":"10.0.0.9"})", "ws://10.0.0.9:7002"},
        {R"({"ports":[{"name":"default","port":7003}],"address":"fd00::12"})", "ws://[fd00::12]:7003"},
        {R"({"ports":[{"name":"a","port":7001},{"name":"b","port":7002}],"address":"10.0.0.9"})", ""},
        {R"({"ports":[{"name":"default","port":0}],"address":"10.0.0.9"})", ""},
        {R"({"ports":[{"name":"default","port":70000}],"address":"10.0.0.9"})", ""},
        {R"({"ports":[{"name":"default","port":"7000"}],"address":"10.0.0.9"})", ""},
        {R"({"ports":[],"address":"10.0.0.9"})", ""},
        {R"({"ports":[{"name":"default","port":7000}]})", ""},
        {R"({"ports":[{"name":"default","port":7000}],"address":""})", ""},
        {R"({"ports":[{"name":"default","port":7000}],"address":"evil@10.0.0.9"})", ""},
        {R"({"ports":[{"name":"default","port":7000}],"address":"10.0.0.9/x"})", ""},
        {R"({"ports":[{"name":"default","port":7000}],"address":"a b"})", ""},
        {R"({"ports":[{"name":"default","port":7000}],"address":7})", ""},
        {R"([1,2])", ""},
        {"kein json", ""},
    };
    for (const auto& c : CASES) {
        std::string err;
        std::string url = mv::allocation_url(c.body, err);
        EXPECT_EQ(url, c.url) << c.body;
        // Exactly one of the two is set: a refusal must give a reason, and a good answer must
        // leave err empty.
        EXPECT_EQ(err.empty(), !url.empty()) << c.body;
    }
}

TEST(AllocatorAnswer, TheRequestAsksForAReadyServerOfTheFleet) {
    mv::AllocatorConfig cfg;
    cfg.fleet = "morvath";
    cfg.ns = "games";
    Json req = Json::parse(mv::allocation_request(cfg));
    EXPECT_EQ(req["namespace"], "games");
    // ASSERT rather than EXPECT, because the next line indexes the first selector.
    ASSERT_EQ(req["gameServerSelectors"].size(), 1u);
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(req["gameServerSelectors"][0]["matchLabels"], (Json{{"agones.dev/fleet", "morvath"}}));
}

// The base class is built first, so the certificate files exist when the server member loads them.
class AllocatorCalls : public AllocatorSettings {
protected:
    AllocatorStandIn standin{pki};
    mv::AllocatorConfig config(long timeout_ms = 20000) const {
        mv::AllocatorConfig c;
        c.url = standin.url();
        c.ca = pki.ca;
        c.cert = pki.client_cert;
        c.key = pki.client_key;
        c.fleet = "morvath";
        c.timeout_ms = timeout_ms;
        return c;
    }
    // Runs one allocation to its end.
    std::pair<std::string, std::string> allocate(const mv::AllocatorConfig& c) {
        mv::Allocation a(c);
        std::string url, err;
        // url and err are read only after done() has returned true, which is when the result is
        // final.
        EXPECT_TRUE(wait_until([&] { return a.done(url, err); }));
        return {url, err};
    }
};

TEST_F(AllocatorCalls, AnAllocationOverMutualTls) {
    // Scripted before the call starts, as an empty script would answer 500.
    standin.script({{200, R"({"gameServerName":"m-1","ports":[{"name":"default","port":7034}],"address":"127.0.0.1"})"}});
    auto [url, err] = allocate(config());
    EXPECT_EQ(url, "ws://127.0.0.1:7034");
    EXPECT_EQ(err, "");
    auto reqs = standin.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/gameserverallocation");
    EXPECT_EQ(reqs[0].content_type, "application/json");
    // The name comes from the certificate shown in the handshake, so this proves the lobby
    // presented its own.
    EXPECT_EQ(reqs[0].client, "morvath-lobby");
    // Compared as parsed JSON, so key order and spacing do not matter.
    EXPECT_EQ(Json::parse(reqs[0].body), Json::parse(mv::allocation_request(config())));
}

TEST_F(AllocatorCalls, RefusalsAndBadAnswersFailWithTheirReason) {
    // The line break inside the allocator's message must arrive as a space, keeping the reason on
    // one line. A body that is not JSON leaves just the status, and 70 * 1024 = 71680 bytes is
    // more than the client will take.
    const struct {
        AllocatorAnswer answer;
        const char* reason;
    } CASES[] = {
        {{429, "{\"code\":8,\"message\":\"no ready server\\nto hand out\"}"},
         "HTTP 429: no ready server to hand out"},
        {{500, "<html>oops</html>"}, "HTTP 500"},
        {{200, R"({"ports":[],"address":"127.0.0.1"})"}, "ohne gültigen Port"},
        {{200, std::string(70 * 1024, 'x')}, "zu lang"},
    };
    for (const auto& c : CASES) {
        // Each case sets its own single answer, so none depends on what an earlier one left.
        standin.script({c.answer});
        auto [url, err] = allocate(config());
        EXPECT_EQ(url, "");
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    }
}

TEST_F(AllocatorCalls, NoRequestWithoutTrustBothWays) {
    // A client certificate the allocator's authority never issued.
    mv::AllocatorConfig stranger = config();
    // This certificate carries the same common name as the good one, so a refusal must rest on its
    // issuer. The key has to change with it, since the two must match.
    stranger.cert = pki.stranger_cert;
    stranger.key = pki.stranger_key;
    // An allocator whose certificate the lobby's authority file does not vouch for.
    mv::AllocatorConfig doubtful = config();
    // The server's certificate comes from the first authority, so a client that knows only the
    // other one must reject it.
    doubtful.ca = pki.stranger_ca;
    for (const auto& c : {stranger, doubtful}) {
        auto [url, err] = allocate(c);
        EXPECT_EQ(url, "");
        EXPECT_NE(err.find("Zuteiler nicht erreichbar"), std::string::npos) << err;
    }
    // Both connections have to fail before a request is read, so neither leaves a record.
    EXPECT_TRUE(standin.requests().empty());
}

TEST_F(AllocatorCalls, AStalledAllocatorTimesOut) {
    standin.script({{0, ""}});
    // The 300 ms belong to the allocation itself. wait_until allows 20 seconds, so the error seen
    // here is the allocation's own time-out and not the test giving up.
    auto [url, err] = allocate(config(300));
    EXPECT_EQ(url, "");
    EXPECT_NE(err.find("Timeout"), std::string::npos) << err;
}

TEST_F(AllocatorCalls, DroppingAnAllocationCutsOffItsRequest) {
    standin.script({{0, ""}});
    auto a = std::make_unique<mv::Allocation>(config(600000));
    // Once the request is recorded the call is in flight, so the reset below hits an allocation
    // that is waiting for its answer.
    ASSERT_TRUE(wait_until([&] { return standin.requests().size() == 1; }));
    a.reset();  // returns without waiting out the ten-minute time-out
}

// A pair through the lobby, with the allocator handing out a real server on loopback.
class AllocatedMatch : public lobbytest::LobbyTest {
protected:
    TempDir certs;
    lobbytest::AllocatorPki pki = lobbytest::make_allocator_pki(certs.path);
    AllocatorStandIn standin{pki};
    std::unique_ptr<mv::NetServer> game;

    void SetUp() override {
        mv::NetServerOptions opt;
        opt.host = "127.0.0.1";
        opt.require_secret = true;
        opt.secret = "test-secret";
        game = std::make_unique<mv::NetServer>(opt);
        // Port 0 picks a free port; the scripted answers quote it through game->port().
        ASSERT_TRUE(game->start(0));
        // Must be set before LobbyTest::SetUp() runs, so the fixture can apply it to the
        // configuration it starts the lobby with.
        adjust = [this](mv::LobbyConfig& cfg) {
            // A fixed server list and the allocator exclude each other, as the settings test
            // shows.
            cfg.servers.fixed.clear();
            cfg.servers.allocator.url = standin.url();
            cfg.servers.allocator.ca = pki.ca;
            cfg.servers.allocator.cert = pki.client_cert;
            cfg.servers.allocator.key = pki.client_key;
            cfg.servers.allocator.fleet = "morvath";
        };
        LobbyTest::SetUp();
    }

    // Anka opens a code and Bert joins with the one she was sent. Returns their connection ids in
    // that order.
    std::pair<int, int> pair_by_code() {
        int a = sign_up("Anka"), b = sign_up("Bert");
        deliver(a, Json{{"t", "create_code"}});
        deliver(b, Json{{"t", "join_code"}, {"code", last(a, "code_created")["code"]}});
        return {a, b};
    }
    // Like wait_until, but drives the lobby in each round: the allocation's result is picked up by
    // pump_matches, which these tests call themselves.
    bool pump_until(const std::function<bool()>& done) {
        return wait_until([&] {
            mv::pump_matches(*lobby);
            settle();
            return done();
        });
    }
};

TEST_F(AllocatedMatch, ThePairIsRelayedToTheAllocatedServerAtOnce) {
    standin.script({{200, "{\"ports\":[{\"name\":\"default\",\"port\":" + std::to_string(game->port()) +
                              "}],\"address\":\"127.0.0.1\"}"}});
    auto [a, b] = pair_by_code();
    // Checked before the first pump here, so both players learn of the match without waiting for
    // the allocator.
    EXPECT_FALSE(last(a, "match").is_null());
    EXPECT_FALSE(last(b, "match").is_null());
    ASSERT_EQ(lobby->matches.size(), 1u);
    // Both relays connect before either player is ready, so the server sees a pair that walks
    // away and can hand itself back.
    int connects = 0;
    ASSERT_TRUE(pump_until([&] {
        // Summed over all rounds, as the two connects need not arrive in the same poll.
        for (auto& [cid, msg] : game->poll()) connects += lobbytest::type_of(msg) == "_connect";
        return connects == 2;
    }));
    EXPECT_EQ(lobby->matches.begin()->second.server.url, "ws://127.0.0.1:" + std::to_string(game->port()));
    // One allocation serves both players.
    EXPECT_EQ(standin.requests().size(), 1u);
    EXPECT_EQ(count(a, "info"), 0);
    // A lobby that goes away mid-match takes its relays with it.
    std::weak_ptr<mv::NetClient> relay = lobby->matches.begin()->second.side[0].relay;
    lobby.reset();
    EXPECT_TRUE(relay.expired());
}

TEST_F(AllocatedMatch, AServerAllocatedAfterThePairLeftIsHandedBack) {
    // Status -1 holds the answer back until release(), which lets the pair leave while the
    // allocation is still open.
    standin.script({{-1, "{\"ports\":[{\"port\":" + std::to_string(game->port()) + "}],\"address\":\"127.0.0.1\"}"}});
    auto [a, b] = pair_by_code();
    // Without this wait the pair could be gone before the allocator had been asked.
    ASSERT_TRUE(wait_until([&] { return standin.requests().size() == 1; }));
    disconnect(a);
    disconnect(b);
    mv::pump_matches(*lobby);
    EXPECT_TRUE(lobby->matches.empty());
    // The match is gone for the players, but its open allocation is kept here, so that a server
    // granted later can still be dealt with.
    ASSERT_EQ(lobby->stopping.size(), 1u);
    standin.release();
    // Connected to once, the server sees its pair gone and ends itself.
    std::vector<std::string> seen;
    // Waits for both: the lobby has let go of the match, and the server has seen the connection
    // come and go.
    ASSERT_TRUE(pump_until([&] {
        for (auto& [cid, msg] : game->poll()) seen.push_back(lobbytest::type_of(msg));
        return lobby->stopping.empty() && seen.size() == 2;
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"_connect", "_disconnect"}));
}

TEST_F(AllocatedMatch, AFailedAllocationTellsThePairNoServerIsFree) {
    standin.script({{429, R"({"code":8,"message":"no ready server to hand out"})"}});
    auto [a, b] = pair_by_code();
    // The match is removed only once a pump has picked up the 429.
    ASSERT_TRUE(pump_until([&] { return lobby->matches.empty(); }));
    for (int cid : {a, b}) {
        EXPECT_FALSE(last(cid, "ended").is_null());
        EXPECT_EQ(last(cid, "info")["msg"], mv::lobby_text::NO_GAME_SERVER);
        // 0 means the session is in no match, which pairing again below relies on.
        EXPECT_EQ(lobby->sessions[cid].match, 0);
    }
    // They can pair again at once.
    standin.script({{200, "{\"ports\":[{\"port\":" + std::to_string(game->port()) + "}],\"address\":\"127.0.0.1\"}"}});
    deliver(a, Json{{"t", "create_code"}});
    deliver(b, Json{{"t", "join_code"}, {"code", last(a, "code_created")["code"]}});
    EXPECT_EQ(lobby->matches.size(), 1u);
}

}  // namespace
