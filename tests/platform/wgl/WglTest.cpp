// The WGL layer on Mesa: the pixel-format choice under each table, formats set once per window,
// contexts current on windows, swaps into the frame buffer, pbuffers that follow the window,
// and the planned failures.
#include "tests/platform/user32/WindowFixture.h"

#include "platform/base/UserFaults.h"
#include "platform/wgl/GlDrawable.h"
#include "platform/wgl/Testing.h"
#include "platform/wgl/Wgl.h"
#include "platform/win32/ErrorText.h"
#include "platform/win32/LastError.h"

#include <EGL/egl.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace wgltest {
namespace {

// Checks pixel-format choice, contexts, swaps and planned failures against a format table that
// tests can replace. The table is shared state, so the fixture resets it around each test. Current
// takes a window through the needed order: set the format, create the context, make it current. GL
// then draws into an offscreen surface, and a swap or a release brings the pixels to the window's
// frame buffer; Pixel reads that end and ReadBack the GL end. ChooseAsTheRendererDoes runs a
// complete format selection, whose outcome one test compares table by table.
constexpr DWORD kCopy = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SWAP_COPY;
constexpr DWORD kExchange =
    PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SWAP_EXCHANGE;
// Single-buffered, since PFD_DOUBLEBUFFER is absent. It is format 3 of the default table.
constexpr DWORD kGenericSingle = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_GENERIC_FORMAT;
constexpr const char* kExtensions = "WGL_ARB_extensions_string WGL_ARB_pixel_format";

class WglTest : public user32test::WindowFixture {
protected:
    WglTest() { plat::ResetPixelFormatTable(); }
    // This also runs after an ASSERT has left a test early, so a context still current on the
    // thread, a planned fault or a replaced table does not reach the next test.
    ~WglTest() override {
        wglMakeCurrent(nullptr, nullptr);
        plat::ClearUserFaults();
        plat::ResetPixelFormatTable();
    }

    // A popup has no frame here, so the requested size is also the size of the GL surface, as the
    // resize test confirms.
    HWND Window(int width = 64, int height = 32) {
        HWND w = Make(Class(u"WglTest"), WS_POPUP, {0, 0, width, height});
        ShowWindow(w, SW_SHOW);
        Pump();
        return w;
    }
    std::uint32_t Pixel(HWND top, int x, int y) {
        plat::FrameBuffer fb;
        EXPECT_TRUE(plat::LockFrameBuffer(top, &fb));
        // The stride is in bytes and a pixel takes four. With a stride of 256, pixel (31, 1) is at
        // index 1 * 64 + 31 = 95. Row 0 is the top of the window.
        const std::uint32_t p = fb.pixels[y * (fb.stride / 4) + x];
        plat::UnlockFrameBuffer(top, nullptr, 0);
        return p;
    }
    // A context current on the window with the format set.
    HGLRC Current(HWND w, int format) {
        HDC dc = GetDC(w);
        EXPECT_TRUE(SetPixelFormat(dc, format, nullptr));
        HGLRC context = wglCreateContext(dc);
        EXPECT_NE(context, nullptr);
        EXPECT_TRUE(wglMakeCurrent(dc, context));
        return context;
    }
    // Needs a current context, and y counts from the bottom, unlike in Pixel. BGRA bytes read as a
    // little-endian integer give 0xAARRGGBB, so both helpers' values compare with the same
    // constants.
    static std::uint32_t ReadBack(int x, int y) {
        std::uint32_t p = 0;
        glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &p);
        return p;
    }
};

// What a program that wants a swap-copy format ends with: the basic choice on the window DC,
// checked through a context on a hidden probe window, then, unless it is double-buffered and
// swaps by copy, the ARB choice on the window DC.
struct Choice {
    int format = 0;
    DWORD flags = 0;
    bool swapCopies = false;
    // Set on entering the ARB path, even if that path then changes nothing.
    bool askedArb = false;
    // The last error when wglGetExtensionsStringARB cannot be found, otherwise 0.
    DWORD arbError = 0;
};

