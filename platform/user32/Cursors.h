// Cursors and icons: the system cursors and icons (LoadCursorW/LoadIconW with no module) and
// those of a module's resources, the current cursor with its display count.
#pragma once

#include "platform/user32/UserTypes.h"

#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)
#define IDC_HELP MAKEINTRESOURCEW(32651)

#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_WINLOGO MAKEINTRESOURCEW(32517)

// A module's cursor or icon comes from its CURSOR or ICON resources (a hot spot and a PNG); null
// with ERROR_RESOURCE_NAME_NOT_FOUND when it has none of that name (and for system cursors
// other than the fourteen above). One name gives one handle for the life of the process; it
// needs no destroying.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
// Returns the previous cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Changes the display count by one up or down and returns it; the cursor shows while the
// count is 0 or more.
int ShowCursor(BOOL show);

namespace plat {

// What a cursor or icon handle stands for, for a backend that shows it: a system cursor's or
// icon's number (32512 for IDC_ARROW ...), or a module image's PNG file and hot spot.
struct CursorImage {
    int systemId; // 0 for a module cursor
    const void* png;
    size_t pngSize;
    POINT hotSpot;
};
bool DescribeCursor(HCURSOR cursor, CursorImage* image);

} // namespace plat
