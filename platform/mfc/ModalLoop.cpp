// The modal loop of a window and its flags.
#include "platform/mfc/WinThread.h"
#include "platform/mfc/Wnd.h"
#include "platform/user32/MessageQueue.h"
#include "platform/user32/Windows.h"

void CWnd::BeginModalState() {}

void CWnd::EndModalState() {}

BOOL CWnd::ContinueModal() {
    return (m_nFlags & WF_CONTINUEMODAL) != 0 ? TRUE : FALSE;
}

// The result is stored before the flag is tested, so the newest call sets what RunModalLoop
// returns. Once the flag is clear, a further call changes only the result and posts no second
// wake-up.
void CWnd::EndModalLoop(int result) {
    m_nModalResult = result;
    if (m_nFlags & WF_CONTINUEMODAL) {
        m_nFlags &= ~WF_CONTINUEMODAL;
        // Wakes a loop that waits for a message, so that it sees the flag.
        PostMessageW(m_hWnd, WM_NULL, 0, 0);
    }
}

int CWnd::RunModalLoop(DWORD flags) {
    bool idle = true;
    LONG idleCount = 0;
    // A window that is already visible on entry is not shown again, even with MLF_SHOWONIDLE.
    bool showOnIdle = (flags & MLF_SHOWONIDLE) && !(GetStyle() & WS_VISIBLE);
    const HWND parent = ::GetParent(m_hWnd);
    m_nFlags |= WF_MODALLOOP | WF_CONTINUEMODAL;
    // Peeks and pumps share this record, so after a pump it holds the message just handled, until
    // the peek at the bottom overwrites it.
    MSG* msg = AfxPumpedMessage();
    auto show = [&] {
        ShowWindow(SW_SHOWNORMAL);
        UpdateWindow();
        showOnIdle = false;
    };
    for (;;) {
        while (idle && !PeekMessageW(msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (showOnIdle)
                show();
            if (!(flags & MLF_NOIDLEMSG) && parent && idleCount == 0)
                ::SendMessageW(parent, WM_ENTERIDLE, MSGF_DIALOGBOX,
                               reinterpret_cast<LPARAM>(m_hWnd));
            // With MLF_NOKICKIDLE one pass ends idling and nothing is sent. Otherwise WM_KICKIDLE
            // carries 0, 1, 2 and so on until the window answers 0.
            if ((flags & MLF_NOKICKIDLE) ||
                !::SendMessageW(m_hWnd, WM_KICKIDLE, MSGF_DIALOGBOX, idleCount++))
                idle = false;
        }
        // At least one message is pumped per round, so with an empty queue and idling finished the
        // thread blocks here instead of spinning.
        do {
            if (!AfxPumpMessage()) {
                // The outer loop gets the quit message too.
                PostQuitMessage(static_cast<int>(msg->wParam));
                m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
                return -1;
            }
            // Covers a queue that never runs empty, where the idle branch above would not get to
            // show the window.
            if (showOnIdle &&
                (msg->message == kSystemTimerMessage || msg->message == WM_SYSKEYDOWN))
                show();
            // Tested after each pumped message, so an EndModalLoop call in a handler ends the loop
            // before the next message is taken.
            if (!ContinueModal()) {
                m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
                return m_nModalResult;
            }
            if (AfxIsIdleMessage(msg)) {
                idle = true;
                idleCount = 0;
            }
        } while (PeekMessageW(msg, nullptr, 0, 0, PM_NOREMOVE));
    }
}
