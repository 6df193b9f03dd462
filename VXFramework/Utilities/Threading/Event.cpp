/*
 * Wraps one Win32 event, closed with its owner; LEvent adds counting so that a setter and a waiter
 * can share it.
 */
#include "VXFramework/Utilities/Threading/Event.h"

#include "platform/win32/Events.h"
#include "platform/win32/Waits.h"

namespace VX {

// CreateEventW asks for manual reset, so autoReset is passed reversed.
Event::Event(bool autoReset)
    : m_handle(CreateEventW(nullptr, autoReset ? FALSE : TRUE, FALSE, nullptr)) {}

Event::~Event() {
    if (m_handle)
        CloseHandle(m_handle);
}

bool Event::Set() {
    return SetEvent(m_handle) != FALSE;
}

DWORD Event::Wait(DWORD milliseconds) {
    return WaitForSingleObject(m_handle, milliseconds);
}

RCPtr<LEvent> LEvent::Create() {
    return RCPtr<LEvent>(new LEvent());
}

} // namespace VX
