// The clipboard service against the window layer's clipboard: text out in both formats and back
// from either, other objects behind the private format, blocks of other programs read only inside
// their bounds, the owner message of its own writes, and the edit requests routed to the focused
// control.
#include "VXFramework/System/ClipBoard.h"

#include "VXFramework/Controls/TextBox.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/Utilities/Storage/WrapperStringable.h"
#include "platform/base/UserFaults.h"
#include "platform/user32/Clipboard.h"
#include "platform/user32/Testing.h"
#include "platform/user32/User32.h"
#include "platform/win32/GlobalMemory.h"
#include "tests/support/ControlHarness.h"
#include "tests/support/TextBoxSkin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace VX {
namespace {

using Text = StringT<WCHAR, char>;
using TextWrapper = LWrapperStringable<>;

// The temporary that Create returns lives until the end of the full expression, so the object
// still exists when the returned pointer takes its own reference.
RCPtr<LRefCountedObject> Wrap(const Text& text) {
    return RCPtr<LRefCountedObject>(TextWrapper::Create(text).Get());
}

std::string Utf8(const Text& text) {
    StringT<char, WCHAR> narrow = text.ToNarrow();
    return std::string(narrow.c_str(), narrow.GetLength());
}

// The text of a wrapper as UTF-8; "<null>" for none, "<object>" for another object.
std::string TextOf(const RCPtr<LRefCountedObject>& content) {
    if (!content)
        return "<null>";
    // The cast tells a text wrapper from other content. The wrapper is itself a Text, which is why
    // it can be passed to Utf8 directly.
    auto* text = dynamic_cast<const TextWrapper*>(content.Get());
    return text ? Utf8(*text) : "<object>";
}

// The exact bytes of a format on the system clipboard; "<none>" when it has no block.
std::string Block(UINT format) {
    // The clipboard must not be held open by a window at this point, so this also checks that the
    // service closed it after its last call.
    EXPECT_TRUE(OpenClipboard(nullptr));
    std::string bytes = "<none>";
    if (HANDLE block = GetClipboardData(format)) {
        const void* data = GlobalLock(block);
        // GlobalSize gives the whole block, terminator included, so the callers compare the
        // terminator bytes as well. The handle belongs to the clipboard: it is unlocked here but
        // must not be freed.
        bytes.assign(static_cast<const char*>(data), GlobalSize(block));
        GlobalUnlock(block);
    }
    CloseClipboard();
    return bytes;
}

// The terminator is not included; a caller that wants one adds two zero bytes.
std::string Utf16Bytes(const std::u16string& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// A real window behind the first root window, whose procedure hands the clipboard-owner
// message to the service as the OS window does and records the service's answers.
class ClipboardTest : public ::testing::Test {
protected:
    ClipboardTest() {
        plat::ResetWindows();
        // Set before the window exists, because creating a window already sends messages to its
        // procedure.
        Current() = this;
        WNDCLASSW wc{};
        wc.lpfnWndProc = Procedure;
        wc.lpszClassName = u"ClipboardServiceTest";
        // The class outlives a single test, so it is registered only when an earlier fixture has
        // not done so.
        if (!GetClassInfoW(nullptr, wc.lpszClassName, &wc))
            RegisterClassW(&wc);
        services.window = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                          nullptr, nullptr, nullptr);
        root = LRootWindow::Create(nullptr, &services);
        app->AddRootWindow(root);
    }
    ~ClipboardTest() override {
        // The service is released before the windows are reset. Current still points to this
        // fixture while they go, and the null check in Procedure then keeps a late owner message
        // from reaching a released service.
        clipboard = nullptr;
        app->RemoveRootWindow(root);
        root = nullptr;
        plat::ResetWindows();
        Current() = nullptr;
    }

    struct Services : test::HeadlessWindowServices {
        HWND GetWindowHandle() override { return window; }
        HWND window = nullptr;
    };

    // A window procedure has no object to work on, so the running fixture is reached through this
    // static pointer. It is null between tests.
    static ClipboardTest*& Current() {
        static ClipboardTest* current = nullptr;
        return current;
    }
    static LRESULT CALLBACK Procedure(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        ClipboardTest* test = Current();
        if (m == WM_DESTROYCLIPBOARD && test && test->clipboard) {
            // SetText with null is the service's way to drop its content. The recorded answer
            // tells the two cases apart: 1 while the service itself is writing, S_OK when another
            // owner has taken the clipboard.
            test->ownerAnswers.push_back(test->clipboard->SetText(nullptr));
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    }

    RCPtr<test::TestFrameworkApp> app = test::TestFrameworkApp::Create();
    // The root window is given the address of this member, so it is declared before root and must
    // outlive it.
    Services services;
    RCPtr<LRootWindow> root;
    RCPtr<LClipboard> clipboard = LClipboard::Create();
    std::vector<HRESULT> ownerAnswers;
};

TEST_F(ClipboardTest, AnObjectStaysInsideThePrograms) {
    // This object is not a text wrapper, so no text format can be made from it; one private format
    // is written, and GetText gives back the very same object rather than a copy.
    RCPtr<LRefCountedObject> object(new LTaggableObject());
    EXPECT_EQ(clipboard->SetText(object), S_OK);
    EXPECT_EQ(clipboard->GetText().Get(), object.Get());
    EXPECT_EQ(CountClipboardFormats(), 1);
    EXPECT_TRUE(IsClipboardFormatAvailable(LClipboard::kPrivateFormat));
    EXPECT_EQ(Block(CF_UNICODETEXT), "<none>");
    EXPECT_EQ(Block(CF_TEXT), "<none>");
    EXPECT_EQ(GetClipboardOwner(), services.window);
    // Still the object after other reads changed nothing but the sequence number is re-read.
    EXPECT_EQ(clipboard->GetText().Get(), object.Get());
}

TEST_F(ClipboardTest, AnotherProgramsTextIsReadOncePerChange) {
    plat::ExternalClipboardWrite(CF_UNICODETEXT, Utf16Bytes(u"hello") + std::string(2, '\0'));
    RCPtr<LRefCountedObject> first = clipboard->GetText();
    EXPECT_EQ(TextOf(first), "hello");
    // The same pointer comes back because the sequence number has not changed since the first
    // read.
    EXPECT_EQ(clipboard->GetText().Get(), first.Get());

    // The length is given because a plain literal would be cut at its zero byte, and the block
    // would lose its terminator.
    plat::ExternalClipboardWrite(CF_TEXT, std::string("other\0", 6));
    RCPtr<LRefCountedObject> second = clipboard->GetText();
    EXPECT_EQ(TextOf(second), "other");
    // The first object is still held here, so the second cannot have been given its address by
    // chance; a different pointer means a new read.
    EXPECT_NE(second.Get(), first.Get());

    // Neither text format: nothing, and the cache goes.
    plat::ExternalClipboardWrite(CF_PRIVATEFIRST + 7, "x");
    EXPECT_EQ(clipboard->GetText(), nullptr);
}

TEST_F(ClipboardTest, TextGoesOutInBothFormatsAndComesBackWhole) {
    // The characters cover each length of a UTF-8 sequence: ASCII takes one byte, the umlaut and
    // sharp s two, the euro sign three, and U+1D11E four. The last is also a surrogate pair in
    // UTF-16.
    const std::u16string wide = u"Gr\u00FC\u00DFe \u20AC \U0001D11E!";
    const Text text(wide.c_str());
    const std::string utf8 = Utf8(text);
    // The literal is split after \x9F because the following 'e' is a hexadecimal digit and would
    // be read as part of the escape.
    ASSERT_EQ(utf8, "Gr\xC3\xBC\xC3\x9F"
                    "e \xE2\x82\xAC \xF0\x9D\x84\x9E!");

    EXPECT_EQ(clipboard->SetText(Wrap(text)), S_OK);
    // The wide block ends in two zero bytes and the narrow one in a single zero; CF_TEXT carries
    // UTF-8 here.
    EXPECT_EQ(Block(CF_UNICODETEXT), Utf16Bytes(wide) + std::string(2, '\0'));
    EXPECT_EQ(Block(CF_TEXT), utf8 + std::string(1, '\0'));

    // The UTF-8 form alone, as another program would leave it, reads back as the same text.
    plat::ExternalClipboardWrite(CF_TEXT, utf8 + std::string(1, '\0'));
    EXPECT_EQ(TextOf(clipboard->GetText()), utf8);
}

TEST_F(ClipboardTest, BlocksAreReadOnlyInsideTheirBounds) {
    // An odd block of 7 bytes gives 3 whole units, and the last byte is left out. A block of one
    // byte holds no whole unit and reads as an empty text, while an empty block gives no object at
    // all. The bytes E2 82 begin a three-byte sequence, so the incomplete character is dropped and
    // "ab" remains.
    struct Row {
        const char* name;
        UINT format;
        std::string bytes;
        std::string text;
    } rows[] = {
        {"UTF-16 without terminator", CF_UNICODETEXT, Utf16Bytes(u"abc"), "abc"},
        {"UTF-16 of odd size", CF_UNICODETEXT, Utf16Bytes(u"abc") + "d", "abc"},
        {"UTF-16 ending early", CF_UNICODETEXT, Utf16Bytes(std::u16string(u"ab\0cd", 5)), "ab"},
        {"UTF-16 of one byte", CF_UNICODETEXT, "a", ""},
        {"UTF-8 without terminator", CF_TEXT, "abc", "abc"},
        {"UTF-8 ending early", CF_TEXT, std::string("ab\0cd", 5), "ab"},
        {"UTF-8 cut in a sequence", CF_TEXT, "ab\xE2\x82", "ab"},
        {"empty block", CF_TEXT, "", "<null>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each write changes the sequence number, so the service reads the new block instead of
        // answering from the row before.
        plat::ExternalClipboardWrite(row.format, row.bytes);
        EXPECT_EQ(TextOf(clipboard->GetText()), row.text);
    }
}

TEST_F(ClipboardTest, DroppingTheContentLeavesLaterWritesWorking) {
    EXPECT_EQ(clipboard->SetText(Wrap(u"one")), S_OK);
    DWORD sequence = GetClipboardSequenceNumber();
    EXPECT_EQ(clipboard->SetText(nullptr), S_OK);
    // An unchanged sequence number shows that a null content only drops what the service holds.
    // The system clipboard is not opened for writing or emptied, and the text stays there for
    // other programs.
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
    EXPECT_EQ(Block(CF_TEXT), std::string("one\0", 4));

    EXPECT_EQ(clipboard->SetText(Wrap(u"two")), S_OK);
    EXPECT_EQ(Block(CF_TEXT), std::string("two\0", 4));
    EXPECT_EQ(TextOf(clipboard->GetText()), "two");
}

TEST_F(ClipboardTest, ItsOwnEmptyingIsIgnoredAndAnotherOwnerDropsTheCache) {
    RCPtr<LRefCountedObject> object(new LTaggableObject());
    EXPECT_EQ(clipboard->SetText(Wrap(u"one")), S_OK);
    EXPECT_EQ(clipboard->SetText(object), S_OK);
    // The second write's EmptyClipboard told the owner (our window) while writing was set.
    EXPECT_EQ(ownerAnswers, std::vector<HRESULT>{1});
    EXPECT_EQ(clipboard->GetText().Get(), object.Get());

    // Another owner takes the clipboard and puts nothing on it. This time the message comes
    // outside a write, so the content is dropped and GetText has nothing to return.
    plat::ExternalClipboardTake({});
    EXPECT_EQ(ownerAnswers, (std::vector<HRESULT>{1, S_OK}));
    EXPECT_EQ(clipboard->GetText(), nullptr);
}

TEST_F(ClipboardTest, SystemFailuresAreReportedAndNeverThrown) {
    // Held open by another window: the write fails, and a read keeps the cache.
    HWND other = CreateWindowExW(0, u"ClipboardServiceTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(OpenClipboard(other));
    EXPECT_EQ(clipboard->SetText(Wrap(u"lost")), E_FAIL);
    CloseClipboard();
    plat::ExternalClipboardWrite(CF_TEXT, "new");
    RCPtr<LRefCountedObject> kept = clipboard->GetText();
    EXPECT_EQ(TextOf(kept), "new");
    plat::ExternalClipboardWrite(CF_TEXT, "newer");
    ASSERT_TRUE(OpenClipboard(other));
    // The sequence number has moved on, but the clipboard cannot be opened, so the old object is
    // returned. The failed read must not count as having seen the new number, or the next one
    // would still give "new" instead of "newer".
    EXPECT_EQ(clipboard->GetText().Get(), kept.Get());
    CloseClipboard();
    EXPECT_EQ(TextOf(clipboard->GetText()), "newer");

    {
        plat::ScopedUserFault fault("EmptyClipboard", plat::FaultPlan::Always());
        EXPECT_EQ(clipboard->SetText(Wrap(u"x")), E_FAIL);
    }
    // The service has to close the clipboard on the failing path too; otherwise no window could
    // open it afterwards.
    EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
    {
        // The first format refused; the second is still written.
        plat::ScopedUserFault fault("SetClipboardData", plat::FaultPlan::Nth(1));
        // The wide format is written first and is the one refused. The result is E_FAIL although
        // the narrow text is on the clipboard, so a failure does not mean that nothing was
        // written.
        EXPECT_EQ(clipboard->SetText(Wrap(u"half")), E_FAIL);
    }
    EXPECT_EQ(Block(CF_UNICODETEXT), "<none>");
    EXPECT_EQ(Block(CF_TEXT), std::string("half\0", 5));
    // SetClipboardData takes over a block only when it succeeds. The one live block is the CF_TEXT
    // block the clipboard now owns; the refused one stayed with the service, which had to free it.
    EXPECT_EQ(plat::LiveGlobalBlocks(), 1u) << "the refused block is freed";
    {
        plat::ScopedUserFault fault("SetClipboardData", plat::FaultPlan::Always());
        EXPECT_EQ(clipboard->SetText(RCPtr<LRefCountedObject>(new LTaggableObject())), E_FAIL);
    }
}

TEST_F(ClipboardTest, WithoutAnActiveWindowNoEditIsPerformed) {
    // The window still exists but is not active, which is enough to refuse an edit. Below, the
    // root window is removed altogether, with the same answers.
    services.active = false;
    EXPECT_FALSE(clipboard->CanPerformEdit(LClipboard::kCopy));
    EXPECT_EQ(clipboard->PerformEdit(LClipboard::kCopy), 1);
    app->RemoveRootWindow(root);
    EXPECT_FALSE(clipboard->CanPerformEdit(LClipboard::kPaste));
    EXPECT_EQ(clipboard->PerformEdit(LClipboard::kPaste), 1);
}

const std::string& kSkin = test::TextBoxSkin();

void Request(const WCHAR* name) {
    // The notification is sent, not posted, so its effect can be checked on the next line without
    // running an idle pass.
    GetApplicationNotificationCenter()->SendNotification(LNotification::Create(name, nullptr));
}

TEST(ClipboardEditRequestTest, TheRequestsReachTheFocusedTextBox) {
    test::ControlHarness harness(kSkin);
    RCPtr<LTextBox> box(dynamic_cast<LTextBox*>(harness.Find("box").Get()));
    ASSERT_TRUE(box);
    box->SetText(u"hello");
    box->SetFocus(true);
    // Selects all five characters of "hello"; copy, cut and delete act on the selection.
    box->SetSelection(0, 5, 0);

    RCPtr<LClipboard> clipboard = LClipboard::Create();
    Request(u"NID_EDIT_COPY_REQ");
    // In this test the text box copies to the clipboard of the harness's application, so the
    // result is read there and not from the system clipboard.
    EXPECT_EQ(harness.app->GetClipboardText(), nullptr) << "not subscribed before Initialize";

    ASSERT_EQ(clipboard->Initialize(), S_OK);
    EXPECT_TRUE(clipboard->CanPerformEdit(LClipboard::kCopy));
    Request(u"NID_EDIT_COPY_REQ");
    EXPECT_EQ(TextOf(harness.app->GetClipboardText()), "hello");
    Request(u"NID_EDIT_CUT_REQ");
    EXPECT_EQ(Utf8(box->GetText()), "");
    // The cut left no text and no selection, so there is nothing to copy: the query says no and
    // PerformEdit answers 1.
    EXPECT_FALSE(clipboard->CanPerformEdit(LClipboard::kCopy));
    EXPECT_EQ(clipboard->PerformEdit(LClipboard::kCopy), 1);
    Request(u"NID_EDIT_PASTE_REQ");
    Request(u"NID_EDIT_PASTE_REQ");
    // The caret stands after the pasted text, so the second paste follows the first. Deleting the
    // first five of these ten characters then leaves "hello".
    EXPECT_EQ(Utf8(box->GetText()), "hellohello");
    box->SetSelection(0, 5, 0);
    Request(u"NID_EDIT_DELETE_REQ");
    EXPECT_EQ(Utf8(box->GetText()), "hello");

    // Focus elsewhere: the plain control takes no edit commands.
    harness.Find("other")->SetFocus(true);
    EXPECT_FALSE(clipboard->CanPerformEdit(LClipboard::kPaste));
    EXPECT_EQ(clipboard->PerformEdit(LClipboard::kPaste), 1);

    // Released: its subscriptions go with it.
    clipboard = nullptr;
    // Focus and selection are restored so that the request would delete the text if a subscription
    // were still there; the unchanged text then proves that it is gone.
    box->SetFocus(true);
    box->SetSelection(0, 5, 0);
    Request(u"NID_EDIT_DELETE_REQ");
    EXPECT_EQ(Utf8(box->GetText()), "hello");
}

} // namespace
} // namespace VX
