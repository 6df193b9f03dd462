/*
 * Stands in for the kernel side of the driver's property requests. The constructor installs a
 * transport whose two static functions reach the live fake through s_current. An open looks up the
 * path and yields an event; a control call logs its request, then asks the script. m_lock guards
 * the paths, script, log and hold flags. To hold a request, a test calls HoldNext, WaitHeld and
 * ReleaseHeld in that order, with m_changed waking both sides.
 */
#include "tests/asio/KsPropertyFake.h"

#include "platform/win32/Events.h"
#include "platform/win32/LastError.h"

namespace LumenoTest {

// Allows one fake at a time: a second would take over this pointer, and destroying either clears
// it.
KsPropertyFake* KsPropertyFake::s_current = nullptr;

KsPropertyFake::KsPropertyFake() {
    s_current = this;
    SetKsTransport(&m_transport);
}

KsPropertyFake::~KsPropertyFake() {
    SetKsTransport(nullptr);
    s_current = nullptr;
}

void KsPropertyFake::AddPath(const std::string& path) {
    std::lock_guard guard(m_lock);
    m_paths.insert(path);
}

void KsPropertyFake::SetScript(Script script) {
    std::lock_guard guard(m_lock);
    m_script = std::move(script);
}

std::vector<Request> KsPropertyFake::Requests() const {
    std::lock_guard guard(m_lock);
    return m_requests;
}

void KsPropertyFake::Clear() {
    std::lock_guard guard(m_lock);
    m_requests.clear();
}

void KsPropertyFake::HoldNext() {
    std::lock_guard guard(m_lock);
    m_holdNext = true;
    // Reset here, or an earlier ReleaseHeld would let the next held request straight through.
    m_release = false;
}

void KsPropertyFake::WaitHeld() {
    std::unique_lock guard(m_lock);
    m_changed.wait(guard, [&] { return m_holding; });
}

void KsPropertyFake::ReleaseHeld() {
    std::lock_guard guard(m_lock);
    m_release = true;
    m_changed.notify_all();
}

HANDLE KsPropertyFake::Open(const char* path) {
    KsPropertyFake& fake = *s_current;
    {
        std::lock_guard guard(fake.m_lock);
        if (!fake.m_paths.contains(path)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
    }
    return CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

BOOL KsPropertyFake::Control(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out,
                             DWORD outSize, DWORD* bytesReturned) {
    KsPropertyFake& fake = *s_current;
    Request request;
    request.handle = handle;
    if (code != IOCTL_KS_PROPERTY)
        return FALSE;
    request.header.assign(static_cast<BYTE*>(in), static_cast<BYTE*>(in) + inSize);
    request.data.assign(static_cast<BYTE*>(out), static_cast<BYTE*>(out) + outSize);
    Script script;
    {
        std::unique_lock guard(fake.m_lock);
        fake.m_requests.push_back(request);
        script = fake.m_script;
        if (fake.m_holdNext) {
            fake.m_holdNext = false;
            fake.m_holding = true;
            fake.m_changed.notify_all();
            fake.m_changed.wait(guard, [&] { return fake.m_release; });
            fake.m_holding = false;
        }
    }
    // Runs on a copy after m_lock is dropped, so a script may itself call the fake without locking
    // the mutex twice.
    const bool done = !script || script(request, static_cast<BYTE*>(out), outSize);
    *bytesReturned = done ? outSize : 0;
    return done ? TRUE : FALSE;
}

} // namespace LumenoTest
