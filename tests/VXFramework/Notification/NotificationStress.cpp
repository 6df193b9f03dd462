// Notifications and the ring queue under threads: worker threads post while the UI thread
// dispatches and changes registrations. Bounded to a few seconds; run under ThreadSanitizer too.
#include "VXFramework/Notification/NotificationCenter.h"
#include "platform/win32/Time.h"

#include "tests/VXFramework/Notification/NotificationTestSupport.h"
#include "tests/VXFramework/Notification/TestIdleLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace VX::test {
namespace {

constexpr int kWorkers = 4;
constexpr int kPostsPerWorker = 1000;

int Encode(int worker, int sequence) {
    return worker * 1000000 + sequence;
}

// Checks that each worker's values arrive in the order they were posted: exactly one after the
// other (every), or only increasing (latest-only).
class LOrderChecker : public LNotificationClient {
public:
    static RCPtr<LOrderChecker> Create(bool everyOne) {
        return RCPtr<LOrderChecker>(new LOrderChecker(everyOne));
    }

    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>&,
                                const RCPtr<LNotification>& notification) override {
        auto* parameter = dynamic_cast<const LParam*>(notification->GetParameter().Get());
        if (!parameter)
            return S_OK; // NID_IDLE
        int worker = parameter->value / 1000000;
        int sequence = parameter->value % 1000000;
        int& last = lastSequence[worker];
        if (m_everyOne ? sequence != last + 1 : sequence <= last)
            ++outOfOrder;
        last = sequence;
        ++received;
        return S_OK;
    }

    std::map<int, int> lastSequence{{0, -1}, {1, -1}, {2, -1}, {3, -1}};
    int received = 0;
    int outOfOrder = 0;

private:
    explicit LOrderChecker(bool everyOne) : m_everyOne(everyOne) {}
    bool m_everyOne;
};

class NotificationStress : public NotificationFixture {};

TEST_F(NotificationStress, WorkerPostsReachClientsInOrderWhileTheUIThreadChangesRegistrations) {
    SetNotificationPooling(true);
    RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
    const WCHAR* id = GetNotificationID(u"NID_PARAM_MODULE_STATE_CHANGE");
    RCPtr<LOrderChecker> every = LOrderChecker::Create(true);
    RCPtr<LOrderChecker> latest = LOrderChecker::Create(false);
    every->RegisterForNotification(center, id, 0);
    latest->RegisterForNotification(center, id, LNotificationDistributor::LatestPostedOnly);

    std::atomic<int> running{kWorkers};
    std::atomic<int> failedPosts{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w, center] {
            for (int i = 0; i < kPostsPerWorker; ++i) {
                HRESULT result =
                    i % 2 ? center->PostNamedNotification(id, LParam::Create(Encode(w, i)))
                          : center->PostNotification(
                                CreateNotification(id, LParam::Create(Encode(w, i))));
                if (result != S_OK)
                    failedPosts.fetch_add(1);
            }
            running.fetch_sub(1);
        });
    }
    // The UI thread: idle periods, and a client that comes and goes (its latest-only registration
    // is what posting threads update).
    RCPtr<LOrderChecker> churn = LOrderChecker::Create(false);
    int periods = 0;
    while (running.load() > 0 || center->GetPendingCount() > 0) {
        if (periods % 2 == 0)
            churn->RegisterForNotification(center, id, LNotificationDistributor::LatestPostedOnly);
        else
            churn->UnregisterAll();
        RunIdlePeriod();
        ++periods;
        Sleep(1);
    }
    for (auto& worker : workers)
        worker.join();
    RunIdlePeriod();
    churn->UnregisterAll();
    // The latest-only client keeps only the last of what was pending at each pass; what is
    // posted last certainly reaches it.
    center->PostNamedNotification(id, LParam::Create(Encode(0, kPostsPerWorker)));
    RunIdlePeriod();

    EXPECT_EQ(failedPosts.load(), 0);
    EXPECT_EQ(every->received, kWorkers * kPostsPerWorker + 1);
    EXPECT_EQ(every->outOfOrder, 0);
    EXPECT_EQ(latest->outOfOrder, 0);
    EXPECT_LE(latest->received, every->received);
    EXPECT_EQ(latest->lastSequence[0], kPostsPerWorker);
}

