#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/paths.h"

namespace fs = std::filesystem;
using namespace mv;

// The data folder becomes the working directory, and files inside it (crash log, server secret)
// are named by joining onto it; a relative folder would be resolved twice.
TEST(BaseDir, RelativeOverrideIsTakenFromTheStartingFolder) {
    const char* old = std::getenv("MORVATH_HOME");
    std::string saved = old ? old : "";
    ::setenv("MORVATH_HOME", "portable/data", 1);
    std::string dir = choose_base_dir("");
    if (old) ::setenv("MORVATH_HOME", saved.c_str(), 1);
    else ::unsetenv("MORVATH_HOME");
    EXPECT_TRUE(fs::path(dir).is_absolute()) << dir;
    EXPECT_EQ(fs::path(dir), fs::current_path() / "portable" / "data");
}
