/*
 * Compares json_text byte for byte with what python3's json.dumps prints, then checks that
 * parse_json reads such text back and turns down malformed input. The two directions are tied
 * together by number kinds: an integer and a whole float must stay distinct, or text written again
 * would change.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "base/json_text.h"

namespace {

using mv::Json;

const double NAN_ = std::numeric_limits<double>::quiet_NaN();
const double INF_ = std::numeric_limits<double>::infinity();

// The keys are not in alphabetical order and the expected text repeats them as listed, so Json has
// to keep insertion order. 82 is an integer and 1.0 a float, hence "82" but "1.0" in the output.
const Json SETTINGS_DEFAULTS = {
    {"fullscreen", false}, {"fov", 82},          {"sens", 1.0},      {"volume", 0.8},
    {"particles", true},   {"shake", true},      {"sicht", 1.0},     {"p2invert", false},
    {"p2menu", "zeiger"},  {"server", ""},       {"blut", true},     {"horror_fx", true},
    {"jumpscare", 1.0},    {"wind", true},       {"invertY", false},
};

struct WriteCase {
    const char* name;
    Json value;
    const char* expected;  // python3: json.dumps(value)
};

TEST(JsonText, WritesExactBytes) {
    // U+1F600 minus 0x10000 is 0xF600; its upper ten bits 0x3D give d83d and its lower ten 0x200
    // give de00. 9007199254740993 is 2^53 + 1, which a detour through double would turn into
    // ...992. Literals such as "\x01" "del" are split because d and e are hex digits and would be
    // read as part of the escape.
    const WriteCase cases[] = {
        {"settings defaults", SETTINGS_DEFAULTS, R"J({"fullscreen": false, "fov": 82, "sens": 1.0, "volume": 0.8, "particles": true, "shake": true, "sicht": 1.0, "p2invert": false, "p2menu": "zeiger", "server": "", "blut": true, "horror_fx": true, "jumpscare": 1.0, "wind": true, "invertY": false})J"},
        {"non-ASCII as lowercase \\u", Json("Zürich"), R"J("Z\u00fcrich")J"},
        {"above U+FFFF as a surrogate pair", Json("\U0001F600 \U0001F6E1"), R"J("\ud83d\ude00 \ud83d\udee1")J"},
        {"short escapes and other control chars", Json(std::string("q\"b\\s/n\nt\tr\rb\bf\f1\x01" "del\x7f")), R"J("q\"b\\s/n\nt\tr\rb\bf\f1\u0001del\u007f")J"},
        {"embedded NUL", Json(std::string("a\0b", 3)), R"J("a\u0000b")J"},
        {"floats shortest with .0 on whole values", Json::array({0.1, 7.0, 2.5, -0.0, 1e16, 1e-05, 0.0001, 123456789012345.0, 1.5e300, 5e-324, 1e15, 0.30000000000000004}), R"J([0.1, 7.0, 2.5, -0.0, 1e+16, 1e-05, 0.0001, 123456789012345.0, 1.5e+300, 5e-324, 1000000000000000.0, 0.30000000000000004])J"},
        {"non-finite floats", Json::array({NAN_, INF_, -INF_}), R"J([NaN, Infinity, -Infinity])J"},
        {"integers stay integers", Json::array({0, -5, int64_t{9007199254740993}, uint64_t{18446744073709551615u}}), R"J([0, -5, 9007199254740993, 18446744073709551615])J"},
        {"nesting, null and booleans", Json{{"a", Json::array({1, Json{{"b", Json::array()}}, Json::object()})}, {"c", nullptr}, {"d", true}}, R"J({"a": [1, {"b": []}, {}], "c": null, "d": true})J"},
        {"empty object", Json::object(), R"J({})J"},
        {"empty array", Json::array(), R"J([])J"},
        {"escaped keys", Json{{"größe", "€"}}, R"J({"gr\u00f6\u00dfe": "\u20ac"})J"},
        {"malformed UTF-8 reads as U+FFFD", Json(std::string("a\xff" "b\xc3")), R"J("a\ufffdb\ufffd")J"},
    };
    for (const WriteCase& c : cases) {
        EXPECT_EQ(mv::json_text(c.value), c.expected) << c.name;
    }
}

TEST(JsonText, ReadsBackWhatItWrites) {
    Json v = {{"fov", 82}, {"sens", 1.0}, {"name", "Zürich \U0001F600"}, {"list", {1, 2.5, nullptr}}};
    std::optional<Json> back = mv::parse_json(mv::json_text(v));
    ASSERT_TRUE(back);
    // Numbers of different kinds can compare equal, as 1 and 1.0 do, so this check does not
    // replace the ones on kinds below.
    EXPECT_EQ(*back, v);
    // Integers and floats keep their kinds, which decides how they are written again.
    EXPECT_TRUE((*back)["fov"].is_number_integer());
    EXPECT_TRUE((*back)["sens"].is_number_float());
    EXPECT_EQ(mv::json_text(*back), mv::json_text(v));
}

TEST(JsonText, ParseFailsQuietly) {
    // The raw byte 0xff is refused here, although json_text replaces such a byte with U+FFFD when
    // writing.
    const char* bad[] = {"", "{", "{\"a\": }", "[1, 2", "nul", "{\"a\": 1} trailing", "\"\xff\"", "{'a': 1}"};
    for (const char* text : bad) EXPECT_FALSE(mv::parse_json(text)) << text;
    EXPECT_TRUE(mv::parse_json("  [1, \"\\ud83d\\ude00\"]  "));
}

}  // namespace
