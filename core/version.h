#pragma once
#include <string>

namespace mv {

inline const char* const VERSION = "3.0.0";
// "v{VERSION} · Build {BUILD}", shown on the title screen.
std::string version_full();

}  // namespace mv
