// The pixel-format table, the choice and description of formats, and the formats of windows.
#include "platform/base/UserFaults.h"
#include "platform/user32/FrameBuffer.h"
#include "platform/user32/Painting.h"
#include "platform/wgl/Contexts.h"
#include "platform/wgl/Formats.h"
#include "platform/wgl/GlDrawable.h"
#include "platform/wgl/Testing.h"
#include "platform/win32/LastError.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

plat::UserFaultSite chooseSite("ChoosePixelFormat");
plat::UserFaultSite setSite("SetPixelFormat");

// The lock guards both members. formats[i] is the format with index i + 1, which leaves 0 free to
// mean no format.
struct Table {
    std::mutex lock;
    std::vector<PIXELFORMATDESCRIPTOR> formats;
    std::string extensions;
};

// Asks the drawables first, so the fixed table serves only when they offer an empty list. The
// order matters, since ChoosePixelFormat takes the first match: a request with flags 0x25 gets
// format 1, the copying one, although format 2 has those flags too.
std::vector<PIXELFORMATDESCRIPTOR> DefaultFormats() {
    std::vector<PIXELFORMATDESCRIPTOR> offered = plat::GetGlDrawables()->PixelFormats();
    if (!offered.empty())
        return offered;
    return {plat::RgbaPixelFormat(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER |
                                  PFD_SWAP_COPY),
            plat::RgbaPixelFormat(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER |
                                  PFD_SWAP_EXCHANGE),
            plat::RgbaPixelFormat(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_GENERIC_FORMAT)};
}
constexpr const char* kDefaultExtensions = "WGL_ARB_extensions_string WGL_ARB_pixel_format";

// The table is built on the first call, once even when threads race for it, and is never deleted,
// so code that runs during static destruction can still use it.
Table& T() {
    static Table* table = [] {
        auto* t = new Table;
        t->formats = DefaultFormats();
        t->extensions = kDefaultExtensions;
        return t;
    }();
    return *table;
}

// The key of a window's format in the window layer's per-window state.
const int kFormatKey = 0;

} // namespace

namespace plat {

PIXELFORMATDESCRIPTOR RgbaPixelFormat(DWORD flags) {
    PIXELFORMATDESCRIPTOR d{};
    d.nSize = sizeof d;
    d.nVersion = 1;
    d.dwFlags = flags;
    d.iPixelType = PFD_TYPE_RGBA;
    d.cColorBits = 32;
    d.cRedBits = d.cGreenBits = d.cBlueBits = d.cAlphaBits = 8;
    // The shifts describe a 32-bit pixel laid out as 0xAARRGGBB. Depth, stencil and accumulation
    // bits stay 0 from the initialiser, so a caller that has them fills them in afterwards.
    d.cRedShift = 16;
    d.cGreenShift = 8;
    d.cBlueShift = 0;
    d.cAlphaShift = 24;
    d.iLayerType = PFD_MAIN_PLANE;
    return d;
}

// Both members change under one lock, so no reader pairs new formats with the old extension
// string. Windows keep only their format's index, which from then on is looked up in the new
// table.
void SetPixelFormatTable(std::vector<PIXELFORMATDESCRIPTOR> formats, std::string extensions) {
    Table& t = T();
    std::lock_guard lock(t.lock);
    t.formats = std::move(formats);
    t.extensions = std::move(extensions);
}

bool MarkPixelFormatExchanging(int format) {
    Table& t = T();
    std::lock_guard lock(t.lock);
    if (format < 1 || format > static_cast<int>(t.formats.size()))
        return false;
    PIXELFORMATDESCRIPTOR& f = t.formats[format - 1];
    // The copy flag has to go as well, because Matches tests it before the exchange flag: 0x425
    // becomes 0x225.
    f.dwFlags = (f.dwFlags & ~PFD_SWAP_COPY) | PFD_SWAP_EXCHANGE;
    return true;
}

void ResetPixelFormatTable() {
    // DefaultFormats runs as an argument, before SetPixelFormatTable takes the lock, and asks the
    // drawables again.
    SetPixelFormatTable(DefaultFormats(), kDefaultExtensions);
}

namespace wgl {

// Copies the descriptor out under the lock, so the caller's copy outlives a change of the table.
// On false the caller's record is left untouched. It takes the lock itself, so it must not be
// called with the lock held.
bool Describe(int index, PIXELFORMATDESCRIPTOR* descriptor) {
    Table& t = T();
    std::lock_guard lock(t.lock);
    if (index < 1 || index > static_cast<int>(t.formats.size()))
        return false;
    *descriptor = t.formats[index - 1];
    return true;
}

std::string Extensions() {
    Table& t = T();
    std::lock_guard lock(t.lock);
    return t.extensions;
}

// The state is absent until SetPixelFormat stores it, and that absence is what reads as 0.
int FormatOf(HWND window) {
    auto format = std::static_pointer_cast<int>(GetWindowState(window, &kFormatKey));
    return format ? *format : 0;
}

// Sets the last error itself, so callers only have to return their own failure value.
HWND WindowOfDc(HDC dc) {
    HWND window = dc ? WindowFromDC(dc) : nullptr;
    if (!window)
        SetLastError(ERROR_INVALID_HANDLE);
    return window;
}

} // namespace wgl
} // namespace plat

