#pragma once
// Which names an update archive may hold: the rules both the unpacker and its tests apply.
#include <filesystem>
#include <string>

namespace mv {

// True when a path given relative to some folder, spelled out, stays inside that folder.
bool stays_inside(const std::filesystem::path& rel);

// True when an archive entry's name may be written below the target folder.
bool safe_entry_name(const std::string& name);

}  // namespace mv
