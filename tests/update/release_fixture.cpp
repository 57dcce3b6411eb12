/*
 * Builds signed releases and small installations for the tests, in memory and on disk. Lists from
 * mac_bundle or windows_bundle go through make_zip to become archive bytes; sign_release hashes
 * such bytes, puts the hash into the lines of signed_lines and signs exactly that text with a key
 * from make_release_key. A key has to be made first, as that call also initialises libsodium. The
 * make_*_install functions write the old state that a bundle is to replace, with "old" in the
 * contents where the bundles carry their version.
 */
#include "tests/update/release_fixture.h"

#include <fstream>
#include <random>
#include <stdexcept>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

namespace fs = std::filesystem;

namespace mvtest {

namespace {

// libarchive hands over finished output here; user is the string given to archive_write_open.
// Returning len reports all of it as taken.
la_ssize_t append(archive*, void* user, const void* buf, size_t len) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(buf), len);
    return static_cast<la_ssize_t>(len);
}

// Creates missing parent folders and overwrites an existing file. The temporary stream closes at
// the end of the statement, so the text can be read back at once.
void write_text(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

}  // namespace

// The result is complete only after archive_write_close, which writes the zip's central directory
// through append; out must therefore outlive the archive object.
std::string make_zip(const std::vector<ZipEntry>& entries) {
    std::string out;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open(a, &out, nullptr, append, nullptr);
    for (const ZipEntry& z : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, z.name.c_str());
        // A fixed time keeps the clock out of the archive.
        archive_entry_set_mtime(e, 1700000000, 0);
        // Folders and links get fixed permissions; z.mode counts for files alone. A link carries
        // its target in the header, so no data follows it.
        if (z.kind == ZipEntry::dir) {
            archive_entry_set_filetype(e, AE_IFDIR);
            archive_entry_set_perm(e, 0755);
        } else if (z.kind == ZipEntry::symlink) {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_perm(e, 0777);
            archive_entry_set_symlink(e, z.data.c_str());
        } else {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, z.mode);
            // The size has to be known before the header is written.
            archive_entry_set_size(e, static_cast<la_int64_t>(z.data.size()));
        }
        // Even a warning from libarchive counts as failure, so a test doesn't go on with an entry
        // that was altered or dropped.
        if (archive_write_header(a, e) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
        if (z.kind == ZipEntry::file && !z.data.empty()) archive_write_data(a, z.data.data(), z.data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

std::string ReleaseKey::pk_hex() const {
    // 32 bytes make 64 digits, plus the terminating zero.
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, pk.data(), pk.size());
    return hex;
}

ReleaseKey make_release_key() {
    // sodium_init returns 1 when it has already run, so only a negative result is an error and
    // several keys can be made in one process.
    if (sodium_init() < 0) throw std::runtime_error("sodium");
    ReleaseKey k;
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(k.pk.data(), sk);
    // Assigned with its length, because a key may contain zero bytes.
    k.sk.assign(reinterpret_cast<char*>(sk), sizeof sk);
    return k;
}

std::string sha256_hex(const std::string& bytes) {
    unsigned char d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, d, sizeof d);
    return hex;
}

// Build 130 with archive a.zip gives "build 130", "archive a.zip" and "sha256 " with the hash,
// each ended by a line feed. The signature covers these bytes, so a changed space or line ending
// invalidates it.
std::string signed_lines(int build, const std::string& archive, const std::string& sha) {
    return "build " + std::to_string(build) + "\narchive " + archive + "\nsha256 " + sha + "\n";
}

// The archive name is taken as given and not checked against the bytes, which lets a test sign a
// release for the wrong platform.
std::string sign_release(const ReleaseKey& key, int build, const std::string& archive, const std::string& zip_bytes) {
    std::string lines = signed_lines(build, archive, sha256_hex(zip_bytes));
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(lines.data()), lines.size(),
                         reinterpret_cast<const unsigned char*>(key.sk.data()));
    // The 64 signature bytes become 88 Base64 characters; the macro also counts the terminating
    // zero.
    char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
    return lines + "signature " + b64 + "\n";
}

TempDir::TempDir() {
    std::random_device rd;
    // Two random numbers keep test processes that run side by side in separate folders.
    path = fs::temp_directory_path() / ("morvath_update_test_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path);
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Parents come before their contents and the link after its target. The version is written into
// the files so that a test can tell which bundle it finds.
std::vector<ZipEntry> mac_bundle(const std::string& app, const std::string& version) {
    return {
        {ZipEntry::dir, app + "/", "", 0755},
        {ZipEntry::dir, app + "/Contents/", "", 0755},
        {ZipEntry::dir, app + "/Contents/MacOS/", "", 0755},
        {ZipEntry::file, app + "/Contents/MacOS/Morvath", "#!/bin/sh\necho " + version + "\n", 0755},
        {ZipEntry::file, app + "/Contents/Info.plist", "<plist>" + version + "</plist>", 0644},
        {ZipEntry::dir, app + "/Contents/Frameworks/", "", 0755},
        {ZipEntry::file, app + "/Contents/Frameworks/libgame.1.dylib", "lib " + version, 0644},
        {ZipEntry::symlink, app + "/Contents/Frameworks/libgame.dylib", "libgame.1.dylib", 0777},
    };
}

// The empty .install file is the mark by which an installation is recognised; an archive without
// it is refused.
std::vector<ZipEntry> windows_bundle(const std::string& version) {
    return {
        {ZipEntry::dir, "Morvath/", "", 0755},
        {ZipEntry::file, "Morvath/Morvath.exe", "MZ " + version, 0755},
        {ZipEntry::file, "Morvath/Morvath.install", "", 0644},
        {ZipEntry::file, "Morvath/SDL2.dll", "dll " + version, 0644},
    };
}

void make_mac_install(const fs::path& app) {
    write_text(app / "Contents" / "MacOS" / "Morvath", "#!/bin/sh\necho old\n");
    write_text(app / "Contents" / "Info.plist", "<plist>old</plist>");
}

void make_windows_install(const fs::path& dir) {
    write_text(dir / "Morvath.exe", "MZ old");
    write_text(dir / "Morvath.install", "");
    write_text(dir / "SDL2.dll", "dll old");
}

}  // namespace mvtest
