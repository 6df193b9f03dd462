// The clipboard and the CLIPBOARD selection, against a bare Xlib client: our text as the
// selection's targets, another program's text as our blocks, and the limits of a read.
#include "platform/base/Status.h"
#include "platform/base/Utf16.h"
#include "platform/user32/Clipboard.h"
#include "platform/win32/GlobalMemory.h"
#include "platform/win32/LastError.h"
#include "tests/platform/user32/x11/RecordingFixture.h"

#include <X11/Xatom.h>

#include <cstring>

namespace x11test {
namespace {

// Exchanges clipboard content between this process and a second X client, in both directions. For
// the way out, a test puts a block on the clipboard through the Win32 calls and lets the peer read
// the selection's targets. For the way in, the peer takes the selection, and the test pumps until
// the clipboard sequence number changes before it opens the clipboard and asks for data. The
// window made in SetUp owns what the tests put there, and its recorder shows when it loses
// ownership.
class X11ClipboardTest : public X11RecordingTest {
public:
    void SetUp() override {
        // The base goes first: the window needs the X server, and the recorder must be current for
        // its messages to be seen.
        X11RecordingTest::SetUp();
        window =
            CreateWindowExW(0, RecordingClass(u"X11Clipboard"), u"clipboard", WS_OVERLAPPEDWINDOW,
                            10, 10, 200, 100, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        // One test shortens the wait to 100, and setting it back keeps that from reaching the
        // tests after it.
        plat::SetX11ClipboardWait(1000);
        X11RecordingTest::TearDown();
    }
    // Puts one block of `format` on the clipboard as `window`'s content.
    void Put(UINT format, const void* bytes, size_t size) {
        ASSERT_TRUE(OpenClipboard(window));
        // Emptying makes the window given to OpenClipboard the owner, so it is the one to get
        // WM_DESTROYCLIPBOARD later.
        ASSERT_TRUE(EmptyClipboard());
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
        std::memcpy(GlobalLock(block), bytes, size);
        GlobalUnlock(block);
        // On success the block belongs to the clipboard, so it is not freed here.
        ASSERT_NE(SetClipboardData(format, block), nullptr);
        ASSERT_TRUE(CloseClipboard());
    }
    void PutText(std::u16string_view text) {
        // A string view carries no terminator, but CF_UNICODETEXT needs one inside the block: four
        // letters become five units, or 10 bytes.
        std::u16string terminated(text);
        terminated.push_back(u'\0');
        Put(CF_UNICODETEXT, terminated.data(), terminated.size() * sizeof(char16_t));
    }
    // The selection's TARGETS as atom names.
    std::vector<std::string> Targets() {
        std::vector<std::string> names;
        const std::optional<std::string> list = peer->ReadSelection("TARGETS");
        if (!list)
            return names;
        // Xlib hands over 32-bit property items as C longs, which may be 8 bytes wide, so the list
        // is walked in steps of sizeof(long). The bytes are copied out because a string's data
        // need not be aligned for a long.
        for (size_t i = 0; i + sizeof(long) <= list->size(); i += sizeof(long)) {
            long atom;
            std::memcpy(&atom, list->data() + i, sizeof atom);
            char* name = XGetAtomName(peer->display(), static_cast<Atom>(atom));
            names.emplace_back(name ? name : "");
            XFree(name);
        }
        return names;
    }

    HWND window = nullptr;
};

TEST_F(X11ClipboardTest, OurTextIsReadByAnotherClientAsUtf8AndLatin1) {
    const std::u16string text = u"Grüße – 音 €";
    PutText(text);
    EXPECT_EQ(Targets(), (std::vector<std::string>{"TARGETS", "UTF8_STRING", "TEXT", "STRING"}));
    Atom type = None;
    EXPECT_EQ(peer->ReadSelection("UTF8_STRING", &type), plat::Utf16ToUtf8(text));
    EXPECT_EQ(type, peer->Intern("UTF8_STRING"));
    EXPECT_EQ(peer->ReadSelection("TEXT"), plat::Utf16ToUtf8(text));
    // Latin-1 has ü and ß, while the dash, 音 and € each turn into a question mark. The literal is
    // split because the e would otherwise be read as a third hex digit of \xdf.
    const std::string latin1 = std::string("Gr\xfc\xdf") + "e ? ? ?";
    EXPECT_EQ(peer->ReadSelection("STRING", &type), latin1);
    EXPECT_EQ(type, XA_STRING);
}

TEST_F(X11ClipboardTest, ContentWithoutTextOffersNoText) {
    const unsigned char bytes[] = {1, 2, 3, 4};
    Put(512, bytes, sizeof bytes);
    // TARGETS is still answered, but a list without text targets goes with a refusal of both text
    // reads.
    EXPECT_EQ(Targets(), std::vector<std::string>{"TARGETS"});
    EXPECT_EQ(peer->ReadSelection("UTF8_STRING"), std::nullopt);
    EXPECT_EQ(peer->ReadSelection("STRING"), std::nullopt);
}

TEST_F(X11ClipboardTest, AnotherOwnersTextBecomesTerminatedBlocksAndTheOldOwnerHearsOfIt) {
    PutText(u"ours");
    // Taken before the peer acts, so that any later difference shows the change of owner has
    // arrived.
    const DWORD before = GetClipboardSequenceNumber();
    // Ill-formed UTF-8 (a lone continuation byte) among valid text.
    peer->Own("Zwölf \x80 €");
    ASSERT_TRUE(PumpUntil([&] { return GetClipboardSequenceNumber() != before; }));
    ASSERT_TRUE(PumpUntil([&] { return recorder.Count(window, WM_DESTROYCLIPBOARD) == 1; }));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));

    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE unicode = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(unicode, nullptr);
    // The lone byte \x80 becomes one U+FFFD, and the valid text on both sides of it survives.
    const std::u16string expected = u"Zwölf \uFFFD €";
    const size_t size = GlobalSize(unicode);
    ASSERT_GE(size, (expected.size() + 1) * sizeof(char16_t));
    const auto* units = static_cast<const char16_t*>(GlobalLock(unicode));
    EXPECT_EQ(std::u16string(units, expected.size()), expected);
    EXPECT_EQ(units[expected.size()], u'\0') << "terminated inside the block";
    GlobalUnlock(unicode);

