/*
 * Checks how a growable byte buffer picks its capacity, when it keeps or replaces its block, and
 * what it holds after a refused request, then how pixel rows lie on such a buffer. The early tests
 * drive BufferT directly with small template arguments that make rounding and slack visible, and
 * some count allocator traffic through a hook. Later ones go through reference-counted LIBuffer
 * and LPixelBuffer objects. Steps within a test often build on the state left by earlier steps, so
 * their order matters.
 */
#include "VXFramework/Utilities/Storage/BufferT.h"
#include "VXFramework/Utilities/Storage/PixelBuffer.h"

#include "AllocatorHook.h"

#include <gtest/gtest.h>

#include <vector>

namespace VX {
namespace {

// One row of a growth table. Rows run in order on one buffer, so an expected capacity depends on
// the rows before it.
struct Step {
    ULONG size;     // SetSize argument
    ULONG capacity; // capacity afterwards
    bool kept;      // no allocator call was made
};

template <ULONG Grow, ULONG Slack>
void RunSteps(const std::vector<Step>& steps) {
    BufferT<Grow, Slack, 8, char*> buffer;
    test::AllocatorHook hook;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message()
                     << "Grow " << Grow << " Slack " << Slack << " SetSize " << step.size);
        // Sampled anew for each step, so only the calls made by this SetSize decide whether the
        // block was kept.
        int calls = hook.Calls();
        EXPECT_EQ(buffer.SetSize(step.size), step.size);
        EXPECT_EQ(buffer.GetSize(), step.size);
        EXPECT_EQ(buffer.GetCapacity(), step.capacity);
        EXPECT_EQ(hook.Calls() == calls, step.kept);
        // A buffer without capacity owns no block: the pointer is null exactly when the capacity
        // is 0.
        EXPECT_EQ(buffer.GetData() == nullptr, step.capacity == 0);
    }
}

TEST(BufferTest, GrowthAndSlackDecideWhenTheBlockChanges) {
    // With Grow 4, size 5 rounds up to 8 and 6 still fits there. Size 4 needs only 4 and no slack
    // is allowed, so the block shrinks; 3 rounds to the same 4 and stays.
    RunSteps<4, 0>({{5, 8, false}, {6, 8, true}, {4, 4, false}, {3, 4, true}, {0, 0, false}});
    // Up to 128 spare bytes are tolerated: 200 - 100 = 100 keeps the block, 200 - 50 = 150 gives
    // it up.
    RunSteps<1, 128>({{200, 200, false}, {100, 200, true}, {50, 50, false}, {201, 201, false}});
    // The spare is measured from the requested size, not the rounded one: 2048 - 1024 = 1024 is
    // within the slack, 2048 - 1020 = 1028 is not, although both sizes round to 1024.
    RunSteps<1024, 1024>(
        {{1024, 1024, false}, {1028, 2048, false}, {1024, 2048, true}, {1020, 1024, false}});
    RunSteps<1, 0>({{3, 3, false}, {2, 2, false}, {2, 2, true}});
}

TEST(BufferTest, SetSizeKeepsTheContentAndAllocateKeepsItOnlyForTheSameCapacity) {
    BufferT<4, 0, 8, char*> buffer;
    buffer.SetSize(3);
    std::memcpy(buffer.GetData(), "ab", 3);
    // Capacity goes from 4 to 12, and the three bytes, terminator included, survive the change.
    buffer.SetSize(9);
    EXPECT_STREQ(static_cast<char*>(buffer.GetData()), "ab");
    EXPECT_EQ(buffer.Allocate(10), 10u); // round_up(10) = 12 = capacity: same block and bytes
    EXPECT_EQ(buffer.GetCapacity(), 12u);
    EXPECT_STREQ(static_cast<char*>(buffer.GetData()), "ab");
    test::AllocatorHook hook;
    buffer.Allocate(13); // a new block of 16; the old content is not carried over
    EXPECT_EQ(buffer.GetCapacity(), 16u);
    // One allocation and one free instead of a reallocation: code that needs the old bytes has to
    // grow with SetSize.
    EXPECT_EQ(hook.allocs, 1);
    EXPECT_EQ(hook.frees, 1);
    EXPECT_EQ(hook.reallocs, 0);
    EXPECT_EQ(buffer.Allocate(0), 0u);
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetCapacity(), 0u);
}

