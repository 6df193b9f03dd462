// CWinThread: a thread with a message loop and idle processing.
//
// Run is the idle loop: while idle and no message waits (PeekMessageW without removing), OnIdle
// is called with 0, 1, 2, ... until it answers FALSE; then messages are pumped while any waits,
// and a pumped message that counts as idle (IsIdleMessage) arms idling again from count 0. WM_QUIT
// ends the loop with ExitInstance's result. A mouse move to the point of the previous move,
// WM_PAINT and the system timer message 0x118 are not idle messages, so that a steady stream of
// them does not keep idle processing running.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/user32/UserTypes.h"

class CWnd;

class CWinThread : public CCmdTarget {
public:
    CWinThread();
    ~CWinThread() override;

    CWnd* m_pMainWnd = nullptr;
    DWORD m_nThreadID = 0;
    MSG m_msgCur{}; // the message pumped last

    virtual BOOL InitInstance();
    // Must run on the thread the object stands for (the first Run makes it that thread's).
    virtual int Run();
    // FALSE: the message is translated and dispatched.
    virtual BOOL PreTranslateMessage(MSG* message);
    // Gets, translates and dispatches one message; FALSE for WM_QUIT.
    virtual BOOL PumpMessage();
    // TRUE asks for another idle pass. The base frees the thread's temporary window objects
    // (CWnd::FromHandle) and asks for none.
    virtual BOOL OnIdle(LONG count);
    virtual BOOL IsIdleMessage(MSG* message);
    // The base frees the temporary objects and returns the quit message's exit code.
    virtual int ExitInstance();

    // Makes this the calling thread's object (AfxGetThread).
    void AttachToCurrentThread();

private:
    POINT m_ptCursorLast{-1, -1};
    UINT m_nMsgLast = 0;
};

// The calling thread's object: the one whose Run it is in, or the application object on the
// thread that made it; null elsewhere.
CWinThread* AfxGetThread();

// Pumps one message through the calling thread's object (by the base rules without one); FALSE
// for WM_QUIT. AfxPumpedMessage is where the message pumped last is kept: the object's m_msgCur,
// else a record of the thread. AfxIsIdleMessage asks the object, else the base rule.
BOOL AfxPumpMessage();
MSG* AfxPumpedMessage();
BOOL AfxIsIdleMessage(MSG* message);

// The system timer message: not an idle message, and it shows a modal window waiting for idle.
constexpr UINT kSystemTimerMessage = 0x0118;