    HANDLE ansi = GetClipboardData(CF_TEXT);
    ASSERT_NE(ansi, nullptr);
    const auto* chars = static_cast<const char*>(GlobalLock(ansi));
    // The whole block is compared, so its size must be exact: nine characters and the terminator.
    // Both U+FFFD and € come out as question marks.
    EXPECT_EQ(std::string(chars, GlobalSize(ansi)), std::string("Zw\xf6lf ? ?") + '\0');
    GlobalUnlock(ansi);
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(X11ClipboardTest, AnOwnerThatNeverAnswersGivesNoDataAfterTheWait) {
    plat::SetX11ClipboardWait(100);
    const DWORD before = GetClipboardSequenceNumber();
    peer->OwnSilently();
    // The change of owner alone moves the sequence number. The text is not fetched until
    // GetClipboardData asks for it, and that is where the wait runs out.
    ASSERT_TRUE(PumpUntil([&] { return GetClipboardSequenceNumber() != before; }));
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Cleared first so that the code read below must come from the failed call.
    SetLastError(0);
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(X11ClipboardTest, TextsAboveTheLimitAreRefusedBothWays) {
    constexpr size_t kLimit = 256 * 1024;
    // One character above the limit is refused, and exactly 262144 go through. With plain ASCII
    // the count is the same in UTF-16 units and in UTF-8 bytes.
    PutText(std::u16string(kLimit + 1, u'a'));
    EXPECT_EQ(peer->ReadSelection("UTF8_STRING"), std::nullopt);
    PutText(std::u16string(kLimit, u'b'));
    const std::optional<std::string> atLimit = peer->ReadSelection("UTF8_STRING");
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->size(), kLimit);

    const DWORD before = GetClipboardSequenceNumber();
    peer->Own(std::string(kLimit + 1, 'c'));
    ASSERT_TRUE(PumpUntil([&] { return GetClipboardSequenceNumber() != before; }));
    ASSERT_TRUE(OpenClipboard(nullptr));
    SetLastError(0);
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    // Too much text has its own error, which tells it apart from the timeout of a silent owner.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_TRUE(CloseClipboard());
}

} // namespace
} // namespace x11test
