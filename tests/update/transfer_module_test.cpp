#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/update/release_fixture.h"
#include "update/transfer_module.h"

// Every update test downloads and unpacks through the real module, loaded as the program loads it.
namespace {
class TransferModule : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(mv::use_transfer_module(TRANSFER_MODULE), ""); }
};
[[maybe_unused]] const auto* const transfer_module = ::testing::AddGlobalTestEnvironment(new TransferModule);
}  // namespace

TEST(UpdateModule, OnlyALoadableModuleOfThisBuildIsTaken) {
    mvtest::TempDir dir;
    std::ofstream(dir.path / "text.so") << "no module";
    for (const std::string& path : {(dir.path / "missing.so").string(), (dir.path / "text.so").string(),
                                    std::string("/proc/self/exe")})
        EXPECT_NE(mv::use_transfer_module(path), "") << path;
    // A refused file leaves the module in use.
    ASSERT_NE(mv::transfer_api(), nullptr);
    EXPECT_STREQ(mv::transfer_api()->build, MORVATH_TRANSFER_BUILD);
}
