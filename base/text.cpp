/*
 * Prepares strings for display. log_safe works byte by byte, yet leaves UTF-8 letters whole
 * because their bytes are all 0x80 or above; a tab or newline becomes one space.
 */
#include "base/text.h"

namespace mv {

std::string log_safe(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c == '<') out += "\u2039";       // ‹ keeps the look without opening a tag
        else if (c == '>') out += "\u203a";  // ›
        else if (c < 0x20 || c == 0x7f) out += ' ';
        else out += static_cast<char>(c);
    }
    return out;
}

std::string counted(long long n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace mv
