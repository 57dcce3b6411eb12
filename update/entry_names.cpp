/*
 * Decides whether the name of an archive entry may be written below a target folder, first by its
 * spelling and then by following its parts.
 */
#include "update/entry_names.h"

namespace fs = std::filesystem;

namespace mv {

bool stays_inside(const fs::path& rel) {
    if (rel.empty() || rel.is_absolute() || rel.has_root_name()) return false;
    int depth = 0;
    // Normalising folds "a/../b" into "b"; a ".." that remains stands in front and takes the depth
    // below 0.
    for (const fs::path& part : rel.lexically_normal()) {
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (part != "." && !part.empty()) {
            ++depth;
        }
    }
    return true;
}

bool safe_entry_name(const std::string& name) {
    if (name.empty() || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) return false;
    if (name.front() == '/') return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
    // Stricter than stays_inside, which would accept "a/../b".
    for (const fs::path& part : fs::path(name))
        if (part == "..") return false;
    return stays_inside(fs::path(name));
}

}  // namespace mv
