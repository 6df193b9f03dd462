// The OpenGL renderer's pixel format and context: which format a table of formats leads to (the
// first choice, the extension's swap-copy format, the index-14 correction), the six failures
// with their boxes and exceptions, the extension check, and the default GL state a window gets.
#include "tests/VXFramework/Renderer/GLRendererKit.h"

#include "platform/win32/ErrorText.h"

#include <string>
#include <vector>

namespace VX::test {
namespace {

// Builds LGLRenderer objects over prepared tables of pixel formats and checks which format, flags
// and context they end with. The constructor makes the choice, so a table or a failing call meant
// for it is set up beforehand; InitRenderContextInfo then gives the chosen format to the window,
// and frames drawn afterwards show what reaches the screen. Failures are observed in two ways, by
// the text of the exception and by the message boxes recorded in place of real ones. The later
// tests read the GL state inside a frame and compare window pixels after a partial redraw.
constexpr DWORD kCopy = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SWAP_COPY;
// Differs from kCopy in the swap flag alone, and that is what makes the renderer look to the
// extension for a copying format.
constexpr DWORD kExchange =
    PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SWAP_EXCHANGE;
// Both names are needed for the extension path: rows that list only WGL_ARB_extensions_string
// leave the renderer with its first choice.
constexpr const char* kExtensions = "WGL_ARB_extensions_string WGL_ARB_pixel_format";
const std::u16string kUpdate = u"Updating your video card driver, with the latest driver from the "
                               u"manufacturer of your video card, may solve this issue.";

// A format that ChoosePixelFormat passes over (24 colour bits) but the extension, which asks
// nothing of the colour depth, may list.
PIXELFORMATDESCRIPTOR ExtensionOnly(DWORD flags) {
    PIXELFORMATDESCRIPTOR format = plat::RgbaPixelFormat(flags);
    format.cColorBits = 24;
    return format;
}

// Asks the system itself for the text, so the expected message fits whatever language Windows
// answers in; a failed call gives length 0 and an empty string.
std::u16string SystemText(DWORD error) {
    WCHAR buffer[256] = {};
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error, 0, buffer, 256, nullptr);
    return std::u16string(buffer, length);
}

// Keeps the low byte of each unit, enough for texts in plain ASCII.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

using GLContextSetupTest = GLRendererKit;

TEST_F(GLContextSetupTest, TheFormatTheTableLeadsTo) {
    // Formats 2..13 of the fourteen: single-buffered, never listed by the extension.
    auto fourteen = [](DWORD lastFlags, int index) {
        // The index counts from 1, as pixel formats do. Thirteen entries are filled in, one
        // exchange format and twelve single-buffered ones, and the fourteenth is inserted: index
        // 14 lands at the end, index 13 pushes the last single-buffered one to 14.
        std::vector<PIXELFORMATDESCRIPTOR> formats{plat::RgbaPixelFormat(kExchange)};
        while (formats.size() < 13)
            formats.push_back(plat::RgbaPixelFormat(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL));
        formats.insert(formats.begin() + (index - 1), ExtensionOnly(lastFlags));
        return formats;
    };
    // The expected format is the 1-based place in the row's table. The values 0x8465 and 0x8425
    // differ in 0x40 alone, the bit of PFD_GENERIC_FORMAT, so the same descriptor is adopted at 14
    // and passed over at 13.
    const struct {
        const char* name;
        std::vector<PIXELFORMATDESCRIPTOR> formats;
        const char* extensions;
        int format;
        DWORD flags;
        bool doubleBuffered, swapCopies;
    } cases[] = {
        {"a double-buffered swap-copy first choice",
         {plat::RgbaPixelFormat(kCopy)},
         kExtensions,
         1,
         kCopy,
         true,
         true},
        {"an exchange first choice adopts the extension's copy format",
         {plat::RgbaPixelFormat(kExchange), ExtensionOnly(kCopy)},
         kExtensions,
         2,
         kCopy,
         true,
         true},
        {"index 14 described as 0x8465 is taken as 0x8425", fourteen(0x8465, 14), kExtensions, 14,
         0x8425, true, true},
        {"0x8465 at another index is generic: the first choice stays", fourteen(0x8465, 13),
         kExtensions, 1, kExchange, true, false},
        {"a generic first extension format keeps the first choice",
         {plat::RgbaPixelFormat(kExchange), ExtensionOnly(kCopy | PFD_GENERIC_FORMAT)},
         kExtensions,
         1,
         kExchange,
         true,
         false},
        {"an exchange choice without the extension stays",
         {plat::RgbaPixelFormat(kExchange), ExtensionOnly(kCopy)},
         "WGL_ARB_extensions_string",
         1,
         kExchange,
         true,
         false},
        {"a copy format that supports composition does not count as copying",
         {plat::RgbaPixelFormat(kCopy | PFD_SUPPORT_COMPOSITION)},
         "WGL_ARB_extensions_string",
         1,
         kCopy | PFD_SUPPORT_COMPOSITION,
         true,
         false},
        {"a single-buffered first choice asks the extension",
         {plat::RgbaPixelFormat(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL), ExtensionOnly(kCopy)},
         kExtensions,
         2,
         kCopy,
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table goes in before construction, because the constructor picks the format from it.
        plat::SetPixelFormatTable(c.formats, c.extensions);
        // Windows lets a window's pixel format be set only once, so each row needs a window of its
        // own.
        TestWindow own(8, 8);
        RCPtr<LGLRenderer> made(new LGLRenderer(nullptr, own.Get()));
        EXPECT_EQ(made->GetPixelFormat(), c.format);
        EXPECT_EQ(made->GetPixelFormatDescriptor().dwFlags, c.flags);
        EXPECT_EQ(made->IsDoubleBuffered(), c.doubleBuffered);
        EXPECT_EQ(made->SwapsCopies(), c.swapCopies);
        EXPECT_TRUE(made->GetGLContext());
        EXPECT_TRUE(plat::TakeMessageBoxCalls().empty());
        // The window takes the format and the default state.
        RCPtr<LRenderContextInfo> own_context;
        EXPECT_EQ(made->InitRenderContextInfo({0, 0, 8, 8}, own.Get(), false, own_context), S_OK);
        EXPECT_EQ(::GetPixelFormat(GetDC(own.Get())), c.format);
    }
}

TEST_F(GLContextSetupTest, ASwapCopyFirstChoiceAsksNothingOfTheExtension) {
    // Any look-up of the extension string would fail and show a box.
    plat::ScopedUserFault noProc("wglGetProcAddress", plat::FaultPlan::Always());
    MakeRenderer();
    EXPECT_TRUE(renderer->SwapsCopies());
    EXPECT_TRUE(plat::TakeMessageBoxCalls().empty());
}

TEST_F(GLContextSetupTest, AWindowContextThatCannotBeMadeKeepsTheFirstContextSilently) {
    plat::SetPixelFormatTable({plat::RgbaPixelFormat(kExchange), ExtensionOnly(kCopy)},
                              kExtensions);
    RCPtr<LGLRenderer> made;
    {
        // The first wglCreateContext is for the first choice, the second for the extension's.
        plat::ScopedUserFault second("wglCreateContext", plat::FaultPlan::Nth(2));
        // The exchange choice sends the constructor on to format 2, whose context fails here; it
        // then falls back to format 1 and the context it already has. The fault ends with the
        // block, so the window set up below is not touched by it.
        made = RCPtr<LGLRenderer>(new LGLRenderer(nullptr, window.Get()));
    }
    EXPECT_EQ(made->GetPixelFormat(), 1);
    EXPECT_EQ(made->GetPixelFormatDescriptor().dwFlags, kExchange);
    EXPECT_FALSE(made->SwapsCopies());
    EXPECT_TRUE(made->GetGLContext());
    EXPECT_TRUE(plat::TakeMessageBoxCalls().empty());

    // The window is still free to take the format the renderer kept, and draws with it.
    ASSERT_EQ(made->InitRenderContextInfo({0, 0, kWidth, kHeight}, window.Get(), false, context),
              S_OK);
    EXPECT_EQ(::GetPixelFormat(GetDC(window.Get())), 1);
    EXPECT_TRUE(plat::TakeMessageBoxCalls().empty());
    // Drawing proves more than the index: red reaching the window shows that the kept context and
    // format work together.
    RenderFrame(made, context, {0, 0, kWidth, kHeight}, [&] {
        made->FillRect({0, 0, kWidth, kHeight}, {1, 0, 0, 1}, true);
    });
    EXPECT_EQ(window.Pixel(30, 30), 0xFF0000u);
}

TEST_F(GLContextSetupTest, EachFailingStepShowsItsBoxAndThrows) {
    const struct {
        const char* site;
        const char16_t* argument;
        // Which call of the site fails. The second SetPixelFormat falls in the constructor when
        // the table leads on to the extension's format, and in InitRenderContextInfo when the
        // first choice stays, so one site reaches different exceptions.
        int call;
        bool extensionTable;
        const char16_t* message; // null: no box
        const char* exception;
    } cases[] = {
        {"ChoosePixelFormat", u"", 1, false, u"ChoosePixelFormat failed.",
         "Runtime Error : VX::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer : Line 144"},
        {"CreateWindowExW", u"STATIC", 1, false, nullptr,
         "Runtime Error : VX::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer : Line 150"},
        {"SetPixelFormat", u"", 1, false, u"SetPixelFormat failed.",
         "Runtime Error : VX::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer : Line 161"},
        {"wglCreateContext", u"", 1, false, u"wglCreateContext failed.",
         "Runtime Error : VX::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer : Line 171"},
        {"SetPixelFormat", u"", 2, true, u"SetPixelFormat failed.",
         "Runtime Error : VX::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer : Line 247"},
        {"SetPixelFormat", u"", 2, false, u"SetPixelFormat failed.",
         "Runtime Error : VX::LGLRenderer::InitRenderContextInfo : Renderer\\OpenGL\\GLRenderer : "
         "Line 334"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exception);
        // The table of an earlier row would otherwise stay in force, so rows without their own put
        // the default back.
        if (c.extensionTable)
            plat::SetPixelFormatTable({plat::RgbaPixelFormat(kExchange), ExtensionOnly(kCopy)},
                                      kExtensions);
        else
            plat::ResetPixelFormatTable();
        // The window is made before the fault is armed, so that creating it cannot use up or meet
        // the failing call.
        TestWindow own(8, 8);
        plat::ScopedUserFault fault(c.site, c.argument, plat::FaultPlan::Nth(c.call));
        std::string thrown;
        // Both calls are inside the try, since the last row fails in the second. If nothing
        // throws, the string stays empty and the comparison below fails.
        try {
            RCPtr<LGLRenderer> made(new LGLRenderer(nullptr, own.Get()));
            RCPtr<LRenderContextInfo> own_context;
            made->InitRenderContextInfo({0, 0, 8, 8}, own.Get(), false, own_context);
        } catch (const std::runtime_error& error) {
            thrown = error.what();
        }
        EXPECT_EQ(thrown, c.exception);
        // Taking the calls also empties the record, so a box counts for its own row only.
        std::vector<plat::MessageBoxCall> boxes = plat::TakeMessageBoxCalls();
        if (!c.message) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].owner, nullptr);
        EXPECT_EQ(boxes[0].caption, u"OpenGL Error");
        EXPECT_EQ(boxes[0].type, 0x30u);
        EXPECT_EQ(boxes[0].text, c.message + kUpdate);
    }
}

