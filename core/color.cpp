#include "core/color.h"

namespace mv {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

engine::Rgba hexrgb(std::string_view hex) {
    if (!hex.empty() && hex[0] == '#') hex.remove_prefix(1);
    uint8_t ch[3];
    if (hex.size() != 6) return {255, 0, 255, 255};
    for (int i = 0; i < 3; ++i) {
        int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
        // Magenta makes a typo in a colour table visible on screen instead of failing a level.
        if (hi < 0 || lo < 0) return {255, 0, 255, 255};
        ch[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return {ch[0], ch[1], ch[2], 255};
}

glm::vec4 C(std::string_view hex, float a) {
    engine::Rgba c = hexrgb(hex);
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, a};
}

}  // namespace mv
