// Resource and version calls while another thread loads and unloads a module with resources:
// loading registers the module's resources under the module lock, and the calls find a module's
// resources under the resource lock, so they must never hold one while waiting for the other.
#include "platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(ResourceThreadsTest, CallsRaceLoadingAndUnloadingOfTheModule) {
    constexpr int kRounds = 300;
    std::atomic<bool> loading{true};
    std::thread loader([&] {
        for (int i = 0; i < kRounds; ++i) {
            HMODULE m = LoadLibraryW(u"VxResourceModule");
            EXPECT_NE(m, nullptr);
            EXPECT_TRUE(FreeLibrary(m));
        }
        loading = false;
    });
    int reads = 0;
    int failures = 0;
    while (loading || reads < kRounds) {
        ++reads;
        // Read from the loaded module or, when it is not loaded, from its file: always whole.
        DWORD size = GetFileVersionInfoSizeW(u"VxResourceModule.dll", nullptr);
        std::vector<BYTE> block(size);
        LPVOID value = nullptr;
        UINT length = 0;
        if (size == 0 || !GetFileVersionInfoW(u"VxResourceModule.dll", 0, size, block.data()) ||
            !VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\ProductName", &value,
                            &length))
            ++failures;
        // A module handle that another thread may be unloading: a resource or a clean failure.
        HMODULE m = GetModuleHandleW(u"VxResourceModule");
        HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(1), RT_VERSION);
        EXPECT_TRUE(r || GetLastError() == ERROR_RESOURCE_DATA_NOT_FOUND);
    }
    loader.join();
    EXPECT_EQ(failures, 0);
}
