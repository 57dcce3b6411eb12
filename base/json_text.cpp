/*
 * Converts between Json values and text. Writing walks the value recursively from put_value, with
 * every helper appending to the one string that json_text returns; strings are decoded from UTF-8
 * and escaped again as ASCII. Reading leaves the grammar to the library and turns each failure
 * into nullopt.
 */
#include "base/json_text.h"

#include <cmath>

#include "base/util.h"

namespace mv {

namespace {

const char HEX[] = "0123456789abcdef";

void put_u16(std::string& out, uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(unit >> shift) & 0xfu];
}

// Decodes one UTF-8 sequence at s[i]; malformed bytes read as U+FFFD, one byte at a time.
uint32_t next_code_point(std::string_view s, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    // The lead byte's high bits give the length: 0xc3 >> 5 is 6, so two bytes. Zero marks a byte
    // that cannot start a sequence.
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    if (len == 1) {
        ++i;
        return c;
    }
    // Checked before the following bytes are read, as a cut-off sequence would run past the end of
    // s.
    if (len == 0 || i + static_cast<size_t>(len) > s.size()) {
        ++i;
        return 0xfffd;
    }
    // Keeps the payload bits of the lead byte. For 0xc3 0xa9 the mask is 0x1f, leaving 3, and (3
    // << 6) | 0x29 gives 0xe9.
    uint32_t cp = c & (0x7fu >> len);
    for (int k = 1; k < len; ++k) {
        unsigned char cc = byte(i + static_cast<size_t>(k));
        if ((cc & 0xc0) != 0x80) {
            // Skips the lead byte alone, so the byte that broke the sequence is read afresh; a
            // quote there still gets its escape.
            ++i;
            return 0xfffd;
        }
        cp = (cp << 6) | (cc & 0x3fu);
    }
    static constexpr uint32_t MIN_FOR_LEN[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses values written longer than needed (0xc0 0x80 would give 0, below the 0x80 that two
    // bytes require), values beyond Unicode's range and lone surrogates.
    if (cp < MIN_FOR_LEN[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
        ++i;
        return 0xfffd;
    }
    i += static_cast<size_t>(len);
    return cp;
}

void put_string(std::string& out, std::string_view s) {
    out += '"';
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = next_code_point(s, i);
        switch (cp) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\b': out += "\\b"; continue;
            case '\f': out += "\\f"; continue;
            default: break;
        }
        // Only printable ASCII stays literal (DEL too is escaped), so the file is plain ASCII.
        if (cp >= 0x20 && cp < 0x7f) {
            out += static_cast<char>(cp);
        } else if (cp < 0x10000) {
            put_u16(out, cp);
        } else {
            // U+1F600 leaves v = 0xf600, whose upper ten bits give 0xd83d and lower ten 0xde00.
            uint32_t v = cp - 0x10000;
            put_u16(out, 0xd800 + (v >> 10));
            put_u16(out, 0xdc00 + (v & 0x3ffu));
        }
    }
    out += '"';
}

void put_number(std::string& out, double v) {
    // Caught before float_text, which would spell these "nan" and "inf".
    if (std::isnan(v)) {
        out += "NaN";
    } else if (std::isinf(v)) {
        out += v < 0 ? "-Infinity" : "Infinity";
    } else {
        out += float_text(v);
    }
}

void put_value(std::string& out, const Json& v) {
    switch (v.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            // An ordered_json object yields its keys in insertion order, so the text keeps that
            // order.
            for (const auto& [key, val] : v.items()) {
                if (!first) out += ", ";
                first = false;
                put_string(out, key);
                out += ": ";
                put_value(out, val);
            }
            out += '}';
            break;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& val : v) {
                if (!first) out += ", ";
                first = false;
                put_value(out, val);
            }
            out += ']';
            break;
        }
        case Json::value_t::string: put_string(out, v.get_ref<const std::string&>()); break;
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: out += std::to_string(v.get<int64_t>()); break;
        // Kept apart from signed integers so that values above the int64_t maximum survive.
        case Json::value_t::number_unsigned: out += std::to_string(v.get<uint64_t>()); break;
        case Json::value_t::number_float: put_number(out, v.get<double>()); break;
        default: out += "null"; break;  // null, binary and discarded have no text of their own
    }
}

}  // namespace

std::string json_text(const Json& v) {
    std::string out;
    put_value(out, v);
    return out;
}

std::optional<Json> parse_json(std::string_view text) {
    try {
        // The last argument turns off exceptions for syntax errors, which then arrive as a
        // discarded value.
        Json v = Json::parse(text.begin(), text.end(), nullptr, false);
        if (v.is_discarded()) return std::nullopt;
        return v;
    } catch (...) {
        // Files and wire data are never trusted; a broken one reads as absent.
        return std::nullopt;
    }
}

}  // namespace mv
