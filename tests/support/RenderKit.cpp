/*
 * Sets up real GDI+ and window resources for renderer tests and ties them to object lifetimes,
 * throwing when either cannot be had. Image and output paths come from build-time macros.
 */
#include "tests/support/RenderKit.h"

#include "platform/gdiplus/Gdiplus.h"
#include "platform/user32/FrameBuffer.h"
#include "platform/win32/Paths.h"

#include <filesystem>
#include <stdexcept>

namespace VX::test {

GdiplusSession::GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    // A throwing constructor means the destructor does not run, so shutdown is not called for a
    // failed start.
    if (Gdiplus::GdiplusStartup(&m_token, &input, nullptr) != Gdiplus::Ok)
        throw std::runtime_error("GDI+ did not start");
}

GdiplusSession::~GdiplusSession() {
    Gdiplus::GdiplusShutdown(m_token);
}

std::u16string TestImageFile(const std::u16string& name) {
    // The static initializer maps the drive once, on the first call.
    static const bool mounted = (plat::SetDriveRoot(u'T', VX_TEST_IMAGES), true);
    (void)mounted;
    return u"T:\\" + name;
}

std::string TestOutputFile(const std::string& name) {
    std::filesystem::create_directories(VX_TEST_OUTPUT);
    return std::string(VX_TEST_OUTPUT) + "/" + name;
}

namespace {

const WCHAR* WindowClass() {
    // Registered once for the process, as registering the same class name again would fail.
    static const WCHAR* name = [] {
        WNDCLASSW windowClass{};
        windowClass.style = CS_OWNDC;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = u"VXRenderTestWindow";
        RegisterClassW(&windowClass);
        return u"VXRenderTestWindow";
    }();
    return name;
}

} // namespace

TestWindow::TestWindow(int width, int height) {
    m_window = CreateWindowExW(0, WindowClass(), u"render test", WS_POPUP | WS_VISIBLE, 0, 0, width,
                               height, nullptr, nullptr, nullptr, nullptr);
    if (!m_window)
        throw std::runtime_error("no test window");
    // Creation takes the outer size, so the client size is settled here.
    Resize(width, height);
}

TestWindow::~TestWindow() {
    DestroyWindow(m_window);
}

void TestWindow::Resize(int width, int height) {
    RECT window{0, 0, width, height};
    AdjustWindowRectEx(&window, WS_POPUP, FALSE, 0);
    // Differences are used because the adjusted rectangle may start at negative coordinates.
    SetWindowPos(m_window, nullptr, 0, 0, window.right - window.left, window.bottom - window.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::uint32_t TestWindow::Pixel(int x, int y) const {
    plat::FrameBuffer buffer;
    if (!plat::LockFrameBuffer(m_window, &buffer))
        return 0xDEAD;
    std::uint32_t pixel = 0xDEAD;
    // The stride is in bytes, four to a pixel: with stride 1600, pixel (3, 2) is at index 2 * 400
    // + 3 = 803. The mask drops the top byte. Outside the buffer 0xDEAD stays, and the unlock
    // below still runs.
    if (x >= 0 && y >= 0 && x < buffer.width && y < buffer.height)
        pixel = buffer.pixels[y * (buffer.stride / 4) + x] & 0xFFFFFF;
    plat::UnlockFrameBuffer(m_window, nullptr, 0);
    return pixel;
}

bool TestWindow::DumpPng(const std::string& path) const {
    return plat::DumpWindowPng(m_window, path.c_str());
}

} // namespace VX::test
