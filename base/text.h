#pragma once
#include <string>

namespace mv {

// Text from outside (peer names, chat, sources) with tag brackets and control characters
// neutralised, so it can neither colour a line of the message log nor start a new one.
std::string log_safe(const std::string& text);

// A count with its noun in the number it needs: "1 Verbindung", "3 Verbindungen", "0 Verbindungen".
std::string counted(long long n, const std::string& one, const std::string& many);

}  // namespace mv
