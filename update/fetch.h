#pragma once
// HTTPS downloads for the self-update. Certificates are always verified; only https:// is ever
// spoken, redirects included. Every download has a size cap and ends when the connection stalls.
#include <atomic>
#include <cstdint>
#include <string>

namespace mv {

struct FetchLimits {
    std::int64_t max_bytes = 0;   // the body may not be larger
    long connect_timeout_s = 15;
    long idle_timeout_s = 15;     // no progress for this long ends the download
    long total_timeout_s = 0;     // 0: no limit on the whole transfer
};

struct FetchOptions {
    FetchLimits limits;
    std::string ca_file;                      // trust only these authorities (PEM); "" uses the system's store
    const std::atomic<bool>* stop = nullptr;  // set: the transfer ends at the next progress call
};

struct FetchResult {
    bool ok = false;
    std::string error;  // German, for the status line; never holds text from the server
};

// The body of `url` into `out`.
FetchResult fetch_text(const std::string& url, const FetchOptions& opt, std::string& out);
// The body of `url` into the new file `path` (replaced when present).
FetchResult fetch_file(const std::string& url, const FetchOptions& opt, const std::string& path);

}  // namespace mv
