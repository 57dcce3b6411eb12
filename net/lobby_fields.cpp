/*
 * Reads lobby messages into plain structs and checks what the player types into the login and join
 * forms. The field readers fall back to a default when a key is missing or has the wrong type, and
 * the list parsers build on them, skipping malformed entries and stopping at a cap. Names and chat
 * text pass through peer_text, which shares its UTF-8 check with the length count and the join
 * code. No state is kept between calls.
 */
#include "net/lobby_fields.h"

#include <algorithm>
#include <cmath>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "base/text.h"

namespace mv {

namespace {

// Length of the UTF-8 sequence starting at s[i], 0 when it is not a valid one.
std::size_t seq_len(const std::string& s, std::size_t i) {
    // Plain char may be signed, so without the cast bytes from 0x80 up could compare as negative.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) n = 3;
    else if (c >= 0xF0 && c <= 0xF4) n = 4;
    // Tested before any following byte is read, so a sequence cut off at the end of the text
    // yields 0 instead of a read past it.
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Overlong forms, surrogates and code points past U+10FFFF.
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;
    if (c == 0xED && b(i + 1) >= 0xA0) return 0;
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;
    if (c == 0xF4 && b(i + 1) >= 0x90) return 0;
    return n;
}

}  // namespace

// `max` counts bytes of the cleaned result, not characters. Copying stops at the first character
// that does not fit, so the result is never cut inside one: with 63 of 64 bytes used, a two-byte
// character ends the text at 63.
std::string peer_text(const std::string& s, std::size_t max) {
    std::string clean;
    clean.reserve(std::min(s.size(), max));
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = seq_len(s, i);
        if (n == 0) {
            // Only the offending byte is dropped; the check starts afresh at the next one.
            ++i;
            continue;
        }
        // C1 controls (U+0080..U+009F) steer terminals as the C0 ones do.
        bool c1 = n == 2 && static_cast<unsigned char>(s[i]) == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0;
        // Measured as drawn: a tag bracket is drawn as a three-byte look-alike.
        const std::string shown = c1 ? std::string(" ") : log_safe(s.substr(i, n));
        if (clean.size() + shown.size() > max) break;
        clean += shown;
        i += n;
    }
    return clean;
}

// The string is returned as sent. Cleaning is the caller's part, as parse_start does for the
// peer's name.
std::string str_field(const Json& msg, const char* key, const std::string& def) {
    if (!msg.is_object()) return def;
    auto it = msg.find(key);
    return it != msg.end() && it->is_string() ? it->get<std::string>() : def;
}

std::int64_t int_field(const Json& msg, const char* key, std::int64_t def) {
    if (!msg.is_object()) return def;
    auto it = msg.find(key);
    if (it == msg.end()) return def;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
        auto u = it->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_MAX) ? def : static_cast<std::int64_t>(u);
    }
    return def;
}

// Whole numbers are accepted too. Since NaN and infinity become `def`, the clamps in parse_friends
// and parse_countdown work on finite values.
double num_field(const Json& msg, const char* key, double def) {
    if (!msg.is_object()) return def;
    auto it = msg.find(key);
    if (it == msg.end() || !it->is_number()) return def;
    double v = it->get<double>();
    return std::isfinite(v) ? v : def;
}

// Only a JSON true counts; 1 or "true" reads as false.
bool true_field(const Json& msg, const char* key) {
    if (!msg.is_object()) return false;
    auto it = msg.find(key);
    return it != msg.end() && it->is_boolean() && it->get<bool>();
}

