/*
 * Runs a thread's message loop and decides when idle work is due. A thread-local pointer names the
 * thread's object, and the Afx functions go through it, so its overrides also apply in modal
 * loops. On a thread without an object they use thread-local records instead, with the same rules
 * from Pump and IsIdle. An object must be attached before the Afx functions can find it; Run does
 * this if needed.
 */
#include "platform/mfc/WinThread.h"

#include "platform/mfc/Internal.h"
#include "platform/user32/MessageQueue.h"
#include "platform/user32/Messages.h"
#include "platform/win32/Sync.h"

namespace {

thread_local CWinThread* tThread = nullptr;
thread_local MSG tPumped{};
thread_local POINT tLastPoint{-1, -1};
// No mouse move has message 0, so the first move on a thread always counts as idle.
thread_local UINT tLastMove = 0;

// The idle rule with the previous move's point and message kept by the caller.
BOOL IsIdle(const MSG& m, POINT& lastPoint, UINT& lastMove) {
    if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE) {
        // Two WM_MOUSEMOVE messages at (10, 20) in a row: the first arms idling, the second does
        // not. A WM_NCMOUSEMOVE at the same point differs in message and arms it again.
        if (m.message == lastMove && m.pt.x == lastPoint.x && m.pt.y == lastPoint.y)
            return FALSE;
        lastPoint = m.pt;
        lastMove = m.message;
        return TRUE;
    }
    return m.message != WM_PAINT && m.message != kSystemTimerMessage;
}

BOOL Pump(CWinThread* thread, MSG& m) {
    if (!GetMessageW(&m, nullptr, 0, 0))
        return FALSE;
    // A message claimed by PreTranslateMessage is neither translated nor dispatched, yet still
    // counts as pumped, so the loop goes on.
    if (!thread || !thread->PreTranslateMessage(&m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return TRUE;
}

} // namespace

CWinThread::CWinThread() = default;

CWinThread::~CWinThread() {
    // Clears the pointer only if it still names this object, so one attached later stays current.
    if (tThread == this)
        tThread = nullptr;
}

void CWinThread::AttachToCurrentThread() {
    tThread = this;
    m_nThreadID = GetCurrentThreadId();
}

BOOL CWinThread::InitInstance() {
    return FALSE;
}

int CWinThread::Run() {
    if (tThread != this)
        AttachToCurrentThread();
    bool idle = true;
    LONG idleCount = 0;
    for (;;) {
        while (idle && !PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE))
            if (!OnIdle(idleCount++))
                idle = false;
        do {
            // m_msgCur now holds WM_QUIT, whose wParam ExitInstance returns as the exit code.
            if (!PumpMessage())
                return ExitInstance();
            if (IsIdleMessage(&m_msgCur)) {
                idle = true;
                idleCount = 0;
            }
        } while (PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWinThread::PreTranslateMessage(MSG*) {
    return FALSE;
}

BOOL CWinThread::PumpMessage() {
    return Pump(this, m_msgCur);
}

BOOL CWinThread::OnIdle(LONG) {
    // Pointers from CWnd::FromHandle to temporary objects end here, so they must not be kept
    // across idle time. RunModalLoop does not call OnIdle, so it leaves them alive.
    mfc::DeleteTemporaryWindows();
    return FALSE;
}

BOOL CWinThread::IsIdleMessage(MSG* message) {
    return IsIdle(*message, m_ptCursorLast, m_nMsgLast);
}

int CWinThread::ExitInstance() {
    mfc::DeleteTemporaryWindows();
    return static_cast<int>(m_msgCur.wParam);
}

CWinThread* AfxGetThread() {
    return tThread;
}

BOOL AfxPumpMessage() {
    return tThread ? tThread->PumpMessage() : Pump(nullptr, tPumped);
}

MSG* AfxPumpedMessage() {
    return tThread ? &tThread->m_msgCur : &tPumped;
}

BOOL AfxIsIdleMessage(MSG* message) {
    return tThread ? tThread->IsIdleMessage(message) : IsIdle(*message, tLastPoint, tLastMove);
}
