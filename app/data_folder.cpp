/*
 * Picks and enters the data folder, falling back to the current one, and derives the crash log's
 * path from it.
 */
#include "app/data_folder.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/paths.h"
#include "core/game.h"
#include "core/version.h"

namespace mv {

void enter_data_folder() {
    startup.BASE_DIR = choose_base_dir(dev_data_dir());
    if (!enter_base_dir(startup.BASE_DIR)) {
        std::fprintf(stderr, "Morvath: Datenordner %s nicht nutzbar; nutze den aktuellen Ordner.\n", startup.BASE_DIR.c_str());
        std::error_code ec;
        // A failed lookup yields an empty path here instead of throwing, which leaves the log path
        // relative.
        startup.BASE_DIR = std::filesystem::current_path(ec).string();
    }
    startup.CRASH_LOG = (std::filesystem::path(startup.BASE_DIR) / "crash_log.txt").string();
}

}  // namespace mv