TEST_F(GLContextSetupTest, ExtensionNamesAreWholeWordsOfTheExtensionString) {
    MakeRenderer();
    HDC dc = GetDC(window.Get());
    {
        // A name that could not be a word is refused before any look-up (which would fail here
        // and show a box).
        plat::ScopedUserFault noProc("wglGetProcAddress", plat::FaultPlan::Always());
        EXPECT_FALSE(renderer->HasWglExtension(dc, ""));
        EXPECT_FALSE(renderer->HasWglExtension(dc, "WGL_ARB pixel_format"));
        EXPECT_TRUE(plat::TakeMessageBoxCalls().empty());
    }
    // The name must stand between blanks or the ends of the string: a longer name, with _float
    // behind it or an X before it, does not count. The last row needs the search to go on past a
    // longer name that begins the same way.
    const struct {
        const char* extensions;
        bool found;
    } cases[] = {
        {"WGL_ARB_pixel_format_float WGL_ARB_extensions_string", false},
        {"WGL_ARB_extensions_string WGL_ARB_pixel_format_float", false},
        {"XWGL_ARB_pixel_format WGL_ARB_extensions_string", false},
        {"WGL_ARB_pixel_format WGL_ARB_extensions_string", true},
        {"WGL_ARB_extensions_string WGL_ARB_pixel_format WGL_EXT_swap_control", true},
        {"WGL_ARB_extensions_string WGL_ARB_pixel_format_float WGL_ARB_pixel_format", true},
    };
    for (const auto& c : cases) {
        // The renderer was made before the loop, so the string has to be read anew at each
        // question and not remembered from construction.
        plat::SetPixelFormatTable({plat::RgbaPixelFormat(kCopy)}, c.extensions);
        EXPECT_EQ(renderer->HasWglExtension(dc, "WGL_ARB_pixel_format"), c.found) << c.extensions;
    }
    EXPECT_TRUE(plat::TakeMessageBoxCalls().empty());
}

