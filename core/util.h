#pragma once
// Small helpers every subsystem uses.
#include <cstdint>
#include <string>
#include <string_view>

#include <glm/glm.hpp>

#include "engine/raster.h"

namespace mv {

constexpr float TILE = 4.0f;
constexpr float WALL_H = 4.0f;
constexpr float EYE = 2.0f;
constexpr int MAX_DEPTH = 10;

// "#rrggbb" into an 8-bit colour with alpha 255; malformed text gives magenta.
engine::Rgba hexrgb(std::string_view hex);
// "#rrggbb" into an engine colour (0..1) with the given alpha.
glm::vec4 C(std::string_view hex, float a = 1.0f);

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