TEST(BufferTest, ConstructorReservesZeroesAndDropsAReservationBeyondTheSlack) {
    // The arguments are size, reservation and zeroing. The reservation is not added to the size:
    // 1024 and 1024 give a capacity of 1024.
    BufferT<1024, 1024, 8, char*> queue(1024, 1024, true);
    EXPECT_EQ(queue.GetCapacity(), 1024u);
    EXPECT_EQ(queue.Fill(0, 0, -1), S_OK);
    // With size 0 all 64 reserved bytes would be spare, which exceeds a slack of 0, so nothing
    // stays allocated.
    BufferT<1, 0, 8, char*> dropped(0, 64, true);
    EXPECT_EQ(dropped.GetCapacity(), 0u);
    BufferT<1, 0, 8, char*> zeroed(5, 0, true);
    EXPECT_EQ(std::memcmp(zeroed.GetData(), "\0\0\0\0\0", 5), 0);
}

TEST(BufferTest, FillRangesOutsideTheBytesInUseAreRefused) {
    struct Case {
        ULONG offset;
        LONG count;
        HRESULT result;
        const char* bytes; // the 4 bytes afterwards
    };
    // A count of -1 fills up to the end, so offset 4 of 4 is a valid empty range while 5 is
    // refused. 0xFFFFFFFF plus 2 wraps to 1 in 32 bits, so a range check on the plain sum would
    // let that case through.
    const std::vector<Case> fill = {
        {4, -1, S_OK, "...."},
        {5, -1, E_INVALIDARG, "...."},
        {2, 3, E_INVALIDARG, "...."},
        {1, 2, S_OK, ".xx."},
        {0, -1, S_OK, "xxxx"},
        {4, 0, S_OK, "...."},
        {0xFFFFFFFF, 2, E_INVALIDARG, "...."},
    };
    for (const Case& c : fill) {
        SCOPED_TRACE(testing::Message() << "Fill " << c.offset << ", " << c.count);
        BufferT<1, 0, 8, char*> buffer(4, 0, false);
        std::memcpy(buffer.GetData(), "....", 4);
        EXPECT_EQ(buffer.Fill('x', c.offset, c.count), c.result);
        EXPECT_EQ(std::string(static_cast<char*>(buffer.GetData()), 4), c.bytes);
    }
    // Offsets are in bytes but counts in 16-bit words: offset 2 with count 2 needs 6 bytes and is
    // refused. With -1 only whole words are written, so offset 3 leaves one byte and nothing
    // changes.
    const std::vector<Case> fill16 = {
        {4, -1, S_OK, "...."}, {5, -1, E_INVALIDARG, "...."}, {2, 2, E_INVALIDARG, "...."},
        {1, 1, S_OK, ".xy."},  {0, -1, S_OK, "xyxy"},         {3, -1, S_OK, "...."},
    };
    for (const Case& c : fill16) {
        SCOPED_TRACE(testing::Message() << "Fill16 " << c.offset << ", " << c.count);
        BufferT<1, 0, 8, char*> buffer(4, 0, false);
        std::memcpy(buffer.GetData(), "....", 4);
        EXPECT_EQ(buffer.Fill16(static_cast<WORD>('x' | ('y' << 8)), c.offset, c.count), c.result);
        EXPECT_EQ(std::string(static_cast<char*>(buffer.GetData()), 4), c.bytes);
    }
}

TEST(BufferTest, RefusedAllocationThrowsAndRecordsNoSizeOverAMissingBlock) {
    BufferT<4, 0, 8, char*> buffer;
    buffer.SetSize(8);
    test::AllocatorHook hook;
    hook.refuse = true;
    // A failed growth leaves the old block, size and capacity in place.
    EXPECT_THROW(buffer.SetSize(100), Exception<std::bad_alloc>);
    EXPECT_EQ(buffer.GetSize(), 8u);
    EXPECT_EQ(buffer.GetCapacity(), 8u);
    EXPECT_NO_THROW(buffer.SetSize(2)); // a refused shrink keeps the larger block
    EXPECT_EQ(buffer.GetSize(), 2u);
    EXPECT_NE(buffer.GetData(), nullptr);
    // Allocate does not preserve the old block, so its failure leaves the buffer empty; the size
    // has to drop to 0 along with the pointer.
    EXPECT_THROW(buffer.Allocate(64), Exception<std::bad_alloc>);
    EXPECT_EQ(buffer.GetSize(), 0u);
    EXPECT_EQ(buffer.GetData(), nullptr);
    try {
        BufferT<1, 0, 8, char*> fresh(16, 0, true);
        ADD_FAILURE() << "no exception";
    } catch (const std::bad_alloc& e) {
        EXPECT_STREQ(e.what(), "bad allocation");
    }
}

