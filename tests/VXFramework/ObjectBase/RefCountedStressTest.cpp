/*
 * Races four threads that copy, assign and drop pointers to 16 common objects while the main
 * thread drops its own, then checks that each object was destroyed exactly once. The pointer
 * variables belong to one thread each; the objects and their counts are what the threads share.
 */
#include "VXFramework/ObjectBase/RefCountedObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace VX {
namespace {

class Shared : public virtual LRefCountedObject {
public:
    explicit Shared(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
    ~Shared() override { m_destroyed->fetch_add(1); }

private:
    std::atomic<int>* m_destroyed;
};

TEST(RefCountedStress, ThreadsCopyingAndDroppingPointersDestroyEachObjectOnce) {
    constexpr int kObjects = 16;
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::vector<std::atomic<int>> destroyed(kObjects);
    std::vector<RCPtr<Shared>> objects;
    for (int i = 0; i < kObjects; ++i)
        objects.emplace_back(new Shared(&destroyed[i]));

    // Holds the workers back until all are started, so that their rounds overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // The copy in mine is made here in the main thread, before objects is cleared, so every worker
    // starts with its own references.
    for (int t = 0; t < kThreads; ++t) {
        // Each thread works on its own pointer variables to the shared objects.
        threads.emplace_back([&, t, mine = objects] {
            while (!go.load())
                std::this_thread::yield();
            std::vector<RCPtr<Shared>> held(mine.size());
            for (int round = 0; round < kRounds; ++round) {
                // Steps of 7 reach all 16 slots, and t shifts the start: thread 1 begins with 1,
                // 8, 15.
                size_t i = static_cast<size_t>((round * 7 + t) % kObjects);
                held[i] = mine[i];
                RCPtr<Shared> copy(held[i]);
                if (round % 3 == 0)
                    held[(i + 1) % held.size()] = nullptr;
            }
        });
    }
    go.store(true);
    // The main thread drops its own references while the workers run.
    objects.clear();
    // The last references go in the workers, so the counters are final only after the joins.
    for (auto& thread : threads)
        thread.join();
    for (int i = 0; i < kObjects; ++i)
        EXPECT_EQ(destroyed[i].load(), 1) << "object " << i;
}

} // namespace
} // namespace VX
