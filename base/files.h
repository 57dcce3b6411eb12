#pragma once
// Whole-file reading and atomic whole-file writing: a temporary file beside the target, then a
// rename, so a failed or interrupted write leaves the old file intact.
#include <optional>
#include <string>
#include <string_view>

namespace mv {

std::optional<std::string> read_file(const std::string& path);
// Returns false (and leaves the old file untouched) on any failure.
bool write_file_atomic(const std::string& path, std::string_view data);
// The same, but the file is readable and writable by its owner only (0600), for secrets.
bool write_file_private(const std::string& path, std::string_view data);
// Still all or nothing for other readers (a temporary file, then a rename), but without waiting
// for the disk: after a crash or power loss the file may be missing or cut off. Only for files
// the program can tell are damaged and make again.
bool write_file_unsynced(const std::string& path, std::string_view data);
bool file_exists(const std::string& path);
bool remove_file(const std::string& path);  // true when the file is gone afterwards (or never was)
bool make_dirs(const std::string& path);  // with parents

}  // namespace mv
