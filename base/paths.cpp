#include "base/paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace mv {

namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string home_dir() {
    std::string h = env("HOME");
#ifdef _WIN32
    if (h.empty()) h = env("USERPROFILE");
#endif
    return h.empty() ? std::string(".") : h;
}

std::string pick_base_dir(const std::string& dev_dir) {
    std::string over = env("MORVATH_HOME");
    if (!over.empty()) return over;
    // A development build keeps player files in one ignored folder rather than among the sources.
    if (!dev_dir.empty()) return dev_dir;
#if defined(__APPLE__)
    return (fs::path(home_dir()) / "Library" / "Application Support" / "Morvath").string();
#elif defined(_WIN32)
    std::string appdata = env("APPDATA");
    return (fs::path(appdata.empty() ? home_dir() : appdata) / "Morvath").string();
#else
    return (fs::path(home_dir()) / ".morvath").string();
#endif
}

}  // namespace

std::string choose_base_dir(const std::string& dev_dir) {
    // Once entered, the folder is the working directory and its files are named by joining onto
    // it, so a relative choice (a portable MORVATH_HOME, a missing HOME) is fixed against the
    // folder the program started in.
    fs::path dir = pick_base_dir(dev_dir);
    std::error_code ec;
    fs::path abs = fs::absolute(dir, ec);
    return ec ? dir.string() : abs.string();
}

bool enter_base_dir(const std::string& dir) {
    std::error_code ec;
    bool made = fs::create_directories(dir, ec);
    if (ec) return false;
    if (made) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    fs::current_path(dir, ec);
    return !ec;
}

}  // namespace mv
