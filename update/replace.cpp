/*
 * Plans and starts the exchange of the installed program for an unpacked new build.
 * plan_replacement picks the planner for the platform, which checks the old and the new
 * installation and returns either a script with its arguments or an error. launch_replacement
 * writes that script, makes it executable and starts it through the platform's start callback. The
 * script waits for the process whose id it was given, so the program has to quit soon after a
 * successful launch. Nothing of the installation is touched before the script runs.
 */
#include "update/replace.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/files.h"
#include "engine/app.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
// POSIX leaves this declaration to the program; start_native passes the environment on to the
// script.
extern char** environ;
#endif
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace fs = std::filesystem;

namespace mv {

// Arguments: the current bundle, the new bundle, the process to wait for. If the rename of the
// current bundle fails nothing else is touched, so a failed update never costs the old version.
const char* const APPLY_SH =
    "#!/bin/sh\n"
    "# Swaps the application bundle given first for the new one given second, once the process\n"
    "# given third has ended; on any failure the old bundle comes back and is started again.\n"
    "cur=$1\n"
    "new=$2\n"
    "pid=$3\n"
    "n=0\n"
    "while kill -0 \"$pid\" 2>/dev/null && [ \"$n\" -lt 120 ]; do\n"
    "  sleep 0.5\n"
    "  n=$((n + 1))\n"
    "done\n"
    "rm -rf \"$cur.old\"\n"
    "if ! mv \"$cur\" \"$cur.old\"; then\n"
    "  open \"$cur\"\n"
    "  exit 1\n"
    "fi\n"
    "if ditto \"$new\" \"$cur\" && xattr -cr \"$cur\" && open \"$cur\"; then\n"
    "  rm -rf \"$cur.old\"\n"
    "  exit 0\n"
    "fi\n"
    "rm -rf \"$cur\"\n"
    "mv \"$cur.old\" \"$cur\"\n"
    "open \"$cur\"\n"
    "exit 1\n";

// Arguments: the installation folder, the new build's folder, the process to wait for. The copy
// goes to a sibling folder first and is swapped in whole; a failed copy or swap leaves the old
// installation where it was.
const char* const APPLY_BAT =
    "@echo off\r\n"
    "setlocal\r\n"
    "rem Arguments: installation folder, new build's folder, process id to wait for.\r\n"
    "set \"DEST=%~1\"\r\n"
    "set \"SRC=%~2\"\r\n"
    "set \"PID=%~3\"\r\n"
    "if not exist \"%DEST%\\Morvath.exe\" exit /b 1\r\n"
    "if not exist \"%DEST%\\Morvath.install\" exit /b 1\r\n"
    "if not exist \"%SRC%\\Morvath.exe\" exit /b 1\r\n"
    "if not exist \"%SRC%\\Morvath.install\" exit /b 1\r\n"
    "set /a n=0\r\n"
    ":wait\r\n"
    "tasklist /fi \"PID eq %PID%\" /nh 2>nul | find \" %PID% \" >nul || goto gone\r\n"
    "set /a n+=1\r\n"
    "if %n% geq 120 goto gone\r\n"
    "ping -n 2 127.0.0.1 >nul\r\n"
    "goto wait\r\n"
    ":gone\r\n"
    "set \"STAGE=%DEST%.neu\"\r\n"
    "set \"OLD=%DEST%.alt\"\r\n"
    "if exist \"%STAGE%\" rmdir /s /q \"%STAGE%\"\r\n"
    "robocopy \"%SRC%\" \"%STAGE%\" /MIR /NFL /NDL /NJH /NJS /NP >nul 2>nul\r\n"
    "if errorlevel 8 goto failed\r\n"
    "if exist \"%OLD%\" rmdir /s /q \"%OLD%\"\r\n"
    "move \"%DEST%\" \"%OLD%\" >nul 2>nul || goto failed\r\n"
    "move \"%STAGE%\" \"%DEST%\" >nul 2>nul || goto restore\r\n"
    "rmdir /s /q \"%OLD%\"\r\n"
    "start \"\" \"%DEST%\\Morvath.exe\"\r\n"
    "exit /b 0\r\n"
    ":restore\r\n"
    "move \"%OLD%\" \"%DEST%\" >nul 2>nul\r\n"
    ":failed\r\n"
    "if exist \"%STAGE%\" rmdir /s /q \"%STAGE%\"\r\n"
    "start \"\" \"%DEST%\\Morvath.exe\"\r\n"
    "exit /b 1\r\n";

namespace {

// symlink_status looks at the entry itself, so a link to a folder doesn't count as a folder. A
// missing or unreadable path gives false instead of throwing.
bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec)) && !ec;
}

