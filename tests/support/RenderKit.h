// What renderer tests need beside the renderer: GDI+ started for the test's life, the test
// images as files (drive T:) and as GDIPLUS resources (tests/support/images/Images.list, compiled
// into the test program with vx_resources), and an offscreen top-level window whose frame buffer
// the test reads pixel by pixel and can write to a PNG.
#pragma once

#include "platform/user32/User32.h"

#include <cstdint>
#include <string>

namespace VX::test {

// GDI+ started on construction, shut down on destruction.
class GdiplusSession {
public:
    GdiplusSession();
    ~GdiplusSession();
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

private:
    ULONG_PTR m_token = 0;
};

// "T:\<name>": the test image of that name as a file.
std::u16string TestImageFile(const std::u16string& name);
// A path in the build tree's folder for test output (PNG dumps).
std::string TestOutputFile(const std::string& name);

// A visible WS_POPUP window of a class with its own DC, whose client area is width by height.
class TestWindow {
public:
    TestWindow(int width, int height);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND Get() const { return m_window; }
    // The client pixel as 0xRRGGBB.
    std::uint32_t Pixel(int x, int y) const;
    // Resizes the client area.
    void Resize(int width, int height);
    bool DumpPng(const std::string& path) const;

private:
    HWND m_window = nullptr;
};

} // namespace VX::test
