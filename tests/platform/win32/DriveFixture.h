// A fixture that gives drive C a fresh temporary folder as its root for each test.
#pragma once

#include "platform/win32/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class DriveFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::filesystem::temp_directory_path() /
                ("vx_drive_" + std::to_string(::getpid()) + "_" + info->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        plat::SetDriveRoot(u'C', root_.string());
    }
    void TearDown() override {
        plat::SetDriveRoot(u'C', "");
        std::filesystem::remove_all(root_);
    }

    // Creates a host file below the root (folders included) with the given content.
    void MakeFile(const std::string& relative, const std::string& content = {}) {
        auto path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    std::filesystem::path root_;
};