using namespace plat::wgl;

// Searches the table twice: first for a full match, then for any format that draws to a window
// with OpenGL. On the fixed table, flags 0x225 skip format 1 (0x425, no exchange bit) and give 2;
// a request with PFD_STEREO matches none and falls back to 1.
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* wanted) {
    if (!WindowOfDc(dc))
        return 0;
    if (!wanted) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (chooseSite.Fails()) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return 0;
    }
    Table& t = T();
    std::lock_guard lock(t.lock);
    const int n = static_cast<int>(t.formats.size());
    for (int i = 0; i < n; ++i) {
        const PIXELFORMATDESCRIPTOR& f = t.formats[i];
        // Only requested flags are compared, so a format may have more than was asked for.
        if ((f.dwFlags & wanted->dwFlags) == wanted->dwFlags &&
            f.iPixelType == wanted->iPixelType && f.cColorBits >= wanted->cColorBits)
            return i + 1;
    }
    const DWORD basic = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    // The fallback ignores pixel type and colour bits, so a caller that depends on them has to
    // check the result with DescribePixelFormat.
    for (int i = 0; i < n; ++i)
        if ((t.formats[i].dwFlags & basic) == basic)
            return i + 1;
    SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return 0;
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR*) {
    HWND window = WindowOfDc(dc);
    if (!window)
        return FALSE;
    PIXELFORMATDESCRIPTOR d;
    // Describe serves only as the range check here; the descriptor it fills is not used. It comes
    // before the comparison with the current format, so even the window's own index fails once a
    // shorter table has replaced the one it came from.
    if (setSite.Fails() || !Describe(format, &d)) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return FALSE;
    }
    const int current = FormatOf(window);
    if (current == format)
        return TRUE;
    // After format 1 is set, asking for 2 fails and leaves 1 in place, and asking for 1 again
    // still succeeds.
    if (current != 0) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return FALSE;
    }
    if (!plat::SetWindowState(window, &kFormatKey, std::make_shared<int>(format))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

int GetPixelFormat(HDC dc) {
    HWND window = WindowOfDc(dc);
    if (!window)
        return 0;
    const int format = FormatOf(window);
    if (format == 0)
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return format;
}

int DescribePixelFormat(HDC dc, int format, UINT bytes, LPPIXELFORMATDESCRIPTOR descriptor) {
    if (!WindowOfDc(dc))
        return 0;
    // The lambda releases the lock before Describe takes it again; the mutex is not recursive, so
    // holding it across both would deadlock.
    const int count = [] {
        Table& t = T();
        std::lock_guard lock(t.lock);
        return static_cast<int>(t.formats.size());
    }();
    // This comes before the index is checked, so a query for the number succeeds with any index.
    if (!descriptor)
        return count;
    PIXELFORMATDESCRIPTOR d;
    if (!Describe(format, &d)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A short buffer gets a prefix of the record: with bytes 8 only nSize, nVersion and dwFlags
    // are written, and nSize still says 40.
    std::memcpy(descriptor, &d, std::min<size_t>(bytes, sizeof d));
    return count;
}

namespace {

// Whether format f has the attribute's value; false with *known false for an unknown one.
bool Matches(const PIXELFORMATDESCRIPTOR& f, int attribute, int value, bool* known) {
    *known = true;
    // Any non-zero value asks for the bit to be set and 0 asks for it to be clear, so a zero value
    // excludes formats that have the feature.
    auto flag = [&](DWORD bit) { return ((f.dwFlags & bit) != 0) == (value != 0); };
    switch (attribute) {
    case WGL_DRAW_TO_WINDOW_ARB:
        return flag(PFD_DRAW_TO_WINDOW);
    case WGL_SUPPORT_OPENGL_ARB:
        return flag(PFD_SUPPORT_OPENGL);
    case WGL_DOUBLE_BUFFER_ARB:
        return flag(PFD_DOUBLEBUFFER);
    case WGL_PIXEL_TYPE_ARB:
        return value ==
               (f.iPixelType == PFD_TYPE_RGBA ? WGL_TYPE_RGBA_ARB : WGL_TYPE_COLORINDEX_ARB);
    case WGL_SWAP_METHOD_ARB:
        return value == (f.dwFlags & PFD_SWAP_COPY       ? WGL_SWAP_COPY_ARB
                         : f.dwFlags & PFD_SWAP_EXCHANGE ? WGL_SWAP_EXCHANGE_ARB
                                                         : WGL_SWAP_UNDEFINED_ARB);
    default:
        *known = false;
        return false;
    }
}

// Tests every format against the whole list. On the fixed table, the list WGL_SWAP_METHOD_ARB,
// WGL_SWAP_EXCHANGE_ARB, 0 writes 2 to formats[0] and 1 to count. A null integer list matches
// every format, and finding no match is still a success with count 0.
BOOL ChoosePixelFormatArb(HDC dc, const int* intAttributes, const FLOAT* floatAttributes,
                          UINT maxFormats, int* formats, UINT* count) {
    if (!WindowOfDc(dc))
        return FALSE;
    if (!formats || !count || (floatAttributes && floatAttributes[0] != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Table& t = T();
    std::lock_guard lock(t.lock);
    *count = 0;
    for (size_t i = 0; i < t.formats.size(); ++i) {
        bool all = true;
        for (const int* a = intAttributes; a && a[0] != 0; a += 2) {
            bool known;
            // Matches stands before all in the expression so that it runs even after a mismatch;
            // otherwise an unknown attribute later in the list would go unnoticed.
            all = Matches(t.formats[i], a[0], a[1], &known) && all;
            // Whether an attribute is known does not depend on the format, so this happens during
            // the first format, before anything is written to formats.
            if (!known) {
                *count = 0;
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
        }
        if (all && *count < maxFormats)
            formats[(*count)++] = static_cast<int>(i + 1);
    }
    return TRUE;
}

const char* GetExtensionsStringArb(HDC dc) {
    if (!WindowOfDc(dc))
        return nullptr;
    // The string stays valid until the table changes (tests only).
    static thread_local std::string text;
    // The pointer goes into the calling thread's own copy, so calls on other threads do not
    // disturb it.
    text = Extensions();
    return text.c_str();
}

} // namespace

namespace plat::wgl {

// The extension functions by name, when the extension string names their extension.
PROC ExtensionFunction(const char* name) {
    // The names are compared as whole words, so a longer name that merely contains one of them
    // does not count.
    std::istringstream words(Extensions());
    bool extensionsString = false, pixelFormat = false;
    for (std::string w; words >> w;) {
        extensionsString |= w == "WGL_ARB_extensions_string";
        pixelFormat |= w == "WGL_ARB_pixel_format";
    }
    // The cast drops the signature; the caller must cast back to PFNWGLGETEXTENSIONSSTRINGARBPROC
    // before calling.
    if (extensionsString && std::strcmp(name, "wglGetExtensionsStringARB") == 0)
        return reinterpret_cast<PROC>(&GetExtensionsStringArb);
    if (pixelFormat && std::strcmp(name, "wglChoosePixelFormatARB") == 0)
        return reinterpret_cast<PROC>(&ChoosePixelFormatArb);
    return nullptr;
}

} // namespace plat::wgl
