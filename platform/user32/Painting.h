// Painting: update regions, device contexts and the little drawing the layer does itself.
//
// Each window has an update region (a list of client rectangles); a visible window with one
// gets WM_PAINT from its thread's queue until it is validated. BeginPaint validates the whole
// region and returns a DC clipped to it. Device contexts draw into the frame buffer of the
// window's top-level window (platform/user32/FrameBuffer.h), offset to the window and clipped
// to its client area, to its ancestors' and, with WS_CLIPCHILDREN, outside its children; a
// CS_OWNDC window keeps one DC for its life. GetDC(NULL) is the screen's DC, which answers
// GetDeviceCaps but draws nothing.
#pragma once

#include "platform/user32/UserTypes.h"

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
// The bounds of the update region; FALSE when it is empty.
BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
// RDW_ flags (platform/user32/WindowStyles.h). Regions are not supported: region must be null.
BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
// Sends WM_PAINT at once when the window has an update region.
BOOL UpdateWindow(HWND window);
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
// 1 when released (a CS_OWNDC window's DC stays its own), 0 otherwise.
int ReleaseDC(HWND window, HDC dc);
HWND WindowFromDC(HDC dc);

constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
int GetDeviceCaps(HDC dc, int index);

// System colours (GetSysColor) and class brushes: a brush handle COLOR_x + 1 stands for the
// system colour x.
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);
HBRUSH CreateSolidBrush(COLORREF color);
BOOL DeleteObject(HGDIOBJ object);
// Fills with the brush, clipped as the DC draws.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
