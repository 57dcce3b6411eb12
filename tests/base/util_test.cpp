/*
 * Covers small helpers for colours, easing, rounding, floored division, number text and counted
 * nouns. Where C++ and python3 differ, as in rounding ties, negative division and printing floats,
 * the expected values follow python3. The checks are mostly tables of cases placed at the edges
 * where a simpler formula would give another answer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/text.h"
#include "base/util.h"
#include "core/color.h"

namespace {

TEST(Util, HexColours) {
    EXPECT_EQ(mv::hexrgb("#7ae8ff"), (engine::Rgba{0x7a, 0xe8, 0xff, 255}));
    EXPECT_EQ(mv::hexrgb("#FFD23A"), (engine::Rgba{0xff, 0xd2, 0x3a, 255}));
    const engine::Rgba magenta{255, 0, 255, 255};
    // Wrong lengths, a missing digit string and a non-hex digit all yield opaque magenta instead
    // of an error.
    for (const char* bad : {"", "#", "#12345", "#1234567", "#12g456"}) EXPECT_EQ(mv::hexrgb(bad), magenta) << bad;
    // Channels are divided by 255, so 0x80 becomes 128 / 255, about 0.502 and not 0.5. Alpha comes
    // from the second argument.
    glm::vec4 c = mv::C("#ff8000", 0.5f);
    EXPECT_FLOAT_EQ(c.x, 1.0f);
    EXPECT_FLOAT_EQ(c.y, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(c.z, 0.0f);
    EXPECT_FLOAT_EQ(c.w, 0.5f);
}

TEST(Util, Easing) {
    EXPECT_DOUBLE_EQ(mv::lerp_f(0, 10, 0.25), 2.5);
    EXPECT_DOUBLE_EQ(mv::lerp_f(0, 10, 3.0), 10.0);   // capped at 1
    EXPECT_DOUBLE_EQ(mv::lerp_f(0, 10, -0.5), -5.0);  // not clamped below 0
    struct Case { double a, b, t, expected; };
    // The turn d works out as floormod(b - a + 180, 360) - 180. For 350 to 10 that is
    // floormod(-160, 360) - 180 = 200 - 180 = 20, so the result is 370. It is not wrapped back
    // into one circle.
    const Case turns[] = {
        {350, 10, 1.0, 370},   // across north the short way
        {10, 350, 1.0, -10},
        {0, 180, 1.0, -180},   // a half turn goes negative: d lies in [-180, 180)
        {0, -180, 1.0, -180},
        {90, 0, 0.5, 45},
        {-720, 30, 1.0, -690},
    };
    for (const Case& c : turns) EXPECT_DOUBLE_EQ(mv::lerp_angle(c.a, c.b, c.t), c.expected) << c.a << " -> " << c.b;
}

TEST(Util, RoundingTiesToEven) {
    struct Case { double v; int64_t expected; };
    // 0.49999999999999994 catches adding 0.5 and flooring: the sum rounds to 1.0 and would give 1.
    const Case cases[] = {{12.5, 12}, {27.5, 28}, {-2.5, -2}, {-3.5, -4}, {0.49999999999999994, 0}, {2.51, 3}, {-0.4, 0}};
    for (const Case& c : cases) EXPECT_EQ(mv::round_even(c.v), c.expected) << c.v;
    EXPECT_EQ(mv::round_even(std::numeric_limits<double>::quiet_NaN()), 0);

    // Decimal rounding works on the stored binary value, as python3's round() does.
    struct DecCase { double v; int d; double expected; };
    // 2.675 is stored slightly below its decimal form and goes to 2.67, whereas 2.675 * 100 rounds
    // to 267.5 and would lead to 2.68. 0.125 and 0.375 are stored exactly, so they are true ties
    // and go to the even digit.
    const DecCase dec[] = {{2.675, 2, 2.67}, {0.125, 2, 0.12}, {0.375, 2, 0.38}, {3.6, 1, 3.6}, {1.55, 1, 1.6},
                           {1.45, 1, 1.4}, {-1.005, 2, -1.0}, {7.0, 2, 7.0}, {2.0 / 3.0, 2, 0.67}};
    for (const DecCase& c : dec) EXPECT_EQ(mv::round_to(c.v, c.d), c.expected) << c.v << " to " << c.d;
}

TEST(Util, FlooredDivisionAndModulo) {
    struct Case { int64_t a, b, div, mod; };
    // C++ division truncates: -7 / 2 is -3 with remainder -1. Floored it is -4 with remainder 1,
    // and -4 * 2 + 1 is -7 again. A nonzero remainder takes the divisor's sign.
    const Case cases[] = {{7, 2, 3, 1}, {-7, 2, -4, 1}, {7, -2, -4, -1}, {-7, -2, 3, -1}, {-8, 4, -2, 0}, {0, 5, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(mv::floordiv(c.a, c.b), c.div) << c.a << " div " << c.b;
        EXPECT_EQ(mv::floormod(c.a, c.b), c.mod) << c.a << " mod " << c.b;
    }
    EXPECT_DOUBLE_EQ(mv::floormod(-30.0, 360.0), 330.0);
    EXPECT_DOUBLE_EQ(mv::floormod(370.5, 360.0), 10.5);
    EXPECT_DOUBLE_EQ(mv::floormod(30.0, -360.0), -330.0);
    // std::fmod would return -0.0 here, which float_text prints as "-0.0".
    EXPECT_TRUE(std::signbit(mv::floormod(-360.0, 360.0)) == false);
}

TEST(Util, FloatTextMatchesPythonRepr) {
    struct Case { double v; const char* text; };
    // Positional notation runs from 0.0001 to just below 1e16, and the exponent form takes over
    // outside that range. The digits are the shortest that read back as the same double.
    const Case cases[] = {  // python3: repr(v)
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {7.0, "7.0"},
        {2.5, "2.5"},
        {0.1, "0.1"},
        {0.3333333333333333, "0.3333333333333333"},
        {100000.0, "100000.0"},
        {1e+16, "1e+16"},
        {9999999999999998.0, "9999999999999998.0"},
        {1000000000000000.0, "1000000000000000.0"},
        {123.456, "123.456"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {1e-05, "1e-05"},
        {-1.5e-07, "-1.5e-07"},
        {1e+22, "1e+22"},
        {1.7976931348623157e+308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {2.675, "2.675"},
        {-42.0, "-42.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(mv::float_text(c.v), c.text);
    // These spellings differ from json_text, which writes Infinity and NaN.
    EXPECT_EQ(mv::float_text(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(mv::float_text(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(mv::float_text(std::numeric_limits<double>::quiet_NaN()), "nan");
}

}  // namespace

// A count with its noun: one in the singular, every other number (none included) in the plural.
TEST(Counted, TheNounFollowsTheNumber) {
    EXPECT_EQ(mv::counted(1, "Verbindung", "Verbindungen"), "1 Verbindung");
    EXPECT_EQ(mv::counted(0, "Verbindung", "Verbindungen"), "0 Verbindungen");
    EXPECT_EQ(mv::counted(3, "feste Adresse", "feste Adressen"), "3 feste Adressen");
}
