// GdiplusStartup and GdiplusShutdown: nested starts, each with its own token.
#include "platform/gdiplus/Faults.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/gdiplus/Internal.h"

#include <atomic>
#include <mutex>
#include <set>

namespace Gdiplus {

namespace {

// Hands out a fresh token for each successful start and keeps the live ones in one set under a
// mutex. Startup inserts a token and raises the started flag; shutdown erases it and recomputes
// the flag, so the layer stays started until the last token comes back. The flag is atomic because
// it is queried without the mutex.
struct Starts {
    std::mutex lock;
    std::set<ULONG_PTR> tokens;
    ULONG_PTR next = 0x5100;
    std::atomic<bool> started{false};
};
Starts& S() {
    static Starts* starts = new Starts; // lives to the end of the process
    return *starts;
}

Status HookNothing(ULONG_PTR* token) {
    if (token)
        *token = 0;
    return Ok;
}
void UnhookNothing(ULONG_PTR) {}

} // namespace

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output) {
    if (!token || !input)
        return InvalidParameter;
    *token = 0;
    if (input->GdiplusVersion != 1 && input->GdiplusVersion != 2)
        return UnsupportedGdiplusVersion;
    // The failing returns come before output is filled, so a refused start leaves it untouched and
    // the token at 0.
    if (detail::StartupFails())
        return GenericError;
    if (output) {
        output->NotificationHook = HookNothing;
        output->NotificationUnhook = UnhookNothing;
    }
    Starts& s = S();
    std::lock_guard lock(s.lock);
    *token = s.next++;
    s.tokens.insert(*token);
    s.started = true;
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
    Starts& s = S();
    std::lock_guard lock(s.lock);
    // An unknown or already returned token erases nothing and leaves the flag as it was.
    if (s.tokens.erase(token))
        s.started = !s.tokens.empty();
}

bool detail::Started() {
    return S().started.load(std::memory_order_acquire);
}

} // namespace Gdiplus
