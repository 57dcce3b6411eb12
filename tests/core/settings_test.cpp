/*
 * Saves and loads the global SETTINGS through a real file and checks the exact text written, the
 * values read back and what happens with input that doesn't fit. Each test gets its own temporary
 * directory and starts from default settings. Tests that check loading either write the file by
 * hand or save first and then reset SETTINGS, so that what they see afterwards must come from the
 * file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "core/settings.h"

namespace fs = std::filesystem;
using namespace mv;

namespace {

struct SettingsFile : ::testing::Test {
    // The random seed and the test's name go into the directory name, so tests don't share files.
    // Members are initialised in order of declaration, so this must stay above the path built from
    // it.
    fs::path dir = fs::temp_directory_path() / ("mv_settings_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string path = (dir / ".morvath_settings.json").string();
    void SetUp() override {
        fs::create_directories(dir);
        SETTINGS = Settings{};
    }
    void TearDown() override { fs::remove_all(dir); }
    // The stream is a temporary that is flushed and closed at the end of the statement, so a load
    // right after it sees the whole text.
    void write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
};

// Key order, spacing and number format all count here, since the comparison is made on the whole
// string.
const char* DEFAULT_FILE =
    "{\"fullscreen\": false, \"fov\": 82, \"sens\": 1.0, \"volume\": 0.8, \"particles\": true, \"shake\": true, "
    "\"sicht\": 1.0, \"p2invert\": false, \"p2menu\": \"zeiger\", \"server\": \"\", \"blut\": true, "
    "\"horror_fx\": true, \"jumpscare\": 1.0, \"wind\": true, \"invertY\": false}";

}  // namespace

TEST_F(SettingsFile, DefaultsAreWrittenByteExact) {
    ASSERT_TRUE(save_settings(path));
    EXPECT_EQ(*read_file(path), DEFAULT_FILE);
}

TEST_F(SettingsFile, NonAsciiIsEscapedAndValuesRoundTrip) {
    SETTINGS.server = "wss://gr\u00fcn.example";
    SETTINGS.fov = 100;
    SETTINGS.sens = 0.75;
    ASSERT_TRUE(save_settings(path));
    std::string text = *read_file(path);
    // The file must hold the six characters of the escape, not the raw letter; the check after
    // loading shows that it is turned back.
    EXPECT_NE(text.find("\"server\": \"wss://gr\\u00fcn.example\""), std::string::npos);
    EXPECT_NE(text.find("\"fov\": 100, \"sens\": 0.75"), std::string::npos);
    // Clears the values just saved, or the checks below would pass even if loading did nothing.
    SETTINGS = Settings{};
    load_settings(path);
    EXPECT_EQ(SETTINGS.server, "wss://gr\u00fcn.example");
    EXPECT_EQ(SETTINGS.fov, 100);
    EXPECT_EQ(SETTINGS.sens, 0.75);
}

TEST_F(SettingsFile, UnknownKeysAreDroppedOnTheNextSave) {
    write("{\"fov\": 90, \"cheat\": true}");
    load_settings(path);
    EXPECT_EQ(SETTINGS.fov, 90);
    ASSERT_TRUE(save_settings(path));
    EXPECT_EQ(read_file(path)->find("cheat"), std::string::npos);
}

TEST_F(SettingsFile, FullscreenIsAlwaysOffAfterLoading) {
    write("{\"fullscreen\": true}");
    load_settings(path);
    EXPECT_FALSE(SETTINGS.fullscreen);
    ASSERT_TRUE(save_settings(path));
    // A reverse search limited to position 0 is a test for how the text begins, so the key must
    // also stay first.
    EXPECT_EQ(read_file(path)->rfind("{\"fullscreen\": false", 0), 0u);
}

TEST_F(SettingsFile, BrokenOrMismatchedInputKeepsDefaults) {
    struct Case {
        const char* text;
    } cases[] = {
        {"not json at all"},
        {"[1, 2, 3]"},
        {""},
        {"{\"fov\": \"abc\", \"volume\": null, \"shake\": 1, \"p2menu\": 5, \"sens\": [1]}"},
        {"{\"fov\": 82"},
    };
    for (const Case& c : cases) {
        write(c.text);
        // Starts each case from defaults, so a value changed by one bad text can't show up under
        // the next.
        SETTINGS = Settings{};
        load_settings(path);
        Settings d;
        EXPECT_EQ(SETTINGS.fov, d.fov) << c.text;
        EXPECT_EQ(SETTINGS.volume, d.volume) << c.text;
        EXPECT_EQ(SETTINGS.shake, d.shake) << c.text;
        EXPECT_EQ(SETTINGS.p2menu, d.p2menu) << c.text;
        EXPECT_EQ(SETTINGS.sens, d.sens) << c.text;
    }
}

TEST_F(SettingsFile, MissingFileKeepsDefaults) {
    SETTINGS.volume = 0.25;  // whatever was there stays when nothing can be read
    load_settings((dir / "nothing.json").string());
    EXPECT_EQ(SETTINGS.volume, 0.25);
    EXPECT_FALSE(SETTINGS.fullscreen);
}
