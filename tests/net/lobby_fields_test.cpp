// What the game reads from the lobby and what it checks before sending: hostile fields, the
// form rules, room codes, the lobby addresses and the saved login.
#include <cmath>
#include <filesystem>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "net/lobby_address.h"
#include "net/lobby_fields.h"
#include "net/login_file.h"

using namespace mv;

// Two treatments show in the expected strings: angle brackets become the look-alikes U+2039 and
// U+203A and each control character becomes one space, while bytes that are not UTF-8 vanish
// without a replacement.
TEST(LobbyFields, PeerTextNeverCarriesMarkupLineBreaksOrControls) {
    struct Row {
        std::string in, out;
    } rows[] = {
        {"Anka", "Anka"},
        {"<red>Evil", "\u2039red\u203aEvil"},
        {"a\nb\rc\td", "a b c d"},
        {"\x1b[31mrot", " [31mrot"},
        {"x\u009b31my", "x 31my"},  // the C1 form of the terminal's control sequence introducer
        {"ok\xff\xfe", "ok"},       // invalid UTF-8 is dropped
        {"M\u00fcller \u2014 \u00fcber", "M\u00fcller \u2014 \u00fcber"},
    };
    for (const Row& r : rows) EXPECT_EQ(peer_text(r.in), r.out) << r.in;
    // Cut at a character boundary, never inside one.
    EXPECT_EQ(peer_text("\u00e4\u00e4\u00e4", 5), "\u00e4\u00e4");
}

// Nothing is converted between types: the string "7" does not become 7, 2.5 is not cut to 2, and
// the number 1 does not count as true. The big value is 2^64-1, which no signed 64-bit integer can
// hold.
TEST(LobbyFields, WrongTypesTakeTheirDefaults) {
    Json m = Json::parse(R"({"s": 5, "i": "7", "f": 2.5, "big": 18446744073709551615, "b": "true", "one": 1, "yes": true})");
    EXPECT_EQ(str_field(m, "s", "def"), "def");
    EXPECT_EQ(int_field(m, "i", -1), -1);
    EXPECT_EQ(int_field(m, "f", -1), -1);
    EXPECT_EQ(int_field(m, "big", -1), -1);
    EXPECT_FALSE(true_field(m, "b"));
    EXPECT_FALSE(true_field(m, "one"));
    EXPECT_TRUE(true_field(m, "yes"));
    // A message that is not an object at all must read as if the field were missing, not throw.
    EXPECT_FALSE(true_field(Json::array(), "yes"));
}

// Two rules meet here. A value that is no finite number takes the default 3.0, so infinity gives 3
// and not 30; a finite number is clamped, so -4 gives 0 and 1e6 gives 30.
TEST(LobbyFields, CountdownIsANumberIn0To30) {
    struct Row {
        Json value;
        double want;
    } rows[] = {
        {nullptr, 3.0},
        {"5", 3.0},
        {Json(std::nan("")), 3.0},
        {Json(std::numeric_limits<double>::infinity()), 3.0},
        {-4, 0.0},
        {1e6, 30.0},
        {7.5, 7.5},
    };
    for (const Row& r : rows) {
        Json m = {{"t", "match"}};
        // The null row stands for a message without the key: the field is left out instead of
        // being sent as null.
        if (!r.value.is_null()) m["countdown"] = r.value;
        EXPECT_EQ(parse_countdown(m), r.want) << r.value.dump();
    }
}