// Like is_dir, false for links, even those that lead to a regular file.
bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(p, ec)) && !ec;
}

bool ends_with(const std::string& s, const std::string& tail) {
    // The size test has to come first, or the subtraction would wrap for a string shorter than the
    // tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// An application bundle: a real folder named "*.app" with Contents/MacOS inside.
bool is_app_bundle(const fs::path& p) {
    return p.is_absolute() && ends_with(p.filename().string(), ".app") && is_dir(p) && is_dir(p / "Contents" / "MacOS");
}

// Only the error is set; script and arguments keep their defaults.
Replacement fail(const std::string& why) {
    Replacement r;
    r.error = why;
    return r;
}

Replacement plan_macos(const UpdatePlatform& pf, const fs::path& temp, const fs::path& bundle) {
    fs::path exe(pf.exe_path);
    // The program runs as X.app/Contents/MacOS/program; anything else is not an installation.
    fs::path cur = exe.parent_path().parent_path().parent_path();
    if (!exe.is_absolute() || !is_file(exe) || exe.parent_path().filename() != "MacOS" ||
        exe.parent_path().parent_path().filename() != "Contents" || !is_app_bundle(cur))
        return fail("Installation ist kein App-Paket");
    // The search just compares the end of the path, so the hit is tested again as a real bundle
    // before the script is allowed to copy it.
    std::string found = _find_path(bundle.string(), ".app");
    if (found.empty() || !is_app_bundle(found)) return fail("neue App nicht gefunden");
    Replacement r;
    r.script_path = (temp / "apply.sh").string();
    r.script_text = APPLY_SH;
    // The last three are the script's $1, $2 and $3: old bundle, new bundle, process id. The shell
    // is named outright, with the script as its first argument.
    r.argv = {"/bin/sh", r.script_path, cur.string(), found, std::to_string(pf.pid)};
    return r;
}

// A folder we may mirror into or out of: it holds Morvath.exe and our marker file.
bool is_install_folder(const fs::path& dir) {
    // has_relative_path rules out a bare drive root. The checks are this strict because the script
    // moves, mirrors and deletes the whole folder.
    return dir.is_absolute() && dir.has_relative_path() && is_dir(dir) && is_file(dir / "Morvath.exe") &&
           is_file(dir / INSTALL_MARKER);
}

Replacement plan_windows(const UpdatePlatform& pf, const fs::path& temp, const fs::path& bundle) {
    fs::path exe(pf.exe_path);
    fs::path dest = exe.parent_path();
    // The file name has to match exactly, since the script starts Morvath.exe from this folder
    // after the swap.
    if (!exe.is_absolute() || exe.filename() != "Morvath.exe" || !is_install_folder(dest))
        return fail("Installation nicht erkannt");
    std::string found = _find_path(bundle.string(), "", "Morvath.exe");
    if (found.empty()) return fail("neue exe nicht gefunden");
    // The archive may wrap the build in further folders; whichever folder holds the exe is taken
    // as the source and must carry the marker as well.
    fs::path src = fs::path(found).parent_path();
    if (!is_install_folder(src)) return fail("neue Version ohne Installationsmarke");
    Replacement r;
    r.script_path = (temp / "apply.bat").string();
    r.script_text = APPLY_BAT;
    std::string shell = "cmd.exe";
#if defined(_WIN32)
    char sysdir[MAX_PATH];
    UINT n = GetSystemDirectoryA(sysdir, MAX_PATH);
    // The call returns 0 on failure and the needed size when the buffer is too small, so just a
    // length between the two is a usable path. Otherwise the plain name stays.
    if (n > 0 && n < MAX_PATH) shell = (fs::path(sysdir) / "cmd.exe").string();
#endif
    // The script has to stay at index 3: the Windows start_native writes the switches itself and
    // takes the arguments from there on.
    r.argv = {shell, "/d", "/c", r.script_path, dest.string(), src.string(), std::to_string(pf.pid)};
    return r;
}

#if defined(_WIN32)
// The one command line Windows passes to a new process, quoted so that each argument arrives
// whole; cmd.exe gets its own outer pair of quotes (/s) around the script and its arguments.
std::wstring quote_arg(const std::wstring& a) {
    std::wstring out = L"\"";
    // Backslashes are held back until the next character is known, because they have a special
    // meaning only in front of a quote.
    size_t slashes = 0;
    for (wchar_t c : a) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Before a quote the run is doubled and one more added to escape the quote itself: one
        // backslash and a quote become three backslashes and a quote. Before other characters the
        // run is copied unchanged.
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out.push_back(c);
    }
    // A run at the end stands before the closing quote and is doubled, so a path ending in one
    // backslash doesn't swallow that quote.
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

bool start_native(const std::vector<std::string>& argv, std::string& error) {
    std::vector<std::wstring> w;
    for (const std::string& a : argv) w.push_back(fs::path(a).wstring());
    // With /s, cmd.exe strips just the first and the last quote of what follows /c, which leaves
    // the inner quotes around each argument intact.
    std::wstring cmd = quote_arg(w[0]) + L" /d /s /c \"";
    // Skips the shell and its two switches, already written above, and puts a space before each
    // argument but the first.
    for (size_t i = 3; i < w.size(); ++i) cmd += (i > 3 ? L" " : L"") + quote_arg(w[i]);
    cmd += L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, hence the mutable buffer. No handles are
    // inherited, and the script gets no console of ours, so it can go on after this process has
    // ended.
    if (!CreateProcessW(w[0].c_str(), cmd.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_NO_WINDOW,
                        nullptr, nullptr, &si, &pi)) {
        error = "Skript startet nicht";
        return false;
    }
    // Closing the handles only gives up our hold on the child; it keeps running.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}
#else
bool start_native(const std::vector<std::string>& argv, std::string& error) {
    if (argv.empty()) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The script outlives this process, so its three standard streams go to /dev/null instead of
    // holding on to our terminal or pipes.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session, so the script outlives us and no signal meant for us reaches it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the call. posix_spawn wants char* for
    // historical reasons and doesn't change the strings.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The argument list has to end with a null pointer.
    args.push_back(nullptr);
    pid_t child = 0;
    // Returns the error number directly instead of setting errno. Success means the process was
    // created; how the script ends is not observed here.
    int rc = posix_spawn(&child, argv[0].c_str(), &fa, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        error = "Skript startet nicht";
        return false;
    }
    return true;
}
#endif

// An empty result means the path is unknown. The planners then refuse, since an empty path is not
// absolute.
std::string running_exe() {
#if defined(_WIN32)
    wchar_t buf[32768];
    DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
    // A length equal to the buffer size means the path was cut off, and it is treated as a
    // failure.
    return n > 0 && n < 32768 ? fs::path(std::wstring(buf, n)).string() : std::string();
#elif defined(__APPLE__)
    char buf[4096];
    uint32_t size = sizeof buf;
    if (_NSGetExecutablePath(buf, &size) != 0) return "";
    std::error_code ec;
    // Resolves links and relative parts, so that plan_macos can climb from the program to its real
    // bundle by parent folders.
    fs::path p = fs::canonical(buf, ec);
    return ec ? std::string() : p.string();
#else
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
#endif
}

}  // namespace

std::optional<Os> parse_os(const std::string& name) {
    if (name == "windows") return Os::windows;
    if (name == "macos") return Os::macos;
    // Linux is a known name but has no archive, so it maps to Os::other; a name not listed here
    // gives nullopt.
    if (name == "linux") return Os::other;
    return std::nullopt;
}

UpdatePlatform native_update_platform() {
    UpdatePlatform pf;
#if defined(_WIN32)
    pf.os = Os::windows;
    pf.pid = static_cast<long>(GetCurrentProcessId());
#elif defined(__APPLE__)
    pf.os = Os::macos;
    pf.pid = static_cast<long>(getpid());
#else
    pf.os = Os::other;
    pf.pid = static_cast<long>(getpid());
#endif
    pf.exe_path = running_exe();
    std::error_code ec;
    // On an error the path comes back empty instead of throwing.
    pf.temp_root = fs::temp_directory_path(ec).string();
    pf.start = start_native;
    pf.quit = [] { engine::app_quit(); };
    return pf;
}

std::string _upd_zipname(Os os) {
    switch (os) {
        case Os::macos: return "Morvath-macOS.zip";
        case Os::windows: return "Morvath-Windows.zip";
        // An empty name stands for a platform without an archive.
        case Os::other: return "";
    }
    return "";
}

// Two kinds of search: with a name it looks for a file, without one for a folder whose path ends
// in endswith. An empty string means nothing was found.
std::string _find_path(const std::string& root, const std::string& endswith, const std::string& name) {
    // Depth first, parents before children, like walking the tree top-down; links are not followed.
    std::vector<fs::path> todo{fs::path(root)};
    while (!todo.empty()) {
        fs::path dir = todo.back();
        todo.pop_back();
        // Tested when a folder is taken from the stack, so the root itself can match and a parent
        // is returned before anything nested in it.
        if (name.empty() && !endswith.empty() && ends_with(dir.string(), endswith)) return dir.string();
        std::vector<fs::path> dirs, files;
        std::error_code ec;
        // The error_code forms keep an unreadable folder from throwing; its listing simply ends
        // and the search goes on with the rest.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (is_dir(it->path())) dirs.push_back(it->path());
            else if (is_file(it->path())) files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        if (!name.empty())
            for (const fs::path& f : files)
                if (f.filename() == name) return f.string();
        // Sorting through reverse iterators gives descending order: c, b, a are pushed and a is
        // popped first. The result so doesn't depend on the order the file system lists entries
        // in.
        std::sort(dirs.rbegin(), dirs.rend());  // the stack then visits them in name order
        for (const fs::path& d : dirs) todo.push_back(d);
    }
    return "";
}

Replacement plan_replacement(const UpdatePlatform& pf, const std::string& temp_dir, const std::string& bundle) {
    switch (pf.os) {
        case Os::macos: return plan_macos(pf, temp_dir, bundle);
        case Os::windows: return plan_windows(pf, temp_dir, bundle);
        case Os::other: break;
    }
    return fail("kein Update-Archiv f\u00fcr diese Plattform");
}

// An empty result means the script was started, not that the swap worked. On macOS the script
// polls up to 120 times at half a second, about 60 seconds, and then goes ahead even if the
// process is still there.
std::string launch_replacement(const UpdatePlatform& pf, const Replacement& r) {
    if (!write_file_atomic(r.script_path, r.script_text)) return "Skript nicht schreibbar";
    std::error_code ec;
    // Replaces the mode outright with 755, whatever permissions the file was created with.
    fs::permissions(r.script_path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace, ec);
    if (ec) return "Skript nicht ausf\u00fchrbar";
    std::string err;
    // A missing callback counts as a failed start. The callback's own message is preferred, and
    // the general one fills in when it left none.
    if (!pf.start || !pf.start(r.argv, err)) return err.empty() ? "Skript startet nicht" : err;
    return "";
}

}  // namespace mv
