/*
 * Exercises the file helpers against the real file system: reading, atomic and private writes,
 * folder creation and removal. Each test works in its own temporary folder. Failures are provoked
 * with real obstacles, such as a file where a folder is needed, and the folder listing is then
 * compared with the expected names, so a temporary file left at its top level fails the test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "base/files.h"

namespace {

namespace fs = std::filesystem;

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/morvath_files_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    // Owner rights are added back first, because a test that stops early can leave the folder
    // read-only and its contents could not be deleted. The error_code overloads keep clean-up
    // problems from throwing.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    std::set<std::string> entries() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
        return out;
    }
    // The mask drops the file type bits. st starts zeroed, so a failed stat yields 0, which cannot
    // pass for 0600.
    static unsigned mode_of(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 0777;
    }
    std::string dir;
};

TEST_F(Files, WriteReadOverwrite) {
    std::string p = at("a.json");
    EXPECT_FALSE(mv::read_file(p));
    EXPECT_FALSE(mv::file_exists(p));
    // The explicit length 11 (5 + 1 + 5) carries the text past its NUL; built from the bare
    // literal, the string would end after "first".
    ASSERT_TRUE(mv::write_file_atomic(p, std::string("first\0bytes", 11)));
    EXPECT_EQ(mv::read_file(p), std::string("first\0bytes", 11));
    ASSERT_TRUE(mv::write_file_atomic(p, "second"));
    EXPECT_EQ(mv::read_file(p), "second");
    ASSERT_TRUE(mv::write_file_atomic(p, ""));
    EXPECT_EQ(mv::read_file(p), "");
    EXPECT_EQ(entries(), std::set<std::string>{"a.json"});  // no temporary files left behind
    EXPECT_FALSE(mv::read_file(dir)) << "a folder is not a file";
}

TEST_F(Files, FailedWritesLeaveOldContentAndNoTemporaries) {
    std::string old = at("keep.txt");
    ASSERT_TRUE(mv::write_file_atomic(old, "old"));
    // Parent is a file: the temporary cannot even be created.
    EXPECT_FALSE(mv::write_file_atomic(at("keep.txt/child"), "new"));
    EXPECT_FALSE(mv::write_file_private(at("keep.txt/child"), "new"));
    // Target is a non-empty folder: the temporary is written, then the rename fails.
    ASSERT_TRUE(mv::make_dirs(at("busy/inner")));
    EXPECT_FALSE(mv::write_file_atomic(at("busy"), "new"));
    EXPECT_TRUE(fs::is_directory(at("busy/inner")));
    EXPECT_EQ(mv::read_file(old), "old");
    EXPECT_EQ(entries(), (std::set<std::string>{"keep.txt", "busy"}));
}

TEST_F(Files, ReadOnlyFolderKeepsOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    std::string p = at("s.json");
    ASSERT_TRUE(mv::write_file_atomic(p, "old"));
    // Without the write bit no entry can be created or renamed here, while existing files stay
    // readable.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(mv::write_file_atomic(p, "new"));
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(mv::read_file(p), "old");
    EXPECT_EQ(entries(), std::set<std::string>{"s.json"});
}

TEST_F(Files, PrivateFilesAreOwnerOnlyWhateverTheUmask) {
    // A umask of 0 hides nothing: under 077 even a file created with mode 0666 would end up 0600
    // and the test would prove little.
    mode_t saved = ::umask(0);
    std::string secret = at("login.json");
    std::string plain = at("plain.json");
    bool ok_secret = mv::write_file_private(secret, "{\"token\": \"x\"}");
    bool ok_plain = mv::write_file_atomic(plain, "{}");
    // An existing open file is replaced by a private one, never loosened to its old mode.
    bool ok_replace = mv::write_file_private(plain, "{\"token\": \"y\"}");
    ::umask(saved);
    // Asserted only after the umask is restored, since it belongs to the whole process and a fatal
    // failure earlier would leave it at 0 for later tests.
    ASSERT_TRUE(ok_secret && ok_plain && ok_replace);
    EXPECT_EQ(mode_of(secret), 0600u);
    EXPECT_EQ(mode_of(plain), 0600u);
    EXPECT_EQ(mv::read_file(plain), "{\"token\": \"y\"}");
}

TEST_F(Files, DirsAndRemoval) {
    EXPECT_TRUE(mv::make_dirs(at("snd/deep/er")));
    EXPECT_TRUE(mv::make_dirs(at("snd")));  // already there
    ASSERT_TRUE(mv::write_file_atomic(at("f"), "x"));
    EXPECT_FALSE(mv::make_dirs(at("f/sub")));
    EXPECT_TRUE(mv::remove_file(at("f")));
    EXPECT_FALSE(mv::file_exists(at("f")));
    EXPECT_TRUE(mv::remove_file(at("f")));  // already gone
}

}  // namespace
