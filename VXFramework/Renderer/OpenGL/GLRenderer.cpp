/*
 * Draws frames with fixed-function OpenGL through one GL context that moves from window to window.
 * The constructor chooses a pixel format and makes the context, InitRenderContextInfo gives each
 * window that format, RenderStart makes the context current on a window's DC, and RenderFinish
 * presents and returns it to the enclosing frame. m_frameLive holds one entry per started frame,
 * telling whether the context could be made current; drawing is skipped when it could not. Bitmaps
 * are kept as textures and line or rectangle geometry as display lists, both purged between
 * outermost frames.
 */
#include "VXFramework/Renderer/OpenGL/GLRenderer.h"

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/Renderer/OpenGL/GLPolygon.h"
#include "platform/user32/Painting.h"
#include "platform/user32/Windows.h"
#include "platform/win32/ErrorText.h"
#include "platform/win32/LastError.h"
#include "platform/win32/MessageBox.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>

namespace VX {

namespace {

constexpr const char* kSource = "Renderer\\OpenGL\\GLRenderer";
constexpr const char* kConstructor = "VX::LGLRenderer::LGLRenderer";

// The text box of HasWglExtension is a buffer of 180 characters with its terminating zero.
constexpr std::size_t kExtensionBoxLength = 179;

static_assert(sizeof(PointT<float>) == 2 * sizeof(float), "vertex arrays of 2 floats");

// Gives an empty text when there is no application, no table or no such entry, so error reporting
// goes on without them.
std::u16string FrameworkText(const char16_t* id) {
    LFrameworkApp* app = GetFrameworkApp();
    RCPtr<LStringTable> table = app ? app->GetFrameworkStringTable() : nullptr;
    LStringTable::Text text;
    if (!table || !table->GetString(id, text))
        return {};
    return text.c_str();
}

// The system's text of an error number (it ends with a line break, as system texts do).
std::u16string SystemText(DWORD error) {
    WCHAR buffer[512] = {};
    // Inserts are ignored because no arguments are passed for them. On failure the length is 0 and
    // the text empty.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        buffer, sizeof buffer / sizeof buffer[0], nullptr);
    return std::u16string(buffer, length);
}

// Fills an error format that may come from a translated file: its first "%d" takes the error
// number, its first "%s" the system text and "%%" is one percent sign; anything else, further
// specifiers included, stays as written. Cut to `limit` characters.
std::u16string FillErrorFormat(const std::u16string& format, DWORD error, std::size_t limit) {
    // With error 6, "%d/%d %%" becomes "6/%d %": the first %d is filled, the second is copied as
    // written, and the pair of percent signs becomes one.
    std::u16string text;
    bool numberDone = false, systemTextDone = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A percent sign at the very end sees a zero as its next character and is copied like
        // ordinary text.
        const char16_t next = i + 1 < format.size() ? format[i + 1] : u'\0';
        if (format[i] != u'%' || !(next == u'd' || next == u's' || next == u'%')) {
            text += format[i];
        } else if (next == u'd' && !numberDone) {
            for (char c : std::to_string(static_cast<LONG>(error)))
                text += static_cast<char16_t>(c);
            numberDone = true;
            ++i;
        } else if (next == u's' && !systemTextDone) {
            text += SystemText(error);
            systemTextDone = true;
            ++i;
        } else if (next == u'%') {
            text += u'%';
            ++i;
        } else {
            // Adds just the percent sign of a repeated specifier; its letter follows as ordinary
            // text on the next turn.
            text += format[i];
        }
    }
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

// Makes a hidden "STATIC" probe window and releases it (DC and window) when it goes.
class ProbeWindow {
public:
    ProbeWindow()
        : m_window(CreateWindowExW(0, u"STATIC", u"", 0x80880000, 0, 0, 1, 1, nullptr, nullptr,
                                   nullptr, nullptr)) {
        if (m_window)
            m_dc = ::GetDC(m_window);
    }
    // The DC goes back before its window is destroyed.
    ~ProbeWindow() {
        if (!m_window)
            return;
        ::ReleaseDC(m_window, m_dc);
        DestroyWindow(m_window);
    }
    // A copy would release the same DC and destroy the same window a second time.
    ProbeWindow(const ProbeWindow&) = delete;
    ProbeWindow& operator=(const ProbeWindow&) = delete;

