// x11_demo_app: a small program of the window layer on the X11 backend, for the end-to-end test.
//   x11_demo_app <class> <screenshot.png>
// The first instance shows a window of that class with a GDI+ caption text and a drawn button,
// and says on standard output:
//   ready <X window>      its window is shown
//   pressed               the button went down (the window's screenshot is written first)
//   released              the button came up
//   handed <text>         a second instance handed over its text (WM_COPYDATA)
// and returns the code of its message loop (kLoopCode) when its window is closed. A second
// instance finds the first through the window bridge, brings it to the front, hands over its
// text, says "handed over" and returns kHandedOver.
#include "platform/gdiplus/Gdiplus.h"
#include "platform/user32/User32.h"
#include "platform/user32/x11/X11.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kLoopCode = 7;
constexpr int kHandedOver = 3;
constexpr RECT kButton{40, 70, 160, 110};
constexpr Gdiplus::ARGB kButtonUp = 0xFF3060C0;
constexpr Gdiplus::ARGB kButtonDown = 0xFFC03030;

const char* gScreenshot = nullptr;
bool gPressed = false;

void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void Paint(HWND window) {
    using namespace Gdiplus;
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    {
        Graphics g(window);
        RECT client;
        GetClientRect(window, &client);
        SolidBrush white{Color(0xFFFFFFFF)};
        g.FillRectangle(&white, 0, 0, client.right, client.bottom);
        FontFamily family(u"DejaVu Sans");
        Font font(&family, 14, FontStyleRegular, UnitPixel);
        SolidBrush ink{Color(0xFF000000)};
        g.DrawString(u"Tavrin", -1, &font, PointF(40, 20), &ink);
        SolidBrush face{Color(gPressed ? kButtonDown : kButtonUp)};
        g.FillRectangle(&face, kButton.left, kButton.top, kButton.right - kButton.left,
                        kButton.bottom - kButton.top);
    }
    EndPaint(window, &ps);
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
        const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const bool down = message == WM_LBUTTONDOWN;
        if (down && !PtInRect(&kButton, at))
            return 0;
        if (down)
            SetCapture(window);
        else
            ReleaseCapture();
        gPressed = down;
        InvalidateRect(window, &kButton, FALSE);
        UpdateWindow(window);
        if (down && !plat::ScreenshotWindowPng(window, gScreenshot))
            Say("no screenshot");
        Say(down ? "pressed" : "released");
        return 0;
    }
    case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        Say("handed " + std::string(static_cast<const char*>(data->lpData), data->cbData));
        return TRUE;
    }
    case WM_DESTROY:
        PostQuitMessage(kLoopCode);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: x11_demo_app <class> <screenshot.png>\n", stderr);
        return 2;
    }
    gScreenshot = argv[2];
    if (!plat::UseX11Backend())
        return 1;
    const std::u16string className(argv[1], argv[1] + std::strlen(argv[1]));

    if (HWND first = FindWindowW(className.c_str(), nullptr)) {
        SetForegroundWindow(first);
        std::string text = "second instance";
        COPYDATASTRUCT data{1, static_cast<DWORD>(text.size()), text.data()};
        SendMessageW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        Say("handed over");
        return kHandedOver;
    }

    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok)
        return 1;
    WNDCLASSW wc{};
    wc.lpfnWndProc = Procedure;
    wc.lpszClassName = className.c_str();
    RegisterClassW(&wc);
    HWND window =
        CreateWindowExW(0, className.c_str(), u"Tavrin demo", WS_POPUP | WS_CAPTION | WS_SYSMENU,
                        100, 100, 240, 160, nullptr, nullptr, nullptr, nullptr);
    if (!window)
        return 1;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    Say("ready " + std::to_string(plat::X11WindowOf(window)));

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    Gdiplus::GdiplusShutdown(token);
    plat::EndX11Connection();
    return static_cast<int>(msg.wParam);
}
