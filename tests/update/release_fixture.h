#pragma once
// Releases made for a test: an Ed25519 key pair generated per run, zip archives written with the
// archive library (hostile ones included), and signature files in the service's format.
#include <filesystem>
#include <string>
#include <vector>

#include "update/signature.h"

namespace mvtest {

struct ZipEntry {
    enum Kind { file, dir, symlink } kind = file;
    std::string name;
    std::string data;    // file contents, or the link's target
    int mode = 0644;
};

// The bytes of a zip archive holding `entries` in order, names exactly as given.
std::string make_zip(const std::vector<ZipEntry>& entries);

struct ReleaseKey {
    mv::PublicKey pk{};
    std::string sk;  // 64-byte secret key
    std::string pk_hex() const;
};
ReleaseKey make_release_key();

// The three signed lines for this release.
std::string signed_lines(int build, const std::string& archive, const std::string& sha256_hex);
// The whole signature file: the three lines and the signature of exactly their bytes.
std::string sign_release(const ReleaseKey& key, int build, const std::string& archive, const std::string& zip_bytes);
std::string sha256_hex(const std::string& bytes);

// A folder under the system's temporary folder, removed with the object.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
};

// Minimal installations and the bundles of the archives that update them.
std::vector<ZipEntry> mac_bundle(const std::string& app = "Morvath.app", const std::string& version = "new");
std::vector<ZipEntry> windows_bundle(const std::string& version = "new");
void make_mac_install(const std::filesystem::path& app);
void make_windows_install(const std::filesystem::path& dir);

}  // namespace mvtest