    HWND Get() const { return m_window; }
    HDC GetDC() const { return m_dc; }

private:
    HWND m_window;
    HDC m_dc = nullptr;
};

// This state belongs to the GL context, not to a window, so all windows share it. A drawing method
// that changes the blending, the pixel buffers or the matrix mode has to put it back for the next
// one.
void SetDefaultGLState() {
    glClearColor(0, 0, 0, 0);
    glColor4f(1, 1, 1, 1);
    glDisable(GL_LIGHTING);
    glDisable(GL_DITHER);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    // Rows of pixel data are read without padding; with GL's default of 4, a row whose byte count
    // is not a multiple of 4 would shift the following rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_ALPHA_TEST);
    // The threshold is about 1/255, so fully transparent fragments are dropped before blending.
    glAlphaFunc(GL_GREATER, 0.003921569f);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glDisable(GL_POLYGON_SMOOTH);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Clipping is done by the scissor rectangle alone, which ApplyScissor sets.
    glEnable(GL_SCISSOR_TEST);
}

void SetColor(const LColorF& color) {
    glColor4f(color.red, color.green, color.blue, color.alpha);
}

// GL reads the points straight from the polyline as x, y pairs. While a display list is compiled,
// glDrawArrays copies the vertices into it, so the list does not depend on the polyline's memory
// afterwards.
void DrawVertexArray(const PolylineT<float>& line, GLenum mode) {
    glLineWidth(line.GetLineWidth());
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, sizeof(PointT<float>), line.GetPoints());
    glDrawArrays(mode, 0, line.GetCount());
    glDisableClientState(GL_VERTEX_ARRAY);
}

void DrawSegments(const PolylineT<float>& line) {
    DrawVertexArray(line, GL_LINES);
}

// Consecutive points are joined: four points give three lines.
void DrawOpenLine(const PolylineT<float>& line) {
    DrawVertexArray(line, GL_LINE_STRIP);
}

void DrawImmediateLine(const PolylineT<float>& line) {
    glLineWidth(line.GetLineWidth());
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i < line.GetCount(); ++i)
        glVertex2f(line.GetPoints()[i].x, line.GetPoints()[i].y);
    glEnd();
}

// The temporary's constructor makes the shared tessellator if there is none yet; later calls find
// it ready.
void Tessellate(const PolylineT<float>& line) {
    CGLPolygon().Tessellate(line);
}

} // namespace

