// System values of the display: work area, icon-title font, metrics, double-click time.
#include "platform/user32/SystemValues.h"

#include "platform/base/Status.h"
#include "platform/user32/Core.h"

using namespace plat::user;

namespace plat::user {
// Answers queries about the display from the shared State and from fixed constants. Both query
// functions hold the State lock while they read, so a rectangle or font is copied out whole. Sizes
// that depend on window borders are worked out from the frames FrameFor returns, which keeps them
// in step with how windows are laid out.
bool SystemParametersFaults(UINT action);
}

namespace {

constexpr UINT kDoubleClickMs = 500;
constexpr UINT kWheelLines = 3;

} // namespace

// Supports three read actions; the last parameter is ignored. A break inside the switch leads to
// the shared invalid-parameter failure at the end, while an unknown action fails with its own
// error.
BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT) {
    if (SystemParametersFaults(action)) {
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    State& s = S();
    std::lock_guard lock(s.lock);
    switch (action) {
    case SPI_GETWORKAREA:
        if (!pvParam)
            break;
        *static_cast<RECT*>(pvParam) = s.workArea;
        return TRUE;
    case SPI_GETICONTITLELOGFONT:
        // The caller may pass 0 or the exact structure size; any other size is refused before
        // anything is written.
        if (!pvParam || (uiParam != 0 && uiParam != sizeof(LOGFONTW)))
            break;
        *static_cast<LOGFONTW*>(pvParam) = s.iconFont;
        return TRUE;
    case SPI_GETWHEELSCROLLLINES:
        if (!pvParam)
            break;
        *static_cast<UINT*>(pvParam) = kWheelLines;
        return TRUE;
    default:
        Fail(kInvalidSpiValue);
        return FALSE;
    }
    Fail(ERROR_INVALID_PARAMETER);
    return FALSE;
}

int GetSystemMetrics(int index) {
    State& s = S();
    std::lock_guard lock(s.lock);
    // Caption height and border widths come from three sample styles, looked up on each call while
    // the lock is held.
    const WindowBackend::Frame caption = FrameFor(s, WS_CAPTION, 0);
    const WindowBackend::Frame thick = FrameFor(s, WS_THICKFRAME, 0);
    const WindowBackend::Frame thin = FrameFor(s, WS_BORDER, 0);
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CXFULLSCREEN:
        return s.screen.cx;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
        return s.screen.cy;
    // The work area's height less one caption: 1040 high with a caption of 23 gives 1017.
    case SM_CYFULLSCREEN:
        return s.workArea.bottom - s.workArea.top - caption.caption;
    // A maximized window extends past the work area by its sizing border on both sides: 1920 wide
    // with a border of 4 gives 1928.
    case SM_CXMAXIMIZED:
        return s.workArea.right - s.workArea.left + 2 * thick.border;
    case SM_CYMAXIMIZED:
        return s.workArea.bottom - s.workArea.top + 2 * thick.border;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
        return 0;
    case SM_CYCAPTION:
        return caption.caption;
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME:
        return thin.border;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return thick.border;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    case SM_CXDRAG:
    case SM_CYDRAG:
        return 4;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 17;
    case SM_CXMIN:
        return 112;
    // The least height leaves room for the caption and both borders, with no client area.
    case SM_CYMIN:
        return caption.caption + 2 * thick.border;
    case SM_CMOUSEBUTTONS:
        return 3;
    case SM_MOUSEPRESENT:
    case SM_CMONITORS:
        return 1;
    case SM_SWAPBUTTON:
        return 0;
    // An unknown index sets no error, so callers can't tell it from a metric whose value is 0.
    default:
        return 0;
    }
}

UINT GetDoubleClickTime() {
    return kDoubleClickMs;
}
