/*
 * Checks how a distributor delivers notifications to its registered clients and keeps count of
 * them. The fixture registers three recorders with one owner; each delivery appends the recorders'
 * names to a shared log, so the expected results are call orders. The parameterized cases change
 * the registrations from inside client B's callback and compare that delivery with the next. Other
 * tests cover return codes, flags and posted notifications on a center. The bookkeeping tests work
 * without the fixture and check reference counts and the list of active distributors.
 */
#include "VXFramework/Notification/NotificationCenter.h"

#include "tests/VXFramework/Notification/NotificationTestSupport.h"

#include <gtest/gtest.h>

namespace VX::test {
namespace {

using Log = std::vector<std::string>;

class DistributorTest : public NotificationFixture {
protected:
    void SetUp() override {
        owner = LOwner::Create();
        for (const char* name : {"A", "B", "C"}) {
            clients.push_back(LRecorder::Create(&log, name));
            clients.back()->RegisterForNotification(owner, u"NID_VALUE_CHANGE", 0);
        }
    }
    // The fixture's references to the recorders go first, then the one to the owner, so the base
    // TearDown runs with neither held here.
    void TearDown() override {
        clients.clear();
        owner = nullptr;
        NotificationFixture::TearDown();
    }

public:
    // Clears the log first, so the returned copy holds just this delivery. A test that calls the
    // owner or a pool directly gets no such clearing, and its entries add up.
    Log Send() {
        log.clear();
        owner->SendNotification(CreateNotification(u"NID_VALUE_CHANGE", nullptr));
        return log;
    }

