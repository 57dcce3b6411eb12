#pragma once
// Reading fields out of players' messages and checking what they typed. Every message comes
// from an untrusted peer: a field of the wrong type reads as absent, never as an exception.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_text.h"

namespace mv {

std::optional<std::string> str_field(const Json& msg, const char* key);
// Integers, and numbers with no fraction, within the range of int64.
std::optional<std::int64_t> int_field(const Json& msg, const char* key);
std::optional<bool> bool_field(const Json& msg, const char* key);

bool utf8_valid(std::string_view s);
std::size_t utf8_length(std::string_view s);  // code points of valid UTF-8
std::string utf8_cut(std::string_view s, std::size_t max_chars);
std::string trim(std::string_view s);
std::string ascii_lower(std::string_view s);
// Control characters (line breaks included) become blanks, so a text stays on one line in a
// chat bubble and in the console.
std::string flatten_controls(std::string_view s);

inline constexpr std::size_t NICK_MIN = 3;
inline constexpr std::size_t NICK_MAX = 14;
inline constexpr std::size_t PASS_MIN = 4;
inline constexpr std::size_t PASS_MAX = 64;
inline constexpr std::size_t EMAIL_MAX = 254;

// 3 to 14 characters of valid UTF-8, no control characters, no blank at either end.
bool nick_ok(std::string_view nick);
// One at sign with a dot after it, printable ASCII without blanks or characters that mean
// something in a mail header, 5 to 254 characters.
bool email_ok(std::string_view email);
// 4 to 64 characters of valid UTF-8.
bool password_ok(std::string_view pass);

}  // namespace mv
