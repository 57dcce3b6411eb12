/*
 * Arithmetic with fixed answers for the awkward cases: ties, negative operands, zero divisors and
 * values out of range. lerp_angle builds on the floating floormod, and the rest stand alone. Text
 * conversion goes through to_chars and from_chars, which ignore the locale.
 */
#include "base/util.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace mv {

double dist2(double ax, double az, double bx, double bz) {
    double dx = ax - bx, dz = az - bz;
    return dx * dx + dz * dz;
}

// The cap at 1 makes a long frame land on b instead of overshooting it.
double lerp_f(double a, double b, double rate_dt) { return a + (b - a) * std::min(1.0, rate_dt); }

double lerp_angle(double a, double b, double rate_dt) {
    // Brings the difference into -180 to 180. From 350 to 10 it is floormod(-160, 360) - 180 = 20,
    // so the angle rises towards 370; the result is not wrapped.
    double d = floormod(b - a + 180.0, 360.0) - 180.0;
    return a + d * std::min(1.0, rate_dt);
}

int64_t round_even(double v) {
    if (std::isnan(v)) return 0;
    // nearbyint in the default mode rounds ties to even; std::round would round them away from 0.
    double r = std::nearbyint(v);
    // The literal is 2^63, one above the int64_t maximum; casting a value that large would be
    // undefined.
    if (r >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (r <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

double round_to(double v, int decimals) {
    if (!std::isfinite(v)) return v;
    if (decimals < 0) {
        // With decimals = -2, p is 100 and 250 becomes 2.5, then 2, then 200.
        double p = std::pow(10.0, -decimals);
        return std::nearbyint(v / p) * p;
    }
    // Fixed-point text is rounded from the exact binary value (2.675 is really 2.67499...), so the
    // result matches what a decimal rounding of the stored number gives, ties to even.
    char buf[512];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    // A result too long for the buffer leaves v unrounded.
    if (ec != std::errc()) return v;
    double out = v;
    std::from_chars(buf, end, out);
    return out;
}

int64_t floordiv(int64_t a, int64_t b) {
    if (b == 0) return 0;
    // The lowest int64_t has no positive counterpart, so dividing it by -1 would overflow;
    // unsigned negation wraps back to the same value.
    if (b == -1) return static_cast<int64_t>(0ull - static_cast<uint64_t>(a));
    int64_t q = a / b;
    // Division truncates toward zero: -7 / 2 gives -3 with a remainder, so the floor is -4.
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}

int64_t floormod(int64_t a, int64_t b) {
    if (b == 0 || b == -1) return 0;
    int64_t r = a % b;
    // -7 % 3 is -1, which becomes 2.
    if (r != 0 && ((r < 0) != (b < 0))) r += b;
    return r;
}

double floormod(double a, double b) {
    double m = std::fmod(a, b);
    if (m != 0.0) {
        if ((b < 0) != (m < 0)) m += b;
    } else {
        // A zero result takes the divisor's sign too.
        m = std::copysign(0.0, b);
    }
    return m;
}

std::string float_text(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision, to_chars gives the shortest digits that read back exactly. 12.5 arrives
    // as "1.25e+01" and is split into digits "125" and exponent 1.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (ec != std::errc()) return "nan";
    std::string_view sci(buf, static_cast<size_t>(end - buf));
    std::string sign;
    if (sci[0] == '-') {
        sign = "-";
        sci.remove_prefix(1);
    }
    size_t epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos)) {
        if (c != '.') digits += c;
    }
    int exp10 = 0;
    std::string_view exp_text = sci.substr(epos + 1);
    // from_chars does not accept a leading plus.
    if (exp_text[0] == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);

    // Plain decimals between 1e-4 and 1e16, exponent form outside, as the settings file and the
    // screens have always shown numbers.
    if (exp10 < -4 || exp10 >= 16) {
        std::string out = sign + digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        int e = exp10 < 0 ? -exp10 : exp10;
        out += exp10 < 0 ? "e-" : "e+";
        if (e < 10) out += '0';
        out += std::to_string(e);
        return out;
    }
    // 0.001 has digits "1" and exponent -3, so two zeros go in between.
    if (exp10 < 0) return sign + "0." + std::string(static_cast<size_t>(-exp10 - 1), '0') + digits;
    size_t int_len = static_cast<size_t>(exp10) + 1;
    // 1500 has digits "15" and int_len 4: two zeros fill it up, then ".0" follows.
    if (digits.size() <= int_len) return sign + digits + std::string(int_len - digits.size(), '0') + ".0";
    return sign + digits.substr(0, int_len) + "." + digits.substr(int_len);
}

}  // namespace mv