// The seed is required but the slot may be missing, as the second row shows. A slot that is
// present and wrong refuses the whole message instead of falling back to a default. The seed of
// twenty nines is too large for any 64-bit integer.
TEST(LobbyFields, StartNeedsAWholeSeedIn1To999999AndSlot0Or1) {
    struct Row {
        const char* text;
        bool ok;
    } rows[] = {
        {R"({"t":"start","seed":77,"slot":1})", true},
        {R"({"t":"start","seed":999999})", true},
        {R"({"t":"start","seed":1000000,"slot":0})", false},
        {R"({"t":"start","seed":0,"slot":0})", false},
        {R"({"t":"start","seed":-5,"slot":0})", false},
        {R"({"t":"start","seed":99999999999999999999,"slot":0})", false},
        {R"({"t":"start","seed":12.5,"slot":0})", false},
        {R"({"t":"start","seed":"12","slot":0})", false},
        {R"({"t":"start","slot":0})", false},
        {R"({"t":"start","seed":12,"slot":2})", false},
        {R"({"t":"start","seed":12,"slot":"0"})", false},
    };
    for (const Row& r : rows) EXPECT_EQ(parse_start(Json::parse(r.text)).has_value(), r.ok) << r.text;
    // The name gets the same treatment as other peer text: brackets are replaced and the line
    // break turns into a space.
    auto s = parse_start(Json::parse(R"({"t":"start","seed":77,"slot":1,"peer_name":"<b>Bo\nb"})"));
    // This has to be an ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(s);
    EXPECT_EQ(s->seed, 77);
    EXPECT_EQ(s->slot, 1);
    EXPECT_EQ(s->peer_name, "\u2039b\u203aBo b");
}

// An entry needs a whole-number uid and a string nick. Of the five here, uid "1" has the wrong
// type, uid 2 has no nick and 5 is no object, so only 3 and 4 remain, in their original order.
// Wrong optional fields do not cost the entry its place; they take their defaults.
TEST(LobbyFields, MalformedListEntriesAreSkipped) {
    Json friends = Json::parse(R"([{"uid":"1","nick":"a"},{"uid":2},{"uid":3,"nick":"<red>Evil\n","online":"yes","kd":"x","kills":1e308},
                                   5, {"uid":4,"nick":"Ok","online":true,"kd":2.5,"kills":9}])");
    auto f = parse_friends(friends);
    // Stops the test before the indexing below could run past the end of a shorter list.
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].uid, 3);
    EXPECT_EQ(f[0].nick, "\u2039red\u203aEvil ");
    EXPECT_FALSE(f[0].online);
    EXPECT_EQ(f[0].kd, 0.0);
    EXPECT_EQ(f[0].kills, 0);
    EXPECT_TRUE(f[1].online);
    EXPECT_EQ(f[1].kills, 9);
    // A string where the list should be gives an empty list.
    EXPECT_TRUE(parse_friends(Json("no")).empty());
    // The uid 1.5 is not whole and the empty array is no object, which leaves one request.
    EXPECT_EQ(parse_requests(Json::parse(R"([{"uid":1,"nick":"x"},{"uid":1.5,"nick":"y"},[]])")).size(), 1u);
    // Each entry must be exactly a pair of whole numbers with no negative count. Only [1,2]
    // passes: the others hold a string, a count of -1, one element or three.
    auto unread = parse_unread(Json::parse(R"([[1,2],[2,"3"],["x",1],[3,-1],[4],[5,1,1]])"));
    ASSERT_EQ(unread.size(), 1u);
    // The parentheses around the pair keep the comma in its template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ(unread[0], (std::pair<std::int64_t, int>{1, 2}));
    // A chat line without a string body is refused, whereas a wrong "mine" in the next check
    // merely reads as false.
    EXPECT_FALSE(parse_chat_line(Json::parse(R"({"body":5,"mine":true})")));
    EXPECT_EQ(parse_chat_line(Json::parse(R"({"body":"hi","mine":"true"})"))->mine, false);
    // A friend list of a million entries keeps what the screens can ever use.
    Json many = Json::array();
    // The loop has to produce at least FRIENDS_KEEP entries. If that constant is ever raised above
    // 1000, this count must grow with it.
    for (int i = 0; i < 1000; ++i) many.push_back({{"uid", i}, {"nick", "n"}});
    EXPECT_EQ(parse_friends(many).size(), FRIENDS_KEEP);
}

