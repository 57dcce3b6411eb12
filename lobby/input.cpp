/*
 * Turns untrusted client input into checked values: typed fields out of a JSON message, and text
 * that is measured, cleaned or judged as UTF-8. The field readers return nullopt alike for a
 * non-object, a missing key and a wrong type. The text functions walk the string by the length
 * seq_len() reports, and each decides for itself what an invalid byte means: refuse it, drop it or
 * count it as one character.
 */
#include "lobby/input.h"

#include <cmath>
#include <limits>

namespace mv {

std::optional<std::string> str_field(const Json& msg, const char* key) {
    if (!msg.is_object()) return std::nullopt;
    auto it = msg.find(key);
    if (it == msg.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::int64_t> int_field(const Json& msg, const char* key) {
    if (!msg.is_object()) return std::nullopt;
    auto it = msg.find(key);
    if (it == msg.end()) return std::nullopt;
    // is_number_integer() is also true for unsigned values, so those are sent on to the range
    // check below instead of wrapping negative.
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    // A whole number written as a float is accepted: 3.0 gives 3, while 3.5 gives nothing. The
    // bound must come before the cast, which is undefined for a double outside int64.
    if (it->is_number_float()) {
        double d = it->get<double>();
        // 2^62 keeps well inside int64 while still taking any id or count a client can mean.
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 4.6e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<bool> bool_field(const Json& msg, const char* key) {
    if (!msg.is_object()) return std::nullopt;
    auto it = msg.find(key);
    if (it == msg.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

namespace {

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not a valid one (overlong
// forms, surrogates and values above U+10FFFF included).
std::size_t seq_len(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    // Continuation bytes 80..BF cannot start a sequence, and C0 and C1 could only start overlong
    // ones, so all of these get 0.
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    // The size test has to precede the reads of b(i + k) below, which would otherwise run past a
    // truncated sequence.
    if (n == 0 || c > 0xF4 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    // The second byte settles the remaining cases: E0 9F BF would be an overlong U+07FF, ED A0 80
    // the surrogate U+D800, and F4 90 80 80 would be U+110000.
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;
    if (c == 0xED && b(i + 1) > 0x9F) return 0;
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;
    if (c == 0xF4 && b(i + 1) > 0x8F) return 0;
    return n;
}

// Expects n to be what seq_len() returned for i, since that guarantees the bytes read at i + 1 and
// i + 2 exist.
bool is_control_at(std::string_view s, std::size_t i, std::size_t n) {
    auto c = static_cast<unsigned char>(s[i]);
    if (n == 1) return c < 0x20 || c == 0x7F;
    // C1 controls U+0080..U+009F are C2 80..C2 9F; line and paragraph separators E2 80 A8/A9.
    if (n == 2) return c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0;
    if (n == 3)
        return c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9);
    return false;
}

}  // namespace

bool utf8_valid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = seq_len(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::size_t utf8_length(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = seq_len(s, i);
        // An invalid byte advances by one and counts as one character, so the loop always ends.
        i += n ? n : 1;
        ++count;
    }
    return count;
}

// Cuts only between characters, so a valid string stays valid: "äb" cut to 1 keeps the two bytes
// of "ä".
std::string utf8_cut(std::string_view s, std::size_t max_chars) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < s.size() && count < max_chars; ++count) {
        std::size_t n = seq_len(s, i);
        i += n ? n : 1;
    }
    return std::string(s.substr(0, i));
}

std::string trim(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\n')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
    return std::string(s.substr(a, b - a));
}

// Bytes outside A-Z stay as they are, so UTF-8 sequences survive and the result does not depend on
// the locale.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string flatten_controls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = seq_len(s, i);
        if (n == 0) {  // invalid bytes are dropped: the text has to be valid UTF-8 for JSON anyway
            ++i;
            continue;
        }
        // Each control becomes its own space, whatever its byte length: CR LF gives two, the three
        // bytes of U+2028 give one.
        if (is_control_at(s, i, n)) out += ' ';
        else out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

bool nick_ok(std::string_view nick) {
    // The validity check must come first: in the loop below seq_len() would return 0 for an
    // invalid byte and i would never advance.
    if (nick.empty() || !utf8_valid(nick)) return false;
    std::size_t len = utf8_length(nick);
    if (len < NICK_MIN || len > NICK_MAX) return false;
    if (nick.front() == ' ' || nick.back() == ' ') return false;
    for (std::size_t i = 0; i < nick.size();) {
        std::size_t n = seq_len(nick, i);
        if (is_control_at(nick, i, n)) return false;
        i += n;
    }
    return true;
}

bool email_ok(std::string_view email) {
    if (email.size() < 5 || email.size() > EMAIL_MAX) return false;
    for (char ch : email) {
        auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F) return false;
        if (std::string_view("<>()[],;:\\\"").find(ch) != std::string_view::npos) return false;
    }
    std::size_t at = email.find('@');
    if (at == std::string_view::npos || at == 0 || email.find('@', at + 1) != std::string_view::npos) return false;
    std::string_view domain = email.substr(at + 1);
    std::size_t dot = domain.find('.');
    // The npos test also shields back() from an empty domain, as in "abcd@".
    return dot != std::string_view::npos && dot > 0 && domain.back() != '.';
}

bool password_ok(std::string_view pass) {
    if (!utf8_valid(pass)) return false;
    // Limits count code points, not bytes, so eight "ä" are 8 although they take 16 bytes.
    std::size_t len = utf8_length(pass);
    return len >= PASS_MIN && len <= PASS_MAX;
}

}  // namespace mv
