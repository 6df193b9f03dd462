/*
 * Runs a ring queue of counted pointers through growth, wrap-around, empty reads, undersized rings
 * and reference handling. Queued objects carry an order number, so a lost or misplaced one shows
 * as a wrong number at Dequeue, and an optional counter shows when they are destroyed. The queue
 * is given a mutex pointer or null, and both forms are used here.
 */
#include "VXFramework/Utilities/Storage/RCPtrQueue.h"

#include "tests/VXFramework/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <vector>

namespace VX::test {

// A counted item that knows its place in the enqueue order and counts its destruction.
class LQueueItem : public virtual LRefCountedObject {
public:
    LQueueItem(int order, int* destroyed = nullptr) : order(order), m_destroyed(destroyed) {}
    ~LQueueItem() override {
        if (m_destroyed)
            ++*m_destroyed;
    }
    const int order;

private:
    // Borrowed: the counter must outlive the item, so it is declared before the queue.
    int* m_destroyed;
};

using Queue = RCPtrQueue<LQueueItem, 256>;

RCPtr<LQueueItem> Item(int order, int* destroyed = nullptr) {
    return RCPtr<LQueueItem>(new LQueueItem(order, destroyed));
}

TEST(RCPtrQueueTest, GrowsByOneSlotOnceOnlyOneSlotIsFree) {
    Mutex mutex;
    Queue queue(&mutex, 256);
    EXPECT_EQ(queue.GetCount(), 0u);
    EXPECT_EQ(queue.GetCapacity(), 256u);
    // One slot stays unused, so 256 slots take 255 items. Item 255 is the 256th and makes 257
    // slots; item 256 makes 258.
    for (int i = 0; i < 255; ++i)
        EXPECT_EQ(queue.Enqueue(Item(i)), 0);
    EXPECT_EQ(queue.GetCapacity(), 256u);
    EXPECT_EQ(queue.GetCount(), 255u);
    queue.Enqueue(Item(255));
    EXPECT_EQ(queue.GetCapacity(), 257u);
    EXPECT_EQ(queue.GetCount(), 256u);
    queue.Enqueue(Item(256));
    EXPECT_EQ(queue.GetCapacity(), 258u);
    EXPECT_EQ(queue.GetCount(), 257u);
    for (int i = 0; i < 257; ++i)
        ASSERT_EQ(queue.Dequeue()->order, i);
    EXPECT_EQ(queue.GetCount(), 0u);
    EXPECT_EQ(queue.GetCapacity(), 258u); // never shrinks
}

// Growth must keep first-in, first-out order wherever the indices stand when it happens: before
// filling, the ring is turned by `offset` slots, so that the items wrap past the end for most
// offsets.
TEST(RCPtrQueueTest, GrowthKeepsOrderWhereverTheRingStands) {
    constexpr int kSize = 8;
    for (int offset = 0; offset < kSize; ++offset) {
        SCOPED_TRACE(offset);
        RCPtrQueue<LQueueItem, kSize> queue(nullptr, kSize);
        for (int i = 0; i < offset; ++i) {
            // Each pair leaves the queue empty but moves both indices on by one slot, without
            // growing the ring.
            queue.Enqueue(Item(-1));
            queue.Dequeue();
        }
        int next = 0;
        for (; next < 20; ++next)
            queue.Enqueue(Item(next));
        // 20 items plus the free slot make 21, whatever the offset.
        EXPECT_EQ(queue.GetCapacity(), 21u);
        // Take some, add more across the grown ring, and drain.
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(queue.Dequeue()->order, i);
        for (; next < 30; ++next)
            queue.Enqueue(Item(next));
        ASSERT_EQ(queue.GetCount(), 25u);
        for (int i = 5; i < 30; ++i)
            ASSERT_EQ(queue.Dequeue()->order, i);
        EXPECT_EQ(queue.GetCount(), 0u);
    }
}

TEST(RCPtrQueueTest, DequeueOfAnEmptyQueueThrowsAndChangesNothing) {
    Mutex mutex;
    Queue queue(&mutex, 256);
    // The full text is compared, template arguments and line number included.
    const std::string expected = "Runtime Error : VX::RCPtrQueue<VX::test::LQueueItem,256>::Dequeue"
                                 " : Utilities\\Storage\\RCPtrQueue : Line 104";
    EXPECT_EQ(MessageOf([&] { queue.Dequeue(); }), expected);
    // Again once the ring has moved and been emptied.
    queue.Enqueue(Item(1));
    queue.Enqueue(Item(2));
    queue.Dequeue();
    queue.Dequeue();
    EXPECT_THROW(queue.Dequeue(), std::runtime_error);
    EXPECT_EQ(queue.GetCount(), 0u);
    // The failed call must not have moved an index, or 3 and 4 would not come out in order.
    queue.Enqueue(Item(3));
    queue.Enqueue(Item(4));
    EXPECT_EQ(queue.GetCount(), 2u);
    EXPECT_EQ(queue.Dequeue()->order, 3);
    EXPECT_EQ(queue.Dequeue()->order, 4);
    EXPECT_EQ(queue.GetCapacity(), 256u);
}

TEST(RCPtrQueueTest, ATooSmallRingGetsTwoSlotsAtTheFirstEnqueue) {
    for (ULONG size : {0u, 1u}) {
        SCOPED_TRACE(size);
        Queue queue(nullptr, size);
        EXPECT_EQ(queue.GetCount(), 0u);
        // Sizes 0 and 1 have no room for an item beside the free slot. From two slots on, growth
        // is by one again.
        queue.Enqueue(Item(1));
        EXPECT_EQ(queue.GetCapacity(), 2u);
        EXPECT_EQ(queue.GetCount(), 1u);
        queue.Enqueue(Item(2));
        EXPECT_EQ(queue.GetCapacity(), 3u);
        EXPECT_EQ(queue.Dequeue()->order, 1);
        EXPECT_EQ(queue.Dequeue()->order, 2);
        EXPECT_EQ(queue.GetCount(), 0u);
    }
}

TEST(RCPtrQueueTest, EachQueuedPlaceHoldsOneReference) {
    Queue queue(nullptr, 256);
    RCPtr<LQueueItem> item = Item(7);
    queue.Enqueue(item);
    queue.Enqueue(item);
    EXPECT_EQ(item->GetReferenceCount(), 3);
    RCPtr<LQueueItem> first = queue.Dequeue();
    EXPECT_EQ(first.Get(), item.Get());
    EXPECT_EQ(item->GetReferenceCount(), 3); // moved out, not copied
    // Two references remain, item and the second place; the discarded result of Dequeue gives up
    // the latter.
    first = nullptr;
    queue.Dequeue();
    EXPECT_EQ(item->GetReferenceCount(), 1);
}

TEST(RCPtrQueueTest, DestroyingAQueueReleasesEachPendingItemOnce) {
    int destroyed = 0;
    {
        Queue queue(nullptr, 256);
        for (int i = 0; i < 3; ++i)
            queue.Enqueue(Item(i, &destroyed));
        queue.Enqueue(Item(3, &destroyed));
        // The returned pointer is a temporary, so item 0 dies in this statement; items 1 to 3 die
        // with the queue, which makes 4.
        queue.Dequeue();
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 4);
}

} // namespace VX::test
