#include "update/entry_names.h"
#include "update/transfer/transfer.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

namespace fs = std::filesystem;

namespace mv {

namespace {

using Reader = std::unique_ptr<archive, int (*)(archive*)>;

bool inside(const fs::path& p, const fs::path& root) {
    auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    return r == root.end();
}

// Every link, followed as the system would follow it, must end inside the bundle.
bool links_stay_inside(const fs::path& root) {
    std::error_code ec;
    fs::path real_root = fs::canonical(root, ec);
    if (ec) return false;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        // Resolved from the link's own text, so a dangling link is judged by where it would lead.
        fs::path text = fs::read_symlink(it->path(), ec);
        if (ec) return false;
        fs::path target = fs::weakly_canonical(it->path().parent_path() / text, ec);
        if (ec || !inside(target, real_root)) return false;
    }
    return !ec;
}

}  // namespace

namespace transfer {

std::string unpack_zip(const std::string& archive_path, const std::string& dest, const UnpackLimits& limits) {
    Reader in(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(in.get());
    if (archive_read_open_filename(in.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) return "Archiv unlesbar";
    // The writer refuses on its own, too, whatever slips past the checks above it.
    Reader out(archive_write_disk_new(), archive_write_free);
    // Entries are written by absolute path below the folder's real path (no links in it, which
    // the writer would refuse to pass through).
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_NO_OVERWRITE);
    std::error_code ec;
    const fs::path root = fs::canonical(dest, ec);
    if (ec) return "Zielordner fehlt";
    std::int64_t total = 0;
    int entries = 0;
    std::vector<char> buf(1 << 16);
    for (;;) {
        archive_entry* e = nullptr;
        int rc = archive_read_next_header(in.get(), &e);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK) return "Archiv besch\u00e4digt";
        if (++entries > limits.max_entries) return "Archiv hat zu viele Eintr\u00e4ge";
        const char* raw = archive_entry_pathname(e);
        std::string name = raw ? raw : "";
        if (!safe_entry_name(name)) return "unzul\u00e4ssiger Pfad im Archiv";
        mode_t type = archive_entry_filetype(e);
        if (type == AE_IFLNK) {
            const char* t = archive_entry_symlink(e);
            std::string target = t ? t : "";
            fs::path parent = fs::path(name).parent_path();
            if (target.empty() || target.front() == '/' || target.find('\\') != std::string::npos ||
                (target.size() >= 2 && target[1] == ':') || !stays_inside(parent / target))
                return "Verkn\u00fcpfung zeigt aus dem Archiv";
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return "unzul\u00e4ssiger Eintrag im Archiv";
        }
        if (archive_entry_hardlink(e)) return "unzul\u00e4ssiger Eintrag im Archiv";
        archive_entry_set_pathname(e, (root / name).c_str());
        // Only the owner's bits and execute flags travel; no set-id bits from a download.
        archive_entry_set_perm(e, (archive_entry_perm(e) & 0755) | (type == AE_IFDIR ? 0700 : 0600));
        if (archive_write_header(out.get(), e) != ARCHIVE_OK) return "Entpacken fehlgeschlagen";
        if (type == AE_IFREG) {
            for (;;) {
                la_ssize_t n = archive_read_data(in.get(), buf.data(), buf.size());
                if (n == 0) break;
                if (n < 0) return "Archiv besch\u00e4digt";
                total += n;
                // Counted from what really comes out, not from what the entry claims.
                if (total > limits.max_total_bytes) return "Archiv entpackt zu gro\u00df";
                if (archive_write_data(out.get(), buf.data(), static_cast<size_t>(n)) != n)
                    return "Entpacken fehlgeschlagen";
            }
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return "Entpacken fehlgeschlagen";
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK) return "Entpacken fehlgeschlagen";
    if (!links_stay_inside(root)) return "Verkn\u00fcpfung zeigt aus dem Archiv";
    return "";
}

}  // namespace transfer

}  // namespace mv
