// The system classes: "STATIC" (a plain window that paints its class background) and the
// progress bar "msctls_progress32", both there from the start of the process.
#include "platform/user32/CommonControls.h"
#include "platform/user32/Core.h"
#include "platform/user32/MessageQueue.h"
#include "platform/user32/Painting.h"
#include "platform/win32/MessageBox.h"

#include <algorithm>

using namespace plat::user;

namespace plat::user {
ATOM RegisterLocked(State& s, const WNDCLASSEXW& wc, bool system);
}

namespace {

// The range is stored as the messages give it, so low may exceed high; Clamp, Wrap and
// PaintProgress each allow for that.
struct Progress {
    int low = 0;
    int high = 100;
    int position = 0;
    int step = 10;
    COLORREF bar = CLR_DEFAULT;
    COLORREF background = CLR_DEFAULT;
};

// Only the address counts, as a key no other window state shares; the value is not read.
const int kProgressKey = 0;

// Creates the state on first use, so a bar that has had no message of its own yet paints with the
// defaults. The shared pointer keeps the state alive while a message is handled.
std::shared_ptr<Progress> ProgressOf(HWND window) {
    auto state = std::static_pointer_cast<Progress>(plat::GetWindowState(window, &kProgressKey));
    if (!state) {
        state = std::make_shared<Progress>();
        plat::SetWindowState(window, &kProgressKey, state);
    }
    return state;
}

void Fill(HDC dc, const RECT& r, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void PaintProgress(HWND window, const Progress& p) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    // The whole client area is filled first; the background, inset by one pixel, then leaves a
    // one-pixel frame showing.
    Fill(dc, client, GetSysColor(COLOR_BTNSHADOW));
    RECT inner = client;
    InflateRect(&inner, -1, -1);
    Fill(dc, inner, p.background == CLR_DEFAULT ? GetSysColor(COLOR_BTNFACE) : p.background);
    const LONG width = inner.right - inner.left;
    // Keeps an empty or reversed range from dividing by zero or drawing backwards, and skips
    // windows too narrow to have an inside.
    if (p.high > p.low && width > 0) {
        // The product is taken in 64 bits because position times width can pass 32. With range 0
        // to 100, position 30 and an inner width of 200, the bar is 30 * 200 / 100 = 60 pixels.
        const LONG filled = static_cast<LONG>(static_cast<long long>(p.position - p.low) * width /
                                              (p.high - p.low));
        RECT bar{inner.left, inner.top, inner.left + filled, inner.bottom};
        Fill(dc, bar, p.bar == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : p.bar);
    }
    EndPaint(window, &paint);
}

// std::clamp is undefined when low exceeds high, so a reversed range gives low.
int Clamp(const Progress& p, int position) {
    return p.high >= p.low ? std::clamp(position, p.low, p.high) : p.low;
}

// Past an end the position starts over from the other one.
int Wrap(const Progress& p, int position) {
    // With range 0 to 100, 105 becomes 0 + 105 % 100 = 5 and -5 becomes 100 - 5 = 95. Exactly 100
    // stays, so a full bar is shown before it starts over. The span check avoids a remainder by
    // zero.
    const int span = p.high - p.low;
    if (span <= 0)
        return p.low;
    if (position > p.high)
        return p.low + (position - p.low) % span;
    if (position < p.low)
        return p.high - (p.low - position) % span;
    return position;
}

LRESULT CALLBACK ProgressProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PaintProgress(window, *ProgressOf(window));
        return 0;
    }
    // Everything but painting and the bar's own messages takes the default path, without creating
    // a state.
    if (message < PBM_SETRANGE || (message > PBM_SETBARCOLOR && message != PBM_SETBKCOLOR))
        return DefWindowProcW(window, message, wParam, lParam);
    std::shared_ptr<Progress> p = ProgressOf(window);
    LRESULT result = 0;
    switch (message) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32:
        // Packed before the range is overwritten, each end cut to 16 bits: 0 to 100 comes back as
        // 0x00640000.
        result = MAKELRESULT(static_cast<WORD>(p->low), static_cast<WORD>(p->high));
        if (message == PBM_SETRANGE) {
            p->low = LOWORD(lParam);
            p->high = HIWORD(lParam);
        } else {
            p->low = static_cast<int>(wParam);
            p->high = static_cast<int>(lParam);
        }
        // The new range may exclude the old position: 80 in a new range of 0 to 50 becomes 50.
        p->position = Clamp(*p, p->position);
        break;
    case PBM_SETPOS:
        result = p->position;
        p->position = Clamp(*p, static_cast<int>(wParam));
        break;
    case PBM_DELTAPOS:
        result = p->position;
        p->position = Clamp(*p, p->position + static_cast<int>(wParam));
        break;
    case PBM_SETSTEP:
        result = p->step;
        p->step = static_cast<int>(wParam);
        // The step isn't visible, so this returns without the repaint below.
        return result;
    case PBM_STEPIT:
        result = p->position;
        p->position = Wrap(*p, p->position + p->step);
        break;
    case PBM_GETRANGE:
        return wParam ? p->low : p->high;
    case PBM_GETPOS:
        return p->position;
    case PBM_SETBARCOLOR:
        result = static_cast<LRESULT>(p->bar);
        p->bar = static_cast<COLORREF>(lParam);
        break;
    case PBM_SETBKCOLOR:
        result = static_cast<LRESULT>(p->background);
        p->background = static_cast<COLORREF>(lParam);
        break;
    default:
        return 0;
    }
    // Reached by the messages that can alter the picture. No erase is asked for, since
    // PaintProgress covers the whole client area.
    InvalidateRect(window, nullptr, FALSE);
    return result;
}

} // namespace

// Runs while S() is still building its State, so it works on the one passed in. One record serves
// both classes, and whatever the second doesn't set carries over from the first.
void plat::user::RegisterSystemClassesLocked(State& s) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    // A class background may be a system colour index plus one, which keeps colour 0 distinct from
    // a null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = u"STATIC";
    RegisterLocked(s, wc, true);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ProgressProcedure;
    wc.hbrBackground = nullptr;
    wc.lpszClassName = PROGRESS_CLASSW;
    RegisterLocked(s, wc, true);
}

void InitCommonControls() {}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls) {
    return controls && controls->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

namespace {

// Message boxes are modal: their owner is disabled while they are up.
const bool kModalBoxes = [] {
    plat::SetMessageBoxOwnerHook([](HWND owner, bool disable) {
        if (!IsWindow(owner))
            return false;
        // EnableWindow tells whether the window was disabled before, so true here means that this
        // call did the disabling. An owner that was already disabled gives false.
        if (disable)
            return EnableWindow(owner, FALSE) == FALSE;
        EnableWindow(owner, TRUE);
        return true;
    });
    return true;
}();

} // namespace