    // Declared before the clients, which are given its address, so that it is destroyed after
    // them.
    Log log;
    RCPtr<LOwner> owner;
    std::vector<RCPtr<LRecorder>> clients; // A, B, C in order of registration
};

TEST_F(DistributorTest, ClientsAreCalledFromTheLastRegisteredToTheFirst) {
    EXPECT_EQ(Send(), (Log{"C", "B", "A"}));
    // Each recorder already has one notification from Send above, so this one lands at index 1;
    // comparing pointers shows that all three get the same object and not a copy.
    RCPtr<LNotification> notification = CreateNotification(u"NID_VALUE_CHANGE", LParam::Create(3));
    EXPECT_EQ(owner->SendNotification(notification), S_OK);
    for (const auto& client : clients) {
        ASSERT_EQ(client->received.size(), 2u);
        EXPECT_EQ(client->received[1], notification.Get());
    }
}

TEST_F(DistributorTest, SendResults) {
    EXPECT_EQ(owner->SendNotification(nullptr), E_INVALIDARG);
    EXPECT_EQ(owner->SendNotification(CreateNotification(u"NID_SELECTION_CHANGE", nullptr)),
              S_FALSE);
    // From here the ID still has its pool but no registration in it; the result is the same
    // S_FALSE as for an ID that nobody registered for.
    for (const auto& client : clients)
        client->UnregisterForNotification(owner, GetNotificationID(u"NID_VALUE_CHANGE"));
    EXPECT_EQ(owner->SendNotification(CreateNotification(u"NID_VALUE_CHANGE", nullptr)), S_FALSE);
    EXPECT_TRUE(log.empty());
}

// Needed because the case type names the fixture in its function pointer, while the fixture takes
// the case type as its parameter.
class DistributorReentrancyTest;

// What client B does to the pool while it is being called, and who is called then and in the
// next delivery.
struct ReentrancyCase {
    const char* name;
    // A plain function pointer, so the lambdas given for it must not capture; they reach the test
    // through the argument and the fixture's public helpers.
    void (*action)(DistributorReentrancyTest&);
    Log during;
    Log next;
};

class DistributorReentrancyTest : public DistributorTest,
                                  public ::testing::WithParamInterface<ReentrancyCase> {
public:
    void Unregister(int client) {
        clients[client]->UnregisterForNotification(owner, GetNotificationID(u"NID_VALUE_CHANGE"));
    }
    // Registers the same client and ID again, which replaces the flags of the existing
    // registration and adds no second one.
    void SetFlags(int client, ULONG flags) {
        clients[client]->RegisterForNotification(owner, u"NID_VALUE_CHANGE", flags);
    }
    void AddClientD() {
        added = LRecorder::Create(&log, "D");
        added->RegisterForNotification(owner, u"NID_VALUE_CHANGE", 0);
    }

    // Kept apart from the clients, which TearDown clears, so the test that adds D also ends its
    // registration.
    RCPtr<LRecorder> added;
};

TEST_P(DistributorReentrancyTest, ChangesDuringADeliveryAreSeenAsSpecified) {
    bool done = false;
    clients[1]->onReceive = [&](const auto&, const auto&) {
        // Only B's first call runs the action. The second Send then shows the settled state;
        // without the guard, the adding case would register another D.
        if (!std::exchange(done, true))
            GetParam().action(*this);
    };
    EXPECT_EQ(Send(), GetParam().during);
    EXPECT_EQ(Send(), GetParam().next);
    if (added)
        added->UnregisterAll();
}

constexpr ULONG kLatest = LNotificationDistributor::LatestPostedOnly;

// Indices 0, 1 and 2 are A, B and C, and delivery runs downwards, so when B acts, C has been
// called and A has not. Removing A or giving it the latest-only flag therefore takes effect at
// once (C, B), while doing so to C shows only in the next delivery (B, A). D registers above B, so
// the running delivery has already passed its place.
INSTANTIATE_TEST_SUITE_P(
    Cases, DistributorReentrancyTest,
    ::testing::Values(
        ReentrancyCase{
            "RemovesItself", [](auto& t) { t.Unregister(1); }, {"C", "B", "A"}, {"C", "A"}},
        ReentrancyCase{
            "RemovesOneNotYetCalled", [](auto& t) { t.Unregister(0); }, {"C", "B"}, {"C", "B"}},
        ReentrancyCase{"RemovesOneAlreadyCalled",
                       [](auto& t) { t.Unregister(2); },
                       {"C", "B", "A"},
                       {"B", "A"}},
        ReentrancyCase{
            "AddsAClient", [](auto& t) { t.AddClientD(); }, {"C", "B", "A"}, {"D", "C", "B", "A"}},
        ReentrancyCase{"ChangesFlagsOfOneNotYetCalled",
                       [](auto& t) { t.SetFlags(0, kLatest); },
                       {"C", "B"},
                       {"C", "B"}},
        ReentrancyCase{"ChangesFlagsOfOneAlreadyCalled",
                       [](auto& t) { t.SetFlags(2, kLatest); },
                       {"C", "B", "A"},
                       {"B", "A"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The outer delivery logs C and B, then B's callback sends again and logs C, B, A before the outer
// one resumes with A. The flag stops the inner call of B from sending without end. The owner is
// called directly because Send would clear the outer entries.
TEST_F(DistributorTest, ANestedSendOfTheSameIDReachesEveryClientOnceInEachDelivery) {
    bool nested = false;
    clients[1]->onReceive = [&](const auto&, const auto& notification) {
        if (!std::exchange(nested, true))
            owner->SendNotification(CreateNotification(notification->GetID(), nullptr));
    };
    EXPECT_EQ(Send(), (Log{"C", "B", "C", "B", "A", "A"}));
}

TEST_F(DistributorTest, DeliverToClientReportsItsOwnIndexAfterTheCall) {
    RCPtr<LNotificationDistributor::LNotificationClientPool> pool =
        owner->GetClientPool(GetNotificationID(u"NID_VALUE_CHANGE"));
    ASSERT_TRUE(pool);
    RCPtr<LNotification> notification = CreateNotification(u"NID_VALUE_CHANGE", nullptr);
    EXPECT_EQ(pool->DeliverToClient(owner.Get(), 1, notification), 1);
    EXPECT_EQ(log, (Log{"B"}));
    // A registration below the one being called goes meanwhile: the index follows it down.
    clients[2]->onReceive = [&](const auto&, const auto&) {
        clients[0]->UnregisterForNotification(owner, GetNotificationID(u"NID_VALUE_CHANGE"));
    };
    EXPECT_EQ(pool->DeliverToClient(owner.Get(), 2, notification), 1);
    EXPECT_EQ(pool->DeliverToClient(owner.Get(), 5, notification), 5); // no such registration
    EXPECT_EQ(log, (Log{"B", "C"}));
}

TEST_F(DistributorTest, RegisteringTwiceReplacesTheFlagsAndCountsOnce) {
    RCPtr<LRecorder> client = clients[0];
    EXPECT_EQ(owner->GetRegistrationCount(), 3);
    EXPECT_EQ(owner->AddClient(client, u"NID_VALUE_CHANGE", 6), S_FALSE);
    EXPECT_EQ(owner->GetRegistrationCount(), 3);
    ULONG flags = 0;
    EXPECT_EQ(owner->GetClientFlags(client, u"NID_VALUE_CHANGE", flags), S_OK);
    EXPECT_EQ(flags, 6u);
    // B and C are registered with flags 0, so the 6 reported for the whole pool comes from A's
    // registration alone.
    EXPECT_EQ(owner->GetClientPool(GetNotificationID(u"NID_VALUE_CHANGE"))->GetFlags(), 6u);
    EXPECT_EQ(owner->GetClientPool(GetNotificationID(u"NID_VALUE_CHANGE"))->GetCount(), 3u);
}

TEST_F(DistributorTest, BadArgumentsChangeNothing) {
    RCPtr<LRecorder> client = clients[0];
    const WCHAR* id = GetNotificationID(u"NID_VALUE_CHANGE");
    // A marker value: the failing lookups below must leave the output argument untouched.
    ULONG flags = 99;
    EXPECT_EQ(owner->AddClient(nullptr, id, 0), E_INVALIDARG);
    EXPECT_EQ(owner->AddClient(client, u"", 0), S_FALSE);
    EXPECT_EQ(owner->RemoveClient(client, nullptr), E_INVALIDARG);
    EXPECT_EQ(owner->RemoveClient(nullptr, id), E_INVALIDARG);
    EXPECT_EQ(owner->RemoveClient(client, GetNotificationID(u"NID_TAB_SELECTED")), S_FALSE);
    EXPECT_EQ(owner->RemoveClientFromAll(nullptr), E_INVALIDARG);
    EXPECT_EQ(owner->GetClientFlags(client, u"", flags), E_FAIL);
    EXPECT_EQ(owner->GetClientFlags(client, u"NID_TAB_SELECTED", flags), E_FAIL);
    // A recorder that was never registered fails even though the ID itself has clients.
    EXPECT_EQ(owner->GetClientFlags(LRecorder::Create(nullptr, "X"), id, flags), E_FAIL);
    EXPECT_EQ(flags, 99u);
    EXPECT_EQ(owner->GetRegistrationCount(), 3);
    EXPECT_EQ(Send(), (Log{"C", "B", "A"}));
}

TEST_F(DistributorTest, LatestPostedOnlyClientsGetOnlyTheLatestPostedNotification) {
    RCPtr<LNotificationCenter> center = LNotificationCenter::Create(u"test");
    // Registered before "every", so it is called after it within one delivery. The flag also keeps
    // it out of plain sends.
    RCPtr<LRecorder> latest = LRecorder::Create(&log, "latest");
    RCPtr<LRecorder> every = LRecorder::Create(&log, "every");
    latest->RegisterForNotification(center, u"NID_VALUE_CHANGE",
                                    LNotificationDistributor::LatestPostedOnly);
    every->RegisterForNotification(center, u"NID_VALUE_CHANGE", 0);

    center->SendNotification(CreateNotification(u"NID_VALUE_CHANGE", nullptr));
    EXPECT_EQ(log, (Log{"every"}));

    log.clear();
    // Holds the notifications beyond their delivery, so that the pointer comparison stays valid
    // and the last one can be sent again.
    std::vector<RCPtr<LNotification>> posted;
    for (int i = 0; i < 3; ++i) {
        posted.push_back(CreateNotification(u"NID_VALUE_CHANGE", LParam::Create(i)));
        ASSERT_EQ(center->PostNotification(posted.back()), S_OK);
    }
    // The first two posts reach only "every"; the third reaches "every" and then "latest", which
    // gives three entries followed by one.
    center->ProcessPendingNotifications(false);
    EXPECT_EQ(log, (Log{"every", "every", "every", "latest"}));
    ASSERT_EQ(latest->received.size(), 1u);
    EXPECT_EQ(latest->received[0], posted[2].Get());
    // Delivered once: the latest field was cleared, so sending it again reaches it no more.
    log.clear();
    center->SendNotification(posted[2]);
    EXPECT_EQ(log, (Log{"every"}));
}

TEST(DistributorBookkeepingTest, LosingTheOwnersLastOutsideReferenceUnregistersEverything) {
    int ownerDestroyed = 0;
    int clientsDestroyed = 0;
    Log log;
    {
        RCPtr<LOwner> owner = LOwner::Create(&ownerDestroyed);
        std::vector<RCPtr<LRecorder>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(LRecorder::Create(&log, "client", &clientsDestroyed));
            clients.back()->RegisterForNotification(owner, u"NID_VALUE_CHANGE", 0);
        }
        clients[0]->RegisterForNotification(owner, u"NID_SELECTION_CHANGE", 0);
        EXPECT_EQ(owner->GetRegistrationCount(), 4);
        // One reference per registration and one from the active list, all internal.
        EXPECT_EQ(owner->GetReferenceCount(), 1 + 4 + 1);
        EXPECT_EQ(owner->GetInternalReferenceCount(), 4 + 1);
        // The count is exact because this test has no fixture, whose own owner with its three
        // registrations would be listed too.
        EXPECT_EQ(ActiveDistributors().GetCount(), 1u);
        EXPECT_EQ(clients[0]->GetRegistrationCount(), 2);
        EXPECT_EQ(clients[0]->GetInternalReferenceCount(), 2);

        // Only internal references remain after this, and they must not keep the owner alive: it
        // ends its registrations, leaving each client with just the vector's reference.
        owner = nullptr;
        EXPECT_EQ(ownerDestroyed, 1);
        EXPECT_EQ(ActiveDistributors().GetCount(), 0u);
        for (const auto& client : clients) {
            EXPECT_EQ(client->GetRegistrationCount(), 0);
            EXPECT_EQ(client->GetInternalReferenceCount(), 0);
            EXPECT_EQ(client->GetReferenceCount(), 1);
        }
    }
    EXPECT_EQ(clientsDestroyed, 3);
}

TEST(DistributorBookkeepingTest, TheLastRegistrationGoneLeavesOnlyTheOwnersReferences) {
    RCPtr<LOwner> owner = LOwner::Create();
    RCPtr<LRecorder> client = LRecorder::Create(nullptr, "client");
    client->RegisterForNotification(owner, u"NID_VALUE_CHANGE", 0);
    client->RegisterForNotification(owner, u"NID_SELECTION_CHANGE", 0);
    EXPECT_TRUE(owner->HasClient(client));
    // Returns how many registrations it ended, here one for each of the two IDs. With the last one
    // the owner also leaves the active list, which drops that internal reference.
    EXPECT_EQ(client->UnregisterAll(), 2);
    EXPECT_FALSE(owner->HasClient(client));
    EXPECT_EQ(owner->GetRegistrationCount(), 0);
    EXPECT_EQ(owner->GetReferenceCount(), 1);
    EXPECT_EQ(owner->GetInternalReferenceCount(), 0);
    EXPECT_EQ(ActiveDistributors().GetCount(), 0u);
    // The pools stay, empty.
    EXPECT_EQ(owner->SendNotification(CreateNotification(u"NID_VALUE_CHANGE", nullptr)), S_FALSE);
}

} // namespace
} // namespace VX::test