// The basic format is tried on a probe window because a window's format can be set only once:
// setting it on the real window would rule out a different ARB choice. When the basic choice
// stands, the real window is therefore left without a format.
Choice ChooseAsTheRendererDoes(HWND window) {
    Choice c;
    HDC windowDc = GetDC(window);
    PIXELFORMATDESCRIPTOR wanted{};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    wanted.dwFlags = kCopy;
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = 32;
    c.format = ChoosePixelFormat(windowDc, &wanted);
    EXPECT_NE(c.format, 0);
    HWND probe = CreateWindowExW(0, u"STATIC", u"", 0x80880000, 0, 0, 1, 1, nullptr, nullptr,
                                 nullptr, nullptr);
    EXPECT_NE(probe, nullptr);
    HDC probeDc = GetDC(probe);
    EXPECT_TRUE(SetPixelFormat(probeDc, c.format, &wanted));
    HGLRC context = wglCreateContext(probeDc);
    EXPECT_NE(context, nullptr);
    PIXELFORMATDESCRIPTOR d{};
    EXPECT_GT(DescribePixelFormat(probeDc, c.format, sizeof d, &d), 0);
    c.flags = d.dwFlags;
    // A format that supports composition does not count as copying, even with PFD_SWAP_COPY set.
    // Flags 0x8465 thus give false here and lead to the ARB path.
    c.swapCopies = (d.dwFlags & PFD_SWAP_COPY) && !(d.dwFlags & PFD_SUPPORT_COMPOSITION);
    EXPECT_TRUE(wglMakeCurrent(probeDc, context));
    if (!(d.dwFlags & PFD_DOUBLEBUFFER) || !c.swapCopies) {
        c.askedArb = true;
        auto extensions = reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(
            wglGetProcAddress("wglGetExtensionsStringARB"));
        auto choose = reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(
            wglGetProcAddress("wglChoosePixelFormatARB"));
        if (!extensions)
            c.arbError = GetLastError();
        const std::string names = extensions ? extensions(probeDc) : "";
        // The added spaces make the search match whole names, including the first and last in the
        // list. A longer name that merely starts with WGL_ARB_pixel_format does not match.
        if (extensions && (" " + names + " ").find(" WGL_ARB_pixel_format ") != std::string::npos &&
            choose) {
            // Attribute and value pairs, ended by a zero.
            const int attributes[] = {WGL_DRAW_TO_WINDOW_ARB,
                                      1,
                                      WGL_PIXEL_TYPE_ARB,
                                      WGL_TYPE_RGBA_ARB,
                                      WGL_DOUBLE_BUFFER_ARB,
                                      1,
                                      WGL_SWAP_METHOD_ARB,
                                      WGL_SWAP_COPY_ARB,
                                      0,
                                      0};
            int formats[64];
            UINT count = 0;
            if (choose(windowDc, attributes, nullptr, 64, formats, &count) && count > 0) {
                PIXELFORMATDESCRIPTOR arb{};
                DescribePixelFormat(windowDc, formats[0], sizeof arb, &arb);
                DWORD flags = arb.dwFlags;
                // 0x8465 contains PFD_GENERIC_FORMAT (0x40), which the next check refuses. For
                // index 14 alone the bit is dropped, giving 0x8425, so the format is accepted; the
                // same flags at index 2 are refused and the basic choice stays.
                if (flags == 0x8465 && formats[0] == 14)
                    flags = 0x8425;
                if (!(flags & PFD_GENERIC_FORMAT) && SetPixelFormat(windowDc, formats[0], &arb)) {
                    // The probe's context is deleted only once its replacement exists. If creation
                    // fails, `c` keeps the basic choice and there is still exactly one context to
                    // delete at the end.
                    if (HGLRC better = wglCreateContext(windowDc)) {
                        wglDeleteContext(context);
                        context = better;
                        c.format = formats[0];
                        c.flags = flags;
                        // Composition is not considered here, unlike in the first check, so 0x8425
                        // counts as copying.
                        c.swapCopies = (flags & PFD_SWAP_COPY) != 0;
                    }
                }
            }
        }
    }
    // Undone in reverse order: the context is released before it is deleted, and the DC before its
    // window is destroyed.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(probe, probeDc);
    DestroyWindow(probe);
    ReleaseDC(window, windowDc);
    return c;
}

