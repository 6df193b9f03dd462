/*
 * Checks the lock-free singly linked list, first in one thread for order, depth and return values,
 * then with four threads that keep taking and returning the same entries. The entries belong to
 * the caller and are linked in place, so they must outlive their time in the list.
 */
#include "platform/win32/InterlockedList.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

struct Item {
    SLIST_ENTRY link; // first, as the entries of a list are
    int value;
};

} // namespace

TEST(InterlockedListTest, PushPopFlushAndDepth) {
    SLIST_HEADER head;
    InitializeSListHead(&head);
    EXPECT_EQ(InterlockedPopEntrySList(&head), nullptr);
    EXPECT_EQ(InterlockedFlushSList(&head), nullptr);
    Item items[3] = {{{}, 0}, {{}, 1}, {{}, 2}};
    // Push returns the former first entry, hence null for an empty list.
    EXPECT_EQ(InterlockedPushEntrySList(&head, &items[0].link), nullptr);
    EXPECT_EQ(InterlockedPushEntrySList(&head, &items[1].link), &items[0].link);
    EXPECT_EQ(InterlockedPushEntrySList(&head, &items[2].link), &items[1].link);
    EXPECT_EQ(QueryDepthSList(&head), 3);
    EXPECT_EQ(InterlockedPopEntrySList(&head), &items[2].link) << "last in, first out";
    EXPECT_EQ(QueryDepthSList(&head), 2);
    // Flush empties the list in one step and hands over the chain still linked, here 1, then 0,
    // then null.
    PSLIST_ENTRY chain = InterlockedFlushSList(&head);
    EXPECT_EQ(chain, &items[1].link);
    EXPECT_EQ(chain->Next, &items[0].link);
    EXPECT_EQ(chain->Next->Next, nullptr);
    EXPECT_EQ(QueryDepthSList(&head), 0);
    EXPECT_EQ(InterlockedPopEntrySList(&head), nullptr);
}

TEST(InterlockedListTest, ConcurrentPopsAndPushesLoseAndDuplicateNothing) {
    auto head = std::make_unique<SLIST_HEADER>();
    InitializeSListHead(head.get());
    constexpr int kItems = 16;
    auto items = std::make_unique<Item[]>(kItems);
    for (int i = 0; i < kItems; ++i) {
        items[i].value = i;
        InterlockedPushEntrySList(head.get(), &items[i].link);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Putting back the entry just taken makes the same addresses return to the head again
            // and again. A pop that compared only the address could then install an outdated next
            // entry and lose or repeat items.
            for (int i = 0; i < 20'000; ++i)
                if (PSLIST_ENTRY e = InterlockedPopEntrySList(head.get()))
                    InterlockedPushEntrySList(head.get(), e);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(QueryDepthSList(head.get()), kItems);
    std::set<int> seen;
    // A failed insert reveals a duplicate, and the final size reveals a loss.
    while (PSLIST_ENTRY e = InterlockedPopEntrySList(head.get()))
        EXPECT_TRUE(seen.insert(reinterpret_cast<Item*>(e)->value).second);
    EXPECT_EQ(seen.size(), size_t(kItems));
}
