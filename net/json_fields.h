#pragma once
// Reading numbers a peer sent: JSON numbers only (a boolean is no number here), finite, and
// whole numbers only where an index or a count is meant.
#include <cmath>
#include <cstdint>
#include <optional>

#include "net/net_common.h"

namespace mv {

inline std::optional<double> finite_number(const Json& v) {
    if (!v.is_number()) return std::nullopt;
    double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// A whole number that fits an int; 3.0 is not whole here.
inline std::optional<int> whole_number(const Json& v) {
    if (v.is_number_unsigned()) {
        uint64_t u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT32_MAX)) return std::nullopt;
        return static_cast<int>(u);
    }
    if (v.is_number_integer()) {
        int64_t i = v.get<int64_t>();
        if (i < INT32_MIN || i > INT32_MAX) return std::nullopt;
        return static_cast<int>(i);
    }
    return std::nullopt;
}

}  // namespace mv
