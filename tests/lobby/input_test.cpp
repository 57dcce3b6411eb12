/*
 * Table-driven checks of the rules for incoming text and message fields: which nicks, addresses
 * and passwords pass, how fields of the wrong type read, and how text is cut and cleaned. Lengths
 * count characters, not bytes. The functions are called directly, without a lobby or a database.
 */
#include <gtest/gtest.h>

#include "lobby/input.h"

using mv::Json;

// The accepted length runs from 3 to 14 characters. The DROP TABLE nick fails by its 25
// characters, not its quotes, as the 12-character "Robert'); --" passes. Literals such as "ab\x7f"
// "cd" are split because the hex escape would otherwise swallow the c and d.
TEST(LobbyInput, NickRules) {
    struct Case {
        const char* nick;
        bool ok;
    } cases[] = {
        {"abc", true},
        {"ab", false},
        {"vierzehnzeiche", true},   // 14
        {"fünfzehnzeichen", false},  // 15 characters, more bytes
        {"Müllerß", true},          // counted in characters, not bytes
        {"äöü", true},
        {" abc", false},
        {"abc ", false},
        {"a b", true},
        {"ab\ncd", false},
        {"ab\x7f" "cd", false},
        {"ab\xc2\x85" "cd", false},  // C1 control (NEL)
        {"\xff\xfe\xfd", false},     // not UTF-8
        {"'; DROP TABLE accounts;--", false},
        {"Robert'); --", true},  // quotes are harmless to parameterised SQL
    };
    for (const auto& c : cases) EXPECT_EQ(mv::nick_ok(c.nick), c.ok) << c.nick;
}

TEST(LobbyInput, EmailRules) {
    struct Case {
        const char* email;
        bool ok;
    } cases[] = {
        {"a@b.de", true},
        {"first.last+tag@mail.example.org", true},
        {"a@b", false},
        {"a@b.", false},
        {"@b.de", false},
        {"a@@b.de", false},
        {"a@b@c.de", false},
        {"a b@c.de", false},
        {"a@b.de\r\nBcc: x@y.de", false},  // header injection
        {"<a@b.de>", false},
        {"a,b@c.de", false},
        {"müller@b.de", false},
    };
    for (const auto& c : cases) EXPECT_EQ(mv::email_ok(c.email), c.ok) << c.email;
    // 255 characters in all, otherwise well formed, so the length alone must refuse it.
    EXPECT_FALSE(mv::email_ok(std::string(250, 'a') + "@b.de"));
}

TEST(LobbyInput, PasswordLengthInCharacters) {
    EXPECT_FALSE(mv::password_ok("abc"));
    EXPECT_TRUE(mv::password_ok("abcd"));
    EXPECT_TRUE(mv::password_ok(std::string(64, 'x')));
    EXPECT_FALSE(mv::password_ok(std::string(65, 'x')));
    std::string umlauts;
    for (int i = 0; i < 64; ++i) umlauts += "ä";  // 128 bytes, 64 characters
    EXPECT_TRUE(mv::password_ok(umlauts));
}

// A number counts as an integer if it has no fraction and fits: 7.0 reads as 7, while 7.5 and
// 2^64-1 read as absent instead of being rounded or wrapped.
TEST(LobbyInput, FieldsOfTheWrongTypeReadAsAbsent) {
    Json m = {{"s", "x"}, {"i", 7}, {"f", 7.0}, {"half", 7.5}, {"u", 18446744073709551615ULL},
              {"b", true}, {"arr", Json::array({1})}, {"obj", Json::object()}, {"nul", nullptr}};
    EXPECT_EQ(mv::str_field(m, "s"), "x");
    EXPECT_EQ(mv::int_field(m, "i"), 7);
    EXPECT_EQ(mv::int_field(m, "f"), 7);
    for (const char* k : {"s", "half", "u", "b", "arr", "obj", "nul", "missing"})
        EXPECT_FALSE(mv::int_field(m, k)) << k;
    for (const char* k : {"i", "b", "arr", "obj", "nul", "missing"}) EXPECT_FALSE(mv::str_field(m, k)) << k;
    EXPECT_EQ(mv::bool_field(m, "b"), true);
    EXPECT_FALSE(mv::bool_field(m, "i"));
    // A message that is not an object has no fields, even if it contains the name asked for.
    EXPECT_FALSE(mv::str_field(Json::array({"t"}), "t"));
}

TEST(LobbyInput, CuttingAndFlatteningKeepUtf8Whole) {
    EXPECT_EQ(mv::utf8_cut("äöüß", 2), "äö");
    EXPECT_EQ(mv::utf8_cut("abc", 10), "abc");
    // The bytes e2 80 a8 are U+2028, a line separator, which becomes a space like newline and tab;
    // invalid bytes are dropped.
    EXPECT_EQ(mv::flatten_controls("a\nb\tc\xe2\x80\xa8" "d"), "a b c d");
    EXPECT_EQ(mv::flatten_controls("ok\xff!"), "ok!");
    EXPECT_TRUE(mv::utf8_valid(mv::flatten_controls("\xed\xa0\x80x")));  // a lone surrogate goes
}
