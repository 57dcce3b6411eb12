/*
 * Reads, replaces, tests and removes files by path, with failures coming back as false or nullopt.
 * The three writers share write_via_temp and differ only in the creation mode and in whether they
 * wait for the disk. That helper has a POSIX and a Windows form, and both rename only after the
 * whole content has been written without error.
 */
#include "base/files.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace mv {

namespace fs = std::filesystem;

namespace {

// Atomic, so that two threads writing the same path at once get different temporary names.
std::atomic<unsigned> g_temp_counter{0};

std::string temp_path_for(const std::string& path) {
#ifdef _WIN32
    unsigned long pid = 0;
#else
    unsigned long pid = static_cast<unsigned long>(::getpid());
#endif
    // The name extends the target's own path, which keeps both in one folder: a rename cannot
    // cross file systems. Path "a.json", process 41 and counter 0 give "a.json.tmp41_0".
    return path + ".tmp" + std::to_string(pid) + "_" + std::to_string(g_temp_counter++);
}

#ifndef _WIN32
bool write_all(int fd, std::string_view data) {
    const char* p = data.data();
    size_t left = data.size();
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; a call
    // interrupted by a signal is simply repeated.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The new name is an entry in the folder, which syncing the file itself does not cover.
void sync_parent_folder(const std::string& path) {
    std::string dir = fs::path(path).parent_path().string();
    if (dir.empty()) dir = ".";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);  // best effort: the rename itself already happened
    ::close(fd);
}

bool write_via_temp(const std::string& path, std::string_view data, mode_t mode, bool sync = true) {
    std::string tmp = temp_path_for(path);
    // The mode is given at creation, so a secret is never readable by others, not even for the
    // moment before a chmod would run.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    // The data must reach the disk before the rename; otherwise a power loss could leave the new
    // name on incomplete content.
    bool ok = write_all(fd, data) && (!sync || ::fsync(fd) == 0);
    // close stands first so that it runs even after a failed write.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    if (sync) sync_parent_folder(path);
    return true;
}
#else
bool write_via_temp(const std::string& path, std::string_view data, int, bool = true) {
    std::string tmp = temp_path_for(path);
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(data.data(), static_cast<std::streamsize>(data.size()));
        f.flush();
        // The flush above brings out errors still hidden in the buffer, and the block's end closes
        // the file before it is renamed.
        if (!f) {
            f.close();
            std::error_code ec;
            fs::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}
#endif

}  // namespace

std::optional<std::string> read_file(const std::string& path) {
    std::error_code ec;
    // Folders are turned away here, while an empty file still gives an empty string.
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) return std::nullopt;
    return data;
}

bool write_file_atomic(const std::string& path, std::string_view data) {
    return write_via_temp(path, data, 0666);  // the umask decides, as for any new file
}

bool write_file_private(const std::string& path, std::string_view data) {
    return write_via_temp(path, data, 0600);
}

bool write_file_unsynced(const std::string& path, std::string_view data) {
    return write_via_temp(path, data, 0666, false);
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool remove_file(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
    // Asks for the end state, since removing a file that was never there also counts as success.
    return !ec && !fs::exists(path, ec);
}

bool make_dirs(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

}  // namespace mv
