#pragma once
// Argument parsing shared by the developer tools.
#include <cstdint>
#include <filesystem>
#include <string>

// A plain non-negative decimal number that fits 64 bits.
inline bool parse_u64(const std::string& s, uint64_t& out) {
    if (s.empty() || s.size() > 19) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    out = v;
    return true;
}

// An output path as the user meant it: tools enter the game's data folder before they write, so a
// relative path is made absolute against the folder they were started in. Empty when it cannot be.
inline std::string out_path(const char* arg) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(arg, ec);
    return ec ? std::string() : p.string();
}
