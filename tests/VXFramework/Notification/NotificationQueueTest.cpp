/*
 * Checks posted notifications: a queue holds them until a processing pass sends them through its
 * linked distributor to the registered clients. The first fixture drives one queue directly and
 * covers order, posting rules, nested passes, exceptions and the return of notifications to the
 * pool. The second covers centers, which a manager finds or makes by name, dispatches together and
 * shuts down when it is released. A pass returns whether notifications are still pending
 * afterwards, and an idle pass also sends NID_IDLE.
 */
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/Notification/NotificationHandler.h"

#include "tests/VXFramework/Notification/NotificationTestSupport.h"
#include "tests/VXFramework/Notification/TestIdleLoop.h"

#include <gtest/gtest.h>

#include <thread>

#include <stdexcept>

namespace VX::test {
namespace {

using Log = std::vector<std::string>;

// A queue of its own linked to a separate distributor, shut down at the end of each test.
class NotificationQueueTest : public NotificationFixture {
protected:
    // A queue refuses posts until it is linked, so linking comes first. The client also subscribes
    // to NID_IDLE, so an unexpected idle shows up as an extra -1 in Received().
    void SetUp() override {
        queue = RCPtr<LNotificationQueue>(new LNotificationQueue());
        ASSERT_EQ(queue->SetDistributor(owner), S_OK);
        client->RegisterForNotification(owner, u"NID_VALUE_CHANGE", 0);
        client->RegisterForNotification(owner, u"NID_IDLE", 0);
    }
    // Shutdown runs before the references go, because it discards what a test left pending and
    // gives back the internal reference tied to the posting receiver.
    void TearDown() override {
        queue->Shutdown();
        queue = nullptr;
        client = nullptr;
        owner = nullptr;
        NotificationFixture::TearDown();
    }

    RCPtr<LNotification> Value(int value) {
        return CreateNotification(u"NID_VALUE_CHANGE", LParam::Create(value));
    }
    // The values of the parameters that the client received, -1 for NID_IDLE.
    std::vector<int> Received() {
        std::vector<int> values;
        for (const RCPtr<LRefCountedObject>& parameter : client->parameters)
            values.push_back(parameter ? dynamic_cast<const LParam*>(parameter.Get())->value : -1);
        return values;
    }

