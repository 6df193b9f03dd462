// The modal loop: idle kicks with their count until the window answers 0, the parent's one
// WM_ENTERIDLE, showing a hidden window, the result of EndModalLoop, and a quit message.
#include "platform/mfc/Mfc.h"
#include "platform/win32/Sync.h"
#include "tests/platform/user32/WindowFixture.h"

#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace {

using user32test::WindowFixture;

// A window that records what the loop does to it. A test can end the loop in two ways: with a
// posted WM_USER, whose wParam becomes the result, or from onKick during an idle pass.
class ModalWnd : public CWnd {
public:
    std::vector<LPARAM> kicks;
    std::vector<bool> visibleAtKick;
    LONG stopAt = 1000;                 // the first count answered with 0
    std::function<void(LPARAM)> onKick; // runs inside each kick
    std::vector<bool> visibleAtUser;    // at each WM_USER, which ends the loop with wParam

    afx_msg LRESULT OnKickIdle(WPARAM, LPARAM count) {
        kicks.push_back(count);
        // Read before onKick runs, so the value shows what the loop did by itself and not what the
        // test's callback changed.
        visibleAtKick.push_back(IsWindowVisible(m_hWnd) != FALSE);
        if (onKick)
            onKick(count);
        // Nonzero asks for another kick. With stopAt 2 the counts 0 and 1 answer 1 and the count 2
        // answers 0, so three kicks are recorded.
        return count < stopAt;
    }
    afx_msg LRESULT OnUser(WPARAM result, LPARAM) {
        visibleAtUser.push_back(IsWindowVisible(m_hWnd) != FALSE);
        EndModalLoop(static_cast<int>(result));
        return 0;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ModalWnd, CWnd)
ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
ON_MESSAGE(WM_USER, OnUser)
END_MESSAGE_MAP()

class ModalLoopTest : public WindowFixture {
protected:
    HWND MakeParent() {
        return Make(Class(u"MfcModalParent"), WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 400, 300});
    }
    static void CreateModal(ModalWnd& w, HWND parent) {
        ASSERT_TRUE(w.CreateEx(0, nullptr, u"modal", WS_POPUP | WS_CAPTION, 50, 50, 100, 80, parent,
                               nullptr));
    }
    // Picks the parent's WM_ENTERIDLE messages from the recorder and checks that each names the
    // modal window. The returned entries are the lParams; the caller uses only how many there are.
    std::vector<LPARAM> EnterIdles(HWND parent, HWND modal) {
        std::vector<LPARAM> counts;
        for (const user32test::Seen& seen : recorder.seen)
            if (seen.window == parent && seen.message == WM_ENTERIDLE) {
                EXPECT_EQ(seen.wParam, MSGF_DIALOGBOX);
                EXPECT_EQ(seen.lParam, reinterpret_cast<LPARAM>(modal));
                counts.push_back(seen.lParam);
            }
        return counts;
    }
};

TEST_F(ModalLoopTest, IdleKicksCountUntilAnsweredZeroThenTheLoopWaitsForEndModalLoop) {
    ModalWnd modal;
    modal.stopAt = 2;
    // The windows must be made on the thread that runs the loop, since messages go to the creating
    // thread's queue. The promise hands over that thread's ID and ensures that parent is set
    // before this thread reads it.
    std::promise<DWORD> started;
    HWND parent = nullptr;
    int result = 0;
    std::thread loop([&] {
        parent = MakeParent();
        CreateModal(modal, parent);
        started.set_value(GetCurrentThreadId());
        result = modal.RunModalLoop(MLF_SHOWONIDLE);
    });
    const DWORD id = started.get_future().get();
    // Once the loop is idle it is blocked waiting for a message, so its records are complete and
    // no longer change while they are read here.
    plat::WaitUntilThreadIdle(id);
    EXPECT_EQ(modal.kicks, (std::vector<LPARAM>{0, 1, 2}));
    EXPECT_EQ(EnterIdles(parent, modal.m_hWnd).size(), 1u);
    EXPECT_EQ(modal.m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL), WF_MODALLOOP | WF_CONTINUEMODAL);

    // Wakes the waiting loop; OnUser then calls EndModalLoop with 7. The result is read only after
    // the join, because the other thread writes it.
    PostMessageW(modal.m_hWnd, WM_USER, 7, 0);
    loop.join();
    EXPECT_EQ(result, 7);
    EXPECT_EQ(modal.m_nModalResult, 7);
    EXPECT_EQ(modal.m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL), 0u);
    EXPECT_EQ(modal.kicks.size(), 3u) << "the loop ended before idling again";
}