// An entry needs a whole-number uid and a text nick, otherwise it is skipped and uses up no place
// under the cap. The other fields are optional and fall back to offline or zero.
std::vector<FriendEntry> parse_friends(const Json& list) {
    std::vector<FriendEntry> out;
    if (!list.is_array()) return out;
    for (const Json& e : list) {
        if (out.size() >= FRIENDS_KEEP) break;
        if (!e.is_object() || !e.contains("uid") || !e["uid"].is_number_integer()) continue;
        if (!e.contains("nick") || !e["nick"].is_string()) continue;
        FriendEntry f;
        f.uid = int_field(e, "uid", 0);
        f.nick = peer_text(e["nick"].get<std::string>(), 64);
        f.online = true_field(e, "online");
        f.kd = std::clamp(num_field(e, "kd", 0.0), 0.0, 1e9);
        f.kills = std::clamp<std::int64_t>(int_field(e, "kills", 0), 0, 1'000'000'000);
        out.push_back(std::move(f));
    }
    return out;
}

// Follows the same rules as parse_friends, with its own cap.
std::vector<RequestEntry> parse_requests(const Json& list) {
    std::vector<RequestEntry> out;
    if (!list.is_array()) return out;
    for (const Json& e : list) {
        if (out.size() >= REQUESTS_KEEP) break;
        if (!e.is_object() || !e.contains("uid") || !e["uid"].is_number_integer()) continue;
        if (!e.contains("nick") || !e["nick"].is_string()) continue;
        out.push_back({int_field(e, "uid", 0), peer_text(e["nick"].get<std::string>(), 64)});
    }
    return out;
}

// Only the body is required. Without a true `mine` the line counts as not the player's own.
std::optional<ChatLine> parse_chat_line(const Json& m) {
    if (!m.is_object() || !m.contains("body") || !m["body"].is_string()) return std::nullopt;
    return ChatLine{peer_text(m["body"].get<std::string>()), true_field(m, "mine")};
}

// Each entry is a pair of id and count: [7, 12000] becomes (7, 9999), and [7, 0] is dropped.
std::vector<std::pair<std::int64_t, int>> parse_unread(const Json& list) {
    std::vector<std::pair<std::int64_t, int>> out;
    if (!list.is_array()) return out;
    for (const Json& e : list) {
        if (out.size() >= FRIENDS_KEEP) break;
        if (!e.is_array() || e.size() != 2 || !e[0].is_number_integer() || !e[1].is_number_integer()) continue;
        std::int64_t n = e[1].get<std::int64_t>();
        if (n <= 0) continue;
        // Capped while still 64 bits wide, so the cast to int cannot overflow.
        out.emplace_back(e[0].get<std::int64_t>(), static_cast<int>(std::min<std::int64_t>(n, 9999)));
    }
    return out;
}

// A missing or non-numeric value gives the default; -3 becomes 0.
double parse_countdown(const Json& msg) {
    return std::clamp(num_field(msg, "countdown", COUNTDOWN_DEFAULT), 0.0, COUNTDOWN_MAX);
}

// Seed and slot are strict: a wrong one rejects the whole message. A missing slot means 0, and a
// missing peer name or class gets a fallback.
std::optional<StartMsg> parse_start(const Json& msg) {
    auto seed = msg.find("seed");
    if (seed == msg.end() || !(seed->is_number_integer() || seed->is_number_unsigned())) return std::nullopt;
    std::int64_t s = int_field(msg, "seed", 0);
    if (s < 1 || s > SEED_MAX) return std::nullopt;
    auto slot = msg.find("slot");
    std::int64_t sl = 0;
    if (slot != msg.end()) {
        if (!slot->is_number_integer()) return std::nullopt;
        sl = slot->get<std::int64_t>();
        if (sl != 0 && sl != 1) return std::nullopt;
    }
    StartMsg out;
    out.seed = s;
    out.slot = static_cast<int>(sl);
    out.peer_name = peer_text(str_field(msg, "peer_name", "Mitspieler"), 64);
    out.peer_cls = str_field(msg, "peer_cls", "krieger");
    return out;
}

// The server's word only selects one of these fixed sentences and is not shown itself; an unknown
// or missing one gets the general sentence.
std::string ended_text(const Json& msg) {
    std::string why = str_field(msg, "why", "");
    if (why == "kicked") return "Du wurdest vom Host aus der Runde geworfen.";
    if (why == "kick_done") return "Mitspieler gekickt \u2014 Runde beendet.";
    if (why == "host") return "Die Runde wurde vom Host beendet.";
    if (why == "sieg") return "SIEG! Vardek Mortis zerf\u00e4llt zu Staub. Der Fluch der Gruft ist gebrochen.";
    return "Die Online-Runde wurde beendet.";
}

std::string trim_text(const std::string& s) {
    std::size_t a = 0, b = s.size();
    // These four are ASCII, so no byte of a multi-byte character can match and be trimmed off.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// Counts code points, with each invalid byte as one. A precomposed "ü" is 1, but "u" plus a
// combining diaeresis is 2.
std::size_t text_length(const std::string& s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t k = seq_len(s, i);
        i += k ? k : 1;
        ++n;
    }
    return n;
}

// NFKC joins a letter and its combining mark and turns full-width letters into plain ones, so
// different ways of typing a name give the same text. If ICU fails, the trimmed text is used as it
// is.
std::string normalize_nick(const std::string& typed) {
    std::string t = trim_text(typed);
    UErrorCode st = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(st);
    if (U_FAILURE(st)) return t;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), static_cast<int32_t>(t.size())));
    icu::UnicodeString n = nfkc->normalize(u, st);
    if (U_FAILURE(st)) return t;
    std::string out;
    n.toUTF8String(out);
    return out;
}

// Returns the first problem found as a sentence for the player, or "" when there is none. For a
// login, the e-mail, the second password and the name's length limits are not checked.
std::string auth_form_error(bool registering, const std::string& nick_typed, const std::string& email_typed,
                            const std::string& pw, const std::string& pw2) {
    // Measured after normalizing, so the length reported can differ from the number of characters
    // typed.
    std::string nick = normalize_nick(nick_typed);
    std::string email = trim_text(email_typed);
    std::size_t nlen = text_length(nick);
    if (registering && (nlen < 3 || nlen > 14))
        return "Name braucht 3\u201314 Zeichen (hast " + std::to_string(nlen) + ").";
    if (nick.empty()) return "Bitte Nickname eingeben.";
    if (registering) {
        std::size_t at = email.rfind('@');
        if (at == std::string::npos || email.find('.', at) == std::string::npos || email.size() < 5)
            return "Bitte eine g\u00fcltige E-Mail eingeben.";
    }
    // The password is neither trimmed nor normalized, so blanks at its ends count.
    std::size_t plen = text_length(pw);
    if (plen < 4) return "Passwort zu kurz \u2014 min. 4 (hast " + std::to_string(plen) + ").";
    if (plen > 64) return "Passwort zu lang \u2014 max. 64.";
    if (registering && pw != pw2) return "Passw\u00f6rter stimmen nicht \u00fcberein.";
    return "";
}

// Longer input is cut and shorter input refused: " abcdef" gives "ABCD", "abc" gives "".
std::string join_code_of(const std::string& typed) {
    std::string c = trim_text(typed);
    for (char& ch : c)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    // Cut by characters, so a typed umlaut is counted as one and never split.
    std::string out;
    std::size_t n = 0;
    for (std::size_t i = 0; i < c.size() && n < 4; ++n) {
        std::size_t k = seq_len(c, i);
        // One invalid byte among the characters read voids the code, where peer_text would skip
        // it.
        if (k == 0) return "";
        out.append(c, i, k);
        i += k;
    }
    return n == 4 ? out : "";
}

}  // namespace mv