// The format is chosen for the given window but first set on a hidden one, so that the given
// window's single chance to take a format stays open for AdoptExtensionFormat. Failures to choose
// or set a format or to create the context show a box and throw. No context is current on return.
LGLRenderer::LGLRenderer(const RCPtr<LFontRenderer>& fontRenderer, HWND window)
    : m_fontRenderer(fontRenderer), m_window(window) {
    // Counting starts now, so the first purge comes a full interval after construction.
    if (LFrameworkApp* app = GetFrameworkApp())
        m_lastPurge = app->GetMilliseconds();
    m_caption = FrameworkText(u"GL_ERROR_CAPTION");
    m_updateDriver = FrameworkText(u"GL_ERROR_UPDATE_DRIVER");

    PIXELFORMATDESCRIPTOR wanted{};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_SWAP_COPY |
                     (m_doubleBuffered ? PFD_DOUBLEBUFFER : 0);
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = 32;

    HDC windowDC = ::GetDC(window);
    m_pixelFormat = ChoosePixelFormat(windowDC, &wanted);
    if (m_pixelFormat == 0) {
        ShowFailureBox(u"GL_ERROR_MESSAGE_CHOOSE_PIXEL_FORMAT");
        ThrowException<std::runtime_error>({kConstructor, kSource, 144});
    }

    ProbeWindow probe;
    if (!probe.Get())
        ThrowException<std::runtime_error>({kConstructor, kSource, 150});
    if (!SetPixelFormat(probe.GetDC(), m_pixelFormat, &wanted)) {
        ShowFailureBox(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT");
        ThrowException<std::runtime_error>({kConstructor, kSource, 161});
    }
    m_glContext = wglCreateContext(probe.GetDC());
    if (!m_glContext) {
        ShowFailureBox(u"GL_ERROR_MESSAGE_CREATE_CONTEXT");
        ThrowException<std::runtime_error>({kConstructor, kSource, 171});
    }
    // ChoosePixelFormat returns only the closest match, so the flags are read back to learn
    // whether the format is double-buffered and whether a swap leaves the back buffer intact.
    // RenderFinish picks its way of presenting from these two.
    DescribePixelFormat(probe.GetDC(), m_pixelFormat, sizeof m_pixelFormatDescriptor,
                        &m_pixelFormatDescriptor);
    const DWORD flags = m_pixelFormatDescriptor.dwFlags;
    m_doubleBuffered = (flags & PFD_DOUBLEBUFFER) != 0;
    m_swapCopies = (flags & PFD_SWAP_COPY) != 0 && (flags & PFD_SUPPORT_COMPOSITION) == 0;
    // wglGetProcAddress and the extension query below work only with a current context.
    wglMakeCurrent(probe.GetDC(), m_glContext);

    // The first choice loses the back buffer at a swap: ask the extension for a copying format.
    auto choose = (!m_doubleBuffered || !m_swapCopies) &&
                          HasWglExtension(probe.GetDC(), "WGL_ARB_pixel_format")
                      ? reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(
                            wglGetProcAddress("wglChoosePixelFormatARB"))
                      : nullptr;
    // Pairs of attribute and value, ended by a zero.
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
    int formats[64] = {};
    UINT count = 0;
    if (choose && choose(windowDC, attributes, nullptr, 64, formats, &count) && count > 0) {
        PIXELFORMATDESCRIPTOR described{};
        DescribePixelFormat(windowDC, formats[0], sizeof described, &described);
        if (described.dwFlags == 0x8465 && formats[0] == 14)
            described.dwFlags = 0x8425;
        // A generic format is served by GDI's software renderer; in that case the first choice
        // stays.
        if ((described.dwFlags & PFD_GENERIC_FORMAT) == 0)
            AdoptExtensionFormat(windowDC, formats[0], described);
    }
    // The probe window and its DC go away at the end of this scope, so the context must not stay
    // current on them.
    wglMakeCurrent(nullptr, nullptr);
}

void LGLRenderer::AdoptExtensionFormat(HDC windowDC, int format,
                                       const PIXELFORMATDESCRIPTOR& described) {
    // A window's format can be set only once: the context is made on a probe window of the
    // extension's format first, and the window takes the format only when the context exists.
    // Without a probe or a context the first choice stays, and the window is still free to take it.
    auto refuse = [&](HGLRC made) {
        wglMakeCurrent(nullptr, nullptr);
        if (made)
            wglDeleteContext(made);
        // The constructor is the caller and is about to be left by a throw, so the destructor will
        // not run and both contexts have to be deleted here.
        wglDeleteContext(m_glContext);
        m_glContext = nullptr;
        ShowFailureBox(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT");
        ThrowException<std::runtime_error>({kConstructor, kSource, 247});
    };
    ProbeWindow probe;
    if (!probe.Get())
        return;
    if (!SetPixelFormat(probe.GetDC(), format, &described))
        refuse(nullptr);
    HGLRC adopted = wglCreateContext(probe.GetDC());
    if (!adopted)
        return;
    if (!SetPixelFormat(windowDC, format, &described))
        refuse(adopted);
    wglMakeCurrent(nullptr, nullptr);
    // Context and format change together: wglMakeCurrent accepts a DC only if its pixel format
    // matches that of the context, and InitRenderContextInfo sets m_pixelFormat on each new
    // window.
    wglDeleteContext(m_glContext);
    m_glContext = adopted;
    m_pixelFormatDescriptor = described;
    m_pixelFormat = format;
    m_doubleBuffered = (described.dwFlags & PFD_DOUBLEBUFFER) != 0;
    m_swapCopies = (described.dwFlags & PFD_SWAP_COPY) != 0;
}

LGLRenderer::~LGLRenderer() {
    wglMakeCurrent(nullptr, nullptr);
    // The textures (the bitmaps' and the font renderer's glyph sheets) go before their context,
    // whose deletion takes their names along.
    m_textures.PurgeOlderThan(m_textures.GetUseClock() + 1);
    m_fontRenderer = nullptr;
    if (m_glContext) {
        wglDeleteContext(m_glContext);
        // The names went with the context, so nothing may be left waiting for DeleteDeferred on
        // its behalf.
        LGLTexture::ForgetDeferred(m_glContext);
    }
}

void LGLRenderer::ShowFailureBox(const char16_t* messageId) const {
    const std::u16string text = FrameworkText(messageId) + m_updateDriver;
    MessageBoxW(nullptr, text.c_str(), m_caption.c_str(), MB_ICONEXCLAMATION);
}

// Needs a current GL context. Looks for the name as a whole word in the space-separated extension
// list; a null list counts as empty.
bool LGLRenderer::HasWglExtension(HDC dc, const char* name) {
    const std::string wanted = name ? name : "";
    // A name with a space could match across two neighbouring entries.
    if (wanted.empty() || wanted.find(' ') != std::string::npos)
        return false;
    auto getExtensions = reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(
        wglGetProcAddress("wglGetExtensionsStringARB"));
    if (!getExtensions) {
        // Read before the text lookup and the box, whose own system calls could replace the error
        // number.
        const DWORD error = GetLastError();
        const std::u16string text =
            FillErrorFormat(FrameworkText(u"GL_ERROR_MESSAGE_GET_PROC_ADDRESS") + m_updateDriver,
                            error, kExtensionBoxLength);
        MessageBoxW(nullptr, text.c_str(), m_caption.c_str(), MB_OK);
        return false;
    }
    const char* found = getExtensions(dc);
    const std::string_view extensions = found ? found : "";
    // A hit inside a longer name does not count: "WGL_ARB_pixel_format" is also found in
    // "WGL_ARB_pixel_format_float", where an underscore follows, so the search goes on one
    // character later.
    for (std::size_t at = extensions.find(wanted); at != std::string_view::npos;
         at = extensions.find(wanted, at + 1)) {
        const std::size_t end = at + wanted.size();
        if ((at == 0 || extensions[at - 1] == ' ') &&
            (end == extensions.size() || extensions[end] == ' '))
            return true;
    }
    return false;
}

// Makes the renderer's context current on a DC. The result goes into m_frameLive, so a failure
// turns the frame's drawing into no-ops and does not stop the program.
bool LGLRenderer::MakeCurrent(HDC dc) {
    if (wglMakeCurrent(dc, m_glContext)) {
        // Textures released while no context was current can be deleted now.
        LGLTexture::DeleteDeferred();
        return true;
    }
    const DWORD error = GetLastError();
    // One box per renderer; otherwise a lasting failure would open one on every frame.
    if (!m_makeCurrentReported) {
        m_makeCurrentReported = true;
        const std::u16string text = FillErrorFormat(
            FrameworkText(u"GL_ERROR_MESSAGE_MAKE_CONTEXT_CURRENT") + m_updateDriver, error,
            std::u16string::npos);
        MessageBoxW(nullptr, text.c_str(), m_caption.c_str(), MB_ICONEXCLAMATION);
    }
    return false;
}

HRESULT LGLRenderer::GetFontMetrics(const ConstRCPtr<LFont>& font, int* height, int* ascent,
                                    int* descent) {
    return m_fontRenderer ? m_fontRenderer->GetFontMetrics(font, height, ascent, descent) : E_FAIL;
}

RectT<float> LGLRenderer::MeasureString(const StringT<WCHAR, char>& text,
                                        const ConstRCPtr<LFont>& font) {
    return m_fontRenderer ? m_fontRenderer->MeasureString(text, font) : RectT<float>{0, 0, 0, 0};
}

// Prepares a window for later frames and may run in the middle of one, so it ends by giving the GL
// context back to the started frame. When the window refuses the format it throws, with out
// already assigned.
HRESULT LGLRenderer::InitRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen,
                                           RCPtr<LRenderContextInfo>& out) {
    RCPtr<LGLRenderContextInfo> context(new LGLRenderContextInfo(viewport, window, offscreen));
    out = context;
    PIXELFORMATDESCRIPTOR bare{};
    bare.nSize = sizeof bare;
    bare.nVersion = 1;
    // The format index decides; Windows uses the descriptor here only when recording a metafile,
    // so size and version are enough.
    if (!SetPixelFormat(context->GetWindowDC(), m_pixelFormat, &bare)) {
        ShowFailureBox(u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT");
        ThrowException<std::runtime_error>(
            {"VX::LGLRenderer::InitRenderContextInfo", kSource, 334});
    }
    if (MakeCurrent(context->GetWindowDC())) {
        SetDefaultGLState();
        DrainGLErrors();
    }
    // Back to what the frames need: the started context's DC, or nothing current.
    if (Live())
        m_frameLive.back() = MakeCurrent(GetCurrentContext()->GetDC());
    else
        wglMakeCurrent(nullptr, nullptr);
    return S_OK;
}

// Without a live frame only the base class records the viewport; RenderStart applies it again once
// the context is current.
HRESULT LGLRenderer::SetViewport(const RectT<LONG>& viewport) {
    LRenderer::SetViewport(viewport);
    if (!Live())
        return S_OK;
    glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    GLint actual[4] = {0, 0, 0, 0};
    // GL silently cuts a viewport to its largest size, so the projection is built from the size
    // actually set. One unit is then one pixel with y pointing down: at 800 by 600 the point 0, 0
    // is the top-left corner and 800, 600 the bottom-right.
    glGetIntegerv(GL_VIEWPORT, actual);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, actual[2], actual[3], 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    return S_OK;
}

HRESULT LGLRenderer::RenderStart(const RCPtr<LRenderContextInfo>& context) {
    LRenderer::RenderStart(context);
    // Pushed even when it is false, since RenderFinish pops one entry for each frame.
    m_frameLive.push_back(MakeCurrent(context->GetDC()));
    // Leaves the modelview matrix selected, so the glPushMatrix that follows saves that one;
    // RenderFinish pops it and so drops the frame's translations.
    SetViewport(context->GetViewport());
    if (Live())
        glPushMatrix();
    return S_OK;
}

HRESULT LGLRenderer::RenderFinish(const RCPtr<LRenderContextInfo>& context) {
    if (!context || !(GetCurrentContext() == context))
        return LRenderer::RenderFinish(context); // throws
    if (Live()) {
        DrainGLErrors();
        glPopMatrix();
        auto* glContext = dynamic_cast<LGLRenderContextInfo*>(context.Get());
        // Three ways to present: a flush when there is no back buffer to show, a pixel copy when a
        // swap would lose the back buffer, and a swap when its contents survive.
        if (context->IsOffscreen() || !m_doubleBuffered) {
            glFlush();
        } else if (!m_swapCopies) {
            glFlush();
            CopyBackToFront(GL_BACK, GL_FRONT, GL_COLOR);
        } else if (glContext) {
            glContext->SwapBuffers();
        }
        DrainGLErrors();
        // The purge deletes lists and textures, which needs the GL context still current.
        if (GetStartedCount() == 1) {
            // Only the outermost frame gets here. The unsigned difference stays right when the
            // clock wraps: from 0xFFFFFF00 to 0x00000100 it is 512. Without an application the
            // difference is 0 and nothing is purged.
            LFrameworkApp* app = GetFrameworkApp();
            const ULONG now = app ? app->GetMilliseconds() : m_lastPurge;
            if (now - m_lastPurge > kPurgeInterval) {
                m_lastPurge = now;
                PurgeCaches();
            }
        }
        wglMakeCurrent(nullptr, nullptr);
    }
    m_frameLive.pop_back();
    LRenderer::RenderFinish(context);
    // A nested frame has ended: the outer window gets the GL context back, with its own viewport
    // and scissor, which the inner frame had overwritten. After the pop, m_frameLive.back() is the
    // outer frame's entry.
    if (GetStartedCount() > 0) {
        const RCPtr<LRenderContextInfo>& outer = GetCurrentContext();
        m_frameLive.back() = MakeCurrent(outer->GetDC());
        SetViewport(outer->GetViewport());
        ApplyCurrentClip();
    }
    return S_OK;
}

// Copies the whole viewport between two colour buffers in place of a swap, leaving the source
// buffer as it was. The GL state it changes is saved first and put back at the end.
void LGLRenderer::CopyBackToFront(GLenum readBuffer, GLenum drawBuffer, GLenum type) {
    GLint savedRead = 0, savedDraw = 0, savedLogicOp = 0;
    glGetIntegerv(GL_READ_BUFFER, &savedRead);
    glGetIntegerv(GL_DRAW_BUFFER, &savedDraw);
    glReadBuffer(readBuffer);
    glDrawBuffer(drawBuffer);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Here y points up, so that raster position 0, 0 is the viewport's lower-left pixel, the same
    // corner from which glCopyPixels reads.
    gluOrtho2D(0, viewport[2], 0, viewport[3]);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    GLfloat savedRaster[4] = {0, 0, 0, 1};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, savedRaster);
    glRasterPos4f(0, 0, 0, 1);
    glGetIntegerv(GL_LOGIC_OP_MODE, &savedLogicOp);
    glLogicOp(GL_COPY);
    // A copy, not a drawing: the copied pixels are neither blended with the front buffer, nor
    // dropped by the alpha test, nor textured.
    const GLenum copyingOff[] = {GL_BLEND, GL_ALPHA_TEST, GL_TEXTURE_2D};
    GLboolean wasOn[std::size(copyingOff)] = {};
    for (std::size_t i = 0; i < std::size(copyingOff); ++i) {
        // Remembers which tests were on, so that only those are switched on again after the copy.
        wasOn[i] = glIsEnabled(copyingOff[i]);
        glDisable(copyingOff[i]);
    }
    glCopyPixels(0, 0, viewport[2], viewport[3], type);
    DrainGLErrors();
    for (std::size_t i = 0; i < std::size(copyingOff); ++i)
        if (wasOn[i])
            glEnable(copyingOff[i]);
    glLogicOp(static_cast<GLenum>(savedLogicOp));
    glRasterPos4fv(savedRaster);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Later frames draw through this same context, so the buffers it had selected must come back.
    glReadBuffer(static_cast<GLenum>(savedRead));
    glDrawBuffer(static_cast<GLenum>(savedDraw));
    DrainGLErrors();
}

void LGLRenderer::PurgeCaches() {
    auto purge = [](auto& cache) {
        // An entry survives if it was used since the previous purge: with the mark at 40 and the
        // clock at 95, this purge drops what is older than 40 and the next one what is older than
        // 95.
        cache.PurgeOlderThan(cache.GetPurgeMark());
        cache.SetPurgeMark(cache.GetUseClock());
    };
    for (DisplayListCache& cache : m_lists)
        purge(cache);
    purge(m_textures);
}

// Takes a rectangle in top-down viewport pixels and turns it into GL's bottom-up scissor, cut to
// the viewport: in a viewport 600 high, y 10 and height 20 give bottom 570 and top 590. Position
// and size are rounded separately, so a moving clip keeps its size.
void LGLRenderer::ApplyScissor(double x, double y, double width, double height) {
    const RCPtr<LRenderContextInfo>& context = GetCurrentContext();
    if (!context || !Live())
        return;
    const double viewportWidth = context->GetViewport().width;
    const double viewportHeight = context->GetViewport().height;
    const double left = std::max(std::round(x), 0.0);
    const double bottom = std::max(std::round(viewportHeight - (y + height)), 0.0);
    const double right = std::min(std::round(x) + std::round(width), viewportWidth);
    const double top =
        std::min(std::round(viewportHeight - (y + height)) + std::round(height), viewportHeight);
    // Written so that NaN also gives the empty scissor.
    if (!(right - left >= 1 && top - bottom >= 1)) {
        // One pixel just past the right edge of the viewport: nothing visible passes it.
        glScissor(static_cast<GLint>(viewportWidth), 0, 1, 1);
        return;
    }
    glScissor(static_cast<GLint>(left), static_cast<GLint>(bottom),
              static_cast<GLsizei>(right - left), static_cast<GLsizei>(top - bottom));
}

// The scissor ignores the modelview matrix, so the translation that vertices get from the matrix
// has to be added to the clip by hand.
void LGLRenderer::ApplyCurrentClip() {
    if (RenderState* state = CurrentState())
        ApplyScissor(state->clip.x + state->offset.x, state->clip.y + state->offset.y,
                     state->clip.width, state->clip.height);
}

void LGLRenderer::SetClipRect(const RectT<double>& clip) {
    LRenderer::SetClipRect(clip);
    ApplyCurrentClip();
}

// The base class tracks the offset used for the scissor, the matrix moves the vertices; both must
// take the same delta or clip and drawing drift apart.
void LGLRenderer::Translate(const PointT<double>& delta) {
    LRenderer::Translate(delta);
    if (Live() && (delta.x != 0 || delta.y != 0))
        glTranslatef(static_cast<float>(delta.x), static_cast<float>(delta.y), 0);
}

void LGLRenderer::DrawText(const StringT<WCHAR, char>& text, const ConstRCPtr<LFont>& font,
                           const PointT<LONG>& position, const LColorF& color) {
    if (!m_fontRenderer || text.IsEmpty() || !Live())
        return;
    SetColor(color);
    // The string is laid out from 0, 0, so the origin moves to the text's position. The opposite
    // Translate below must follow on every path, or later drawing would stay shifted.
    Translate({static_cast<double>(position.x), static_cast<double>(position.y)});
    m_fontRenderer->ProcessString(text, font, m_fontRenderer->GetProcessor(), 0, 0,
                                  LFontRenderer::kDrawFlags);
    float left = 0, top = 0, right = 0, bottom = 0;
    m_fontRenderer->GetBounds(&left, &top, &right, &bottom);
    Translate({-static_cast<double>(position.x), -static_cast<double>(position.y)});
}

// The far lines lie at x plus width and y plus height: x 10 and width 20 put them at 10 and 30.
// The fifth point closes the outline.
void LGLRenderer::DrawRect(const RectT<LONG>& rect, const LColorF& color, float lineWidth) {
    if (!Live())
        return;
    glLineWidth(lineWidth);
    SetColor(color);
    const float x = static_cast<float>(rect.x), y = static_cast<float>(rect.y);
    const float right = x + static_cast<float>(rect.width);
    const float bottom = y + static_cast<float>(rect.height);
    glBegin(GL_LINE_STRIP);
    glVertex2f(x, y);
    glVertex2f(right, y);
    glVertex2f(right, bottom);
    glVertex2f(x, bottom);
    glVertex2f(x, y);
    glEnd();
}

void LGLRenderer::FillRect(const RectT<LONG>& rect, const LColorF& color, bool blend) {
    if (!Live())
        return;
    if (!blend) {
        const RenderState* state = CurrentState();
        // glClear ignores vertices, matrix and blending but obeys the scissor, so the rectangle,
        // with the offset added, becomes the scissor for the clear; afterwards the clip is put
        // back.
        ApplyScissor(rect.x + state->offset.x, rect.y + state->offset.y, rect.width, rect.height);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        ApplyCurrentClip();
        return;
    }
    SetColor(color);
    // With texturing on, the bound texture would be multiplied into the fill colour.
    glDisable(GL_TEXTURE_2D);
    const float x = static_cast<float>(rect.x), y = static_cast<float>(rect.y);
    const float right = x + static_cast<float>(rect.width);
    const float bottom = y + static_cast<float>(rect.height);
    glBegin(GL_QUADS);
    glVertex2f(x, y);
    glVertex2f(x, bottom);
    glVertex2f(right, bottom);
    glVertex2f(right, y);
    glEnd();
}

void LGLRenderer::DrawLine(const PointT<float>& from, const PointT<float>& to, const LColorF& color,
                           float width) {
    if (!Live())
        return;
    glLineWidth(width);
    SetColor(color);
    glBegin(GL_LINES);
    glVertex2f(from.x, from.y);
    glVertex2f(to.x, to.y);
    glEnd();
}

// Draws geometry through the display list kept under its handle in the given slot, compiling it
// when it is missing or the geometry has changed. The pair is a second slot whose list is built
// from the same points, or kSlotCount for none.
template <class Draw>
void LGLRenderer::DrawCached(Slot slot, Slot pair, const GeometryHandle& geometry, bool useCache,
                             const Draw& draw) {
    const int handle = geometry.GetHandle();
    if (!useCache) {
        // Uncached drawing also drops the lists of this handle, so that no old shape is replayed
        // later.
        m_lists[slot].Purge(handle);
        if (pair != kSlotCount)
            m_lists[pair].Purge(handle);
        draw();
        return;
    }
    const bool changed = geometry.IsChanged();
    geometry.ClearChanged();
    // One change flag serves both lists and has just been cleared, so the pair's list must go now;
    // its own next draw would no longer see the change.
    if (changed && pair != kSlotCount)
        m_lists[pair].Purge(handle);
    // A reference to the cache's entry, so assigning to list below stores or clears the cached
    // list itself.
    RCPtr<LGLDisplayList>& list = m_lists[slot].GetByHandle(handle, changed);
    if (list) {
        list->Call(0, 1);
        return;
    }
    list = LGLDisplayList::Create(1);
    if (FAILED(list->BeginCompile(0))) {
        // No list to keep: draw at once and try again next time.
        list = nullptr;
        draw();
        return;
    }
    draw();
    glEndList();
    DrainGLErrors();
    // GL_COMPILE only records, so the new list has to be called once to appear in this frame.
    list->Call(0, 1);
}

// Matrix, colour and texturing are set outside the display list, so one list serves the same
// points at any offset, scale or colour without compiling again.
void LGLRenderer::DrawPolylineGeometry(Slot slot, Slot pair, const PolylineT<float>& line,
                                       const LColorF& color, const PointT<float>& offset,
                                       const PointT<float>& scale, bool useCache, bool texturingOff,
                                       void (*draw)(const PolylineT<float>&)) {
    if (!Live())
        return;
    glPushMatrix();
    glTranslatef(offset.x, offset.y, 0);
    glScalef(scale.x, scale.y, 1);
    SetColor(color);
    if (texturingOff)
        glDisable(GL_TEXTURE_2D);
    DrawCached(slot, pair, line, useCache, [&] { draw(line); });
    glPopMatrix();
}

void LGLRenderer::DrawPolyline(const PolylineT<float>& line, const LColorF& color,
                               const PointT<float>& offset, const PointT<float>& scale,
                               bool useCache) {
    // No pair: a change found here concerns this slot alone.
    DrawPolylineGeometry(kPolyline, kSlotCount, line, color, offset, scale, useCache, true,
                         &DrawSegments);
}

void LGLRenderer::DrawPolygon(const PolylineT<float>& line, const LColorF& color,
                              const PointT<float>& offset, const PointT<float>& scale,
                              bool useCache) {
    DrawPolylineGeometry(kPolygon, kSlotCount, line, color, offset, scale, useCache, true,
                         &DrawOpenLine);
}

void LGLRenderer::DrawPolygonVariant(const PolylineT<float>& line, const LColorF& color,
                                     const PointT<float>& offset, const PointT<float>& scale,
                                     bool useCache) {
    // Outline and fill name each other as the pair, because a polygon is often both filled and
    // outlined from one polyline; whichever draws first after a change drops the other's list.
    DrawPolylineGeometry(kPolygonOutline, kPolygonFill, line, color, offset, scale, useCache, false,
                         &DrawImmediateLine);
}

void LGLRenderer::FillPolygon(const PolylineT<float>& line, const LColorF& color,
                              const PointT<float>& offset, const PointT<float>& scale,
                              bool useCache) {
    DrawPolylineGeometry(kPolygonFill, kPolygonOutline, line, color, offset, scale, useCache, true,
                         &Tessellate);
}

void LGLRenderer::FillColorRectList(const ColorRectListT<float>& list, const PointT<double>& offset,
                                    bool useCache) {
    if (!Live())
        return;
    glPushMatrix();
    // The offset goes into the matrix and not into the list, so moving the rectangles needs no new
    // compile.
    glTranslatef(static_cast<float>(offset.x), static_cast<float>(offset.y), 0);
    DrawCached(kColorRects, kSlotCount, list, useCache, [&] { FillScaledColorRects(list); });
    glPopMatrix();
}

// Bad arguments throw even when no frame is live, since they are checked first. The texture is
// made on first use and cached by bitmap.
void LGLRenderer::DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination,
                             ResizeType resizeType) {
    if (!bitmap)
        ThrowFailedResult(E_INVALIDARG, {"VX::LGLRenderer::DrawBitmap", kSource, 1102});
    const RectT<LONG>& source = bitmap->GetRect();
    const LONG x = destination.x, y = destination.y;
    const LONG w = destination.width, h = destination.height;
    // At its own size a bitmap is one quad whatever the resize type, so the tile loop is avoided.
    if (w == source.width && h == source.height)
        resizeType = ResizeType::Stretch;
    if (resizeType != ResizeType::Stretch && resizeType != ResizeType::Tile &&
        resizeType != ResizeType::Center)
        ThrowException<std::logic_error>({"VX::LGLRenderer::DrawBitmap", kSource, 1152},
                                         "Invalid ResizeType passed to DrawBitmap!");
    if (!Live())
        return;

    RCPtr<LGLTexture>& texture = m_textures.Get(bitmap, false);
    // A cached texture whose name GL no longer knows is built again from the bitmap.
    if (!texture || texture->GetName() == -1 ||
        !glIsTexture(static_cast<GLuint>(texture->GetName()))) {
        texture = RCPtr<LGLTexture>(new LGLTexture);
        texture->SetBitmap(bitmap);
    }
    // Textures are multiplied by the current colour, so white leaves the bitmap's colours as they
    // are.
    glColor4f(1, 1, 1, 1);

    const float sx = static_cast<float>(source.x), sy = static_cast<float>(source.y);
    const float sw = static_cast<float>(source.width), sh = static_cast<float>(source.height);
    const LGLTexture::Edges sourceEdges{sx, sy, sx + sw, sy + sh};
    auto drawAt = [&](double left, double top, double width, double height) {
        texture->Draw(sourceEdges,
                      {static_cast<float>(left), static_cast<float>(top),
                       static_cast<float>(left + width), static_cast<float>(top + height)});
    };
    switch (resizeType) {
    case ResizeType::Stretch:
        drawAt(x, y, w, h);
        break;
    case ResizeType::Center:
        // Half the difference on each side: a bitmap 30 wide in 100 starts 35 in, and in 10 it
        // starts at -10 and hangs over both edges.
        drawAt(x + (w - source.width) / 2, y + (h - source.height) / 2, sw, sh);
        break;
    default: {
        // A step of zero would keep the loops below from ending.
        if (source.width <= 0 || source.height <= 0)
            return;
        // Tiles start at x, y and step by the bitmap's size; those wholly outside the clip
        // (current coordinates) are skipped, the scissor cuts the rest.
        const RectT<double>& clip = CurrentState()->clip;
        const double right = std::min<double>(static_cast<double>(x) + w, clip.x + clip.width);
        const double bottom = std::min<double>(static_cast<double>(y) + h, clip.y + clip.height);
        // Starts at the tile that holds the clip's left edge: with x 10, tiles 30 wide and the
        // clip at 105, floor(95 / 30) is 3 and the first column is at 100. The lower limit of 0
        // keeps tiles from starting before the destination.
        const double firstColumn = std::max(0.0, std::floor((clip.x - x) / sw));
        const double firstRow = std::max(0.0, std::floor((clip.y - y) / sh));
        for (double column = x + firstColumn * sw; column < right; column += sw)
            for (double row = y + firstRow * sh; row < bottom; row += sh)
                drawAt(column, row, sw, sh);
        break;
    }
    }
}

