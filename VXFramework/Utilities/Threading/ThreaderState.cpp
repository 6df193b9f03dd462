/*
 * Starts and stops a threader's thread around the counted state it shares with its owner, with one
 * stop time-out for the whole process.
 */
#include "VXFramework/Utilities/Threading/ThreaderState.h"

#include "platform/win32/Sync.h"

#include <cstdio>

namespace VX {

namespace {

std::atomic<DWORD> g_stopWait{60000};

} // namespace

DWORD SetThreaderStopWait(DWORD milliseconds) {
    return g_stopWait.exchange(milliseconds);
}

DWORD GetThreaderStopWait() {
    return g_stopWait.load();
}

LThreaderState::~LThreaderState() {
    worker = nullptr;
    parameter = nullptr;
}

void LThreaderState::StartThread(Thread& thread) {
    // Taken before the thread can run; a quick thread could otherwise reach EndThread first and
    // give back the owner's reference.
    AddRef();
    if (thread.Resume() == static_cast<DWORD>(-1))
        Release();
}

void LThreaderState::StopThread(Thread& thread, const char* owner) {
    stop.store(true);
    Wake();
    // Identifier 0 means there is no thread to wait for, and a thread waiting for itself would sit
    // out the whole time-out.
    if (thread.GetId() == 0 || thread.GetId() == GetCurrentThreadId())
        return;
    DWORD wait = GetThreaderStopWait();
    if (!thread.Wait(wait))
        std::fprintf(stderr,
                     "%s: the thread did not end within %u ms; it keeps its state until it ends\n",
                     owner, static_cast<unsigned>(wait));
}

} // namespace VX
