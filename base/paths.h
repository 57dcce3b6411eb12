#pragma once
// The per-user data folder: everything the game writes lives there, and it is the working
// directory, so every relative path ("snd/…", the settings and state files) resolves into it.
#include <string>

namespace mv {

// MORVATH_HOME when set; else `dev_dir` when given (a development build keeps its files in its
// source tree); otherwise ~/.morvath on Linux, ~/Library/Application Support/Morvath on macOS,
// %APPDATA%/Morvath on Windows. Always absolute.
std::string choose_base_dir(const std::string& dev_dir);
// Creates the folder (with parents, owner-only where the system has modes) and enters it.
// Returns false when it could not be made or entered; the game then runs in the current folder.
bool enter_base_dir(const std::string& dir);

}  // namespace mv
