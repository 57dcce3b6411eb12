#pragma once
// Player names and chat text as people see them rather than as bytes: names are stored in NFKC,
// may hold only letters, digits, a few marks and a few punctuation characters, and are compared
// by their confusable skeleton, so that "Paul" written with a Cyrillic Р or in full-width letters
// counts as the name that is already taken. Chat keeps what is visible and drops what only
// hides, reorders or pads text.
#include <optional>
#include <string>
#include <string_view>

namespace mv {

// NFKC of valid UTF-8; nothing for invalid UTF-8.
std::optional<std::string> normalize_name(std::string_view typed);

// Why a normalised name cannot be registered, or nothing when it can.
enum class NameProblem { length, characters, marks, mixed_scripts };
std::optional<NameProblem> name_problem(std::string_view normalized);

// The case-folded confusable skeleton: two names that look alike have the same one.
std::string name_skeleton(std::string_view normalized);

// A chat body fit to show: control characters become blanks; format characters (zero-width
// characters, direction overrides, byte-order marks, soft hyphens), other invisible fillers and
// marks stacked beyond a few are dropped; invalid UTF-8 is dropped; blanks at either end go.
// Empty when nothing visible is left.
std::string clean_chat(std::string_view body);

}  // namespace mv
