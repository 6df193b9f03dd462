// Without a runtime folder, the window bridge's sockets live in a folder of the user's under the
// temporary folder: made private, narrowed when the user's folder allows more, refused when it is
// a link (the process then has no bridge). Two peers started without a runtime folder find each
// other's windows and names there; this process, in its own runtime folder, sees neither.
#include "platform/base/Utf16.h"
#include "platform/user32/User32.h"
#include "tests/platform/mfc/Peer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(BridgeFolderTest, WithoutARuntimeFolderTheSocketsLiveInAPrivateFolderUnderTheTemporaryOne) {
    struct Row {
        const char* what;
        std::function<void(const fs::path& folder)> prepare;
        bool bridged;
    };
    const Row rows[] = {
        {"made by the first window", [](const fs::path&) {}, true},
        {"a folder of the user's open to others is narrowed",
         [](const fs::path& folder) {
             fs::create_directory(folder);
             fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all |
                                         fs::perms::others_read | fs::perms::others_exec);
         },
         true},
        {"a link is refused",
         [](const fs::path& folder) {
             fs::create_directory(folder.parent_path() / "elsewhere");
             fs::create_directory_symlink(folder.parent_path() / "elsewhere", folder);
         },
         false},
    };
    const fs::path runtime = std::getenv("XDG_RUNTIME_DIR");
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path temp = runtime / ("temp" + std::to_string(n));
        const std::string className = "VxFolder" + std::to_string(n++);
        fs::create_directories(temp);
        const fs::path folder = temp / ("vx-windows-" + std::to_string(getuid()));
        row.prepare(folder);

        const Peer::Environment noRuntime{{"XDG_RUNTIME_DIR", std::nullopt},
                                          {"TMPDIR", temp.string()}};
        Peer owner(noRuntime), finder(noRuntime);
        EXPECT_EQ(owner.Ask("window " + className + " shown").substr(0, 7), "window ");
        EXPECT_EQ(owner.Ask("mutex " + className), "mutex 0");
        EXPECT_EQ(finder.Ask("find " + className),
                  row.bridged ? "found " + std::to_string(owner.pid) : "found none");
        EXPECT_EQ(finder.Ask("mutex " + className), "mutex 183")
            << "both name the mutex in the same scope";
        EXPECT_EQ(FindWindowW(plat::Utf8ToUtf16(className).c_str(), nullptr), nullptr)
            << "a process with a runtime folder looks in that folder only";

        if (row.bridged) {
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
            EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
            bool ownerSocket = false;
            for (const auto& entry : fs::directory_iterator(folder))
                ownerSocket |=
                    entry.path().filename().string().rfind(std::to_string(owner.pid) + "-", 0) == 0;
            EXPECT_TRUE(ownerSocket) << "the owner's socket is there";
        } else {
            EXPECT_TRUE(fs::is_empty(temp / "elsewhere")) << "nothing was put behind the link";
        }
    }
}

} // namespace
