#pragma once
// Handing the installation over to the new build: which archive a platform gets, where the new
// program lies in the unpacked bundle, and the small script that swaps the files once this
// process has ended. The platform is a parameter, so every platform's road runs anywhere; only
// `UpdatePlatform::start` touches the real system.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mv {

enum class Os { windows, macos, other };  // other: Linux and the rest, which update through packages

struct UpdatePlatform {
    Os os = Os::other;
    std::string exe_path;   // the running program, absolute
    long pid = 0;           // this process, for the script to wait on
    std::string temp_root;  // where the update's temporary folder is made
    // Starts argv[0] with the rest as its arguments, detached; false with `error` on failure.
    std::function<bool(const std::vector<std::string>& argv, std::string& error)> start;
    std::function<void()> quit;  // ends the program (safe from any thread)
};

// The machine this runs on, starting processes for real and quitting through the engine.
UpdatePlatform native_update_platform();
std::optional<Os> parse_os(const std::string& name);

// "Morvath-macOS.zip", "Morvath-Windows.zip"; "" where there is no update archive.
std::string _upd_zipname(Os os);

// The file shipped beside Morvath.exe that marks a folder as a Windows installation of ours.
inline const char* const INSTALL_MARKER = "Morvath.install";

// Walks `root` top-down (each folder's entries in name order) for the first folder whose path
// ends with `endswith`, or, when `name` is given, the first file so named. "" when none.
std::string _find_path(const std::string& root, const std::string& endswith, const std::string& name = "");

struct Replacement {
    std::string error;        // "" when the replacement can go ahead
    std::string script_path;  // to be written into the temporary folder
    std::string script_text;
    std::vector<std::string> argv;  // the script's interpreter, the script and the paths as arguments
};

// Plans the swap of the running installation for the bundle unpacked into `bundle`, with the
// script kept in `temp_dir`. Checks every path first.
Replacement plan_replacement(const UpdatePlatform& pf, const std::string& temp_dir, const std::string& bundle);

// Writes the script (mode 0755) and starts it. Returns "" or the error.
std::string launch_replacement(const UpdatePlatform& pf, const Replacement& r);

// The scripts themselves; they take every path as an argument, never as pasted text.
extern const char* const APPLY_SH;
extern const char* const APPLY_BAT;  // lines end in CR LF

}  // namespace mv
