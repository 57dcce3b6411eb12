#pragma once
// The self-update: a background check for a newer build when the title first shows, and on the
// player's word a background download that is verified against the release key, unpacked
// safely and handed to a script that swaps the installation once the program has quit.
//
// `upd` is shared between the game thread and the two short-lived workers: its flags are atomic,
// its text sits behind a mutex, and each worker takes its own copy of the configuration.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "update/fetch.h"
#include "update/replace.h"
#include "update/signature.h"
#include "update/unpack.h"

namespace mv {

struct UpdateLimits {
    std::int64_t manifest_bytes = 64 << 10;
    std::int64_t signature_bytes = 4 << 10;
    std::int64_t archive_bytes = std::int64_t{512} << 20;
    long manifest_timeout_s = 6;
    long signature_timeout_s = 15;
    long connect_timeout_s = 15;
    long idle_timeout_s = 15;
    UnpackLimits unpack;
};

struct UpdateConfig {
    bool packaged = false;         // a release build; a development run never asks the service
    int build = 0;                 // the running build
    std::string base_url;          // "https://host[:port]"; "" means no check at all
    std::optional<PublicKey> key;  // the release key; without one there is nothing to trust
    std::string ca_file;           // authorities to trust instead of the system's (tools and tests only)
    UpdateLimits limits;
    UpdatePlatform platform;
};

// This build's values: packaged or not, its number, the compiled-in service and key, this machine.
UpdateConfig release_update_config();

struct Upd {
    UpdateConfig cfg;
    bool configured = false;
    std::atomic<int> latest{0};         // newest build known
    std::atomic<bool> checked{false};   // the manifest request has finished, either way
    std::atomic<bool> busy{false};      // a download and replacement is under way
    std::atomic<bool> kicked{false};    // the check has started (once per program run)
    std::atomic<bool> shown{false};     // the title was redrawn for the offer
    std::atomic<int> status_rev{0};     // counts changes of `msg` made by the download worker
    int status_seen = 0;                // the game thread's last redrawn `status_rev`
    std::atomic<bool> stop{false};      // ends both workers early (shutdown)
    mutable std::mutex text_mutex;
    std::string msg;                    // the update's status text; guarded by `text_mutex`
    std::thread check_worker, update_worker;
    ~Upd();
};
extern Upd upd;

// Stops any worker and starts `u` afresh with `cfg`.
void configure_update(Upd& u, UpdateConfig cfg);
// Ends both workers and waits for them (each gives up at its next progress call).
void stop_update(Upd& u);

void check_update(Upd& u);
bool update_available(const Upd& u);
void do_update(Upd& u);
std::string update_msg(const Upd& u);
// True once for each reason the title should be drawn again: the check found a newer build,
// or the download's status changed (including its failure, which brings the offer back).
bool take_update_notice(Upd& u);

// The game's own record, configured on first use with `release_update_config()`.
void check_update();
bool update_available();
void do_update();
bool take_update_notice();
bool update_busy();
int update_latest();
std::string update_msg();

// "Update-Fehler: " and at most the first 50 characters of `why`.
std::string update_error_text(const std::string& why);

// Downloads the signature file and the archive for `announced`, checks both and unpacks into a
// new temporary folder. On success `temp_dir` holds the folder and `bundle_dir` the unpacked
// files; on failure `error` is set and nothing is left behind.
struct FetchedBundle {
    std::string error;
    std::string temp_dir, bundle_dir;
};
FetchedBundle fetch_and_unpack(const UpdateConfig& cfg, int announced, const std::atomic<bool>* stop,
                               const std::function<void(const std::string&)>& on_status);

}  // namespace mv
