#pragma once
// JSON text as the game's files want it. Reading uses nlohmann::ordered_json (integers and
// floats stay apart). Writing the settings file needs one exact form: one line, ", " and ": "
// separators, every non-ASCII character as \uXXXX (surrogate pairs above U+FFFF), integers as
// integers and floats in shortest round-trip form with ".0" on whole values.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mv {

using Json = nlohmann::ordered_json;

std::string json_text(const Json& v);  // the exact form above
std::optional<Json> parse_json(std::string_view text);  // nullopt on any error

}  // namespace mv
