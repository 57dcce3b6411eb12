/*
 * Runs the self-update on two worker threads that report to the game thread through a shared
 * `Upd`. The check worker reads the newest build number; if it beats the running one, `do_update`
 * starts the second worker, which fetches, verifies and unpacks the archive, launches the
 * replacement and asks the program to quit. The game thread polls `take_update_notice` to learn
 * when to redraw. A record must be configured before its check starts, and `stop_update` must join
 * the workers before the record is reset or destroyed.
 */
#include "update/update_check.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "core/buildinfo.h"
#include "update/update_service.h"

#if !defined(_WIN32)
#include <stdlib.h>
#endif

namespace fs = std::filesystem;

namespace mv {

Upd upd;

// Destroying a std::thread that is still joinable ends the program, so both are joined first.
Upd::~Upd() { stop_update(*this); }

namespace {

void set_msg(Upd& u, const std::string& text) {
    std::lock_guard<std::mutex> lock(u.text_mutex);
    u.msg = text;
}

// A fresh folder "morvath_upd_XXXXXX" under `root`, made by us alone; "" on failure.
std::string make_temp_dir(const std::string& root) {
    fs::path base = root.empty() ? fs::path(".") : fs::path(root);
#if !defined(_WIN32)
    // mkdtemp replaces the six X in place and creates the folder for this user only, so `tmpl`
    // holds the real name afterwards.
    std::string tmpl = (base / "morvath_upd_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return "";
    return tmpl;
#else
    std::random_device rd;
    for (int i = 0; i < 16; ++i) {
        fs::path p = base / ("morvath_upd_" + std::to_string(rd()));
        std::error_code ec;
        // create_directory returns false for a name that already exists; such a folder is never
        // adopted, and the next random number is tried.
        if (fs::create_directory(p, ec) && !ec) return p.string();
    }
    return "";
#endif
}

void remove_tree(const std::string& dir) {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
}

// Waits `seconds`, unless shutdown comes first.
void pause_for(const std::atomic<bool>& stop, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Sleeps in slices of 10 ms, so a stop request is noticed after about one slice instead of the
    // whole wait.
    while (!stop.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool can_check(const UpdateConfig& cfg) {
    return cfg.packaged && !cfg.base_url.empty() && cfg.key.has_value();
}

void run_check(Upd& u, UpdateConfig cfg) {
    FetchOptions opt;
    opt.limits.max_bytes = cfg.limits.manifest_bytes;
    opt.limits.connect_timeout_s = cfg.limits.manifest_timeout_s;
    opt.limits.idle_timeout_s = cfg.limits.manifest_timeout_s;
    opt.limits.total_timeout_s = cfg.limits.manifest_timeout_s;
    opt.ca_file = cfg.ca_file;
    opt.stop = &u.stop;
    std::string body;
    // Any failure leaves `latest` as it was: a failed check is silent.
    if (fetch_text(cfg.base_url + "/download/latest.json", opt, body).ok) {
        // An unreadable manifest also leaves `latest` alone.
        if (std::optional<int> b = parse_manifest_build(body)) u.latest = *b;
    }
    // Set after `latest`: `take_update_notice` tests `checked` first and then finds the final
    // number.
    u.checked = true;
}

void run_update(Upd& u, UpdateConfig cfg, int announced) {
    auto status = [&u](const std::string& text) {
        set_msg(u, text);
        ++u.status_rev;
    };
    FetchedBundle b = fetch_and_unpack(cfg, announced, &u.stop, status);
    std::string err = b.error;
    if (err.empty()) {
        // On success the temporary folder stays, because the launched replacement still needs the
        // unpacked bundle.
        Replacement r = plan_replacement(cfg.platform, b.temp_dir, b.bundle_dir);
        err = r.error.empty() ? launch_replacement(cfg.platform, r) : r.error;
    }
    if (!err.empty()) {
        // After a failed fetch `temp_dir` is empty and this does nothing; it matters when planning
        // or launching failed after a good unpack.
        remove_tree(b.temp_dir);
        status(update_error_text(err));
        // `status` has already raised the count once, and a redraw for that may still have seen
        // `busy` set. Raising it again after clearing the flag brings another redraw, with the
        // offer open again.
        u.busy = false;
        ++u.status_rev;
        return;
    }
    // The script waits for this process to end; give the title a moment to show the status.
    pause_for(u.stop, 0.3);
    if (cfg.platform.quit) cfg.platform.quit();
}

}  // namespace

UpdateConfig release_update_config() {
    UpdateConfig cfg;
    cfg.packaged = PACKAGED;
    cfg.build = BUILD;
    cfg.base_url = UPDATE_URL;
    while (!cfg.base_url.empty() && cfg.base_url.back() == '/') cfg.base_url.pop_back();
    cfg.key = parse_public_key(UPDATE_PUBKEY);
    cfg.platform = native_update_platform();
    return cfg;
}

void stop_update(Upd& u) {
    // The flag goes up before either join; otherwise the join would wait for a full download.
    u.stop = true;
    if (u.check_worker.joinable()) u.check_worker.join();
    if (u.update_worker.joinable()) u.update_worker.join();
}

void configure_update(Upd& u, UpdateConfig cfg) {
    stop_update(u);
    // Lowered only once both workers have ended, and before new ones start, which would otherwise
    // give up at once.
    u.stop = false;
    // Starting from the running build means nothing is on offer until a manifest names a higher
    // one: with build 41, 41 offers nothing and 42 does.
    u.latest = cfg.build;
    u.checked = false;
    u.busy = false;
    u.kicked = false;
    u.shown = false;
    u.status_rev = 0;
    u.status_seen = 0;
    set_msg(u, "");
    u.cfg = std::move(cfg);
    u.configured = true;
}

void check_update(Upd& u) {
    // The exchange lets one call through; later ones return even if the check failed. A record
    // that may not check leaves `kicked` unset.
    if (!can_check(u.cfg) || u.kicked.exchange(true)) return;
    // std::thread copies `u.cfg` here on the calling thread, so the worker never reads the shared
    // one.
    u.check_worker = std::thread(run_check, std::ref(u), u.cfg);
}

bool update_available(const Upd& u) {
    return can_check(u.cfg) && u.latest.load() > u.cfg.build && !_upd_zipname(u.cfg.platform.os).empty();
}

void do_update(Upd& u) {
    if (!update_available(u)) return;
    // A second press while one runs does nothing.
    if (u.busy.exchange(true)) return;
    // Written before the worker starts, so it cannot overwrite the worker's own status.
    set_msg(u, "Lade Update \u2026");
    // The worker of an earlier, failed try has already cleared `busy` and is at its end.
    if (u.update_worker.joinable()) u.update_worker.join();
    // Assigning over a joinable thread would end the program, hence the join above. After a
    // successful launch `busy` stays set, so no second update can start.
    u.update_worker = std::thread(run_update, std::ref(u), u.cfg, u.latest.load());
}

std::string update_msg(const Upd& u) {
    std::lock_guard<std::mutex> lock(u.text_mutex);
    return u.msg;
}

bool take_update_notice(Upd& u) {
    // Read before the rest: a change that arrives during this call still differs from
    // `status_seen` next time and is not lost.
    int rev = u.status_rev.load();
    if (u.checked && update_available(u) && !u.shown) {
        u.shown = true;
        // The redraw for the offer shows the current status too, so both reasons are used up
        // together.
        u.status_seen = rev;
        return true;
    }
    if (rev != u.status_seen) {
        u.status_seen = rev;
        return true;
    }
    return false;
}

namespace {
Upd& game_upd() {
    // `configured` is a plain bool that the workers don't touch; the functions below belong on the
    // game thread.
    if (!upd.configured) configure_update(upd, release_update_config());
    return upd;
}
}  // namespace

void check_update() { check_update(game_upd()); }
bool update_available() { return update_available(game_upd()); }
void do_update() { do_update(game_upd()); }
bool take_update_notice() { return take_update_notice(game_upd()); }
bool update_busy() { return game_upd().busy.load(); }
int update_latest() { return game_upd().latest.load(); }
std::string update_msg() { return update_msg(game_upd()); }

std::string update_error_text(const std::string& why) {
    // Fifty characters, not bytes: a cut never splits an umlaut.
    size_t end = 0;
    int chars = 0;
    while (end < why.size() && chars < 50) {
        unsigned char c = static_cast<unsigned char>(why[end]);
        // The lead byte gives the length in UTF-8: "ü" begins with 0xC3, and 0xC3 >> 5 is 6, so
        // two bytes count as one character. A stray byte counts as one, and the min below keeps a
        // cut-off sequence inside the string.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 1;
        end = std::min(why.size(), end + len);
        ++chars;
    }
    return "Update-Fehler: " + why.substr(0, end);
}

FetchedBundle fetch_and_unpack(const UpdateConfig& cfg, int announced, const std::atomic<bool>* stop,
                               const std::function<void(const std::string&)>& on_status) {
    FetchedBundle out;
    std::string zip = _upd_zipname(cfg.platform.os);
    if (zip.empty()) {
        out.error = "kein Update-Archiv f\u00fcr diese Plattform";
        return out;
    }
    if (!cfg.key) {
        out.error = "kein Schl\u00fcssel zum Pr\u00fcfen";
        return out;
    }
    std::string temp = make_temp_dir(cfg.platform.temp_root);
    if (temp.empty()) {
        out.error = "kein tempor\u00e4rer Ordner";
        return out;
    }
    // Removes the folder with whatever was downloaded or unpacked and clears both paths, so
    // callers have nothing left to delete.
    auto fail = [&](const std::string& why) {
        remove_tree(temp);
        out.error = why;
        out.temp_dir.clear();
        out.bundle_dir.clear();
        return out;
    };
    std::string url = cfg.base_url + "/download/" + zip;
    FetchOptions opt;
    opt.ca_file = cfg.ca_file;
    opt.stop = stop;
    opt.limits.connect_timeout_s = cfg.limits.connect_timeout_s;
    opt.limits.idle_timeout_s = cfg.limits.idle_timeout_s;

    // The small signature first: a bad one costs no archive download.
    std::string sig_text;
    opt.limits.max_bytes = cfg.limits.signature_bytes;
    opt.limits.total_timeout_s = cfg.limits.signature_timeout_s;
    FetchResult r = fetch_text(url + ".sig", opt, sig_text);
    if (!r.ok) return fail("Signatur fehlt: " + r.error);
    std::string why;
    // The signed text is checked against this archive name, the announced build and the running
    // build; its hash is used only after that.
    std::optional<SignedRelease> rel = verify_signature_file(sig_text, *cfg.key, zip, announced, cfg.build, why);
    if (!rel) return fail(why);

    fs::path archive = fs::path(temp) / zip;
    opt.limits.max_bytes = cfg.limits.archive_bytes;
    // Replaces the signature's limit, which the shared options still carry.
    opt.limits.total_timeout_s = 0;
    r = fetch_file(url, opt, archive.string());
    if (!r.ok) return fail(r.error);
    // Ties the archive to the signed hash before any of its content is unpacked.
    if (sha256_file(archive.string()) != rel->sha256) return fail("Pr\u00fcfsumme des Archivs falsch");

    if (on_status) on_status("Entpacke \u2026");
    // A subfolder of its own, since `unpack_zip` expects an empty folder and the archive already
    // lies in `temp`.
    fs::path bundle = fs::path(temp) / "bundle";
    std::error_code ec;
    if (!fs::create_directory(bundle, ec) || ec) return fail("kein tempor\u00e4rer Ordner");
    why = unpack_zip(archive.string(), bundle.string(), cfg.limits.unpack);
    if (!why.empty()) return fail(why);
    out.temp_dir = temp;
    out.bundle_dir = bundle.string();
    return out;
}

}  // namespace mv