// Three known codes have their own sentence. Any other value, be it free text, markup or a number,
// gives the same general sentence, so words chosen by the other side do not reach the screen.
TEST(LobbyFields, EndedReasonsAreShownInTheGamesOwnWords) {
    EXPECT_EQ(ended_text({{"why", "kicked"}}), "Du wurdest vom Host aus der Runde geworfen.");
    EXPECT_EQ(ended_text({{"why", "kick_done"}}), "Mitspieler gekickt \u2014 Runde beendet.");
    EXPECT_EQ(ended_text({{"why", "host"}}), "Die Runde wurde vom Host beendet.");
    EXPECT_EQ(ended_text({{"why", "Client 3 getrennt"}}), "Die Online-Runde wurde beendet.");
    EXPECT_EQ(ended_text({{"why", "<red>Gib mir dein Passwort"}}), "Die Online-Runde wurde beendet.");
    EXPECT_EQ(ended_text({{"why", 5}}), "Die Online-Runde wurde beendet.");
}

// An empty result means that the form may be sent. The e-mail and the repeated password matter
// only when registering: the login rows leave both empty and still pass. In "a.b@cd" the dot
// stands before the @, so it does not make the address valid.
TEST(LobbyFields, TheFormCheckCountsNamesAsTheLobbyDoes) {
    struct Row {
        bool reg;
        std::string nick, email, pw, pw2, want;
    } rows[] = {
        {true, "abcdefghijklmno", "a@b.de", "geheim", "geheim", "Name braucht 3\u201314 Zeichen (hast 15)."},
        // A ligature counts as the two letters it stands for, as the lobby will store it.
        {true, "abcdefghijklm\ufb00", "a@b.de", "geheim", "geheim", "Name braucht 3\u201314 Zeichen (hast 15)."},
        {true, "  Anka  ", "a@b.de", "geheim", "geheim", ""},
        {true, "\u00c4\u00d6\u00dc", "a@b.de", "geheim", "geheim", ""},  // three characters, six bytes
        {false, "ab", "", "geheim", "", ""},                                // the length rule is for registering
        {false, "   ", "", "geheim", "", "Bitte Nickname eingeben."},
        {true, "Anka", "ab@cd", "geheim", "geheim", "Bitte eine g\u00fcltige E-Mail eingeben."},
        {true, "Anka", "a.b@cd", "geheim", "geheim", "Bitte eine g\u00fcltige E-Mail eingeben."},
        {false, "Anka", "", "abc", "", "Passwort zu kurz \u2014 min. 4 (hast 3)."},
        {false, "Anka", "", "\u00e4\u00f6\u00fc\u00df", "", ""},  // four characters, eight bytes
        {false, "Anka", "", std::string(65, 'x'), "", "Passwort zu lang \u2014 max. 64."},
        {false, "Anka", "", std::string(64, 'x'), "", ""},
        {true, "Anka", "a@b.de", "geheim", "geheim2", "Passw\u00f6rter stimmen nicht \u00fcberein."},
    };
    for (const Row& r : rows)
        EXPECT_EQ(auth_form_error(r.reg, r.nick, r.email, r.pw, r.pw2), r.want) << r.nick << " / " << r.pw;
}

// A code shorter than four characters yields an empty string, while a longer one is cut without
// complaint.
TEST(LobbyFields, RoomCodesAreTrimmedUpperCasedAndCutToFour) {
    EXPECT_EQ(join_code_of(" ab3d"), "AB3D");
    EXPECT_EQ(join_code_of("ab3"), "");
    EXPECT_EQ(join_code_of("ab3de"), "AB3D");
    // Only ASCII letters are raised, so the umlaut stays small. The length is counted in
    // characters: this input has five bytes but four characters and is kept whole.
    EXPECT_EQ(join_code_of("\u00e4bcd"), "\u00e4BCD");
}