TEST_F(ModalLoopTest, AHiddenWindowShowsAtTheFirstIdleOrAtAPumpedSystemKeyOrTimer) {
    struct Row {
        const char* what;
        DWORD flags;
        UINT firstMessage; // posted before the loop runs; 0 for none
        bool visibleAtFirstKick;
        bool visibleAtEnd;
    };
    // Rows without a message run on idle passes; rows with one never idle, so their
    // visibleAtFirstKick is not checked.
    const Row rows[] = {
        {"shown at the first idle", MLF_SHOWONIDLE, 0, true, true},
        {"left hidden without the flag", 0, 0, false, false},
        {"shown by a system key", MLF_SHOWONIDLE, WM_SYSKEYDOWN, false, true},
        {"shown by the system timer message", MLF_SHOWONIDLE, kSystemTimerMessage, false, true},
        {"not by another message", MLF_SHOWONIDLE, WM_USER + 1, false, false},
    };
    HWND parent = MakeParent();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ModalWnd modal;
        CreateModal(modal, parent);
        if (row.firstMessage) {
            // The message is pumped before any idle pass; WM_USER then ends the loop.
            PostMessageW(modal.m_hWnd, row.firstMessage, 'A', 0);
            // Both messages are queued before the loop starts, so WM_USER ends it before the queue
            // is ever empty. The kicks therefore stay empty, and any showing must come from the
            // first message.
            PostMessageW(modal.m_hWnd, WM_USER, 4, 0);
        } else {
            // Ending at the count 1 allows one full idle pass first, so the kicks are exactly 0
            // and 1. The default stopAt of 1000 keeps the loop from stopping its kicks earlier.
            modal.onKick = [&](LPARAM count) {
                if (count == 1)
                    modal.EndModalLoop(4);
            };
        }
        EXPECT_EQ(modal.RunModalLoop(row.flags), 4);
        if (row.firstMessage) {
            EXPECT_TRUE(modal.kicks.empty());
            EXPECT_EQ(modal.visibleAtUser, std::vector<bool>{row.visibleAtEnd});
        } else {
            EXPECT_EQ(modal.kicks, (std::vector<LPARAM>{0, 1}));
            // With MLF_SHOWONIDLE the window has to be visible already when the first kick
            // arrives, not just after it.
            EXPECT_EQ(modal.visibleAtKick.front(), row.visibleAtFirstKick);
        }
        EXPECT_EQ(IsWindowVisible(modal.m_hWnd) != FALSE, row.visibleAtEnd);
    }
}

TEST_F(ModalLoopTest, AQuitMessageEndsTheLoopWithMinusOneAndReachesTheOuterLoop) {
    HWND parent = MakeParent();
    ModalWnd modal;
    CreateModal(modal, parent);
    // Quits on the first kick only; a later kick would otherwise post a second quit.
    modal.onKick = [](LPARAM count) {
        if (count == 0)
            PostQuitMessage(5);
    };
    EXPECT_EQ(modal.RunModalLoop(0), -1);
    EXPECT_TRUE(IsWindow(modal.m_hWnd)) << "the window stays";
    EXPECT_EQ(modal.m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL), 0u);
    MSG msg{};
    // GetMessageW returns FALSE for WM_QUIT alone. The modal loop has taken that message already,
    // so finding it here with the code 5 shows it was handed on to the outer loop.
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 5u);
}

} // namespace
