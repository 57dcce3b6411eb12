/*
 * Builds small archives in memory, unpacks each with mv::unpack_zip and compares the returned text
 * and the files left on disk. An empty text means success, so every outcome is checked through
 * that one string. unpack() does the shared setup in a temporary folder, while the last test
 * writes its own file because its content is not made of entries. The limits are probed at the cap
 * and one step past it.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/update/release_fixture.h"
#include "update/unpack.h"

namespace fs = std::filesystem;
using namespace mvtest;

namespace {

struct Unpacked {
    std::string error;
    fs::path dest;
};

// Unpacks into dir/out, with dir/outside beside it as the place an escape would land.
Unpacked unpack(const TempDir& dir, const std::vector<ZipEntry>& entries, mv::UnpackLimits limits = {}) {
    fs::path zip = dir.path / "a.zip";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before unpack_zip opens it by name.
    std::ofstream(zip, std::ios::binary) << make_zip(entries);
    fs::path dest = dir.path / "out";
    fs::create_directories(dest);
    // The folder has to exist beforehand: fs::is_empty throws on a missing path, and a stray write
    // could otherwise fail just for want of a parent.
    fs::create_directories(dir.path / "outside");
    return {mv::unpack_zip(zip.string(), dest.string(), limits), dest};
}

}  // namespace

TEST(UpdateUnpack, UnpacksABundleWithItsInnerLinks) {
    TempDir dir;
    Unpacked u = unpack(dir, mac_bundle());
    ASSERT_EQ(u.error, "");
    fs::path app = u.dest / "Morvath.app";
    EXPECT_TRUE(fs::is_regular_file(app / "Contents/MacOS/Morvath"));
    EXPECT_EQ(fs::status(app / "Contents/MacOS/Morvath").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // is_symlink looks at the link itself, so a plain copy of the library would fail here.
    // read_symlink then compares the stored relative target, not the file it resolves to.
    EXPECT_TRUE(fs::is_symlink(app / "Contents/Frameworks/libgame.dylib"));
    EXPECT_EQ(fs::read_symlink(app / "Contents/Frameworks/libgame.dylib"), "libgame.1.dylib");

    // A folder's own entry may come after the files in it.
    TempDir late;
    EXPECT_EQ(unpack(late, {{ZipEntry::file, "d/x", "x"}, {ZipEntry::dir, "d/", "", 0755}}).error, "");
    // The same file twice is not overwritten by the second copy.
    TempDir twice;
    EXPECT_NE(unpack(twice, {{ZipEntry::file, "x", "one"}, {ZipEntry::file, "x", "two"}}).error, "");
}

TEST(UpdateUnpack, RefusesEntriesThatReachOutside) {
    const std::string evil = "pwned";
    // With out as the destination, "a/../../outside/x" enters a, returns to out, climbs to its
    // parent and lands in outside/x. In the chain, "a/.." looks like out itself, but a leads to
    // out, so the ".." after it climbs to the parent.
    const struct {
        const char* label;
        std::vector<ZipEntry> entries;
        const char* error;
    } cases[] = {
        {"zip slip", {{ZipEntry::file, "../outside/x", evil}}, "unzul\u00e4ssiger Pfad im Archiv"},
        {"zip slip inside a folder", {{ZipEntry::file, "a/../../outside/x", evil}}, "unzul\u00e4ssiger Pfad im Archiv"},
        {"absolute name", {{ZipEntry::file, "/tmp/x", evil}}, "unzul\u00e4ssiger Pfad im Archiv"},
        {"drive letter", {{ZipEntry::file, "C:/Windows/x", evil}}, "unzul\u00e4ssiger Pfad im Archiv"},
        {"backslashes", {{ZipEntry::file, "..\\outside\\x", evil}}, "unzul\u00e4ssiger Pfad im Archiv"},
        {"link to an absolute path", {{ZipEntry::symlink, "l", "/etc"}}, "Verkn\u00fcpfung zeigt aus dem Archiv"},
        {"link up and out", {{ZipEntry::symlink, "a/l", "../../outside"}}, "Verkn\u00fcpfung zeigt aus dem Archiv"},
        {"write through a link", {{ZipEntry::symlink, "l", "."}, {ZipEntry::file, "l/../../outside/x", evil}},
         "unzul\u00e4ssiger Pfad im Archiv"},
        // Each link on its own stays inside; followed together they leave.
        {"link chain", {{ZipEntry::symlink, "a", "."}, {ZipEntry::symlink, "b", "a/.."}},
         "Verkn\u00fcpfung zeigt aus dem Archiv"},
        {"dangling link chain", {{ZipEntry::symlink, "a", "."}, {ZipEntry::symlink, "b", "a/../outside/new"}},
         "Verkn\u00fcpfung zeigt aus dem Archiv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        Unpacked u = unpack(dir, c.entries);
        EXPECT_EQ(u.error, c.error);
        EXPECT_TRUE(fs::is_empty(dir.path / "outside"));
        // /tmp/x is shared with the whole machine, so its mere existence proves nothing. Only a
        // first byte of 'p', as in "pwned", counts as a failure.
        EXPECT_FALSE(fs::exists("/tmp/x") && std::ifstream("/tmp/x").peek() == 'p');
    }
}

TEST(UpdateUnpack, CapsWhatComesOut) {
    mv::UnpackLimits limits;
    limits.max_total_bytes = 1 << 20;
    limits.max_entries = 8;
    // A megabyte and a bit of zeros packs into a few kilobytes: the cap counts what is written.
    std::vector<ZipEntry> bomb{{ZipEntry::file, "big", std::string((1 << 20) + 1, '\0')}};
    // Exactly 1048576 bytes must still unpack, so the cap is inclusive.
    std::vector<ZipEntry> at_cap{{ZipEntry::file, "big", std::string(1 << 20, '\0')}};
    std::vector<ZipEntry> many, eight;
    // The nine names f0 to f8 differ because a repeated name is an error of its own and would hide
    // the entry cap. The first eight, f0 to f7, form the passing case.
    for (int i = 0; i < 9; ++i) many.push_back({ZipEntry::file, "f" + std::to_string(i), "x"});
    eight.assign(many.begin(), many.begin() + 8);
    const struct {
        const char* label;
        std::vector<ZipEntry> entries;
        const char* error;
    } cases[] = {
        {"one byte over the size cap", bomb, "Archiv entpackt zu gro\u00df"},
        {"exactly the size cap", at_cap, ""},
        {"one entry over the cap", many, "Archiv hat zu viele Eintr\u00e4ge"},
        {"exactly the entry cap", eight, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        EXPECT_EQ(unpack(dir, c.entries, limits).error, c.error);
    }
    EXPECT_EQ(mv::UnpackLimits{}.max_total_bytes, std::int64_t{1} << 30);
}

TEST(UpdateUnpack, RefusesWhatIsNotAZip) {
    TempDir dir;
    fs::path zip = dir.path / "a.zip";
    std::ofstream(zip, std::ios::binary) << "not a zip at all";
    // The destination exists, so a missing folder cannot be the reason for the error.
    fs::create_directories(dir.path / "out");
    EXPECT_NE(mv::unpack_zip(zip.string(), (dir.path / "out").string(), {}), "");
}