void LGLRenderer::DrawSurfaceQuad(const LGLRenderContextInfo& source,
                                  const PointT<LONG>& destination, const RectT<LONG>& sourceRect) {
    const float viewportWidth = static_cast<float>(source.GetViewport().width);
    const float viewportHeight = static_cast<float>(source.GetViewport().height);
    // Both sizes are divisors below.
    if (viewportWidth <= 0 || viewportHeight <= 0)
        return;
    const float u0 = static_cast<float>(sourceRect.x) / viewportWidth;
    const float u1 = static_cast<float>(sourceRect.x + sourceRect.width) / viewportWidth;
    // Texture rows count from the bottom, so v is flipped: in a viewport 200 high, y 50 and height
    // 100 give v0 0.75 and v1 0.25.
    const float v0 = (viewportHeight - static_cast<float>(sourceRect.y)) / viewportHeight;
    const float v1 =
        (viewportHeight - static_cast<float>(sourceRect.y + sourceRect.height)) / viewportHeight;
    const float left = static_cast<float>(destination.x);
    const float top = static_cast<float>(destination.y);
    const float right = left + static_cast<float>(sourceRect.width);
    const float bottom = top + static_cast<float>(sourceRect.height);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0);
    glVertex2f(left, top);
    glTexCoord2f(u0, v1);
    glVertex2f(left, bottom);
    glTexCoord2f(u1, v1);
    glVertex2f(right, bottom);
    glTexCoord2f(u1, v0);
    glVertex2f(right, top);
    glEnd();
    DrainGLErrors();
}

