// Two real processes: the peer is the first instance (A), this test the second (B). B finds A's
// mutex and window, raises the window and hands over its command line as the start-up does; a
// peer of another user is refused; a hung A makes B's send end at the time-out; a killed A
// leaves its name free and its window gone.
#include "platform/base/Status.h"
#include "platform/base/Utf16.h"
#include "platform/user32/User32.h"
#include "platform/user32/bridge/Bridge.h"
#include "platform/win32/Handles.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Mutexes.h"
#include "platform/win32/Waits.h"
#include "tests/platform/mfc/Peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr UINT kPing = WM_APP + 1;
constexpr UINT kPosted = WM_APP + 2;

class SingleInstanceTest : public ::testing::Test {
protected:
    const std::string className = Unique("VxSingle");
    const std::string mutexName = className + "Prevent";

    void TearDown() override {
        plat::SetBridgeTimeout(std::chrono::seconds(10));
        plat::ForgeBridgePeerUser(std::nullopt);
    }
    // Names seen machine-wide carry this process's ID and the test's.
    static std::string Unique(const char* base) {
        return std::string(base) + "." + std::to_string(getpid()) + "." +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    static std::u16string Wide(const std::string& text) { return plat::Utf8ToUtf16(text); }
    // The first instance's window of the test's class, as this process finds it.
    HWND Find() const { return FindWindowW(Wide(className).c_str(), nullptr); }
    HWND MakeWindowOf(Peer& peer, const char* how = "shown") {
        EXPECT_EQ(peer.Ask("window " + className + " " + how).substr(0, 7), "window ");
        return Find();
    }
    static LRESULT Copy(HWND window, ULONG_PTR id, const std::string& bytes, WPARAM sender = 1125) {
        COPYDATASTRUCT data{id, static_cast<DWORD>(bytes.size()), const_cast<char*>(bytes.data())};
        return SendMessageW(window, WM_COPYDATA, sender, reinterpret_cast<LPARAM>(&data));
    }
    static std::string Hex(const std::string& bytes) {
        std::string hex;
        for (unsigned char c : bytes) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", c);
            hex += two;
        }
        return hex;
    }
};

