// The thread's idle loop, run on a thread of its own that the test waits on: idle passes until
// OnIdle says no more, what arms them again, and the end by WM_QUIT.
#include "platform/mfc/Mfc.h"
#include "platform/win32/Sync.h"
#include "tests/platform/user32/WindowFixture.h"

#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using user32test::WindowFixture;

// Runs a CWinThread's message loop on a second thread and records the count given to each OnIdle
// call. The test thread causes one event at a time, waits until the loop is idle, and takes the
// recorded counts, so each event is judged alone. The lock guards the list that both threads use;
// quitCode has no lock and is read only after the loop thread has been joined.
class CountingThread : public CWinThread {
public:
    BOOL OnIdle(LONG count) override {
        std::lock_guard guard(lock);
        idles.push_back(count);
        // Asks for more while the count is 0 to 4 and stops at 5, so a full idle period is six
        // calls.
        return count < 5;
    }
    int ExitInstance() override {
        quitCode = CWinThread::ExitInstance();
        // Differs from the quit code, so the test can tell which of the two Run returns.
        return 31;
    }
    std::vector<LONG> Take() {
        std::lock_guard guard(lock);
        return std::exchange(idles, {});
    }

    std::mutex lock;
    std::vector<LONG> idles;
    int quitCode = -1;
};

using IdleLoopTest = WindowFixture;

TEST_F(IdleLoopTest, IdlePassesCountUpUntilOnIdleSaysNoMoreAndIdleMessagesArmThemAgain) {
    CountingThread thread;
    std::promise<std::pair<DWORD, HWND>> started;
    int result = 0;
    const LPCWSTR className = Class(u"MfcIdleLoop");
    std::thread loop([&] {
        // The window is created on the loop's own thread, since a window's messages go to the
        // queue of the thread that created it.
        HWND window = CreateWindowExW(0, className, u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200,
                                      nullptr, nullptr, nullptr, nullptr);
        // Hands over the thread id and window before Run, which does not return until the loop
        // quits.
        started.set_value({GetCurrentThreadId(), window});
        result = thread.Run();
    });
    const auto [id, owned] = started.get_future().get();
    const HWND window = owned; // a plain variable, as lambdas below capture it
    const std::vector<LONG> fullPeriod{0, 1, 2, 3, 4, 5};

    plat::WaitUntilThreadIdle(id);
    EXPECT_EQ(thread.Take(), fullPeriod) << "the first idle period";
    const int paintsBefore = recorder.Count(window, WM_PAINT);

    struct Step {
        const char* what;
        std::function<void()> cause;
        bool idleAgain;
    };
    // The order matters: the move to the same point counts as one only because the step before it
    // left the pointer at 50, 50.
    const Step steps[] = {
        {"a posted message", [&] { PostMessageW(window, WM_USER, 0, 0); }, true},
        {"a move to a new point", [] { plat::InjectMouseMove(50, 50); }, true},
        {"a move to the same point", [] { plat::InjectMouseMove(50, 50); }, false},
        {"a paint", [&] { InvalidateRect(window, nullptr, FALSE); }, false},
        {"the system timer message", [&] { PostMessageW(window, kSystemTimerMessage, 0, 0); },
         false},
        {"a move to another point", [] { plat::InjectMouseMove(60, 50); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.cause();
        plat::WaitUntilThreadIdle(id);
        EXPECT_EQ(thread.Take(), step.idleAgain ? fullPeriod : std::vector<LONG>{});
    }
    EXPECT_EQ(recorder.Count(window, WM_PAINT), paintsBefore + 1) << "the paint was pumped";

    PostThreadMessageW(id, WM_QUIT, 9, 0);
    // The join has to come before the checks, as result and quitCode are written on the loop
    // thread.
    loop.join();
    EXPECT_EQ(result, 31) << "Run returns what ExitInstance returns";
    EXPECT_EQ(thread.quitCode, 9) << "the base ExitInstance answers the quit message's code";
}

} // namespace