HRESULT LGLRenderer::DrawSurfaceRect(const RCPtr<LRenderContextInfo>& source,
                                     const PointT<LONG>& destination,
                                     const RectT<LONG>& sourceRect) {
    auto* glSource = dynamic_cast<LGLRenderContextInfo*>(source.Get());
    // The cast also gives null for a null source or another renderer's context, so those are
    // refused as well.
    if (!glSource || !glSource->IsOffscreen())
        return E_INVALIDARG;
    if (Live())
        DrawSurfaceQuad(*glSource, destination, sourceRect);
    return S_OK;
}

HRESULT LGLRenderer::DrawSurface(const RCPtr<LRenderContextInfo>& source,
                                 const PointT<LONG>& offset) {
    auto* glSource = dynamic_cast<LGLRenderContextInfo*>(source.Get());
    if (!glSource || !glSource->IsOffscreen())
        return E_INVALIDARG;
    // Runs as a frame of its own on the source context; the matching RenderFinish returns the GL
    // context to an outer frame if there is one.
    RenderStart(source);
    const RectT<LONG>& viewport = source->GetViewport();
    const RectT<double> whole{0, 0, static_cast<double>(viewport.width),
                              static_cast<double>(viewport.height)};
    PushClipRect(whole, whole, nullptr, false);
    if (Live()) {
        // One and zero replace the target's pixels, alpha included; the blending set by
        // SetDefaultGLState comes back right after the quad.
        glBlendFunc(GL_ONE, GL_ZERO);
        DrawSurfaceQuad(*glSource, offset, {0, 0, viewport.width, viewport.height});
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    // Undoes the PushClipRect above and must come before RenderFinish, while the source is still
    // the current context.
    PopState();
    RenderFinish(source);
    return S_OK;
}

} // namespace VX
