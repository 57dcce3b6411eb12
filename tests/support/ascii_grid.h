#pragma once
// Test levels drawn as text: rows top (z = 0) first, '#' rock, '.' floor.
#include <string>
#include <vector>

#include "core/level.h"

namespace mv {

inline void make_grid(const std::vector<std::string>& rows) {
    level = Level{};
    level.GH = static_cast<int>(rows.size());
    level.GW = static_cast<int>(rows[0].size());
    for (const std::string& r : rows)
        for (char c : r) level.grid.push_back(c == '.' ? 1 : 0);
}

}  // namespace mv
