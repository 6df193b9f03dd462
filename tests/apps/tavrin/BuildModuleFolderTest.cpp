// A program of the build finds the modules folder of the build tree it lies in: the nearest folder
// above it that holds CMakeCache.txt and a modules folder.
#include "apps/common/BuildModuleFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(BuildModuleFolderTest, TheNearestBuildTreeAboveTheProgramGivesItsModulesFolder) {
    const fs::path root =
        fs::temp_directory_path() / ("build_module_folder_" + std::to_string(getpid()));
    fs::remove_all(root);
    // outer/ is a build tree; outer/inner/ has a modules folder but no cache; stray/ has a cache
    // but no modules folder.
    fs::create_directories(root / "outer/modules");
    fs::create_directories(root / "outer/inner/modules");
    fs::create_directories(root / "outer/inner/bench/x");
    fs::create_directories(root / "outer/stray/apps");
    fs::create_directories(root / "elsewhere/bin");
    std::ofstream(root / "outer/CMakeCache.txt") << "\n";
    std::ofstream(root / "outer/stray/CMakeCache.txt") << "\n";

    const std::string modules = (root / "outer/modules").string();
    EXPECT_EQ(Programs::BuildModuleFolder((root / "outer/inner/bench/x/program").string()),
              modules);
    EXPECT_EQ(Programs::BuildModuleFolder((root / "outer/stray/apps/program").string()), modules);
    EXPECT_EQ(Programs::BuildModuleFolder((root / "outer/program").string()), modules);
    EXPECT_EQ(Programs::BuildModuleFolder((root / "elsewhere/bin/program").string()), "");
    EXPECT_EQ(Programs::BuildModuleFolder(""), "");
    fs::remove_all(root);
}

} // namespace
