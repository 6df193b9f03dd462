// The process's clipboard: owners, delayed formats, sequence numbers, other programs' bytes.
#include "tests/platform/user32/WindowFixture.h"

#include "platform/base/Status.h"
#include "platform/base/UserFaults.h"
#include "platform/user32/Clipboard.h"
#include "platform/win32/GlobalMemory.h"
#include "platform/win32/LastError.h"

#include <cstring>

namespace user32test {
namespace {

// Drives the process's clipboard through two popup windows, `a` and `b`, so that ownership can
// pass from one to the other, and checks what the previous owner is told. Messages reach the
// fixture's recorder, whose handlers let a test act as an owner that renders on demand. Data goes
// in as global memory blocks, which the clipboard takes over when a set succeeds. The constructor
// counts the live blocks; the destructor empties the clipboard and counts again, so a block leaked
// by a test fails it.
class ClipboardTest : public WindowFixture {
public:
    ClipboardTest() {
        a = Make(Class(u"ClipboardTest"), WS_POPUP, {0, 0, 10, 10});
        b = Make(Class(u"ClipboardTest"), WS_POPUP, {0, 0, 10, 10});
        // Counted after the windows exist, so that only blocks made by the test body can change
        // the number.
        live = plat::LiveGlobalBlocks();
    }
    // Handlers may hold references to locals of the finished test body, so they go before the
    // empty, which sends the owner WM_DESTROYCLIPBOARD and would call them.
    ~ClipboardTest() override {
        // Whatever the test left goes with the next owner's empty.
        recorder.handlers.clear();
        if (OpenClipboard(a)) {
            EmptyClipboard();
            CloseClipboard();
        }
        EXPECT_EQ(plat::LiveGlobalBlocks(), live);
    }
    // The block is exactly as long as `bytes`, with no terminator added; text that needs one must
    // bring it. The caller owns the block until SetClipboardData accepts it.
    static HGLOBAL Block(const std::string& bytes) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
        GlobalUnlock(block);
        return block;
    }
    HWND a = nullptr;
    HWND b = nullptr;
    size_t live = 0;
};

TEST_F(ClipboardTest, EmptyByTheOwnerSendsItDestroyClipboardWithinTheCall) {
    ASSERT_TRUE(OpenClipboard(a));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(GetClipboardOwner(), a);
    recorder.seen.clear();
    bool duringEmpty = false;
    recorder.handlers[WM_DESTROYCLIPBOARD] = [&](HWND, WPARAM, LPARAM) {
        duringEmpty = true;
        return LRESULT(0);
    };
    ASSERT_TRUE(EmptyClipboard()); // the caller is the previous owner
    EXPECT_TRUE(duringEmpty);
    EXPECT_EQ(recorder.Count(a, WM_DESTROYCLIPBOARD), 1);
    ASSERT_TRUE(CloseClipboard());
    // Another window taking the clipboard tells the old owner.
    ASSERT_TRUE(OpenClipboard(b));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
    // Counts add up, since `seen` was not cleared: one from the owner's own empty, one from the
    // empty by `b`.
    EXPECT_EQ(recorder.Count(a, WM_DESTROYCLIPBOARD), 2);
    EXPECT_EQ(GetClipboardOwner(), b);
}

TEST_F(ClipboardTest, AFormatWithoutDataIsAvailableAndYieldsNull) {
    ASSERT_TRUE(OpenClipboard(a));
    EmptyClipboard();
    // A null result is right for a delayed format and also the sign of failure, so the error code,
    // set to 5 first, has to come back as 0 to tell them apart.
    SetLastError(5);
    EXPECT_EQ(SetClipboardData(CF_PRIVATEFIRST, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    CloseClipboard();
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_PRIVATEFIRST));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    recorder.seen.clear();
    ASSERT_TRUE(OpenClipboard(b));
    EXPECT_EQ(GetClipboardData(CF_PRIVATEFIRST), nullptr);
    EXPECT_EQ(recorder.Count(a, WM_RENDERFORMAT), 1); // the owner was asked and gave nothing
    CloseClipboard();
}

TEST_F(ClipboardTest, TheOwnerRendersADelayedFormatOnDemand) {
    ASSERT_TRUE(OpenClipboard(a));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, nullptr);
    CloseClipboard();
    recorder.handlers[WM_RENDERFORMAT] = [](HWND, WPARAM format, LPARAM) {
        // The clipboard is already open for `b`, so the handler sets the data without opening it.
        // Length 5 takes in the zero after `late`, which the string comparison needs.
        SetClipboardData(static_cast<UINT>(format), Block(std::string("late", 5)));
        return LRESULT(0);
    };
    const DWORD before = GetClipboardSequenceNumber();
    ASSERT_TRUE(OpenClipboard(b));
    HGLOBAL data = GetClipboardData(CF_TEXT);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(data)), "late");
    GlobalUnlock(data);
    CloseClipboard();
    EXPECT_EQ(GetClipboardSequenceNumber(), before); // rendering is no new content
}