TEST_F(WglTest, TheChoiceFollowsEachTable) {
    // Format indices start at 1, so thirteen entries put the composition format appended below at
    // index 14.
    std::vector<PIXELFORMATDESCRIPTOR> fourteen(13, plat::RgbaPixelFormat(kExchange));
    PIXELFORMATDESCRIPTOR composition = plat::RgbaPixelFormat(kCopy | PFD_GENERIC_FORMAT);
    composition.dwFlags |= PFD_SUPPORT_COMPOSITION; // 0x8465
    fourteen.push_back(composition);
    struct Case {
        const char* table;
        std::vector<PIXELFORMATDESCRIPTOR> formats;
        std::string extensions;
        Choice expected;
    };
    // Expected values are format, flags, swapCopies, askedArb and arbError. Only the default table
    // avoids the ARB path, and only index 14 gains from it. In the generic-first table the basic
    // choice already passes over the exchanging format 1 for the copying format 2.
    const Case cases[] = {
        {"swap copy (the default)", {}, {}, {1, kCopy, true, false, 0}},
        {"exchange only",
         {plat::RgbaPixelFormat(kExchange), plat::RgbaPixelFormat(kGenericSingle)},
         kExtensions,
         {1, kExchange, false, true, 0}},
        {"generic first",
         {plat::RgbaPixelFormat(kExchange), composition},
         kExtensions,
         {2, 0x8465, false, true, 0}},
        {"index 14 described as 0x8465", fourteen, kExtensions, {14, 0x8425, true, true, 0}},
        {"no ARB extension",
         {plat::RgbaPixelFormat(kExchange)},
         "",
         {1, kExchange, false, true, ERROR_PROC_NOT_FOUND}},
    };
    for (const Case& c : cases) {
        // An empty list stands for the default table.
        if (c.formats.empty())
            plat::ResetPixelFormatTable();
        else
            plat::SetPixelFormatTable(c.formats, c.extensions);
        // Each case needs a new window, since one that already had a format would refuse a
        // different one.
        HWND w = Window();
        const Choice got = ChooseAsTheRendererDoes(w);
        EXPECT_EQ(got.format, c.expected.format) << c.table;
        EXPECT_EQ(got.flags, c.expected.flags) << c.table;
        EXPECT_EQ(got.swapCopies, c.expected.swapCopies) << c.table;
        EXPECT_EQ(got.askedArb, c.expected.askedArb) << c.table;
        EXPECT_EQ(got.arbError, c.expected.arbError) << c.table;
        DestroyWindow(w);
    }
    WCHAR text[180];
    ASSERT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_PROC_NOT_FOUND,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, 180, nullptr),
              0u);
    EXPECT_EQ(std::u16string(text), u"The specified procedure could not be found.\r\n");
}

