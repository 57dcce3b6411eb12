/*
 * Checks the helpers shared by the networking code without opening a connection: address parsing,
 * the JSON message codec, settings read from the environment, and the server secret. Most tests
 * are tables of inputs and expected results, with a trace label naming the failing row. The
 * environment is replaced by a map through env_of(), so results do not depend on the machine's
 * variables. Secret files go into a TempDir that is removed afterwards, and the last tests cover
 * dedicated_server_setup(), which brings settings, secret and file together.
 */
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "net/net_common.h"
#include "net/net_server.h"

namespace fs = std::filesystem;
using mv::Json;

namespace {

// Stands in for getenv: an unset name gives nullptr, which is distinct from a variable set to an
// empty string.
mv::EnvLookup env_of(std::map<std::string, std::string> vars) {
    // Shared ownership lets copies of the returned function use one map, so the pointers it hands
    // out stay valid while any copy lives.
    auto shared = std::make_shared<std::map<std::string, std::string>>(std::move(vars));
    return [shared](const char* name) -> const char* {
        auto it = shared->find(name);
        return it == shared->end() ? nullptr : it->second.c_str();
    };
}

// Repeats the brackets around inner: depth 2 with square brackets and "x" gives [[x]]. With braces
// the result is not valid JSON, since objects need keys; nested_objects() is for that.
std::string nested(int depth, char open, char close, const std::string& inner) {
    return std::string(depth, open) + inner + std::string(depth, close);
}

// Builds valid JSON with exactly depth nested objects: depth 2 gives {"a":{"a":1}}.
std::string nested_objects(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "{\"a\":";
    s += "1";
    s += std::string(depth, '}');
    return s;
}

// {"k0":0,"k1":0,...} with n members.
std::string members(int n) {
    std::string s = "{";
    for (int i = 0; i < n; ++i) s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    return s + "}";
}

// "0,0,...,0" with n elements.
std::string zeros(int n) {
    // Starts with one element already in place, so the loop adds only n - 1 more.
    std::string s = "0";
    for (int i = 1; i < n; ++i) s += ",0";
    return s;
}

// Returns the bytes unchanged; a file that cannot be opened reads as an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A folder that lives as long as the object. The process id keeps parallel runs apart, and the
// object's address keeps folders within one process apart.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("morvath_net_" + std::to_string(::getpid()) + "_" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code form reports failure without throwing, which matters because an exception
        // leaving a destructor would end the program.
        fs::remove_all(path, ec);
    }
};

// Keeps just the nine permission bits, dropping the file type. The struct starts zeroed, so a
// missing file gives 0 and not a random value.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace

