// The stream over a global memory block, and FormatMessageW's system texts.
#include "platform/win32/GlobalStream.h"
#include "platform/win32/ErrorText.h"
#include "platform/win32/LastError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Builds a movable block with the text, without its terminating zero, and opens a stream on it.
// The caller owns the returned reference and gets the handle through block. With deleteOnRelease
// TRUE the last Release frees the block; with FALSE the caller has to.
IStream* StreamOver(const char* text, BOOL deleteOnRelease, HGLOBAL* block) {
    *block = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text));
    std::memcpy(GlobalLock(*block), text, std::strlen(text));
    GlobalUnlock(*block);
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(*block, deleteOnRelease, &stream), S_OK);
    return stream;
}

// Seek takes its signed offset as a LARGE_INTEGER, so this wraps a plain number for it.
LARGE_INTEGER Move(LONGLONG v) {
    LARGE_INTEGER l;
    l.QuadPart = v;
    return l;
}

TEST(GlobalStreamTest, ReadsSeeksAndStatsTheBlock) {
    HGLOBAL block;
    IStream* stream = StreamOver("0123456789", TRUE, &block);
    char buffer[16] = {};
    ULONG read = 0;
    EXPECT_EQ(stream->Read(buffer, 4, &read), S_OK);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    ULARGE_INTEGER at;
    // Three back from the end of ten bytes is 10 - 3 = 7, which leaves "789" to read.
    EXPECT_EQ(stream->Seek(Move(-3), STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 7u);
    // Sixteen bytes are asked for and three arrive. A short read is still S_OK, so only the count
    // shows how much of the buffer is valid.
    EXPECT_EQ(stream->Read(buffer, 16, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), "789");
    EXPECT_EQ(stream->Read(buffer, 16, &read), S_OK); // at the end: nothing, no error
    EXPECT_EQ(read, 0u);
    // The position is 10 here, so moving by -8 gives 2. The next move by -3 would give -1 and is
    // refused.
    EXPECT_EQ(stream->Seek(Move(-8), STREAM_SEEK_CUR, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 2u);
    EXPECT_EQ(stream->Seek(Move(-3), STREAM_SEEK_CUR, &at), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->Seek(Move(20), STREAM_SEEK_SET, &at), S_OK); // past the end reads nothing
    EXPECT_EQ(stream->Read(buffer, 16, &read), S_OK);
    EXPECT_EQ(read, 0u);
    STATSTG stat;
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, STGTY_STREAM);
    EXPECT_EQ(stat.cbSize.QuadPart, 10u);
    EXPECT_EQ(stat.pwcsName, nullptr);

    // The count starts at 7 to show that a refused write sets it to 0.
    ULONG written = 7;
    EXPECT_EQ(stream->Write("x", 1, &written), E_NOTIMPL);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(stream->SetSize(ULARGE_INTEGER{}), E_NOTIMPL);
    EXPECT_EQ(stream->Commit(0), E_NOTIMPL);
    // Starts non-null so that the null afterwards must come from Clone.
    IStream* clone = stream;
    EXPECT_EQ(stream->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(clone, nullptr);

    // A successful QueryInterface adds a reference to the same object, which is why two calls of
    // Release follow: the first returns 1 and keeps the block, the second returns 0 and frees it.
    void* same = nullptr;
    EXPECT_EQ(stream->QueryInterface(IID_ISequentialStream, &same), S_OK);
    EXPECT_EQ(same, static_cast<void*>(stream));
    EXPECT_EQ(stream->QueryInterface(IID_IClassFactory, &same), E_NOINTERFACE);
    const size_t live = plat::LiveGlobalBlocks();
    EXPECT_EQ(stream->Release(), 1u);
    EXPECT_EQ(plat::LiveGlobalBlocks(), live);
    EXPECT_EQ(stream->Release(), 0u);
    EXPECT_EQ(plat::LiveGlobalBlocks(), live - 1); // deleted on release
}

TEST(GlobalStreamTest, KeepsTheBlockWithoutDeleteOnReleaseAndRefusesAStaleHandle) {
    HGLOBAL block;
    IStream* stream = StreamOver("abc", FALSE, &block);
    stream->Release();
    // The stream is gone but the block keeps its three bytes, and freeing it is the caller's task.
    EXPECT_EQ(GlobalSize(block), 3u);
    EXPECT_EQ(GlobalFree(block), nullptr);
    IStream* none = nullptr;
    // The handle was freed just above, so no stream is made and the out pointer stays null.
    EXPECT_EQ(CreateStreamOnHGlobal(block, TRUE, &none), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
    const size_t live = plat::LiveGlobalBlocks();
    // For a null handle the stream allocates an empty block itself. That block goes with the
    // stream although deleteOnRelease is FALSE, so the count returns to its value from before.
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, FALSE, &none), S_OK); // a block of its own
    ULONG read = 1;
    char c;
    EXPECT_EQ(none->Read(&c, 1, &read), S_OK);
    EXPECT_EQ(read, 0u);
    none->Release();
    EXPECT_EQ(plat::LiveGlobalBlocks(), live);
}

TEST(ErrorTextTest, SystemTextsOfTheCodesTheLayersSet) {
    struct Case {
        DWORD code;
        std::u16string text;
    };
    const Case cases[] = {
        {ERROR_PROC_NOT_FOUND, u"The specified procedure could not be found.\r\n"},
        {2000, u"The pixel format is invalid.\r\n"}, // ERROR_INVALID_PIXEL_FORMAT
        {ERROR_NOT_ENOUGH_MEMORY,
         u"Not enough memory resources are available to process this command.\r\n"},
        {0x12345, u"Unknown error\r\n"},
    };
    // The returned length leaves out the terminating zero, while the comparison of the buffer
    // needs it, so both are checked. A code with no text of its own gets the generic one instead
    // of a failure.
    for (const Case& c : cases) {
        WCHAR buffer[180];
        const DWORD n =
            FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           c.code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 180, nullptr);
        EXPECT_EQ(n, c.text.size());
        EXPECT_EQ(std::u16string(buffer), c.text);
    }
    // Ten units cannot hold the text and its zero. The call then returns 0 with an error and does
    // not report a shortened text as success.
    WCHAR small[10];
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_PROC_NOT_FOUND, 0, small,
                             10, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // A message source other than the system is refused as a bad parameter.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"x", 0, 0, small, 10, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
