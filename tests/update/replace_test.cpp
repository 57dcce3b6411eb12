/*
 * Tests how an unpacked update replaces an installation, first as a plan and then by running the
 * macOS script. Fixtures lay out an old installation in a TempDir, unpacked puts a new bundle
 * beside it, and plan_replacement turns both into a script and its arguments or an error. The
 * Windows script is checked as text only. ScriptRun executes the macOS one in a child process with
 * harmless substitutes for the system tools, and the last two tests read the files and the log it
 * leaves behind.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/update/release_fixture.h"
#include "update/replace.h"
#include "update/unpack.h"

namespace fs = std::filesystem;
using namespace mvtest;

namespace {

// A file that can't be opened reads as "", the same as an empty one.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void touch(const fs::path& p, const std::string& text = "") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// Unpacks `entries` into dir/tmp/bundle as the update does.
fs::path unpacked(const fs::path& dir, const std::vector<ZipEntry>& entries) {
    // The folder names are fixed, so a test that needs several bundles passes a different dir for
    // each.
    fs::path tmp = dir / "tmp";
    fs::create_directories(tmp / "bundle");
    // The stream is a temporary and closes here, so the whole archive is on disk before unpack_zip
    // opens it.
    std::ofstream(tmp / "a.zip", std::ios::binary) << make_zip(entries);
    EXPECT_EQ(mv::unpack_zip((tmp / "a.zip").string(), (tmp / "bundle").string(), {}), "");
    return tmp / "bundle";
}

// The process id is a fixed number that the tests look for in the arguments; the plans made with
// it are not run.
mv::UpdatePlatform platform(mv::Os os, const fs::path& exe) {
    mv::UpdatePlatform pf;
    pf.os = os;
    pf.exe_path = exe.string();
    pf.pid = 4242;
    return pf;
}

}  // namespace

TEST(UpdateReplace, ArchiveNamesByPlatform) {
    EXPECT_EQ(mv::_upd_zipname(mv::Os::macos), "Morvath-macOS.zip");
    EXPECT_EQ(mv::_upd_zipname(mv::Os::windows), "Morvath-Windows.zip");
    EXPECT_EQ(mv::_upd_zipname(mv::Os::other), "");
}

TEST(UpdateReplace, FindPathWalksTopDownInNameOrder) {
    TempDir dir;
    fs::path r = dir.path;
    touch(r / "b" / "Morvath.exe");
    touch(r / "a" / "deep" / "Morvath.exe");
    touch(r / "a" / "Inner.app" / "x");
    touch(r / "Z.app" / "Contents" / "Nested.app" / "y");
    fs::create_directories(r / "c");
    fs::create_directory_symlink(r / "a", r / "c" / "Linked.app");
    // b/Morvath.exe lies less deep, yet the one below a is expected: the whole of a is searched
    // before b.
    EXPECT_EQ(mv::_find_path(r.string(), "", "Morvath.exe"), (r / "a" / "deep" / "Morvath.exe").string());
    // Z.app in the root is expected, not Inner.app one level down nor the Nested.app inside Z.app
    // itself.
    EXPECT_EQ(mv::_find_path(r.string(), ".app"), (r / "Z.app").string());
    EXPECT_EQ(mv::_find_path((r / "c").string(), ".app"), "");  // links are not followed
    EXPECT_EQ(mv::_find_path(r.string(), "", "none.exe"), "");
    EXPECT_EQ(mv::_find_path((r / "missing").string(), ".app"), "");
}

// The folder name holds a space and $(x), which a shell would split and expand if the path were
// pasted into the script. As a separate argument it arrives unchanged: argv[1] is the script and
// becomes $0, so argv[2], the installed app, is $1.
TEST(UpdateReplace, MacOsPlanPassesThePathsAsArguments) {
    TempDir dir;
    fs::path app = dir.path / "Programme" / "Mor vath $(x).app";
    make_mac_install(app);
    fs::path bundle = unpacked(dir.path, mac_bundle("Morvath.app"));
    mv::Replacement r = mv::plan_replacement(platform(mv::Os::macos, app / "Contents/MacOS/Morvath"),
                                             (dir.path / "tmp").string(), bundle.string());
    // Stops the test on an error, since a refused plan has no arguments to compare.
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.script_path, (dir.path / "tmp" / "apply.sh").string());
    std::vector<std::string> want{"/bin/sh", r.script_path, app.string(), (bundle / "Morvath.app").string(), "4242"};
    EXPECT_EQ(r.argv, want);
    EXPECT_EQ(r.script_text.find(app.string()), std::string::npos);
    EXPECT_NE(r.script_text.find("cur=$1"), std::string::npos);
}

TEST(UpdateReplace, RefusesWhatIsNotAnInstallation) {
    TempDir dir;
    fs::path root = dir.path;
    make_mac_install(root / "Good.app");
    touch(root / "NoApp" / "Contents" / "MacOS" / "Morvath");
    touch(root / "Flat.app" / "Morvath");
    make_windows_install(root / "win");
    touch(root / "plain" / "Morvath.exe");
    fs::path mac_new = unpacked(root / "m", mac_bundle());
    fs::path mac_none = unpacked(root / "n", {{ZipEntry::file, "readme.txt", "x"}});
    // Has a folder ending in .app but no program inside, so finding the name alone must not be
    // enough.
    fs::path mac_hollow = unpacked(root / "h", {{ZipEntry::file, "Hollow.app/readme.txt", "x"}});
    fs::path win_new = unpacked(root / "w", windows_bundle());
    fs::path win_unmarked = unpacked(root / "u", {{ZipEntry::file, "Morvath/Morvath.exe", "MZ"}});
    // An empty error marks a plan that must succeed. The failing rows reuse parts of the working
    // ones, so the refusal can be traced to one cause: the Linux row, for instance, has the good
    // Windows paths and differs in os alone.
    const struct {
        const char* label;
        mv::Os os;
        fs::path exe, bundle;
        const char* error;
    } cases[] = {
        {"macOS bundle", mv::Os::macos, root / "Good.app/Contents/MacOS/Morvath", mac_new, ""},
        {"macOS folder not ending in .app", mv::Os::macos, root / "NoApp/Contents/MacOS/Morvath", mac_new,
         "Installation ist kein App-Paket"},
        {"macOS .app without Contents/MacOS", mv::Os::macos, root / "Flat.app/Morvath", mac_new,
         "Installation ist kein App-Paket"},
        {"macOS relative path", mv::Os::macos, "Good.app/Contents/MacOS/Morvath", mac_new, "Installation ist kein App-Paket"},
        {"macOS missing program", mv::Os::macos, root / "Gone.app/Contents/MacOS/Morvath", mac_new,
         "Installation ist kein App-Paket"},
        {"macOS archive without an app", mv::Os::macos, root / "Good.app/Contents/MacOS/Morvath", mac_none,
         "neue App nicht gefunden"},
        {"macOS archive with a hollow app", mv::Os::macos, root / "Good.app/Contents/MacOS/Morvath", mac_hollow,
         "neue App nicht gefunden"},
        {"Windows installation", mv::Os::windows, root / "win/Morvath.exe", win_new, ""},
        {"Windows folder without marker", mv::Os::windows, root / "plain/Morvath.exe", win_new,
         "Installation nicht erkannt"},
        {"Windows archive without exe", mv::Os::windows, root / "win/Morvath.exe", mac_none, "neue exe nicht gefunden"},
        {"Windows archive without marker", mv::Os::windows, root / "win/Morvath.exe", win_unmarked,
         "neue Version ohne Installationsmarke"},
        {"Linux", mv::Os::other, root / "win/Morvath.exe", win_new, "kein Update-Archiv f\u00fcr diese Plattform"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        mv::Replacement r = mv::plan_replacement(platform(c.os, c.exe), (root / "tmp").string(), c.bundle.string());
        EXPECT_EQ(r.error, c.error);
        // A plan has arguments exactly when it has no error, so a caller can't start something
        // that was refused.
        EXPECT_EQ(r.argv.empty(), *c.error != '\0');
    }
}

TEST(UpdateReplace, WindowsScriptTakesItsPathsAsArgumentsAndSwapsThroughAStagingFolder) {
    TempDir dir;
    make_windows_install(dir.path / "Spiele" / "Morvath");
    fs::path bundle = unpacked(dir.path, windows_bundle());
    mv::Replacement r = mv::plan_replacement(platform(mv::Os::windows, dir.path / "Spiele/Morvath/Morvath.exe"),
                                             (dir.path / "tmp").string(), bundle.string());
    ASSERT_EQ(r.error, "");
    // Must hold before argv is indexed below.
    ASSERT_EQ(r.argv.size(), 7u);
    // Only the file name is compared, which leaves the folder of cmd.exe open.
    EXPECT_EQ(fs::path(r.argv[0]).filename(), "cmd.exe");
    EXPECT_EQ(std::vector<std::string>(r.argv.begin() + 1, r.argv.end()),
              (std::vector<std::string>{"/d", "/c", (dir.path / "tmp" / "apply.bat").string(),
                                        (dir.path / "Spiele" / "Morvath").string(), (bundle / "Morvath").string(), "4242"}));
    const std::string& s = r.script_text;
    // Every line ends in CR LF, and no path of this machine is written into the text.
    size_t lf = 0, crlf = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n') {
            ++lf;
            if (i > 0 && s[i - 1] == '\r') ++crlf;
        }
    // Without this an empty script would pass the next check with 0 equal to 0.
    EXPECT_GT(lf, 10u);
    EXPECT_EQ(lf, crlf);
    EXPECT_EQ(s.find(dir.path.string()), std::string::npos);
    // In a batch file %~1 is the first argument without its surrounding quotes; the script puts
    // its own quotes around the paths, as the robocopy part shows.
    for (const char* part : {"%~1", "%~2", "%~3", "Morvath.install", "PID eq %PID%", "robocopy \"%SRC%\" \"%STAGE%\" /MIR",
                             "goto restore"})
        EXPECT_NE(s.find(part), std::string::npos) << part;
    EXPECT_EQ(s.find("timeout /t 2"), std::string::npos);
}

namespace {

// Runs apply.sh for real, with ditto, xattr and open replaced by stand-ins that log and copy.
struct ScriptRun {
    // Lives as long as the run, so the tests can still read app and log after the script has
    // ended.
    TempDir dir;
    fs::path app, bundle, log;
    int status = -1;

    // Does the whole run: returns once the script has finished, with its wait status in status.
    // copy_fails selects a ditto that leaves a partial copy and exits with 1.
    explicit ScriptRun(bool copy_fails) {
        app = dir.path / "Apps" / "Mor vath.app";
        make_mac_install(app);
        bundle = unpacked(dir.path, mac_bundle("Morvath.app")) / "Morvath.app";
        fs::path bin = dir.path / "bin";
        log = dir.path / "log";
        // The failing version leaves a file named half in the target, so the test can see whether
        // the script clears a broken copy. The working one relies on the target being gone: cp -R
        // into an existing folder would put the bundle inside it, and Info.plist would still read
        // old.
        touch(bin / "ditto", copy_fails ? "#!/bin/sh\nmkdir -p \"$2\"; echo half > \"$2/half\"; exit 1\n"
                                        : "#!/bin/sh\ncp -R \"$1\" \"$2\"\n");
        touch(bin / "xattr", "#!/bin/sh\necho \"xattr $*\" >> \"$LOG\"\n");
        touch(bin / "open", "#!/bin/sh\necho \"open $1\" >> \"$LOG\"\n");
        // The shell runs a command found through PATH only if it is executable.
        for (const char* f : {"ditto", "xattr", "open"}) fs::permissions(bin / f, fs::perms::owner_all);
        touch(dir.path / "apply.sh", mv::APPLY_SH);
        // A process id that is gone: the script must not wait for it.
        pid_t gone = fork();
        if (gone == 0) _exit(0);
        // Until it is waited for, an ended child remains as a zombie whose id still exists;
        // reaping it is what makes the id gone.
        waitpid(gone, nullptr, 0);
        // Everything the child needs is made before the fork: it only calls execve.
        std::string path = "PATH=" + bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
        std::string log_var = "LOG=" + log.string();
        std::string script = (dir.path / "apply.sh").string(), pid = std::to_string(gone);
        // These arrays borrow the characters of the strings and paths above, which must stay alive
        // and unchanged until execve.
        const char* args[] = {"/bin/sh", script.c_str(), app.c_str(), bundle.c_str(), pid.c_str(), nullptr};
        const char* env[] = {path.c_str(), log_var.c_str(), nullptr};
        pid_t child = fork();
        if (child == 0) {
            execve("/bin/sh", const_cast<char**>(args), const_cast<char**>(env));
            // Reached only if execve fails. 127 is neither of the codes the tests expect, and
            // _exit keeps the child from running on through the tests.
            _exit(127);
        }
        waitpid(child, &status, 0);
    }
};

}  // namespace

TEST(UpdateReplace, MacOsScriptSwapsTheBundleAndStartsTheNewOne) {
    ScriptRun run(false);
    // The exit code means something only after a normal exit, hence WIFEXITED first; a script
    // killed by a signal fails here too.
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    EXPECT_EQ(slurp(run.app / "Contents/Info.plist"), "<plist>new</plist>");
    EXPECT_FALSE(fs::exists(run.app.string() + ".old"));
    // The exact log also fixes the order, attributes cleared before the app is opened, and that
    // each tool ran once with the path in one piece.
    EXPECT_EQ(slurp(run.log), "xattr -cr " + run.app.string() + "\nopen " + run.app.string() + "\n");
}

TEST(UpdateReplace, MacOsScriptRestoresTheOldBundleWhenTheCopyFails) {
    ScriptRun run(true);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1);
    EXPECT_EQ(slurp(run.app / "Contents/Info.plist"), "<plist>old</plist>");
    EXPECT_FALSE(fs::exists(run.app / "half"));
    EXPECT_FALSE(fs::exists(run.app.string() + ".old"));
    EXPECT_EQ(slurp(run.log), "open " + run.app.string() + "\n");
}
