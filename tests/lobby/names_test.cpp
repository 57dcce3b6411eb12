/*
 * Checks how player names and chat lines are cleaned, judged and compared, first on the plain
 * functions and then through the fixture's lobby. A typed name is normalized, tested for a
 * problem, and reduced to a skeleton under which look-alikes coincide. The table tests feed
 * Unicode escapes to these steps one at a time. The last test registers and logs in over
 * connections, where the outcome shows in which names count as taken.
 */
#include <gtest/gtest.h>

#include "lobby/accounts.h"
#include "lobby/names.h"
#include "lobby_fixture.h"

using lobbytest::LobbyTest;
using mv::Json;

namespace {

// A name that cannot be normalized becomes a visible marker, so a failed comparison prints it
// instead of throwing on an empty optional.
std::string registered(const std::string& typed) { return mv::normalize_name(typed).value_or("<invalid>"); }

}  // namespace

TEST(Names, AcceptedAndRefusedByClass) {
    using P = mv::NameProblem;
    struct Case {
        const char* what;
        std::string typed;
        // Empty means that the name is accepted.
        std::optional<P> problem;
    } cases[] = {
        {"plain", "Paul", std::nullopt},
        {"umlauts and digits", "Jörg_92", std::nullopt},
        {"inner space and punctuation", "Der.Alte-Eber", std::nullopt},
        {"one script not Latin", "Παύλος", std::nullopt},
        {"Han and kana", "山田たろう", std::nullopt},
        {"decomposed umlaut, composed by NFKC", "Jo\u0308rg", std::nullopt},
        {"two marks on a letter", "Ha\u0301\u0323n", std::nullopt},
        {"full-width, folded to ASCII", "\uFF30\uFF41\uFF55\uFF4C", std::nullopt},
        {"too short", "Al", P::length},
        {"too long", "Abcdefghijklmno", P::length},
        {"zero-width space", "Pa\u200Bul", P::characters},
        {"zero-width joiner", "Pa\u200Dul", P::characters},
        {"byte-order mark", "\uFEFFPaul", P::characters},
        {"soft hyphen", "Pa\u00ADul", P::characters},
        {"Hangul filler", "Paul\u3164", P::characters},
        {"tag characters", "Paul\U000E0041", P::characters},
        {"right-to-left override", "\u202EluaP", P::characters},
        {"left-to-right isolate", "Pa\u2066ul", P::characters},
        {"leading exotic space", "\u2003Paul", P::characters},
        {"no-break space inside", "Pa\u00A0ul", P::characters},  // NFKC makes it a blank: inner, allowed? no: doubled below
        {"two blanks", "Pa  ul", P::characters},
        {"control character", "Pa\x07ul", P::characters},
        {"symbols", "Paul\u2605", P::characters},
        {"stacked marks", "Pa\u0301\u0302\u0303\u0304ul", P::marks},
        {"mark first", "\u0301Paul", P::marks},
        {"Cyrillic mixed into Latin", "\u0420aul", P::mixed_scripts},
    };
    for (const Case& c : cases) {
        std::string name = registered(c.typed);
        auto problem = mv::name_problem(name);
        // The label selects this row, so it must match the table's text exactly for the row to get
        // its own checks.
        if (std::string(c.what) == "no-break space inside") {
            // NFKC turns it into an ordinary blank between letters, which a name may hold.
            EXPECT_EQ(name, "Pa ul");
            EXPECT_FALSE(problem);
            continue;
        }
        EXPECT_EQ(problem, c.problem) << c.what;
    }
}

TEST(Names, LookAlikesShareOneSkeleton) {
    const std::string paul = mv::name_skeleton("Paul");
    for (const char* typed : {"paul", "PAUL", "\u0420\u0430ul", "\uFF30\uFF41\uFF55\uFF4C", "Pau\u0406", "PauI"})
        EXPECT_EQ(mv::name_skeleton(registered(typed)), paul) << typed;
    // A skeleton may change the length: two letters that run together equal one.
    EXPECT_EQ(mv::name_skeleton("rn"), mv::name_skeleton("m"));
    // The folding has limits. A further letter or a ring above the a still makes another name.
    EXPECT_NE(mv::name_skeleton("Paula"), paul);
    EXPECT_NE(mv::name_skeleton("Pål"), mv::name_skeleton("Pal"));
}

