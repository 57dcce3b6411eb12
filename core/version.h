#pragma once
#include <string>

namespace mv {

inline const char* const VERSION = "3.0.0";
// "v{VERSION} · Build {BUILD}", shown on the title screen.
std::string version_full();
// Where a development build keeps its data: .morvath-dev/ in its source tree; "" when packaged.
std::string dev_data_dir();

}  // namespace mv