TEST_F(ClipboardTest, EveryWriteChangesTheSequenceNumber) {
    DWORD last = GetClipboardSequenceNumber();
    // Compares with the number of the last check and then moves on, so each call covers just the
    // steps since the one before.
    auto changed = [&] {
        DWORD now = GetClipboardSequenceNumber();
        bool grew = now != last;
        last = now;
        return grew;
    };
    ASSERT_TRUE(OpenClipboard(a));
    EmptyClipboard();
    EXPECT_TRUE(changed());
    SetClipboardData(CF_UNICODETEXT, Block(std::string("a\0\0\0", 4)));
    EXPECT_TRUE(changed());
    SetClipboardData(CF_TEXT, Block("a"));
    EXPECT_TRUE(changed());
    SetClipboardData(CF_TEXT, Block("b")); // replaces and frees the first block
    EXPECT_TRUE(changed());
    CloseClipboard();
    EXPECT_FALSE(changed());
    plat::ExternalClipboardWrite(CF_TEXT, "x");
    EXPECT_TRUE(changed());
}

TEST_F(ClipboardTest, ASecondWindowCannotOpenAnOpenClipboard) {
    ASSERT_TRUE(OpenClipboard(a));
    SetLastError(0);
    EXPECT_FALSE(OpenClipboard(b));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(GetOpenClipboardWindow(), a);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
    EXPECT_EQ(GetLastError(), 1418u); // ERROR_CLIPBOARD_NOT_OPEN
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    EXPECT_EQ(GetLastError(), 1418u);
    ASSERT_TRUE(OpenClipboard(b));
    CloseClipboard();
}

TEST_F(ClipboardTest, AnotherProgramsBytesAreKeptExactly) {
    ASSERT_TRUE(OpenClipboard(a));
    EmptyClipboard();
    CloseClipboard();
    recorder.seen.clear();
    // Text without a terminator: the block is exactly its bytes.
    const std::string text("\x41\x00\x42\x00", 4);
    // The write takes the clipboard from `a`, which gets its message, and leaves no window as
    // owner.
    plat::ExternalClipboardWrite(CF_UNICODETEXT, text);
    EXPECT_EQ(recorder.Count(a, WM_DESTROYCLIPBOARD), 1);
    EXPECT_EQ(GetClipboardOwner(), nullptr);
    ASSERT_TRUE(OpenClipboard(b));
    HGLOBAL data = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(GlobalSize(data), 4u);
    EXPECT_EQ(std::memcmp(GlobalLock(data), text.data(), 4), 0);
    GlobalUnlock(data);
    CloseClipboard();
}

TEST_F(ClipboardTest, OpenEmptyAndSetCanBeMadeToFail) {
    {
        // Nth(1) fails the first open only; the second succeeds and leaves the clipboard open for
        // the rest of the test.
        plat::ScopedUserFault fault("OpenClipboard", plat::FaultPlan::Nth(1));
        EXPECT_FALSE(OpenClipboard(a));
        EXPECT_TRUE(OpenClipboard(a));
    }
    {
        plat::ScopedUserFault fault("EmptyClipboard", plat::FaultPlan::Always());
        EXPECT_FALSE(EmptyClipboard());
    }
    EmptyClipboard();
    {
        plat::ScopedUserFault fault("SetClipboardData", plat::FaultPlan::Always());
        HGLOBAL block = Block("x");
        EXPECT_EQ(SetClipboardData(CF_TEXT, block), nullptr);
        // A refused block would otherwise stay live and fail the count in the destructor.
        GlobalFree(block); // still the caller's
    }
    CloseClipboard();
}

} // namespace
} // namespace user32test