TEST(WsUrl, ParsesAddresses) {
    struct Case {
        const char* url;
        bool tls;
        const char* host;
        int port;
        const char* target;
    };
    // The rows fix these rules: the scheme ignores case while the host keeps its own, the port
    // defaults to 80 or 443 by scheme, IPv6 brackets are stripped, a missing path becomes "/", a
    // query is kept and a fragment is dropped.
    const Case cases[] = {
        {"ws://127.0.0.1:8765", false, "127.0.0.1", 8765, "/"},
        {"wss://lobby.example.org/ws?room=1", true, "lobby.example.org", 443, "/ws?room=1"},
        {"ws://lobby.example.org", false, "lobby.example.org", 80, "/"},
        {"WS://Host:8080/", false, "Host", 8080, "/"},
        {"ws://[::1]:9000/a", false, "::1", 9000, "/a"},
        {"wss://[::1]", true, "::1", 443, "/"},
        {"ws://h?x=1#frag", false, "h", 80, "/?x=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto u = mv::parse_ws_url(c.url);
        ASSERT_TRUE(u);
        EXPECT_EQ(u->tls, c.tls);
        EXPECT_EQ(u->host, c.host);
        EXPECT_EQ(u->port, c.port);
        EXPECT_EQ(u->target, c.target);
    }
}

// Covers a missing or wrong scheme, an empty host, ports that are empty, outside 1 to 65535 or not
// purely digits, user info, malformed IPv6 brackets, and spaces in the host or path.
TEST(WsUrl, RefusesWhatIsNotAWebSocketAddress) {
    for (const char* url : {"", "http://x", "x:8080", "ws://", "ws://:80", "ws://h:", "ws://h:0", "ws://h:65536",
                            "ws://h:abc", "ws://h:80x", "ws://user@h", "ws://h:1:2", "ws://[::1", "ws://[]:80",
                            "ws://[::1]x", "ws://h x/", "ws://h/a b"}) {
        EXPECT_FALSE(mv::parse_ws_url(url)) << url;
    }
}

TEST(MessageCodec, KeepsObjectsAndDropsEverythingElse) {
    struct Case {
        std::string text;
        bool kept;
    };
    // Each limit is tested on both sides: a message at exactly MAX_JSON_DEPTH or MAX_JSON_MEMBERS
    // is kept, one more is refused. The 100000-level rows would overflow the stack of a recursive
    // parser that had no depth limit. In the bracket row an escaped quote sits mid-string, so a
    // scan that took it for the end of the string would count the 500 braces after it.
    const Case cases[] = {
        {R"({"t":"move","x":1.5})", true},
        {R"({})", true},
        {R"([{"t":"move"}])", false},
        {"null", false},
        {"42", false},
        {R"("text")", false},
        {"", false},
        {"not json", false},
        {R"({"t":"a"} trailing)", false},
        {R"({"t":"a",})", false},
        {"{\"t\":\"\xff\xfe\"}", false},          // invalid UTF-8
        {R"({"t":"n","v":1e999})", false},        // overflows a double
        {R"({"t":"n","v":123456789012345678901234567890})", true},  // becomes a float
        {R"({"t":"n","v":-1e-999})", true},       // underflows to zero
        {nested_objects(mv::MAX_JSON_DEPTH), true},
        {nested_objects(mv::MAX_JSON_DEPTH + 1), false},
        {"{\"a\":" + nested(100000, '[', ']', "") + "}", false},
        {nested(100000, '{', '}', ""), false},
        // Brackets inside strings, escaped quotes included, do not count as nesting.
        {"{\"t\":\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"}", true},
        {members(mv::MAX_JSON_MEMBERS), true},
        {members(mv::MAX_JSON_MEMBERS + 1), false},
        {members(2000), false},
        // The bound is per object: many small objects and long lists are fine.
        {"{\"a\":[" + members(200) + "," + members(200) + "," + members(200) + "],\"b\":" + members(200) + "}", true},
        {"{\"l\":[" + zeros(3000) + "]}", true},
        // Colons inside strings are not members.
        {"{\"t\":\"" + std::string(1000, ':') + "\"}", true},
    };
    for (const Case& c : cases) {
        // Some rows are over 200000 characters long, so only the start goes into the trace.
        SCOPED_TRACE(c.text.substr(0, 60));
        auto msg = mv::decode_message(c.text);
        EXPECT_EQ(msg.has_value(), c.kept);
        if (msg) {
            EXPECT_TRUE(msg->is_object());
        }
    }
}

TEST(MessageCodec, EncodesInvalidUtf8InsteadOfFailing) {
    // 0xff cannot occur in UTF-8, and 0xc3 lacks its continuation byte. The JSON library's default
    // dump throws on such text, so the encoder has to handle it differently.
    Json msg = {{"t", "chat"}, {"text", std::string("ok \xff\xc3 end")}};
    std::string text = mv::encode_message(msg);
    ASSERT_FALSE(text.empty());
    auto back = mv::decode_message(text);
    // Only a decodable result with its other fields intact is required; what takes the place of
    // the bad bytes is left open.
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["t"], "chat");

    // 2.5 has an exact binary form, so comparing the whole object after a round trip is sound.
    Json plain = {{"t", "s"}, {"n", 3}, {"f", 2.5}, {"list", {1, 2, 3}}};
    EXPECT_EQ(mv::decode_message(mv::encode_message(plain)), plain);
}