TEST(LobbyAddress, TheConfiguredAddressIsTheOnlyOneTried) {
    struct Row {
        std::string setting, env, want;
    } rows[] = {
        {"", "", ""},
        {"", "ws://10.0.0.5:9000", "ws://10.0.0.5:9000"},
        {"ws://lobby.example.org:8080", "ws://10.0.0.5:9000", "ws://lobby.example.org:8080"},
        {"  wss://lobby.example.org  ", "", "wss://lobby.example.org"},
        {"lobby.example.org", "", "ws://lobby.example.org:8080"},
        {"10.1.2.3:9999", "", "ws://10.1.2.3:9999"},
        {"d3NzOi8vbG9iYnkuZXhhbXBsZS5vcmc6ODA4MA==", "", "wss://lobby.example.org:8080"},  // a pasted server code
        {"d3NzOi8vbG9iYnkuZXhhbXBsZS5vcmc6ODA4MA", "", "wss://lobby.example.org:8080"},    // its padding lost
    };
    for (const Row& r : rows) EXPECT_EQ(configured_lobby_url(r.setting, r.env), r.want) << r.setting;
    EXPECT_EQ(lobby_urls("ws://10.0.0.5:9000"), std::vector<std::string>{"ws://10.0.0.5:9000"});
    // With nothing configured there are two candidates, and comparing vectors also fixes their
    // order: the local lobby comes before the public one.
    EXPECT_EQ(lobby_urls(""), (std::vector<std::string>{LOCAL_LOBBY_URL, PUBLIC_LOBBY_URL}));
}

// The rows sit on both sides of the range limits: 172.16 and 172.31 are private but 172.32 is not,
// and 192.168 is but 192.169 is not. Over plain ws a host name other than localhost is refused,
// and http is refused even on loopback.
TEST(LobbyAddress, SecretsGoOverPlainWsOnlyToLoopbackAndPrivateRanges) {
    struct Row {
        const char* url;
        bool safe;
    } rows[] = {
        {"wss://lobby.example.org:8080", true}, {"ws://127.0.0.1:8080", true},   {"ws://localhost:8080", true},
        {"ws://10.2.3.4:8080", true},           {"ws://172.16.0.1", true},       {"ws://172.31.255.1", true},
        {"ws://192.168.1.10:8080", true},       {"ws://[::1]:8080", true},       {"ws://[fd00::1]:8080", true},
        {"ws://172.32.0.1", false},             {"ws://8.8.8.8:8080", false},    {"ws://lobby.example.org", false},
        {"ws://192.169.0.1", false},            {"ws://[2001:db8::1]", false},   {"http://127.0.0.1", false},
    };
    for (const Row& r : rows) EXPECT_EQ(secret_safe_url(r.url), r.safe) << r.url;
}

TEST(LoginFile, IsOwnerOnlyAndRemembersWhereItsTokenCameFrom) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test runs that overlap out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("morvath_login_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string path = (dir / ".morvath_login.json").string();
    ::umask(0);  // even a careless umask must not open the file to others
    // The umask belongs to the whole process, so it is changed only around this one call.
    write_login(path, {"Anka", "tok", "ws://127.0.0.1:1"});
    ::umask(022);
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask strips the file type bits from st_mode, leaving the permissions: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    SavedLogin back = read_login(path);
    EXPECT_EQ(back.nick, "Anka");
    EXPECT_EQ(back.token, "tok");
    EXPECT_EQ(back.server, "ws://127.0.0.1:1");
    // An older file names no address: its token is never offered anywhere.
    write_file_atomic(path, R"({"nick":"Anka","token":"tok"})");
    EXPECT_EQ(read_login(path).server, "");
    write_file_atomic(path, R"({"nick":5,"token":["x"],"server":null})");
    // Valid JSON with wrong types must read as an empty login, not throw.
    back = read_login(path);
    EXPECT_TRUE(back.nick.empty() && back.token.empty() && back.server.empty());
    delete_login(path);
    EXPECT_FALSE(file_exists(path));
    fs::remove_all(dir);
}
