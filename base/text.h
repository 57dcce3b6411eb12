#pragma once
#include <string>

namespace mv {

// Text from outside (peer names, chat, sources) with tag brackets and control characters
// neutralised, so it can neither colour a line of the message log nor start a new one.
std::string log_safe(const std::string& text);

}  // namespace mv