TEST(ServerEnv, ReadsSettingsAndFallsBackWithAWarning) {
    struct Case {
        std::map<std::string, std::string> vars;
        std::string host;
        int port;
        int rate;
        int warnings;
    };
    // MORVATH_PORT comes before PORT, and an empty value counts as unset, so it falls through to
    // the next name. Spaces around a number are accepted, but fractions and exponents are not:
    // "1e3" is refused as a rate. Each unusable setting brings back its default and adds one
    // warning, so the last row, with two bad values, expects 2.
    const Case cases[] = {
        {{}, "0.0.0.0", 8765, 80, 0},
        {{{"MORVATH_BIND", "127.0.0.1"}, {"MORVATH_PORT", "9000"}, {"MORVATH_MSG_RATE", "12"}}, "127.0.0.1", 9000, 12, 0},
        {{{"PORT", "7000"}}, "0.0.0.0", 7000, 80, 0},
        {{{"MORVATH_PORT", "9000"}, {"PORT", "7000"}}, "0.0.0.0", 9000, 80, 0},
        {{{"MORVATH_PORT", ""}, {"PORT", "7000"}}, "0.0.0.0", 7000, 80, 0},
        {{{"MORVATH_PORT", " 9001 "}}, "0.0.0.0", 9001, 80, 0},
        {{{"MORVATH_PORT", "65535"}}, "0.0.0.0", 65535, 80, 0},
        // The first variable that is set wins, even when its value is unusable.
        {{{"MORVATH_PORT", "abc"}, {"PORT", "7000"}}, "0.0.0.0", 8765, 80, 1},
        {{{"MORVATH_PORT", "0"}}, "0.0.0.0", 8765, 80, 1},
        {{{"MORVATH_PORT", "65536"}}, "0.0.0.0", 8765, 80, 1},
        {{{"PORT", "-1"}}, "0.0.0.0", 8765, 80, 1},
        {{{"PORT", "80.5"}}, "0.0.0.0", 8765, 80, 1},
        {{{"PORT", "99999999999999999999"}}, "0.0.0.0", 8765, 80, 1},
        {{{"MORVATH_MSG_RATE", "0"}}, "0.0.0.0", 8765, 80, 1},
        {{{"MORVATH_MSG_RATE", "1"}}, "0.0.0.0", 8765, 1, 0},
        {{{"MORVATH_MSG_RATE", "1e3"}, {"PORT", "x"}}, "0.0.0.0", 8765, 80, 2},
    };
    for (const Case& c : cases) {
        mv::ServerEnv env = mv::read_server_env(env_of(c.vars));
        std::string label;
        for (const auto& [k, v] : c.vars) label += k + "=" + v + " ";
        SCOPED_TRACE(label);
        EXPECT_EQ(env.host, c.host);
        EXPECT_EQ(env.port, c.port);
        EXPECT_EQ(env.msg_rate, c.rate);
        ASSERT_EQ(int(env.warnings.size()), c.warnings);
        // rfind with position 0 can match only at the very start, which makes this a starts-with
        // test.
        for (const std::string& w : env.warnings) EXPECT_EQ(w.rfind("SERVER: ", 0), 0u) << w;
    }
}

