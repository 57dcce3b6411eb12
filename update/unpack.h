#pragma once
// Unpacks a verified update archive, still refusing anything that could write outside the
// target folder: absolute names, drive letters, "..", backslashes, links that point out of the
// bundle, entries other than files, folders and links, and more data or entries than any release.
#include <cstdint>
#include <string>

#include "update/entry_names.h"

namespace mv {

struct UnpackLimits {
    std::int64_t max_total_bytes = std::int64_t{1} << 30;  // 1 GiB, far above any release
    int max_entries = 20000;
};

// Unpacks the zip `archive` into the existing empty folder `dest`. Returns "" or the error.
std::string unpack_zip(const std::string& archive, const std::string& dest, const UnpackLimits& limits);

}  // namespace mv
