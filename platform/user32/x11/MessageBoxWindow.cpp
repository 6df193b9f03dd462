// The message-box window.
#include "platform/user32/x11/MessageBoxWindow.h"

#include "platform/base/Utf16.h"
#include "platform/user32/User32.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Paths.h"
#include "platform/win32/ShellFolders.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>
#include <vector>

namespace plat::x11 {

namespace {

constexpr int kMargin = 16;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
constexpr int kLineHeight = 18;
constexpr int kMaxTextWidth = 420;
constexpr double kFontSize = 13;
const char16_t kClassName[] = u"VxMessageBox";

// The state of one open box. It lives on the stack of Show, and the window's user data points to
// it while the message loop runs. A result of 0 means the box is still open, which works because
// the ID constants used as answers are not 0.
struct Box {
    std::vector<std::string> lines;
    std::string button;
    int answer = 0; // the default answer
    int cancel = 0; // Escape's answer
    int result = 0; // set when the box ends
    RECT buttonRect{};
};

const char* LabelOf(int answer) {
    switch (answer) {
    case IDCANCEL:
        return "Cancel";
    case IDABORT:
        return "Abort";
    case IDRETRY:
        return "Retry";
    case IDIGNORE:
        return "Ignore";
    case IDYES:
        return "Yes";
    case IDNO:
        return "No";
    case IDTRYAGAIN:
        return "Try Again";
    case IDCONTINUE:
        return "Continue";
    default:
        return "OK";
    }
}

// The boxes' face, read once from the fonts folder with FreeType: cairo's own font selection goes
// through fontconfig, whose caches are never freed. Null when the file cannot be read.
cairo_font_face_t* BoxFace() {
    // The static's initializer runs once, so a failure is remembered too: after a null result the
    // file is not tried again.
    static cairo_font_face_t* face = []() -> cairo_font_face_t* {
        char16_t folder[MAX_PATH];
        plat::HostPath host;
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_DEFAULT, folder)) ||
            plat::MapWindowsPath(folder, host) != ERROR_SUCCESS || !host.exists)
            return nullptr;
        FT_Library library;
        if (FT_Init_FreeType(&library) != 0)
            return nullptr;
        FT_Face ft;
        // Without a face nothing refers to the library, so it is released here, unlike on the
        // successful path.
        if (FT_New_Face(library, (host.path + "/DejaVuSans.ttf").c_str(), 0, &ft) != 0) {
            FT_Done_FreeType(library);
            return nullptr;
        }
        // The face and its library stay for the process, as the font face refers to them.
        return cairo_ft_font_face_create_for_ft_face(ft, 0);
    }();
    return face;
}

// Sets the face and size that both measuring and drawing depend on. Wrap, Show and Paint all go
// through here, so the widths measured for the layout match the text drawn later.
void SelectFont(cairo_t* cr) {
    if (cairo_font_face_t* face = BoxFace())
        cairo_set_font_face(cr, face);
    else
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFontSize);
}

double WidthOf(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
}

// Breaks the text at its line ends and between words so that no line is wider than the limit.
std::vector<std::string> Wrap(const std::string& text) {
    // Measuring text needs a cairo context, so a 1 by 1 surface serves; nothing is drawn on it.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(surface);
    SelectFont(cr);
    std::vector<std::string> lines;
    size_t start = 0;
    // The comparison includes the end, so an empty text still gives one empty line, and "a\n"
    // gives "a" and an empty line.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string paragraph = text.substr(start, end - start);
        // A line end may be CR LF; the search finds the LF, and the CR left before it is dropped
        // here.
        if (!paragraph.empty() && paragraph.back() == '\r')
            paragraph.pop_back();
        std::string line;
        size_t at = 0;
        // Adds words while the line still fits. Two spaces in a row give an empty word, which
        // keeps the second space inside a line.
        while (at <= paragraph.size()) {
            size_t space = paragraph.find(' ', at);
            if (space == std::string::npos)
                space = paragraph.size();
            const std::string word = paragraph.substr(at, space - at);
            const std::string wider = line.empty() ? word : line + " " + word;
            // A word that starts a line is taken without a width check, so a single word wider
            // than the limit stays whole on its own line. Show sizes the window by the measured
            // lines, not by the limit.
            if (!line.empty() && WidthOf(cr, wider) > kMaxTextWidth) {
                lines.push_back(line);
                line = word;
            } else {
                line = wider;
            }
            at = space + 1;
        }
        lines.push_back(line);
        start = end + 1;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return lines;
}