TEST_F(SingleInstanceTest, ASecondInstanceFindsTheFirstRaisesItAndHandsOverItsCommandLine) {
    Peer a;
    EXPECT_EQ(a.Ask("mutex " + mutexName), "mutex 0");
    const HWND found = MakeWindowOf(a, "minimized");

    SetLastError(0);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, Wide(mutexName).c_str());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    CloseHandle(mutex);

    ASSERT_NE(found, nullptr);
    EXPECT_EQ(FindWindowW(Wide(className).c_str(), u"peer"), found) << "one proxy per window";
    DWORD process = 0;
    EXPECT_NE(GetWindowThreadProcessId(found, &process), 0u);
    EXPECT_EQ(process, static_cast<DWORD>(a.pid));
    EXPECT_TRUE(IsWindow(found));

    // What the start-up does with the window it found.
    EXPECT_EQ(GetLastActivePopup(found), found);
    EXPECT_TRUE(BringWindowToTop(found));
    ASSERT_TRUE(IsIconic(found));
    ShowWindow(found, SW_RESTORE);
    EXPECT_FALSE(IsIconic(found));
    EXPECT_TRUE(IsWindowVisible(found));
    EXPECT_EQ(a.Ask("state"), "state visible=1 iconic=0 foreground=1 top=1");

    // The command line in UTF-8 with its zero, as sent; then bytes without a zero of their own,
    // which arrive with one after them.
    const std::string line = std::string("\"\\opt\\Tavrin\" -DEBUG_CONSOLE \xc3\xa9") + '\0';
    EXPECT_EQ(Copy(found, 1125, line), TRUE);
    EXPECT_EQ(a.Line(), "copydata 1125 " + Hex(line) + " terminated=1 sender=0");
    EXPECT_EQ(Copy(found, 7, "abc"), FALSE);
    EXPECT_EQ(a.Line(), "copydata 7 616263 terminated=1 sender=0");
    EXPECT_EQ(Copy(found, 8, ""), FALSE);
    EXPECT_EQ(a.Line(), "copydata 8  terminated=1 sender=0");

    // Refused before they leave: too much data, a message that carries a pointer.
    SetLastError(0);
    EXPECT_EQ(Copy(found, 1125, std::string((1u << 20) + 1, 'x')), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_EQ(SendMessageW(found, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x")), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(PostMessageW(found, kPosted, 3, 4));
    EXPECT_EQ(a.Line(), "posted 3 4") << "nothing of the refused calls reached the peer";
    EXPECT_EQ(SendMessageW(found, kPing, 9, 0), 10);
}

TEST_F(SingleInstanceTest, TheSenderServesItsOwnWindowsWhileItWaits) {
    Peer a;
    MakeWindowOf(a);
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        return m == kPing ? static_cast<LRESULT>(wp + 1) : DefWindowProcW(w, m, wp, lp);
    };
    wc.lpszClassName = u"VxSingleSender";
    RegisterClassW(&wc);
    const HWND mine = CreateWindowExW(0, u"VxSingleSender", u"", WS_OVERLAPPED, 0, 0, 10, 10,
                                      nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mine, nullptr);
    const HWND found = Find();
    ASSERT_NE(found, nullptr);
    // The peer's handler asks this process's window (on this very thread) before it answers.
    EXPECT_EQ(Copy(found, 99, "call back", reinterpret_cast<WPARAM>(mine)), 42);
    EXPECT_EQ(a.Line(), "copydata 99 " + Hex("call back") + " terminated=1 sender=1");
    DestroyWindow(mine);
}

TEST_F(SingleInstanceTest, TheMatchActivatedLastIsFound) {
    Peer first, second;
    MakeWindowOf(first);
    DWORD process = 0;
    GetWindowThreadProcessId(MakeWindowOf(second), &process);
    EXPECT_EQ(process, static_cast<DWORD>(second.pid));
    EXPECT_EQ(first.Ask("activate"), "activated");
    GetWindowThreadProcessId(Find(), &process);
    EXPECT_EQ(process, static_cast<DWORD>(first.pid));
}

TEST_F(SingleInstanceTest, APeerOfAnotherUserIsRefusedOnBothSides) {
    Peer a;
    const HWND found = MakeWindowOf(a);
    ASSERT_NE(found, nullptr);

    EXPECT_EQ(a.Ask("forge"), "forged"); // the peer takes this process for another user's
    SetLastError(0);
    EXPECT_EQ(Find(), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Copy(found, 1125, "x"), 0);
    EXPECT_EQ(GetLastError(), 1400u); // ERROR_INVALID_WINDOW_HANDLE
    EXPECT_EQ(a.Ask("unforge"), "unforged") << "the refused copy never reached the handler";
    EXPECT_EQ(Find(), found);

    plat::ForgeBridgePeerUser(getuid() + 1); // this process takes the peer for another user's
    EXPECT_EQ(Find(), nullptr);
    EXPECT_FALSE(IsWindow(found));
}

TEST_F(SingleInstanceTest, AHungFirstInstanceMakesTheSendEndAtTheTimeOut) {
    Peer a;
    const HWND found = MakeWindowOf(a);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(a.Ask("hang"), "hung");
    EXPECT_EQ(Find(), found) << "finding does not need the window's thread";
    // Only the send waits for the hung thread, so only it takes the short time-out; a find under
    // it could miss its deadline on a loaded machine.
    plat::SetBridgeTimeout(std::chrono::milliseconds(200));
    SetLastError(0);
    EXPECT_EQ(Copy(found, 1125, "late"), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(a.Ask("unhang"), "unhung");
    // The peer still gets the copy once its loop runs again; only the answer came too late.
    EXPECT_EQ(a.Line(), "copydata 1125 " + Hex("late") + " terminated=1 sender=0");
}

TEST_F(SingleInstanceTest, AKilledFirstInstanceLeavesItsNameFreeAndItsWindowGone) {
    Peer a;
    EXPECT_EQ(a.Ask("mutex " + mutexName), "mutex 0");
    const HWND found = MakeWindowOf(a);
    ASSERT_NE(found, nullptr);
    const pid_t killed = a.pid;
    a.Kill();

    SetLastError(ERROR_ALREADY_EXISTS);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, Wide(mutexName).c_str());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "this process created the mutex first";
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
    ReleaseMutex(mutex);
    CloseHandle(mutex);

    EXPECT_EQ(Find(), nullptr);
    SetLastError(0);
    EXPECT_FALSE(IsWindow(found));
    EXPECT_EQ(GetLastError(), 1400u);
    EXPECT_EQ(SendMessageW(found, kPing, 1, 0), 0);
    EXPECT_EQ(GetLastError(), 1400u);
    for (const auto& entry : std::filesystem::directory_iterator(
             std::string(std::getenv("XDG_RUNTIME_DIR")) + "/vx-windows"))
        EXPECT_NE(entry.path().filename().string().rfind(std::to_string(killed) + "-", 0), 0u)
            << "the stale socket was removed";
}

TEST_F(SingleInstanceTest, AnInstanceOfAnotherSessionIsNeitherFoundNorFinds) {
    const std::string otherRuntime = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/other";
    std::filesystem::create_directories(otherRuntime);
    Peer other({{"XDG_RUNTIME_DIR", otherRuntime}});
    EXPECT_EQ(other.Ask("mutex " + mutexName), "mutex 0");
    EXPECT_EQ(MakeWindowOf(other), nullptr);
    HANDLE theirs = CreateMutexW(nullptr, TRUE, Wide(mutexName).c_str());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "the other session's mutex is its own";
    HANDLE mine = CreateMutexW(nullptr, TRUE, Wide(mutexName + "2").c_str());
    EXPECT_EQ(other.Ask("mutex " + mutexName + "2"), "mutex 0") << "this one is not seen there";
    CloseHandle(theirs);
    CloseHandle(mine);
}

} // namespace