TEST_F(NotificationStress, AShutdownWhileWorkersPostRefusesTheRestCleanly) {
    SetNotificationPooling(true);
    RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
    RCPtr<LOrderChecker> every = LOrderChecker::Create(true);
    every->RegisterForNotification(center, u"NID_PARAM_MODULE_STATE_CHANGE", 0);

    std::atomic<int> refused{0};
    std::atomic<int> unexpected{0};
    std::atomic<int> posted{0};
    std::atomic<bool> stopping{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w, center] {
            for (int i = 0;; ++i) {
                HRESULT result = center->PostNamedNotification(u"NID_PARAM_MODULE_STATE_CHANGE",
                                                               LParam::Create(Encode(w, i)));
                if (result == E_FAIL) {
                    refused.fetch_add(1);
                    return;
                }
                if (result != S_OK)
                    unexpected.fetch_add(1);
                posted.fetch_add(1);
                // A backlog grows the ring one slot per post; keep it small.
                while (center->GetPendingCount() > 256 && !stopping.load())
                    Sleep(1);
            }
        });
    }
    // Idle periods while the workers post, with room for them between periods, and at least until
    // a first post is seen: the shutdown must land among posts, not before them.
    for (int period = 0; period < 20 || posted.load() == 0; ++period) {
        RunIdlePeriod();
        Sleep(1);
    }
    stopping.store(true);
    center->Shutdown();
    for (auto& worker : workers)
        worker.join();
    EXPECT_GT(posted.load(), 0);
    EXPECT_EQ(refused.load(), kWorkers);
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(center->GetPendingCount(), 0u);
    EXPECT_EQ(every->outOfOrder, 0);
    EXPECT_FALSE(center->ProcessPendingNotifications(true));
}

// The manager and its "application" center are made once, whichever threads ask for them first.
TEST_F(NotificationStress, TheManagerAndTheApplicationCenterAreMadeOnceForThreadsAskingAtOnce) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        LNotificationCenterManager::GetInstance() = nullptr;
        LNotificationCenterManager::Restart(); // nothing made yet in this life
        std::atomic<bool> go{false};
        std::vector<const LNotificationCenter*> seen(kWorkers);
        std::vector<std::thread> threads;
        for (int t = 0; t < kWorkers; ++t)
            threads.emplace_back([&, t] {
                while (!go.load())
                    std::this_thread::yield();
                seen[t] = GetApplicationNotificationCenter().Get();
            });
        go = true;
        for (auto& thread : threads)
            thread.join();
        ASSERT_NE(seen[0], nullptr);
        for (const LNotificationCenter* center : seen)
            EXPECT_EQ(center, seen[0]);
        EXPECT_EQ(LNotificationCenterManager::GetInstance()->GetCenterCount(), 1u);
    }
}

class LItem : public virtual LRefCountedObject {
public:
    explicit LItem(int value) : value(value) {}
    const int value;
};

TEST(RCPtrQueueStress, FourProducersAndOneConsumerKeepEachProducersOrder) {
    Mutex mutex;
    RCPtrQueue<LItem, 256> queue(&mutex, 256);
    constexpr int kItems = 5000;
    std::vector<std::thread> producers;
    for (int p = 0; p < kWorkers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kItems; ++i)
                queue.Enqueue(RCPtr<LItem>(new LItem(Encode(p, i))));
        });
    std::vector<int> last(kWorkers, -1);
    int taken = 0;
    int outOfOrder = 0;
    while (taken < kWorkers * kItems) {
        if (queue.GetCount() == 0) {
            std::this_thread::yield();
            continue;
        }
        RCPtr<LItem> item = queue.Dequeue();
        int producer = item->value / 1000000;
        int sequence = item->value % 1000000;
        if (sequence != last[producer] + 1)
            ++outOfOrder;
        last[producer] = sequence;
        ++taken;
    }
    for (auto& producer : producers)
        producer.join();
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(queue.GetCount(), 0u);
    EXPECT_GE(queue.GetCapacity(), 256u);
}

} // namespace
} // namespace VX::test
