#pragma once
// Number helpers every part of the program uses: distances, easing, the game's rounding,
// floored arithmetic and the shortest float text.
#include <cstdint>
#include <string>
#include <string_view>

namespace mv {

double dist2(double ax, double az, double bx, double bz);

// Eases a toward b at `rate` per second (a + (b - a) * min(1, rate * dt)).
double lerp_f(double a, double b, double rate_dt);
// The same on angles in degrees, along the shorter way round.
double lerp_angle(double a, double b, double rate_dt);

// Rounding of game values: to nearest, ties to even (12.5 -> 12, 27.5 -> 28).
int64_t round_even(double v);
double round_to(double v, int decimals);  // ties to even on the decimal digit

// Floored division and modulo (the sign follows the divisor).
int64_t floordiv(int64_t a, int64_t b);
int64_t floormod(int64_t a, int64_t b);
double floormod(double a, double b);

// Shortest text that reads back as the same double, with ".0" on whole values (7.0, 2.5, 0.1).
std::string float_text(double v);

}  // namespace mv
