// Message boxes as windows on the server: a modal box over its disabled owner, closed from the
// keyboard with the answer of the key, and recorded as every box is. A program of its own, as the
// backend shows boxes as windows only when asked to before its first test.
#include "platform/base/Utf16.h"
#include "platform/win32/MessageBox.h"
#include "tests/platform/user32/x11/RecordingFixture.h"

#include <X11/keysym.h>

#include <ostream>

namespace x11test {
namespace {

const bool kBoxesAsWindows = (XvfbFixture::BackendOptions().messageBoxes = true);

struct Case {
    const char* name;
    UINT type;
    KeySym key;
    int answer;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class X11MessageBoxTest : public X11RecordingTest, public ::testing::WithParamInterface<Case> {};

TEST_P(X11MessageBoxTest, TheKeyClosesAModalBoxOverItsDisabledOwner) {
    ASSERT_TRUE(kBoxesAsWindows);
    const Case& c = GetParam();
    HWND owner = CreateWindowExW(0, RecordingClass(u"X11BoxOwner"), u"owner", WS_OVERLAPPEDWINDOW,
                                 100, 100, 500, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    ShowWindow(owner, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(peer->display(), &focus, &revert);
        return focus == XOf(owner);
    }));
    plat::TakeMessageBoxCalls();

    // Runs inside the box's own loop: waits for the box to have the keyboard, then types.
    HWND box = nullptr;
    bool ownerEnabled = true, focused = false;
    std::optional<std::string> title;
    recorder.handlers[WM_APP] = [&](HWND, WPARAM, LPARAM) {
        box = FindWindowW(u"VxMessageBox", nullptr);
        ownerEnabled = IsWindowEnabled(owner);
        focused = box && PumpUntil([&] {
                      Window focus = 0;
                      int revert = 0;
                      XGetInputFocus(peer->display(), &focus, &revert);
                      return focus == XOf(box);
                  });
        if (focused) {
            title = peer->Bytes(XOf(box), "_NET_WM_NAME");
            peer->Key(c.key, true);
            peer->Key(c.key, false);
        }
        return LRESULT(0);
    };
    PostMessageW(owner, WM_APP, 0, 0);
    const std::u16string caption = u"Tavrin – Fehler";
    const int answer = MessageBoxW(owner, u"The device stopped answering. Plug it in again.",
                                   caption.c_str(), c.type);
    ASSERT_NE(box, nullptr) << "no box window";
    EXPECT_TRUE(focused);
    EXPECT_FALSE(ownerEnabled) << "the owner is disabled while the box is up";
    EXPECT_EQ(title, plat::Utf16ToUtf8(caption));
    EXPECT_EQ(answer, c.answer);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(IsWindow(box));
    const std::vector<plat::MessageBoxCall> calls = plat::TakeMessageBoxCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].owner, owner);
    EXPECT_EQ(calls[0].caption, caption);
    EXPECT_EQ(calls[0].answer, c.answer);
}

INSTANTIATE_TEST_SUITE_P(Keys, X11MessageBoxTest,
                         ::testing::Values(Case{"Return answers OK", MB_OK, XK_Return, IDOK},
                                           Case{"Escape cancels", MB_OKCANCEL, XK_Escape, IDCANCEL},
                                           Case{"Return answers the default button",
                                                MB_YESNO | MB_DEFBUTTON2, XK_Return, IDNO}));

} // namespace
} // namespace x11test