TEST_F(GLContextSetupTest, AFailedExtensionLookUpShowsAPlainBoxAndConstructionGoesOn) {
    // The exchange format makes the constructor ask for the extension; a copying first choice
    // would not reach the failing look-up.
    plat::SetPixelFormatTable({plat::RgbaPixelFormat(kExchange), ExtensionOnly(kCopy)},
                              kExtensions);
    plat::ScopedUserFault noProc("wglGetProcAddress", u"wglGetExtensionsStringARB",
                                 plat::FaultPlan::Always());
    MakeRenderer();
    EXPECT_EQ(renderer->GetPixelFormat(), 1); // the extension counts as absent
    EXPECT_FALSE(renderer->SwapsCopies());
    std::vector<plat::MessageBoxCall> boxes = plat::TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].caption, u"OpenGL Error");
    EXPECT_EQ(boxes[0].type, 0u);
    // The message has a backslash before each quotation mark, as the literal spells out. Even
    // without the system text it is 72 + 1 + 119 = 192 characters long, already past the cut at
    // 179.
    const std::u16string full =
        u"wglGetProcAddress(\\\"wglGetExtensionsStringARB\\\") failed with error 127: " +
        SystemText(127) + u"." + kUpdate;
    ASSERT_GT(full.size(), 179u);
    EXPECT_EQ(Narrow(boxes[0].text), Narrow(full.substr(0, 179)));

    // A translated format with more specifiers than the two it may hold: the first %s takes the
    // system text, everything else stays as written.
    app->GetFrameworkStringTable()->SetString(u"GL_ERROR_MESSAGE_GET_PROC_ADDRESS",
                                              u"%s%s%n %d %d %x 100%% ");
    EXPECT_FALSE(renderer->HasWglExtension(GetDC(window.Get()), "WGL_ARB_pixel_format"));
    boxes = plat::TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    // The first %d takes the error 127 and %% becomes one %, while the second %s, the second %d,
    // %n and %x come through as plain text.
    EXPECT_EQ(Narrow(boxes[0].text),
              Narrow((SystemText(127) + u"%s%n 127 %d %x 100% " + kUpdate).substr(0, 179)));
}