TEST_F(WglTest, APixelFormatIsSetOncePerWindow) {
    HWND a = Window(), b = Window();
    HDC dcA = GetDC(a), dcB = GetDC(b);
    EXPECT_EQ(GetPixelFormat(dcA), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
    EXPECT_TRUE(SetPixelFormat(dcA, 1, nullptr));
    // Setting the same format again succeeds; only a different one is refused.
    EXPECT_TRUE(SetPixelFormat(dcA, 1, nullptr));
    EXPECT_FALSE(SetPixelFormat(dcA, 2, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
    // The default table has three formats, so 4 is out of range. The refusal does not use up the
    // window's one setting, as the next call shows.
    EXPECT_FALSE(SetPixelFormat(dcB, 4, nullptr));
    EXPECT_TRUE(SetPixelFormat(dcB, 2, nullptr));
    HDC again = GetDC(a); // the format is the window's, whatever its DC
    EXPECT_EQ(GetPixelFormat(again), 1);
    EXPECT_EQ(GetPixelFormat(dcB), 2);

    PIXELFORMATDESCRIPTOR d{};
    EXPECT_EQ(DescribePixelFormat(dcA, 0, sizeof d, &d), 0);
    EXPECT_EQ(DescribePixelFormat(dcA, 4, sizeof d, &d), 0);
    EXPECT_EQ(DescribePixelFormat(dcA, 1, sizeof d, nullptr), 3);
    // The argument is an index and the result is the number of formats; here both happen to be 3.
    // Index 1 with no descriptor returned 3 as well.
    EXPECT_EQ(DescribePixelFormat(dcA, 3, sizeof d, &d), 3);
    EXPECT_EQ(d.dwFlags, kGenericSingle);
    EXPECT_EQ(d.cColorBits, 32);
    EXPECT_EQ(d.cAlphaBits, 8);
    HDC screen = GetDC(nullptr);
    // The screen DC belongs to no window that could hold a format.
    EXPECT_FALSE(SetPixelFormat(screen, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    ReleaseDC(nullptr, screen);
}

TEST_F(WglTest, AContextCurrentOnTheProbeThenOnAWindowShowsItsTopRowOnTop) {
    HWND probe = CreateWindowExW(0, u"STATIC", u"", 0x80880000, 0, 0, 1, 1, nullptr, nullptr,
                                 nullptr, nullptr);
    HWND w = Window(64, 32);
    HDC probeDc = GetDC(probe), dc = GetDC(w);
    ASSERT_TRUE(SetPixelFormat(probeDc, 1, nullptr));
    ASSERT_TRUE(SetPixelFormat(dc, 1, nullptr));
    HGLRC context = wglCreateContext(probeDc);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(wglMakeCurrent(probeDc, context));
    EXPECT_EQ(wglGetCurrentContext(), context);
    ASSERT_NE(glGetString(GL_VERSION), nullptr);
    // The context was created on the probe's DC. It can move to this window because both have
    // format 1.
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_EQ(wglGetCurrentDC(), dc);

    // A context takes its first viewport from the first surface it is made current on, here the 1
    // x 1 probe, and moving to a larger window does not change it.
    glViewport(0, 0, 64, 32);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 31, 64, 1); // GL's row 31 is the top row
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    const std::uint64_t presented = plat::PresentedRectangles();
    ASSERT_TRUE(wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE));
    EXPECT_GT(plat::PresentedRectangles(), presented);
    // Both edges and the middle are sampled. Row 0 must be red (0xFFFF0000) and rows 1 and 31
    // blue, so an image left upside down would fail at rows 0 and 31.
    for (int x : {0, 31, 63}) {
        EXPECT_EQ(Pixel(w, x, 0), 0xFFFF0000u) << x;
        EXPECT_EQ(Pixel(w, x, 1), 0xFF0000FFu) << x;
        EXPECT_EQ(Pixel(w, x, 31), 0xFF0000FFu) << x;
    }
    // Another thread may not take it while it is current here.
    DWORD error = 0;
    // The last error belongs to a thread, so it is read inside this one. The join makes `error`
    // ready before it is checked.
    std::thread([&] {
        EXPECT_FALSE(wglMakeCurrent(dc, context));
        error = GetLastError();
    }).join();
    EXPECT_EQ(error, ERROR_BUSY);
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_TRUE(wglDeleteContext(context));
    // The handle of a deleted context is refused as invalid, where a context in use elsewhere gave
    // ERROR_BUSY.
    EXPECT_FALSE(wglMakeCurrent(dc, context));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    DestroyWindow(probe);
}

TEST_F(WglTest, ASwapCopyKeepsTheBackBufferAnExchangeLeavesItUndefined) {
    struct Case {
        int format;
        std::uint32_t backAfterSwap;
    };
    // Format 1 copies, so the back buffer is still opaque green after the swap. Format 2
    // exchanges, and the layer shows that as a fixed marker colour.
    for (const Case& c : {Case{1, 0xFF00FF00u}, Case{2, plat::kGlUndefinedColour}}) {
        HWND w = Window(16, 16);
        HGLRC context = Current(w, c.format);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The scissor test and a grey clear colour are set before the swap so that the checks
        // below notice if the swap's own GL work leaves them changed.
        glEnable(GL_SCISSOR_TEST);
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        // A second DC of the same window serves for the swap, although the context was made
        // current through another.
        HDC dc = GetDC(w);
        ASSERT_TRUE(wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE));
        EXPECT_EQ(Pixel(w, 8, 8), 0xFF00FF00u) << c.format;
        EXPECT_EQ(ReadBack(8, 8), c.backAfterSwap) << c.format;
        // The program's own state is as it left it.
        EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
        GLfloat clear[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        EXPECT_EQ(clear[0], 0.5f);
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context);
    }
}

TEST_F(WglTest, ReleasingWithoutASwapShowsWhatWasDrawn) {
    HWND w = Window(16, 16);
    HGLRC context = Current(w, 3); // single-buffered
    glClearColor(1, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Without a swap or release the yellow exists only on the GL side. The release below is what
    // brings it to the window.
    EXPECT_NE(Pixel(w, 3, 3), 0xFFFFFF00u);
    EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_EQ(Pixel(w, 3, 3), 0xFFFFFF00u);
    wglDeleteContext(context);
}

TEST_F(WglTest, AResizedWindowGetsAResizedPbuffer) {
    HWND w = Window(40, 30);
    HGLRC context = Current(w, 1);
    // Asks EGL for the current draw surface, so it measures the real pbuffer and not the window.
    auto size = [] {
        EGLint width = 0, height = 0;
        eglQuerySurface(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), EGL_WIDTH, &width);
        eglQuerySurface(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), EGL_HEIGHT,
                        &height);
        return std::pair<int, int>(width, height);
    };
    EXPECT_EQ(size(), std::make_pair(40, 30));
    SetWindowPos(w, nullptr, 0, 0, 70, 20, SWP_NOMOVE | SWP_NOZORDER);
    HDC dc = GetDC(w);
    // The new size is checked only after the context is made current again; nothing is claimed
    // about the surface between the resize and this call.
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_EQ(size(), std::make_pair(70, 20));
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
}

TEST_F(WglTest, EachPlannedFailureFailsExactlyItsCall) {
    HWND w = Window();
    HDC dc = GetDC(w);
    PIXELFORMATDESCRIPTOR wanted = plat::RgbaPixelFormat(kCopy);
    {
        // Calls count from 1, so the second fails while the first and third go through.
        plat::ScopedUserFault fault("ChoosePixelFormat", plat::FaultPlan::Nth(2));
        EXPECT_EQ(ChoosePixelFormat(dc, &wanted), 1);
        EXPECT_EQ(ChoosePixelFormat(dc, &wanted), 0);
        EXPECT_EQ(ChoosePixelFormat(dc, &wanted), 1);
    }
    {
        plat::ScopedUserFault fault("SetPixelFormat", plat::FaultPlan::Nth(1));
        EXPECT_FALSE(SetPixelFormat(dc, 1, &wanted));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
        EXPECT_EQ(GetPixelFormat(dc), 0); // nothing set
        // The planned failure left the window without a format, so this is still its first
        // setting.
        EXPECT_TRUE(SetPixelFormat(dc, 1, &wanted));
    }
    // Declared outside the blocks because the context made in one is used in the next and deleted
    // at the end.
    HGLRC context;
    {
        plat::ScopedUserFault fault("wglCreateContext", plat::FaultPlan::Nth(1));
        EXPECT_EQ(wglCreateContext(dc), nullptr);
        context = wglCreateContext(dc);
        ASSERT_NE(context, nullptr);
    }
    {
        plat::ScopedUserFault fault("wglMakeCurrent", plat::FaultPlan::Nth(1));
        EXPECT_FALSE(wglMakeCurrent(dc, context));
        // A failed call leaves nothing current, and the same context can then be made current.
        EXPECT_EQ(wglGetCurrentContext(), nullptr);
        EXPECT_TRUE(wglMakeCurrent(dc, context));
    }
    {
        // The extra argument limits the fault to one function name, so the other lookup still
        // succeeds. Once the scope closes, the blocked name resolves again.
        plat::ScopedUserFault fault("wglGetProcAddress", u"wglChoosePixelFormatARB",
                                    plat::FaultPlan::Always());
        EXPECT_EQ(wglGetProcAddress("wglChoosePixelFormatARB"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
        EXPECT_NE(wglGetProcAddress("wglGetExtensionsStringARB"), nullptr);
    }
    EXPECT_NE(wglGetProcAddress("wglChoosePixelFormatARB"), nullptr);
    EXPECT_EQ(wglGetProcAddress("glNoSuchFunction"), nullptr);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
}

TEST_F(WglTest, TheProbeWindowCanBeRefused) {
    // The fault is tied to the class name, here the one the format selection uses for its probe.
    plat::ScopedUserFault probe("CreateWindowExW", u"STATIC", plat::FaultPlan::Nth(1));
    EXPECT_EQ(CreateWindowExW(0, u"STATIC", u"", 0x80880000, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    HWND second = CreateWindowExW(0, u"STATIC", u"", 0x80880000, 0, 0, 1, 1, nullptr, nullptr,
                                  nullptr, nullptr);
    EXPECT_NE(second, nullptr); // only the first is planned
    DestroyWindow(second);
}

} // namespace
} // namespace wgltest
