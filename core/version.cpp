/*
 * Turns build constants into the displayed version text and the data path of an unpackaged build.
 */
#include "core/version.h"

#include <filesystem>

#include "core/buildinfo.h"

namespace mv {

std::string version_full() {
    return std::string("v") + VERSION + " \u00b7 Build " + std::to_string(BUILD);
}

std::string dev_data_dir() {
    if (PACKAGED) return "";
    return (std::filesystem::path(SOURCE_DIR) / ".morvath-dev").string();
}

}  // namespace mv
