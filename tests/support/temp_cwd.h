#pragma once
// A fresh working directory for a test, as the data folder the game writes its files into.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

struct TempCwd {
    std::filesystem::path old, dir;
    TempCwd() {
        old = std::filesystem::current_path();
        const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("mv_" + std::string(t->test_suite_name()) + "_" + t->name() + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    ~TempCwd() {
        std::filesystem::current_path(old);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};
