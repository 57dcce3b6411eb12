/*
 * Runs the update check and the installation against an HTTPS server on loopback, with a real
 * signature over each published archive. Service holds the server, the key and a made-up
 * installation, and its config() swaps starting a process and quitting for entries in Recorder. A
 * test publishes a release, configures an Upd, checks, waits for the checked flag, calls do_update
 * and then waits for a quit or for busy to fall. The work runs on worker threads, so tests poll
 * atomics instead of expecting results on return. The last part runs the probe tool as a child
 * process against the same kind of service.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/update/https_server.h"
#include "tests/update/release_fixture.h"
#include "update/update_check.h"

namespace fs = std::filesystem;
using namespace mvtest;
using mv::Os;

namespace {

// Polls every 2 ms and returns false once the time is up, so callers must test the result. The
// condition is tried before the deadline, so one that already holds succeeds even with a timeout
// of zero.
bool wait_until(const std::function<bool()>& done, double timeout_s = 30.0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// What the update would have started and whether it quit, instead of doing either.
struct Recorder {
    // Guards started, which the start callback may fill from the update's worker while the test
    // thread reads its size. quits is atomic instead, so it can be polled without the lock.
    std::mutex m;
    std::vector<std::vector<std::string>> started;
    std::atomic<int> quits{0};
    size_t count() {
        std::lock_guard<std::mutex> lock(m);
        return started.size();
    }
};

// An update service on loopback, a release key and an installation of build 127.
struct Service {
    // Members are initialised in the order they are declared, and server is built from pki, so pki
    // has to stay above it.
    TestPki pki = make_test_pki();
    TempDir dir;
    HttpsServer server{pki};
    ReleaseKey key = make_release_key();
    Recorder rec;

    Service() {
        std::ofstream(dir.path / "ca.pem") << pki.ca_pem;
        fs::create_directories(dir.path / "tmp");
        make_windows_install(dir.path / "win");
        make_mac_install(dir.path / "Morvath.app");
    }

    void manifest(const std::string& body) { server.set("/download/latest.json", {Route::body, body}); }
    void archive(Os os, Route r) { server.set("/download/" + mv::_upd_zipname(os), std::move(r)); }
    void signature(Os os, const std::string& text) {
        server.set("/download/" + mv::_upd_zipname(os) + ".sig", {Route::body, text});
    }
    // A complete, signed release of `build` for `os`.
    void publish(Os os, int build, const std::vector<ZipEntry>& entries) {
        // The same bytes are served and signed, and the signature also covers the build number and
        // the archive's name. A test can therefore replace a single route afterwards and get
        // exactly one mismatch.
        std::string zip = make_zip(entries);
        manifest("{\"build\": " + std::to_string(build) + "}");
        archive(os, {Route::body, zip});
        signature(os, sign_release(key, build, mv::_upd_zipname(os), zip));
    }

    mv::UpdateConfig config(Os os) {
        mv::UpdateConfig cfg;
        cfg.packaged = true;
        cfg.build = 127;
        cfg.base_url = server.url();
        cfg.key = key.pk;
        cfg.ca_file = (dir.path / "ca.pem").string();
        // One second keeps the stalled download case well inside the 30 seconds wait_until allows.
        cfg.limits.idle_timeout_s = 1;
        cfg.platform.os = os;
        // The macOS program sits three levels inside the bundle, yet the install test expects the
        // script to receive Morvath.app itself. On Windows the program lies directly in the folder
        // to be replaced.
        cfg.platform.exe_path = os == Os::macos ? (dir.path / "Morvath.app/Contents/MacOS/Morvath").string()
                                                : (dir.path / "win/Morvath.exe").string();
        cfg.platform.pid = 4242;
        cfg.platform.temp_root = (dir.path / "tmp").string();
        // The callbacks capture this, so the Service has to outlive the Upd that uses them. The
        // tests declare the Service first, which destroys it last. Returning true reports a
        // successful start.
        cfg.platform.start = [this](const std::vector<std::string>& argv, std::string&) {
            std::lock_guard<std::mutex> lock(rec.m);
            rec.started.push_back(argv);
            return true;
        };
        cfg.platform.quit = [this] { ++rec.quits; };
        return cfg;
    }

    bool temp_empty() { return fs::is_empty(dir.path / "tmp"); }
};

// Checks and, when offered, waits for the check to finish.
void run_check(mv::Upd& u, Service& s, mv::UpdateConfig cfg) {
    // The configuration goes in before the check that depends on it.
    mv::configure_update(u, std::move(cfg));
    mv::check_update(u);
    // checked is expected to be set after a failed check too, otherwise the cases with a 404 or a
    // refused certificate would time out here. A failing ASSERT leaves only this helper, and the
    // calling test carries on.
    ASSERT_TRUE(wait_until([&] { return u.checked.load(); }));
    (void)s;
}

}  // namespace

TEST(UpdateCheck, OffersOnlyANewerBuildWhereThereIsAnArchive) {
    // An unusable manifest leaves latest at the installed build, 127, and 127 is not newer than
    // 127, so nothing is offered. A readable one is stored even when lower, as with 90. Os::other
    // stores 130 but still gets no offer.
    const struct {
        const char* label;
        const char* manifest;  // nullptr: the service answers 404
        Os os;
        int latest;
        bool offer;
    } cases[] = {
        {"newer build", R"({"build": 130})", Os::windows, 130, true},
        {"newer build, macOS", R"({"build": 128})", Os::macos, 128, true},
        {"same build", R"({"build": 127})", Os::windows, 127, false},
        {"older build", R"({"build": 90})", Os::windows, 90, false},
        {"no build field", R"({"version": "3.1"})", Os::windows, 127, false},
        {"build not an integer", R"({"build": "130"})", Os::windows, 127, false},
        {"not JSON", "<html>", Os::windows, 127, false},
        {"no manifest", nullptr, Os::windows, 127, false},
        {"Linux never", R"({"build": 130})", Os::other, 130, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Service s;
        if (c.manifest) s.manifest(c.manifest);
        mv::Upd u;
        run_check(u, s, s.config(c.os));
        EXPECT_EQ(u.latest.load(), c.latest);
        EXPECT_EQ(mv::update_available(u), c.offer);
        // The title is redrawn once for an offer, and never for its absence.
        EXPECT_EQ(mv::take_update_notice(u), c.offer);
        EXPECT_FALSE(mv::take_update_notice(u));
        EXPECT_EQ(mv::update_msg(u), "");
        // The check runs once per program run.
        mv::check_update(u);
        mv::stop_update(u);
        // One hit covers both calls of check_update, so the second one fetched nothing.
        EXPECT_EQ(s.server.hits("/download/latest.json"), 1);
    }
}

TEST(UpdateCheck, UntrustedOrUnreachableServiceGivesNoOffer) {
    Service s;
    s.publish(Os::windows, 130, windows_bundle());
    mv::Upd u;
    mv::UpdateConfig untrusted = s.config(Os::windows);
    untrusted.ca_file = (s.dir.path / "missing.pem").string();
    mv::UpdateConfig other_ca = s.config(Os::windows);
    // This file is readable and well formed, unlike the missing one, but its CA did not issue the
    // server's certificate.
    std::ofstream(s.dir.path / "other.pem") << make_test_pki().ca_pem;
    other_ca.ca_file = (s.dir.path / "other.pem").string();
    mv::UpdateConfig nobody = s.config(Os::windows);
    nobody.base_url = "https://127.0.0.1:1";
    for (mv::UpdateConfig cfg : {untrusted, other_ca, nobody}) {
        run_check(u, s, cfg);
        EXPECT_EQ(u.latest.load(), 127);
        EXPECT_FALSE(mv::update_available(u));
        EXPECT_EQ(mv::update_msg(u), "");
    }
}

TEST(UpdateCheck, DevelopmentRunsAndUnconfiguredBuildsNeverCallOut) {
    Service s;
    s.publish(Os::windows, 130, windows_bundle());
    mv::UpdateConfig dev = s.config(Os::windows);
    dev.packaged = false;
    mv::UpdateConfig no_service = s.config(Os::windows);
    no_service.base_url = "";
    mv::UpdateConfig no_key = s.config(Os::windows);
    no_key.key.reset();
    // Each configuration lacks one thing the check needs: the packaged flag, the service's address
    // or the release key. A complete signed release is published, so a request would find
    // something to fetch.
    for (const mv::UpdateConfig& cfg : {dev, no_service, no_key}) {
        mv::Upd u;
        mv::configure_update(u, cfg);
        mv::check_update(u);
        // Nothing was started, so there is nothing to wait for.
        EXPECT_FALSE(u.kicked.load());
        // A thread object that is not joinable shows that no worker was started.
        EXPECT_FALSE(u.check_worker.joinable());
        u.latest = 130;  // even a known newer build is not offered or fetched
        EXPECT_FALSE(mv::update_available(u));
        mv::do_update(u);
        EXPECT_FALSE(u.busy.load());
        EXPECT_FALSE(u.update_worker.joinable());
    }
    EXPECT_EQ(s.server.requests(), 0);
}

TEST(UpdateInstall, AVerifiedReleaseIsHandedToTheScriptAndTheProgramQuits) {
    for (Os os : {Os::windows, Os::macos}) {
        SCOPED_TRACE(mv::_upd_zipname(os));
        Service s;
        s.publish(os, 130, os == Os::macos ? mac_bundle() : windows_bundle());
        mv::Upd u;
        run_check(u, s, s.config(os));
        ASSERT_TRUE(mv::update_available(u));
        mv::do_update(u);
        EXPECT_TRUE(u.busy.load());
        EXPECT_EQ(mv::update_msg(u), "Lade Update \u2026");
        // Success shows as a quit and failure as busy falling. Waiting for busy alone would run
        // into the timeout on success, because it stays set until the program is gone.
        ASSERT_TRUE(wait_until([&] { return s.rec.quits.load() > 0 || !u.busy.load(); })) << mv::update_msg(u);
        // An ASSERT, because started[0] is read below and would be out of range if nothing had
        // been started.
        ASSERT_EQ(s.rec.count(), 1u) << mv::update_msg(u);
        EXPECT_EQ(s.rec.quits.load(), 1);
        EXPECT_TRUE(u.busy.load());
        EXPECT_EQ(mv::update_msg(u), "Entpacke \u2026");
        const std::vector<std::string>& argv = s.rec.started[0];
        // On macOS the script follows the shell at index 1, on Windows it is at index 3. In both,
        // the installed folder, the unpacked one and the process id come after it, in that order.
        fs::path script = argv[os == Os::macos ? 1 : 3];
        EXPECT_EQ(script.parent_path().parent_path(), s.dir.path / "tmp");
        // rfind with position 0 can match only at the start, so this is a prefix test. The rest of
        // the folder's name is left open.
        EXPECT_EQ(script.parent_path().filename().string().rfind("morvath_upd_", 0), 0u);
        EXPECT_EQ(fs::status(script).permissions() & fs::perms::all, fs::perms(0755));
        fs::path bundle = script.parent_path() / "bundle";
        if (os == Os::macos) {
            EXPECT_EQ(argv[2], (s.dir.path / "Morvath.app").string());
            EXPECT_EQ(argv[3], (bundle / "Morvath.app").string());
        } else {
            EXPECT_EQ(argv[4], (s.dir.path / "win").string());
            EXPECT_EQ(argv[5], (bundle / "Morvath").string());
            // The marker file has to survive unpacking, since an installation without it is
            // refused as not recognised.
            EXPECT_TRUE(fs::exists(bundle / "Morvath" / "Morvath.install"));
        }
        EXPECT_EQ(argv.back(), "4242");
        // The status changed while the title may have been showing: one redraw for it.
        EXPECT_TRUE(mv::take_update_notice(u));
        // Taking the notice clears it, so a second call must find nothing.
        EXPECT_FALSE(mv::take_update_notice(u));
    }
}

TEST(UpdateInstall, APressWhileBusyStartsNoSecondDownload) {
    Service s;
    s.publish(Os::windows, 130, windows_bundle());
    mv::Upd u;
    run_check(u, s, s.config(Os::windows));
    mv::do_update(u);
    // Follows the first call directly, so it meets the update while busy is set.
    mv::do_update(u);
    ASSERT_TRUE(wait_until([&] { return s.rec.quits.load() > 0 || !u.busy.load(); }));
    mv::do_update(u);  // busy until the program has quit
    mv::stop_update(u);
    EXPECT_EQ(s.server.hits("/download/Morvath-Windows.zip.sig"), 1);
    EXPECT_EQ(s.server.hits("/download/Morvath-Windows.zip"), 1);
    EXPECT_EQ(s.rec.count(), 1u);
}

TEST(UpdateInstall, NothingUntrustedIsAppliedAndTheOfferReturns) {
    const std::string win = "Morvath-Windows.zip";
    struct Case {
        const char* label;
        // Runs after a complete valid release is published and before the check, so each case
        // departs from a working update only by what it changes here.
        std::function<void(Service&, mv::UpdateConfig&)> setup;
        const char* error;  // the start of the status text after "Update-Fehler: "
    };
    // The tampered case replaces the last byte with '!', which keeps the length, so a size
    // comparison could not notice it.
    const std::string good_zip = make_zip(windows_bundle());
    // Signs the altered archive with the proper release key. Signature and checksum then match,
    // and the refusal has to come from unpacking.
    auto signed_zip = [](Service& s, const std::vector<ZipEntry>& entries) {
        std::string zip = make_zip(entries);
        s.archive(Os::windows, {Route::body, zip});
        s.signature(Os::windows, sign_release(s.key, 130, "Morvath-Windows.zip", zip));
    };
    std::vector<ZipEntry> slip = windows_bundle(), link_out = windows_bundle(), bomb = windows_bundle();
    // From the bundle folder, "Morvath/.." cancels out and the second ".." climbs into the
    // update's working folder, one level above where the archive may write.
    slip.push_back({ZipEntry::file, "Morvath/../../escaped.txt", "x"});
    // Counted from bundle/Morvath, the four steps up pass bundle, the working folder and tmp, and
    // end in the test's own folder.
    link_out.push_back({ZipEntry::symlink, "Morvath/data", "../../../.."});
    // Three MiB of zeros would pass the default cap of 1 GiB, so this case also lowers the cap to
    // 1 MiB.
    bomb.push_back({ZipEntry::file, "Morvath/big.pak", std::string(3 << 20, '\0')});
    const Case cases[] = {
        {"no signature", [&](Service& s, mv::UpdateConfig&) { s.server.remove("/download/" + win + ".sig"); },
         "Signatur fehlt: Server antwortet 404"},
        {"signed by another key",
         [&](Service& s, mv::UpdateConfig&) { s.signature(Os::windows, sign_release(make_release_key(), 130, win, good_zip)); },
         "Signatur ung\u00fcltig"},
        {"garbled signature", [&](Service& s, mv::UpdateConfig&) { s.signature(Os::windows, "build 130\n"); },
         "Signaturdatei unlesbar"},
        {"an older signed build offered as new",
         [&](Service& s, mv::UpdateConfig&) { s.signature(Os::windows, sign_release(s.key, 120, win, good_zip)); },
         "signierter Build passt nicht"},
        {"tampered archive",
         [&](Service& s, mv::UpdateConfig&) { s.archive(Os::windows, {Route::body, good_zip.substr(0, good_zip.size() - 1) + "!"}); },
         "Pr\u00fcfsumme des Archivs falsch"},
        {"signed zip slip", [&](Service& s, mv::UpdateConfig&) { signed_zip(s, slip); }, "unzul\u00e4ssiger Pfad im Archiv"},
        {"signed link out", [&](Service& s, mv::UpdateConfig&) { signed_zip(s, link_out); },
         "Verkn\u00fcpfung zeigt aus dem Archiv"},
        {"signed size bomb",
         [&](Service& s, mv::UpdateConfig& cfg) {
             signed_zip(s, bomb);
             cfg.limits.unpack.max_total_bytes = 1 << 20;
         },
         "Archiv entpackt zu gro\u00df"},
        {"stalled download", [&](Service& s, mv::UpdateConfig&) { s.archive(Os::windows, {Route::stall, "PK"}); },
         "Zeit\u00fcberschreitung"},
        {"endless download",
         [&](Service& s, mv::UpdateConfig& cfg) {
             s.archive(Os::windows, {Route::endless, ""});
             cfg.limits.archive_bytes = 1 << 20;
         },
         "Download zu gro\u00df"},
        {"installation not recognisably ours",
         [&](Service& s, mv::UpdateConfig&) { fs::remove(s.dir.path / "win" / "Morvath.install"); },
         "Installation nicht erkannt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Service s;
        s.publish(Os::windows, 130, windows_bundle());
        mv::UpdateConfig cfg = s.config(Os::windows);
        // Has to come after publish and config, whose routes and settings it overwrites, and
        // before run_check, which hands cfg to the update.
        c.setup(s, cfg);
        mv::Upd u;
        run_check(u, s, cfg);
        mv::do_update(u);
        // Busy stays set after a successful handover, so an update wrongly accepted here ends in a
        // timeout and fails the test.
        ASSERT_TRUE(wait_until([&] { return !u.busy.load(); }));
        mv::stop_update(u);
        std::string msg = mv::update_msg(u);
        // Only the start is compared, because the message may go on with details after the
        // expected words.
        EXPECT_EQ(msg.rfind(std::string("Update-Fehler: ") + c.error, 0), 0u) << msg;
        EXPECT_EQ(s.rec.count(), 0u);
        EXPECT_EQ(s.rec.quits.load(), 0);
        EXPECT_TRUE(mv::update_available(u));
        // A failed update must remove its working folder, including a partial download or
        // half-unpacked files.
        EXPECT_TRUE(s.temp_empty());
        EXPECT_FALSE(fs::exists(s.dir.path / "escaped.txt"));
        EXPECT_FALSE(fs::exists(s.dir.path / "tmp" / "escaped.txt"));
    }
}

TEST(UpdateInstall, ErrorTextKeepsFiftyCharacters) {
    const struct {
        std::string why, shown;
    } cases[] = {
        {"kurz", "Update-Fehler: kurz"},
        {std::string(50, 'a'), "Update-Fehler: " + std::string(50, 'a')},
        {std::string(51, 'a'), "Update-Fehler: " + std::string(50, 'a')},
        // Umlauts count as one character each and are never split.
        {std::string(49, 'a') + "\u00e4\u00f6\u00fc", "Update-Fehler: " + std::string(49, 'a') + "\u00e4"},
        {"", "Update-Fehler: "},
    };
    for (const auto& c : cases) EXPECT_EQ(mv::update_error_text(c.why), c.shown);
}

namespace {

struct ProbeRun {
    // Stays -1 when the pipe cannot be made, and is -1 too when the child was ended by a signal
    // instead of exiting.
    int status = -1;
    std::vector<std::string> lines;
};

// Runs the update_probe tool with `args` and collects its standard output line by line.
ProbeRun probe(const std::vector<std::string>& args) {
    // The list holds bare pointers into args, which lives until the call returns. execv needs the
    // closing null pointer to find the end.
    std::vector<const char*> argv{UPDATE_PROBE};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execv(UPDATE_PROBE, const_cast<char**>(argv.data()));
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process, which exit would run a second time.
        _exit(127);
    }
    // The parent's copy of the write end must be closed, or read would never report the end of the
    // output and the loop below would hang.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    ProbeRun run;
    int st = 0;
    // Waiting comes after the pipe is drained: a child blocked on a full pipe would never exit.
    waitpid(child, &st, 0);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) run.lines.push_back(line);
    return run;
}

}  // namespace

TEST(UpdateProbe, ReportsTheOfferTheCheckAndTheReplacementItWouldStart) {
    Service s;
    s.publish(Os::macos, 130, mac_bundle());
    std::string app = (s.dir.path / "Morvath.app").string();
    // Later runs edit this list by position: index 2 is the platform and index 4 the installed
    // build.
    std::vector<std::string> base{s.server.url(), "--platform", "macos", "--build", "127", "--pubkey", s.key.pk_hex(),
                                  "--ca", (s.dir.path / "ca.pem").string()};
    std::vector<std::string> with_install = base;
    with_install.insert(with_install.end(), {"--install", app});
    ProbeRun run = probe(with_install);
    ASSERT_EQ(run.lines.size(), 4u);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines[0], "latest 130 offer yes");
    EXPECT_EQ(run.lines[1], "verified yes");
    ASSERT_EQ(run.lines[2].rfind("script ", 0), 0u);
    fs::path script = run.lines[2].substr(7);
    EXPECT_EQ(script.filename(), "apply.sh");
    EXPECT_TRUE(fs::exists(script));
    // The JSON array begins after the first space of the fourth line.
    auto argv = nlohmann::json::parse(run.lines[3].substr(run.lines[3].find(' ') + 1));
    // The last element is compared with itself because the process id differs on each run. The
    // comparison still requires exactly five elements.
    EXPECT_EQ(argv, nlohmann::json({"/bin/sh", script.string(), app, (script.parent_path() / "bundle" / "Morvath.app").string(),
                                    argv[4].get<std::string>()}));
    // The script's folder outlives the probe, as the check above shows, so the test removes it.
    fs::remove_all(script.parent_path());

    // The same build is no offer; a tampered archive is refused; a wrong key too.
    std::vector<std::string> same = base;
    same[4] = "130";
    run = probe(same);
    EXPECT_EQ(run.lines, std::vector<std::string>{"latest 130 offer no"});
    EXPECT_EQ(run.status, 0);
    // The signature still belongs to the archive published first, so the new bytes fail the
    // checksum. The tool then prints the reason and exits with 1.
    s.archive(Os::macos, {Route::body, make_zip(mac_bundle("Morvath.app", "evil"))});
    run = probe(base);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"latest 130 offer yes", "update-error Pr\u00fcfsumme des Archivs falsch"}));
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> linux_run = base;
    // The altered archive is still being served, but without an offer it is not fetched, so no
    // error line appears.
    linux_run[2] = "linux";
    run = probe(linux_run);
    EXPECT_EQ(run.lines, std::vector<std::string>{"latest 130 offer no"});
    // These calls must exit with 2, which keeps them apart from the 1 of a refused archive.
    EXPECT_EQ(probe({"http://127.0.0.1:1"}).status, 2);
    EXPECT_EQ(probe({s.server.url(), "--platform", "amiga"}).status, 2);
}