TEST_F(GLContextSetupTest, AWindowGetsTheDefaultGLState) {
    MakeRenderer();
    // GL state can be asked only of a current context, so it is read inside a frame.
    WholeFrame([] {
        // Starting from -1, a query that wrote nothing would show as a mismatch.
        GLfloat clear[4] = {-1, -1, -1, -1}, color[4] = {-1, -1, -1, -1};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        glGetFloatv(GL_CURRENT_COLOR, color);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(clear[i], 0.0f);
            EXPECT_EQ(color[i], 1.0f);
        }
        const struct {
            GLenum capability;
            GLboolean enabled;
        } capabilities[] = {
            {GL_LIGHTING, GL_FALSE},       {GL_DITHER, GL_FALSE},      {GL_DEPTH_TEST, GL_FALSE},
            {GL_CULL_FACE, GL_FALSE},      {GL_TEXTURE_2D, GL_TRUE},   {GL_BLEND, GL_TRUE},
            {GL_ALPHA_TEST, GL_TRUE},      {GL_POINT_SMOOTH, GL_TRUE}, {GL_LINE_SMOOTH, GL_TRUE},
            {GL_POLYGON_SMOOTH, GL_FALSE}, {GL_SCISSOR_TEST, GL_TRUE},
        };
        for (const auto& c : capabilities)
            EXPECT_EQ(glIsEnabled(c.capability), c.enabled) << std::hex << c.capability;
        const struct {
            GLenum name;
            GLint value;
        } values[] = {
            {GL_SHADE_MODEL, GL_SMOOTH},
            {GL_BLEND_SRC, GL_SRC_ALPHA},
            {GL_BLEND_DST, GL_ONE_MINUS_SRC_ALPHA},
            {GL_LINE_SMOOTH_HINT, GL_NICEST},
            {GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST},
            {GL_POLYGON_SMOOTH_HINT, GL_NICEST},
            {GL_UNPACK_ALIGNMENT, 1},
            {GL_ALPHA_TEST_FUNC, GL_GREATER},
            {GL_MATRIX_MODE, GL_MODELVIEW},
        };
        for (const auto& v : values) {
            GLint value = -1;
            glGetIntegerv(v.name, &value);
            EXPECT_EQ(value, v.value) << std::hex << v.name;
        }
        GLfloat reference = 0;
        glGetFloatv(GL_ALPHA_TEST_REF, &reference);
        // With GL_GREATER, alpha values 0 and 1 of 255 are dropped and 2 is the first to be drawn.
        EXPECT_FLOAT_EQ(reference, 1.0f / 255);
        GLint environment = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
        EXPECT_EQ(environment, GL_MODULATE);
        GLfloat modelView[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
        // In a 4 by 4 matrix the indices 0, 5, 10 and 15 are the diagonal, so this is the
        // identity.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(modelView[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    });
}

// Frames redraw only their dirty rectangle: the rest of the window must survive the presentation,
// by a swap-copy format or, for an exchange format, by copying the back buffer to the front.
TEST_F(GLContextSetupTest, APartialFrameLeavesTheRestOfTheWindowWithEitherSwapMethod) {
    const struct {
        const char* name;
        DWORD flags;
        bool swapCopies;
    } cases[] = {{"swap copy", kCopy, true}, {"exchange, copied back to front", kExchange, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without WGL_ARB_pixel_format the first choice stays, which keeps the exchange format in
        // use for the second row.
        plat::SetPixelFormatTable({plat::RgbaPixelFormat(c.flags)}, "WGL_ARB_extensions_string");
        TestWindow own(kWidth, kHeight);
        RCPtr<LGLRenderer> made(new LGLRenderer(nullptr, own.Get()));
        ASSERT_EQ(made->SwapsCopies(), c.swapCopies);
        RCPtr<LRenderContextInfo> own_context;
        made->InitRenderContextInfo({0, 0, kWidth, kHeight}, own.Get(), false, own_context);
        RenderFrame(made, own_context, {0, 0, kWidth, kHeight}, [&] {
            made->FillRect({0, 0, kWidth, kHeight}, {1, 0, 0, 1}, true);
        });
        EXPECT_EQ(own.Pixel(30, 30), 0xFF0000u);
        // The fill covers the whole window, but the frame's rectangle spans only 10 to 14 both
        // ways: x 9 is the last column outside it and has to stay red, as do the far pixels.
        RenderFrame(made, own_context, {10, 10, 5, 5}, [&] {
            made->FillRect({0, 0, kWidth, kHeight}, {0, 0, 1, 1}, true);
        });
        EXPECT_EQ(own.Pixel(12, 12), 0x0000FFu);
        EXPECT_EQ(own.Pixel(9, 12), 0xFF0000u);
        EXPECT_EQ(own.Pixel(30, 30), 0xFF0000u);
        EXPECT_EQ(own.Pixel(kWidth - 1, kHeight - 1), 0xFF0000u);
    }
}

} // namespace
} // namespace VX::test