TEST(ServerEnv, RoomSettingsFallBackOnUnusableValues) {
    struct Case {
        const char* name;
        const char* value;
        int fps;
        double speed, grace, hard;
        bool warned;
    };
    // Each row sets one variable, so the other three columns must show the defaults 30, 24.0, 2.5
    // and 80.0. "nan" and "inf" are words that C number parsing accepts, so refusing them takes a
    // check of its own. "1e400" is beyond the range of a double, and "40m" has text after the
    // number.
    const Case cases[] = {
        {"MORVATH_FPS", "60", 60, 24.0, 2.5, 80.0, false},
        {"MORVATH_FPS", "0", 30, 24.0, 2.5, 80.0, true},
        {"MORVATH_FPS", "241", 30, 24.0, 2.5, 80.0, true},
        {"MORVATH_FPS", "30.5", 30, 24.0, 2.5, 80.0, true},
        {"MORVATH_MOVE_MAX_SPEED", "12.5", 30, 12.5, 2.5, 80.0, false},
        {"MORVATH_MOVE_MAX_SPEED", "nan", 30, 24.0, 2.5, 80.0, true},
        {"MORVATH_MOVE_MAX_SPEED", "inf", 30, 24.0, 2.5, 80.0, true},
        {"MORVATH_MOVE_MAX_SPEED", "-3", 30, 24.0, 2.5, 80.0, true},
        {"MORVATH_MOVE_GRACE", "0", 30, 24.0, 2.5, 80.0, true},
        {"MORVATH_MOVE_GRACE", "1e400", 30, 24.0, 2.5, 80.0, true},
        {"MORVATH_MOVE_HARD_LIMIT", "40", 30, 24.0, 2.5, 40.0, false},
        {"MORVATH_MOVE_HARD_LIMIT", "40m", 30, 24.0, 2.5, 80.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        mv::ServerEnv env = mv::read_server_env(env_of({{c.name, c.value}}));
        EXPECT_EQ(env.fps, c.fps);
        // Exact comparison works for these doubles because every value in the table has an exact
        // binary form.
        EXPECT_EQ(env.move_max_speed, c.speed);
        EXPECT_EQ(env.move_grace, c.grace);
        EXPECT_EQ(env.move_hard_limit, c.hard);
        ASSERT_EQ(env.warnings.size(), c.warned ? 1u : 0u);
        for (const std::string& w : env.warnings) EXPECT_EQ(w.rfind("SERVER: ", 0), 0u) << w;
    }
}

TEST(ServerEnv, WarningShowsHostileValuesHarmlessly) {
    // The value is 204 characters: an escape character, which starts terminal control sequences,
    // three more, and 200 x's. The warning may not repeat the escape character, and at under 150
    // characters in total it has to shorten the value.
    auto env = mv::read_server_env(env_of({{"PORT", "\x1b[2J" + std::string(200, 'x')}}));
    ASSERT_EQ(env.warnings.size(), 1u);
    EXPECT_EQ(env.warnings[0].find('\x1b'), std::string::npos);
    EXPECT_LT(env.warnings[0].size(), 150u);
}

TEST(Secret, MatchesOnlyTheExactValue) {
    const std::string secret = "3f9a0c1d2e";
    struct Case {
        std::string presented;
        bool match;
    };
    // The near misses are a changed last digit, one character too few, one too many, and different
    // letter case; hex digits are compared as text, so upper case does not match.
    const Case cases[] = {
        {secret, true},      {"3f9a0c1d2f", false}, {"3f9a0c1d2", false}, {secret + "0", false},
        {"", false},         {"3F9A0C1D2E", false}, {std::string(10000, 'a'), false},
    };
    for (const Case& c : cases) EXPECT_EQ(mv::secret_matches(c.presented, secret), c.match) << c.presented;
    // An empty secret must never admit anyone, not even a peer presenting nothing.
    EXPECT_FALSE(mv::secret_matches("", ""));
}

TEST(Secret, GeneratedSecretsAreLongHexAndDistinct) {
    std::string a = mv::generate_secret(), b = mv::generate_secret();
    // 64 hex digits stand for 32 bytes.
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(Secret, FileIsWrittenForTheOwnerOnly) {
    TempDir dir;
    fs::path file = dir.path / "server_secret";
    std::string err;
    // A stale temporary file from an interrupted run must not block the write.
    std::ofstream(dir.path / "server_secret.tmp") << "stale";
    ASSERT_TRUE(mv::write_secret_file(file.string(), "first", err)) << err;
    EXPECT_EQ(slurp(file), "first");
    EXPECT_EQ(mode_of(file), 0600u);

    // Widens the file to 0444 first, to show that a second write restores 0600 and does not
    // inherit the mode it finds. Without write permission on the file, an ordinary user could not
    // simply reopen it for writing either.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(mv::write_secret_file(file.string(), "second", err)) << err;
    EXPECT_EQ(slurp(file), "second");
    EXPECT_EQ(mode_of(file), 0600u);
    // A finished write leaves no temporary file holding a copy of the secret.
    EXPECT_FALSE(fs::exists(dir.path / "server_secret.tmp"));
}

TEST(Secret, FailedWriteKeepsTheOldFile) {
    TempDir dir;
    fs::path file = dir.path / "server_secret";
    std::string err;
    ASSERT_TRUE(mv::write_secret_file(file.string(), "old", err));
    // A folder where the temporary file belongs cannot be cleared away, whoever runs this.
    fs::create_directories(dir.path / "server_secret.tmp" / "inside");
    EXPECT_FALSE(mv::write_secret_file(file.string(), "new", err));
    EXPECT_FALSE(err.empty());
    // The target may change only once the new content is ready, so a failure on the way leaves the
    // earlier secret in place.
    EXPECT_EQ(slurp(file), "old");
}

TEST(DedicatedServerSetup, UsesTheSecretFromTheEnvironmentAndWritesNoFile) {
    TempDir dir;
    fs::path file = dir.path / "server_secret";
    // The bad message rate is there on purpose: it must fall back to 80 and not make the setup
    // fail.
    auto setup = mv::dedicated_server_setup(
        file.string(), env_of({{"MORVATH_SERVER_SECRET", "given-secret"}, {"MORVATH_PORT", "9100"},
                               {"MORVATH_BIND", "127.0.0.1"}, {"MORVATH_MSG_RATE", "x"}}));
    ASSERT_TRUE(setup.ok);
    EXPECT_TRUE(setup.options.require_secret);
    EXPECT_EQ(setup.options.secret, "given-secret");
    EXPECT_EQ(setup.options.host, "127.0.0.1");
    EXPECT_EQ(setup.options.msg_rate, 80);
    EXPECT_EQ(setup.port, 9100);
    EXPECT_FALSE(fs::exists(file));
    ASSERT_FALSE(setup.lines.empty());
    // Every reported line carries the prefix, and none may reveal the secret.
    for (const std::string& line : setup.lines) {
        EXPECT_EQ(line.rfind("SERVER: ", 0), 0u) << line;
        EXPECT_EQ(line.find("given-secret"), std::string::npos) << line;
    }
}

TEST(DedicatedServerSetup, GeneratesAndStoresASecretWhenNoneIsGiven) {
    TempDir dir;
    fs::path file = dir.path / "server_secret";
    // An empty variable has to behave like an unset one and not become an empty secret. The second
    // pass also finds the file left by the first, and file and options must still agree.
    for (auto vars : {std::map<std::string, std::string>{}, {{"MORVATH_SERVER_SECRET", ""}}}) {
        auto setup = mv::dedicated_server_setup(file.string(), env_of(vars));
        ASSERT_TRUE(setup.ok);
        EXPECT_TRUE(setup.options.require_secret);
        EXPECT_EQ(setup.options.secret.size(), 64u);
        EXPECT_EQ(slurp(file), setup.options.secret);
        EXPECT_EQ(mode_of(file), 0600u);
        bool names_file = false;
        for (const std::string& line : setup.lines) {
            EXPECT_EQ(line.find(setup.options.secret), std::string::npos) << line;
            // Any one line may name the file, so the result is collected over all of them. Since
            // the secret itself is not printed, the path is how an operator finds it.
            names_file = names_file || line.find(file.string()) != std::string::npos;
        }
        EXPECT_TRUE(names_file);
    }
}

TEST(DedicatedServerSetup, FailsClosedWhenTheSecretCannotBeStored) {
    // The parent folder does not exist, so the generated secret cannot be written. The setup must
    // then report failure and hand back no secret, because nobody could learn the one it made.
    auto setup = mv::dedicated_server_setup("/nonexistent-folder/server_secret", env_of({}));
    EXPECT_FALSE(setup.ok);
    EXPECT_TRUE(setup.options.secret.empty());
    // Asserted first because back() on an empty vector is undefined behaviour.
    ASSERT_FALSE(setup.lines.empty());
    EXPECT_EQ(setup.lines.back().rfind("SERVER: ", 0), 0u);
}