// Chat is repaired rather than refused. Line breaks turn into blanks, outer blanks and invisible
// characters go, and of five marks on one letter three remain. In the last row \xc3 opens a
// two-byte sequence that "(" cannot continue, so the stray byte is dropped and "(" stays.
TEST(Names, ChatKeepsWhatIsVisible) {
    struct Case {
        std::string body, shown;
    } cases[] = {
        {"hallo", "hallo"},
        {"  hallo  ", "hallo"},
        {"zeile\neins", "zeile eins"},
        {"a\u200Bb\u200Dc\uFEFFd\u00ADe", "abcde"},
        {"\u202Edrow\u202C ok", "drow ok"},
        {"x\u2067y\u2069", "xy"},
        {"\u3000\u2003text\u00A0", "text"},
        {"e\u0301\u0302\u0303\u0304\u0305", "e\u0301\u0302\u0303"},
        {"\U000E0041\U000E0042", ""},
        {"\u2003 \u3000\u00A0", ""},
        {"\u3164\u115F", ""},
        {"ok\xc3\x28", "ok("},
    };
    for (const Case& c : cases) EXPECT_EQ(mv::clean_chat(c.body), c.shown) << c.body;
}

TEST_F(LobbyTest, LookAlikesOfANameCountAsTakenAndOldNamesStay) {
    sign_up("Paul");
    // An account from before names were checked keeps its name, however it looks.
    {
        // Written straight into the table, past the checks of a registration. The key keeps its
        // zero-width space, so comparing keys alone would not match a plain "Grete".
        mv::Stmt st(lobby->db,
                    "INSERT INTO accounts(nick, nick_key, email, email_key, pass_hash, verified, created) "
                    "VALUES('Gr\u200Bete', 'gr\u200Bete', 'g@example.org', 'g@example.org', 'x', 1, 0)");
        st.run();
    }
    // The old row has to survive a reopening under its exact spelling, and from then on it must
    // also block "Grete" in the loop below.
    reopen();
    EXPECT_FALSE(mv::account_by_nick(lobby->db, "Gr\u200Bete") == std::nullopt);

    for (const char* typed : {"paul", "\u0420\u0430ul", "\uFF30\uFF41\uFF55\uFF4C", "Pau\u0406", "PAUL", "PauI", "Grete"}) {
        int c = connect();
        auto got = ask(c, {{"t", "register"}, {"nick", typed}, {"pass", "geheim1"}, {"email", "x@example.org"}});
        ASSERT_EQ(got.size(), 1u) << typed;
        EXPECT_EQ(got[0]["t"], "auth_err") << typed;
    }
    // Two rows: Paul and the old account. None of the refused registrations left one behind.
    mv::Stmt st(lobby->db, "SELECT COUNT(*) FROM accounts");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.int64(0), 2);

    // The full-width form of a name logs in to it; a name is stored the way NFKC writes it.
    int c = connect();
    deliver(c, {{"t", "register"}, {"nick", "Jo\u0308rg"}, {"pass", "geheim1"}, {"email", "joerg@example.org"}});
    // The code exists only in the mail that the registration wrote, so this has to follow it, on
    // the same connection.
    deliver(c, {{"t", "verify"}, {"code", lobbytest::take_code(mail_dir(), "joerg@example.org")}});
    EXPECT_EQ(last(c, "logged_in")["nick"], "Jörg");
    // Three full-width letters around an ordinary ö, which NFKC folds to the stored "Jörg".
    auto got = ask(connect(), {{"t", "login"}, {"nick", "\uFF2A\u00F6\uFF52\uFF47"}, {"pass", "geheim1"}, {"email", ""}});
    EXPECT_EQ(got.at(0)["t"], "logged_in");
}