TEST(BufferTest, CopyTakesTheBytesFromTheOffsetAndZeroesTheRest) {
    RCPtr<LIBuffer> source = LByteBuffer::Create(6, 0, true);
    std::memcpy(source->GetData(), "abcdef", 6);
    // Copy takes the new size, then the source offset: from offset 4 only "ef" is left, and the
    // other 8 bytes are zero.
    RCPtr<LIBuffer> tail = source->Copy(10, 4);
    ASSERT_EQ(tail->GetSize(), 10u);
    EXPECT_EQ(std::memcmp(tail->GetData(), "ef\0\0\0\0\0\0\0\0", 10), 0);
    // An offset equal to the source size is accepted and simply yields zeros.
    RCPtr<LIBuffer> past = source->Copy(10, 6);
    EXPECT_EQ(std::memcmp(past->GetData(), "\0\0\0\0\0\0\0\0\0\0", 10), 0);
    RCPtr<LIBuffer> shorter = source->Copy(3, 1);
    EXPECT_EQ(std::memcmp(shorter->GetData(), "bcd", 3), 0);

    ConstRCPtr<LRefCountedObject> copy = source->CreateCopy();
    auto copied = ConstRCPtr<LIBuffer>::DynamicCast(copy);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->GetSize(), 6u);
    EXPECT_EQ(std::memcmp(copied->GetData(), "abcdef", 6), 0);
    EXPECT_TRUE(copied->IsShareable());
}

TEST(BufferTest, BytePixelBufferPadsRowsAndGrowsWithZeroedRows) {
    RCPtr<LPixelBuffer<unsigned char>> pixels(new LPixelBuffer<unsigned char>(10, 3, 0));
    EXPECT_EQ(pixels->GetStride(), 16u);
    ASSERT_EQ(pixels->GetPixels()->GetSize(), 48u);
    EXPECT_EQ(pixels->GetPixels()->Fill(0, 0, -1), S_OK);
    EXPECT_EQ(pixels->GetPixelAddress(0, 3), nullptr);
    ASSERT_NE(pixels->GetPixelAddress(9, 2), nullptr);
    // Walks all 16 bytes of each padded row, not just the 10 pixels, since the padding is
    // addressable too. Row y gets the nonzero value 1 + y, which tells kept rows from newly added
    // ones.
    for (ULONG y = 0; y < 3; ++y)
        for (ULONG x = 0; x < 16; ++x) {
            unsigned char* p = pixels->GetPixelAddress(x, y);
            EXPECT_EQ(*p, 0);
            *p = static_cast<unsigned char>(1 + y);
        }

    // 5 rows of 16 bytes make 80; the old 48 bytes stay and the two new rows must read as zero.
    EXPECT_EQ(pixels->SetHeight(5), S_OK);
    EXPECT_EQ(pixels->GetPixels()->GetSize(), 80u);
    EXPECT_EQ(*pixels->GetPixelAddress(5, 2), 3);
    for (ULONG x = 0; x < 16; ++x) {
        EXPECT_EQ(*pixels->GetPixelAddress(x, 3), 0);
        EXPECT_EQ(*pixels->GetPixelAddress(x, 4), 0);
    }
    EXPECT_EQ(pixels->SetHeight(2), S_OK);
    EXPECT_EQ(pixels->GetHeight(), 2u);
    EXPECT_EQ(*pixels->GetPixelAddress(15, 1), 2);
    EXPECT_EQ(pixels->GetPixelAddress(0, 2), nullptr);
}

TEST(BufferTest, WidePixelsSitAtTheirByteOffsetAndNeverHangOffTheEnd) {
    RCPtr<LPixelBuffer<LONG>> pixels(new LPixelBuffer<LONG>(5, 2, 0));
    EXPECT_EQ(pixels->GetStride(), 32u); // 5 * 4 = 20 bytes, padded to 16
    auto* base = static_cast<BYTE*>(pixels->GetPixels()->GetData());
    for (ULONG y = 0; y < 2; ++y)
        for (ULONG x = 0; x < 5; ++x)
            EXPECT_EQ(reinterpret_cast<BYTE*>(pixels->GetPixelAddress(x, y)),
                      base + 4 * x + 32 * y);
    // x is bounded by the buffer's end, not by the width: 4 * 8 + 32 * 1 = 64 is the first byte
    // past the 64 in use.
    EXPECT_EQ(pixels->GetPixelAddress(8, 1), nullptr);

    // Rows of 10 bytes given with the pixels: the last pixel would end 2 bytes past the buffer.
    const BYTE initial[20] = {1, 0, 0, 0, 2, 0, 0, 0};
    // A stride that is passed in is used unpadded, so two rows take 2 * 10 = 20 bytes.
    RCPtr<LPixelBuffer<LONG>> odd(new LPixelBuffer<LONG>(2, 2, 10, initial));
    ASSERT_EQ(odd->GetPixels()->GetSize(), 20u);
    EXPECT_EQ(*odd->GetPixelAddress(1, 0), 2);
    EXPECT_NE(odd->GetPixelAddress(1, 1), nullptr); // bytes 14..17
    EXPECT_EQ(odd->GetPixelAddress(2, 1), nullptr); // bytes 18..21
}

} // namespace
} // namespace VX
