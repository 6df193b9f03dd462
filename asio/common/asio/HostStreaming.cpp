// start and outputReady: the host's side of streaming; the buffer-switch thread that start
// creates is in BufferSwitchThread.cpp and stop with the object's other basics.
#include "asio/common/asio/LumenoDriver.h"
#include "platform/win32/Events.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Threads.h"
#include "platform/win32/Time.h"

ASIOError LumenoDriver::start() {
    std::lock_guard guard(streamLock);
    // A second start first ends the stream and the thread of the first; a thread that has not
    // ended keeps its events, and no second thread may wait on them.
    if (bufferSwitchThread || halfEvents[0] || halfEvents[1]) {
        stop();
        if (bufferSwitchThread)
            return ASE_HWMalfunction;
    }
    ownPosition.Publish(0, ASIOTimeStamp{});
    {
        std::lock_guard statusGuard(statusLock);
        statusReadCount = 0;
    }
    if (!slots[currentInterface].isOpen)
        return ASE_HWMalfunction;
    if (!hostCallbacks.load())
        return ASE_NotPresent;

    running = false;
    threadStop = false;
    for (HANDLE& event : halfEvents)
        event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    threadReady = false;
    expectedEvent = 1;
    if (halfEvents[0] && halfEvents[1]) {
        KsSetAsioEvents(currentInterface, halfEvents[0], halfEvents[1]);
        DWORD id = 0;
        bufferSwitchThread =
            CreateThread(nullptr, 0, &LumenoDriver::BufferSwitchThreadMain, this, 0, &id);
        bufferSwitchThreadId = bufferSwitchThread ? id : 0;
    }
    if (!bufferSwitchThread) {
        if (halfEvents[0] && halfEvents[1])
            KsClearAsioEvents(currentInterface);
        for (HANDLE& event : halfEvents) {
            if (event)
                CloseHandle(event);
            event = nullptr;
        }
        return ASE_HWMalfunction;
    }
    while (!threadReady)
        SwitchToThread();

    {
        std::lock_guard statusGuard(statusLock);
        lastStatus = 0;
    }
    running = true;
    if (KsStartAsio(currentInterface))
        return ASE_OK;
    running = false; // the thread and the events stay until stop
    return ASE_HWMalfunction;
}

ASIOError LumenoDriver::outputReady() {
    hostUsesOutputReady = true;
    if (running && hostCallbacks.load())
        PollAsioStatus(outputReadyHalf);
    return ASE_OK;
}