void Paint(HWND window, Box& box) {
    // The paint calls just mark the window as painted, so that WM_PAINT does not keep coming; the
    // drawing goes straight into the frame buffer below.
    PAINTSTRUCT ps;
    BeginPaint(window, &ps);
    EndPaint(window, &ps);
    plat::FrameBuffer fb;
    if (!plat::LockFrameBuffer(window, &fb))
        return;
    if (fb.pixels) {
        cairo_surface_t* surface =
            cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(fb.pixels),
                                                CAIRO_FORMAT_RGB24, fb.width, fb.height, fb.stride);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
        cairo_paint(cr);
        SelectFont(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        // Cairo places text by its baseline: the first one is at 16 + 13 = 29, the next at 47.
        int y = kMargin + 13;
        for (const std::string& line : box.lines) {
            cairo_move_to(cr, kMargin, y);
            cairo_show_text(cr, line.c_str());
            y += kLineHeight;
        }
        const RECT& b = box.buttonRect;
        // The half-pixel inset centres the one-pixel border on whole pixels, so it comes out sharp
        // and stays inside buttonRect.
        cairo_rectangle(cr, b.left + 0.5, b.top + 0.5, b.right - b.left - 1, b.bottom - b.top - 1);
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        const double w = WidthOf(cr, box.button);
        cairo_move_to(cr, (b.left + b.right - w) / 2, b.top + 17);
        cairo_show_text(cr, box.button.c_str());
        // The surface uses the frame buffer's memory directly, so it must be gone before the
        // buffer is unlocked.
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    const RECT all{0, 0, fb.width, fb.height};
    plat::UnlockFrameBuffer(window, &all, 1);
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null while the window is being created and again once Show has detached the box; messages at
    // those times get the default handling.
    auto* box = reinterpret_cast<Box*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!box)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT:
        Paint(window, *box);
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_SPACE)
            box->result = box->answer;
        else if (wParam == VK_ESCAPE)
            box->result = box->cancel;
        return 0;
    case WM_LBUTTONUP: {
        // The casts to SHORT keep the sign, as a button released left of or above the window has
        // negative coordinates.
        const POINT p{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
        if (PtInRect(&box->buttonRect, p))
            box->result = box->answer;
        return 0;
    }
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved and are masked off. Returning here
        // keeps the default handling from closing the window, which Show destroys itself after its
        // loop.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            box->result = box->cancel;
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// MB_ABORTRETRYIGNORE, MB_YESNO and MB_OK have no Cancel button, so for them Escape and closing
// give the default answer.
bool HasCancel(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
    case MB_CANCELTRYCONTINUE:
        return true;
    default:
        return false;
    }
}

// Lays out and runs one box, returning when Procedure has stored a result. Without a window the
// default answer is returned at once.
int Show(const plat::MessageBoxCall& call) {
    WNDCLASSW wc{};
    // The class stays registered after the first box, so later ones skip this.
    if (!GetClassInfoW(nullptr, kClassName, &wc)) {
        wc.lpfnWndProc = Procedure;
        wc.lpszClassName = kClassName;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        RegisterClassW(&wc);
    }
    Box box;
    box.lines = Wrap(plat::Utf16ToUtf8(call.text));
    box.answer = plat::DefaultMessageBoxAnswer(call.type);
    box.cancel = HasCancel(call.type) ? IDCANCEL : box.answer;
    box.button = LabelOf(box.answer);
    int textWidth = 0;
    {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
        cairo_t* cr = cairo_create(surface);
        SelectFont(cr);
        for (const std::string& line : box.lines)
            textWidth = std::max(textWidth, static_cast<int>(WidthOf(cr, line)) + 1);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // For example, two lines with a widest advance of 200.3 give textWidth 201, width 233 and
    // height 16 + 36 + 16 + 26 + 16 = 110. The button is then at 72, 68 to 160, 94.
    const int width = std::max(textWidth, kButtonWidth) + 2 * kMargin;
    const int textHeight = static_cast<int>(box.lines.size()) * kLineHeight;
    const int height = kMargin + textHeight + kMargin + kButtonHeight + kMargin;
    box.buttonRect = RECT{(width - kButtonWidth) / 2, height - kMargin - kButtonHeight,
                          (width + kButtonWidth) / 2, height - kMargin};
    RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (call.owner)
        GetWindowRect(call.owner, &around);
    const int x = (around.left + around.right - width) / 2;
    const int y = (around.top + around.bottom - height) / 2;
    HWND window = CreateWindowExW(WS_EX_TOPMOST, kClassName, call.caption.c_str(),
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y, width, height,
                                  call.owner, nullptr, nullptr, nullptr);
    if (!window)
        return box.answer;
    // Attached before the window is shown, so that its first paint and input find the box.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&box));
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    MSG msg;
    while (box.result == 0) {
        // No window filter: the thread's other windows keep getting their messages while the box
        // is open.
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // WM_QUIT gives 0 and is posted again, so that the loop outside the box sees it too; an
        // error gives -1. Both end the box with the default answer.
        if (got <= 0) {
            if (got == 0)
                PostQuitMessage(static_cast<int>(msg.wParam));
            box.result = box.answer;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Detached first, so that messages sent during destruction no longer reach the box.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    return box.result;
}

} // namespace

void InstallMessageBoxes() {
    plat::SetMessageBoxHandler(Show);
}

} // namespace plat::x11