    // The client is created with the address of this log. Declaring the log first means it is
    // constructed earlier and destroyed later than the client member.
    Log log;
    RCPtr<LOwner> owner = LOwner::Create();
    RCPtr<LRecorder> client = LRecorder::Create(&log, "client");
    RCPtr<LNotificationQueue> queue;
};

TEST_F(NotificationQueueTest, PendingNotificationsAreDeliveredInPostingOrder) {
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(queue->PostNotification(Value(i)), S_OK);
    EXPECT_EQ(queue->GetPendingCount(), 5u);
    EXPECT_TRUE(client->received.empty()); // nothing before the pass
    // False means that nothing is left pending after the pass.
    EXPECT_FALSE(queue->ProcessPendingNotifications(false));
    EXPECT_EQ(Received(), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(NotificationQueueTest, ANotificationIsPostedOnceUntilDelivered) {
    RCPtr<LNotification> notification = Value(1);
    EXPECT_EQ(queue->PostNotification(notification), S_OK);
    // The mark is set by a successful post and cleared by delivery. While it is set, a second post
    // of the same object is refused, so one object cannot stand in the queue twice.
    EXPECT_TRUE(notification->IsPosted());
    EXPECT_EQ(queue->PostNotification(notification), E_INVALIDARG);
    EXPECT_EQ(queue->PostNotification(nullptr), E_INVALIDARG);
    EXPECT_EQ(queue->PostNamedNotification(u"", nullptr), E_INVALIDARG);
    // The three refused posts above added nothing to the one that was accepted.
    EXPECT_EQ(queue->GetPendingCount(), 1u);
    queue->ProcessPendingNotifications(false);
    EXPECT_FALSE(notification->IsPosted());
    EXPECT_EQ(queue->PostNotification(notification), S_OK);
    queue->ProcessPendingNotifications(false);
    EXPECT_EQ(Received(), (std::vector<int>{1, 1}));
}

TEST_F(NotificationQueueTest, UnlinkedOrShutDownQueuesRefusePosts) {
    RCPtr<LNotificationQueue> unlinked(new LNotificationQueue());
    RCPtr<LNotification> notification = Value(1);
    EXPECT_EQ(unlinked->PostNotification(notification), E_FAIL);
    // A refused post must leave the notification unmarked, or it could not be posted anywhere
    // later.
    EXPECT_FALSE(notification->IsPosted());
    // Passing null succeeds but does not link the queue, as the next post shows by still failing.
    EXPECT_EQ(unlinked->SetDistributor(nullptr), S_OK); // changes nothing
    EXPECT_EQ(unlinked->PostNamedNotification(u"NID_VALUE_CHANGE", nullptr), E_FAIL);
    EXPECT_EQ(unlinked->GetPendingCount(), 0u);
    unlinked->Shutdown();
    EXPECT_EQ(unlinked->SetDistributor(owner), E_FAIL);

    // The link made in SetUp cannot be replaced, even by another valid distributor.
    EXPECT_EQ(queue->SetDistributor(LOwner::Create()), E_FAIL); // linked once
    queue->PostNotification(Value(2));
    queue->Shutdown();
    EXPECT_EQ(queue->GetPendingCount(), 0u); // discarded, not delivered
    EXPECT_EQ(queue->PostNotification(notification), E_FAIL);
    EXPECT_FALSE(notification->IsPosted());
    // After a shutdown even an idle pass sends nothing: the client, which is registered for
    // NID_IDLE, has received nothing at all.
    EXPECT_FALSE(queue->ProcessPendingNotifications(true));
    EXPECT_TRUE(client->received.empty());
}

TEST_F(NotificationQueueTest, LatestPostedOnlyClientsGetTheLastOfEachIDPending) {
    RCPtr<LRecorder> latest = LRecorder::Create(&log, "latest");
    latest->RegisterForNotification(owner, u"NID_VALUE_CHANGE",
                                    LNotificationDistributor::LatestPostedOnly);
    latest->RegisterForNotification(owner, u"NID_SELECTION_CHANGE",
                                    LNotificationDistributor::LatestPostedOnly);
    RCPtr<LNotification> selection = CreateNotification(u"NID_SELECTION_CHANGE", nullptr);
    std::vector<RCPtr<LNotification>> values{Value(0), Value(1), Value(2)};
    // The queue holds value 0, selection, value 1, value 2. The last value is 2 and the only
    // selection is also the last of its ID, so the latest-only client gets selection and then
    // value 2, in queue order. The ordinary client still gets 0, 1 and 2.
    queue->PostNotification(values[0]);
    queue->PostNotification(selection);
    queue->PostNotification(values[1]);
    queue->PostNotification(values[2]);
    queue->ProcessPendingNotifications(false);
    EXPECT_EQ(latest->received,
              (std::vector<const LNotification*>{selection.Get(), values[2].Get()}));
    EXPECT_EQ(Received(), (std::vector<int>{0, 1, 2}));
    // This recorder is local to the test, so it ends its own registrations here; TearDown knows
    // only the fixture's client.
    latest->UnregisterAll();
}

TEST_F(NotificationQueueTest, APostDuringAPassWaitsForTheNextPass) {
    bool reposted = false;
    client->onReceive = [&](const auto&, const auto&) {
        // std::exchange returns the old value, so only the first delivery posts. Without that,
        // each delivery would post another notification and no pass would leave the queue empty.
        if (!std::exchange(reposted, true))
            queue->PostNotification(Value(9));
    };
    queue->PostNotification(Value(1));
    queue->PostNotification(Value(2));
    // True reports the 9 that was posted during the pass. It is not delivered in the same pass,
    // which keeps a client that posts on each delivery from holding a pass open forever.
    EXPECT_TRUE(queue->ProcessPendingNotifications(false));
    EXPECT_EQ(Received(), (std::vector<int>{1, 2}));
    EXPECT_FALSE(queue->ProcessPendingNotifications(false));
    EXPECT_EQ(Received(), (std::vector<int>{1, 2, 9}));
}

TEST_F(NotificationQueueTest, AnIdlePassOnAnEmptyQueueSendsIdleOnce) {
    EXPECT_FALSE(queue->ProcessPendingNotifications(false));
    EXPECT_TRUE(client->received.empty());
    // NID_IDLE does not pass through the pending list, so the result is still false after it was
    // sent.
    EXPECT_FALSE(queue->ProcessPendingNotifications(true));
    ASSERT_EQ(client->received.size(), 1u);
    EXPECT_EQ(client->received[0]->GetID(), GetNotificationID(u"NID_IDLE"));
    EXPECT_EQ(client->received[0]->GetParameter(), nullptr);
    // The idle notification is the queue's own, sent again and again.
    queue->ProcessPendingNotifications(true);
    EXPECT_EQ(client->received[1], client->received[0]);
}

TEST_F(NotificationQueueTest, ANestedPassDeliversNothingButIdles) {
    std::vector<bool> nestedResults;
    client->onReceive = [&](const auto&, const auto& notification) {
        // The result is stored only after the nested pass returns, so the list is still empty when
        // the nested idle arrives here. The ID check is what stops that idle from starting another
        // pass inside it.
        if (notification->GetID() != GetNotificationID(u"NID_IDLE") && nestedResults.empty())
            nestedResults.push_back(queue->ProcessPendingNotifications(true));
    };
    for (int i = 0; i < 3; ++i)
        queue->PostNotification(Value(i));
    // The outer pass delivers 0, and the client starts an idle pass from inside that delivery. The
    // nested pass sends only the idle, logged as -1, and returns true because 1 and 2 still wait.
    // The outer pass then goes on with them.
    EXPECT_FALSE(queue->ProcessPendingNotifications(false));
    EXPECT_EQ(nestedResults, (std::vector<bool>{true})); // two were still pending
    EXPECT_EQ(Received(), (std::vector<int>{0, -1, 1, 2}));
}

TEST_F(NotificationQueueTest, DiscardingDropsWhatIsPendingUnmarked) {
    RCPtr<LNotification> notification = Value(1);
    queue->PostNotification(notification);
    queue->PostNotification(Value(2));
    EXPECT_FALSE(queue->DiscardPendingNotifications());
    // Dropping a notification clears its mark just as delivery does, so its holder may post it
    // again.
    EXPECT_FALSE(notification->IsPosted());
    EXPECT_FALSE(queue->ProcessPendingNotifications(false));
    EXPECT_TRUE(client->received.empty());
}

TEST_F(NotificationQueueTest, APostingReceiverRepostsAFreshCopyUntilShutdown) {
    RCPtr<LNotificationReceiver> receiver = queue->GetPostingReceiver();
    ASSERT_TRUE(receiver);
    RCPtr<LParam> parameter = LParam::Create(5);
    RCPtr<LNotification> original = CreateNotification(u"NID_VALUE_CHANGE", parameter);
    // The receiver queues a new notification and leaves the one it was given unmarked, so the same
    // object can be passed to it again, as happens after the shutdown below.
    EXPECT_EQ(receiver->ReceiveNotification(owner, original), S_OK);
    EXPECT_FALSE(original->IsPosted());
    SendNotificationTo(receiver, u"NID_VALUE_CHANGE", LParam::Create(6));
    EXPECT_EQ(queue->GetPendingCount(), 2u);
    queue->ProcessPendingNotifications(false);
    ASSERT_EQ(client->received.size(), 2u);
    EXPECT_NE(client->received[0], original.Get());
    // The copy is a different object, but it carries the very same parameter object.
    EXPECT_EQ(client->parameters[0].Get(), parameter.Get());
    EXPECT_EQ(Received(), (std::vector<int>{5, 6}));
    // The posting receiver only forwards; asking it to end a subscription fails, even for an ID
    // that the queue's client uses.
    EXPECT_EQ(receiver->Unsubscribe(owner, GetNotificationID(u"NID_VALUE_CHANGE")), E_FAIL);

    queue->Shutdown();
    EXPECT_EQ(queue->GetPostingReceiver(), nullptr);
    // The receiver may outlive the queue's working life. After the shutdown it refuses
    // notifications instead of queueing them.
    EXPECT_EQ(receiver->ReceiveNotification(owner, original), E_FAIL);
    EXPECT_EQ(queue->GetPendingCount(), 0u);
    // The queue gave back the receiver's reference when it shut down.
    EXPECT_EQ(queue->GetInternalReferenceCount(), 0);
    // The one reference left is the fixture's `queue`.
    EXPECT_EQ(queue->GetReferenceCount(), 1);
}

TEST_F(NotificationQueueTest, AThrowingClientLeavesTheQueueWorking) {
    SetNotificationPooling(true);
    int thrown = 0;
    client->onReceive = [&](const auto&, const auto& notification) {
        auto* parameter = dynamic_cast<const LParam*>(notification->GetParameter().Get());
        // The counter is raised only for value 1, because && stops earlier for the others, and the
        // throw happens only the first time.
        if (parameter && parameter->value == 1 && thrown++ == 0)
            throw std::runtime_error("client failed");
    };
    RCPtr<LNotification> failing = Value(1);
    // The raw pointer is kept only to recognize the object later. Clearing `failing` below
    // matters: while the test held a reference, the object could not go back to the pool.
    const LNotification* failingObject = failing.Get();
    queue->PostNotification(failing);
    failing = nullptr;
    for (int i = 2; i <= 4; ++i)
        queue->PostNotification(Value(i));
    // The value 1 is already recorded when the exception leaves the pass. It is not delivered a
    // second time: the next pass goes on with 2, 3 and 4.
    EXPECT_THROW(queue->ProcessPendingNotifications(false), std::runtime_error);
    EXPECT_EQ(Received(), (std::vector<int>{1}));
    EXPECT_FALSE(queue->ProcessPendingNotifications(false));
    EXPECT_EQ(Received(), (std::vector<int>{1, 2, 3, 4}));
    // The notification that the exception went through came back to the pool unmarked, and it is
    // handed out fresh.
    RCPtr<LParam> parameter = LParam::Create(8);
    RCPtr<LNotification> reused;
    std::vector<RCPtr<LNotification>> taken;
    // Each notification taken from the pool is kept in `taken`. If it were released at once it
    // would return to the pool, and the loop could be handed the same object again without ever
    // reaching the one it looks for.
    while (NotificationPool().GetCount() > 0 && !reused) {
        taken.push_back(CreateNotification(u"NID_SELECTION_CHANGE", parameter));
        if (taken.back().Get() == failingObject)
            reused = taken.back();
    }
    ASSERT_TRUE(reused);
    EXPECT_FALSE(reused->IsPosted());
    EXPECT_EQ(reused->GetID(), GetNotificationID(u"NID_SELECTION_CHANGE"));
    EXPECT_EQ(reused->GetParameter().Get(), parameter.Get());
    // The recycled object can be posted again. It is left pending here and discarded by the
    // shutdown in TearDown.
    EXPECT_EQ(queue->PostNotification(reused), S_OK);
}

TEST_F(NotificationQueueTest, SwitchingPoolingOffAtTheEndDestroysThePooledNotifications) {
    SetNotificationPooling(true);
    for (int i = 0; i < 4; ++i)
        queue->PostNotification(Value(i));
    queue->ProcessPendingNotifications(true);
    // Only the four delivered values came back. The idle notification belongs to the queue and
    // stays with it.
    EXPECT_EQ(NotificationPool().GetCount(), 4u);
    SetNotificationPooling(false);
    EXPECT_EQ(NotificationPool().GetCount(), 0u);
}

class NotificationCenterTest : public NotificationFixture {};

TEST_F(NotificationCenterTest, CentersAreFoundByNameAndTheNewestIsDispatchedFirst) {
    LNotificationCenterManager& manager = *LNotificationCenterManager::GetInstance();
    RCPtr<LNotificationCenter> application = GetApplicationNotificationCenter();
    ASSERT_TRUE(application);
    EXPECT_TRUE(application->GetName() == u"application");
    EXPECT_EQ(manager.GetNotificationCenter(u"application"), application);
    // An empty name finds no center and makes none, so the count below is still 1.
    EXPECT_EQ(manager.GetNotificationCenter(u""), nullptr);
    EXPECT_EQ(manager.GetCenterCount(), 1u);

    // Asking for an unknown name makes the center, which raises the count to 2.
    RCPtr<LNotificationCenter> second = manager.GetNotificationCenter(u"second");
    EXPECT_EQ(manager.GetCenterCount(), 2u);
    Log log;
    RCPtr<LRecorder> first = LRecorder::Create(&log, "application");
    RCPtr<LRecorder> other = LRecorder::Create(&log, "second");
    first->RegisterForNotification(application, u"NID_VALUE_CHANGE", 0);
    other->RegisterForNotification(second, u"NID_VALUE_CHANGE", 0);
    // The posts are made in the opposite order to the expected log, so the log shows the order of
    // the centers and not that of the posts.
    application->PostNamedNotification(u"NID_VALUE_CHANGE", nullptr);
    second->PostNamedNotification(u"NID_VALUE_CHANGE", nullptr);
    EXPECT_FALSE(manager.DispatchPendingNotifications(false));
    EXPECT_EQ(log, (Log{"second", "application"}));
}

TEST_F(NotificationCenterTest, ReleasingTheManagerShutsEveryCenterDown) {
    Log log;
    RCPtr<LRecorder> client = LRecorder::Create(&log, "client");
    // The receiver is declared outside the inner block so that it outlives the test's reference to
    // the center, which ends with the block before the manager is released.
    RCPtr<LNotificationReceiver> receiver;
    {
        RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
        client->RegisterForNotification(center, u"NID_VALUE_CHANGE", 0);
        receiver = center->GetPostingReceiver();
        center->PostNamedNotification(u"NID_VALUE_CHANGE", nullptr);
    }
    LNotificationCenterManager::GetInstance() = nullptr;
    // The client never unregistered itself; the shutdown ended its registration from the
    // distributor's side.
    EXPECT_EQ(client->GetRegistrationCount(), 0);
    EXPECT_EQ(ActiveDistributors().GetCount(), 0u);
    EXPECT_EQ(receiver->ReceiveNotification(nullptr, CreateNotification(u"NID_IDLE", nullptr)),
              E_FAIL);
    EXPECT_TRUE(log.empty()); // pending notifications were discarded
}

// After the application released the manager, a worker that posts finds no center and makes
// none: its post is refused rather than queued where nobody dispatches.
TEST_F(NotificationCenterTest, AfterTheReleaseAWorkerFindsNoCenterAndMakesNone) {
    // The manager must have existed before it is released. In a fresh state, asking for a center
    // would simply make one.
    ASSERT_TRUE(GetApplicationNotificationCenter());
    LNotificationCenterManager::GetInstance() = nullptr;
    // Both flags start as true, so the false expected below can only come from the worker. They
    // are read after join, which makes the worker's writes visible to this thread.
    bool found = true;
    bool made = true;
    std::thread worker([&] {
        found = static_cast<bool>(GetApplicationNotificationCenter());
        made = static_cast<bool>(LNotificationCenterManager::GetInstance());
    });
    worker.join();
    EXPECT_FALSE(found);
    EXPECT_FALSE(made);
    EXPECT_FALSE(LNotificationCenterManager::GetInstance());
    EXPECT_EQ(ActiveDistributors().GetCount(), 0u);
    // A new application makes its own.
    LNotificationCenterManager::Restart();
    EXPECT_TRUE(GetApplicationNotificationCenter());
}

TEST_F(NotificationCenterTest, AnExplicitShutdownGivesBackTheCentersInternalReferences) {
    RCPtr<LNotificationCenter> center =
        LNotificationCenterManager::GetInstance()->GetNotificationCenter(u"x");
    EXPECT_EQ(center->GetInternalReferenceCount(), 2); // the self-link and the posting receiver
    // Shutting down does not take the center out of the manager, whose reference is still counted
    // below.
    center->Shutdown();
    EXPECT_EQ(center->GetInternalReferenceCount(), 0);
    EXPECT_EQ(center->GetReferenceCount(), 2); // the manager's and this test's
    EXPECT_EQ(center->PostNamedNotification(u"NID_IDLE", nullptr), E_FAIL);
    center->Shutdown(); // again: nothing left to give back
    EXPECT_EQ(center->GetInternalReferenceCount(), 0);
}

TEST_F(NotificationCenterTest, AnIdlePeriodMakesAtMostThreePassesAndIdlesOnce) {
    Log log;
    RCPtr<LRecorder> client = LRecorder::Create(&log, "value");
    RCPtr<LRecorder> idle = LRecorder::Create(&log, "idle");
    RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
    client->RegisterForNotification(center, u"NID_VALUE_CHANGE", 0);
    idle->RegisterForNotification(center, u"NID_IDLE", 0);
    // Each delivery posts another one: the period ends after its third pass.
    client->onReceive = [&](const auto&, const auto&) {
        center->PostNamedNotification(u"NID_VALUE_CHANGE", nullptr);
    };
    center->PostNamedNotification(u"NID_VALUE_CHANGE", nullptr);
    // The result is the number of passes. The first delivers a value and the idle, and the second
    // and third deliver the value posted by the pass before. The value posted during the third
    // pass stays pending for the next period.
    EXPECT_EQ(RunIdlePeriod(), 3);
    EXPECT_EQ(log, (Log{"value", "idle", "value", "value"}));
    client->onReceive = nullptr;
    log.clear();
    // The leftover value is delivered together with this period's idle, and one pass is enough
    // because the client no longer posts.
    EXPECT_EQ(RunIdlePeriod(), 1);
    EXPECT_EQ(log, (Log{"value", "idle"}));
    // With nothing pending, a period still makes one pass for the idle. The log was not cleared,
    // so only its last entry is new.
    EXPECT_EQ(RunIdlePeriod(), 1);
    EXPECT_EQ(log, (Log{"value", "idle", "idle"}));
}

} // namespace
} // namespace VX::test
