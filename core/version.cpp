#include "core/version.h"

#include "core/buildinfo.h"

namespace mv {

std::string version_full() {
    return std::string("v") + VERSION + " \u00b7 Build " + std::to_string(BUILD);
}

}  // namespace mv
