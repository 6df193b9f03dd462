/*
 * Checks how an object subscribes to distributors and how a handler picks the member callback for
 * each delivery. A notification travels from a sender's SendNotification to the registered owner's
 * ReceiveNotification, which hands it to the handler; the handler looks up the pair of sender and
 * ID and calls the callback stored there. Registration and callback entry are two separate things:
 * AddHandler makes both, RemoveHandler drops the entry alone, and a direct entry has no
 * registration. The guard tests cover muting one pair for a scope, including a restore that fails
 * while another exception is in flight.
 */
#include "VXFramework/Notification/NotificationHandler.h"

#include "tests/VXFramework/ExceptionMessage.h"
#include "tests/VXFramework/Notification/NotificationTestSupport.h"

#include <gtest/gtest.h>

namespace VX {

// An object that subscribes through a handler, as controls do; it records which of its member
// callbacks ran, with which sender.
class LHandlerOwner : public LNotificationClient {
public:
    // The handler is made after the owner because its Create takes the owner's pointer. Until it
    // is set, ReceiveNotification has no handler to forward to, so owners should be made here and
    // not by a bare constructor call.
    static RCPtr<LHandlerOwner> Create() {
        RCPtr<LHandlerOwner> owner(new LHandlerOwner());
        owner->handler = LNotificationHandler<LHandlerOwner>::Create(owner.Get());
        return owner;
    }

    // The handler's result goes back unchanged: the callback's own value, or 0 when the pair has
    // no entry.
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification) override {
        return handler->ReceiveNotification(sender, notification);
    }

    // This callback returns 11 and the other 22, both non-zero and different, so a test can tell
    // from the result alone which one ran and that an entry was found.
    HRESULT OnFirst(const RCPtr<LNotificationDistributor>& sender, const RCPtr<LNotification>&) {
        calls.push_back({"first", sender.Get()});
        return 11;
    }
    HRESULT OnSecond(const RCPtr<LNotificationDistributor>& sender, const RCPtr<LNotification>&) {
        calls.push_back({"second", sender.Get()});
        return 22;
    }

    // The sender is kept as a raw pointer for comparing identity, so recording a call does not
    // keep the distributor alive. The defaulted equality lets a test compare the whole call list
    // at once.
    struct Call {
        std::string callback;
        const LNotificationDistributor* sender;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    RCPtr<LNotificationHandler<LHandlerOwner>> handler;
};

namespace test {
namespace {

using Handler = LNotificationHandler<LHandlerOwner>;
using Guard = CAutoNotificationDisabler<LHandlerOwner>;

class NotificationHandlerTest : public NotificationFixture {
protected:
    // The fixture's members would otherwise live until the fixture object is destroyed, which
    // happens after TearDown. They are released here so that the base teardown runs with these
    // references already gone.
    void TearDown() override {
        owner = nullptr;
        sender = nullptr;
        other = nullptr;
        NotificationFixture::TearDown();
    }

    // The result tells whether anyone was subscribed: S_OK when a client is registered for the ID,
    // even if its handler finds no entry, and S_FALSE when nobody is.
    HRESULT Send(const RCPtr<LOwner>& from, const WCHAR* name) {
        return from->SendNotification(CreateNotification(name, nullptr));
    }

    RCPtr<LHandlerOwner> owner = LHandlerOwner::Create();
    RCPtr<LOwner> sender = LOwner::Create();
    RCPtr<LOwner> other = LOwner::Create();
    // IDs are interned, so equal names give the same pointer. The tests therefore pass either the
    // text or this pointer and expect the same registration.
    const WCHAR* click = GetNotificationID(u"NID_LEFT_CLICK");
    const WCHAR* change = GetNotificationID(u"NID_VALUE_CHANGE");
};

TEST_F(NotificationHandlerTest, RegisteringTwiceCountsOnceAndOneUnregistrationEndsIt) {
    EXPECT_EQ(owner->RegisterForNotification(sender, u"NID_LEFT_CLICK", 0), click);
    // The interned pointer and different flags still name the registration made from the text
    // above, so the count stays at 1.
    EXPECT_EQ(owner->RegisterForNotification(sender, click, 4), click);
    EXPECT_EQ(owner->GetRegistrationCount(), 1);
    // A registration holds one internal reference on the client, which must be back at 0 once the
    // registration ends.
    EXPECT_EQ(owner->GetInternalReferenceCount(), 1);
    EXPECT_EQ(owner->UnregisterForNotification(sender, click), S_OK);
    EXPECT_EQ(owner->GetRegistrationCount(), 0);
    EXPECT_EQ(owner->GetInternalReferenceCount(), 0);
    EXPECT_FALSE(sender->HasClient(owner));
    // Leaving a registration that does not exist is reported as S_FALSE and not as an error.
    EXPECT_EQ(owner->UnregisterForNotification(sender, click), S_FALSE);
    EXPECT_EQ(owner->UnregisterAll(), 0);
}

TEST_F(NotificationHandlerTest, ADistributorStaysListedUntilItsLastIDGoes) {
    owner->RegisterForNotification(sender, click, 0);
    owner->RegisterForNotification(sender, change, 0);
    EXPECT_EQ(owner->UnregisterForNotification(sender, click), S_OK);
    EXPECT_TRUE(sender->HasClient(owner));
    // Still listed: leaving everything reaches the remaining registration.
    EXPECT_EQ(owner->UnregisterAll(), 1);
    EXPECT_FALSE(sender->HasClient(owner));
    EXPECT_EQ(sender->GetRegistrationCount(), 0);
}

TEST_F(NotificationHandlerTest, UnregisterResults) {
    // With no registrations at all the answer is S_FALSE before the arguments matter. Once one
    // exists, the same null arguments below give E_INVALIDARG.
    EXPECT_EQ(owner->UnregisterForNotification(nullptr, nullptr), S_FALSE); // no registrations
    EXPECT_EQ(owner->UnregisterForNotification(sender, click), S_FALSE);
    owner->RegisterForNotification(sender, click, 0);
    EXPECT_EQ(owner->UnregisterForNotification(nullptr, click), E_INVALIDARG);
    EXPECT_EQ(owner->UnregisterForNotification(sender, nullptr), E_INVALIDARG);
    EXPECT_EQ(owner->UnregisterForNotification(sender, change), S_FALSE);
    EXPECT_EQ(owner->UnregisterForNotification(other, click), S_FALSE);
    EXPECT_EQ(owner->GetRegistrationCount(), 1);
    // A refused registration is signalled by a null ID, since success returns the interned one.
    // The count must still be 1 afterwards.
    EXPECT_EQ(owner->RegisterForNotification(nullptr, click, 0), nullptr);
    EXPECT_EQ(owner->RegisterForNotification(sender, u"", 0), nullptr);
    EXPECT_EQ(owner->GetRegistrationCount(), 1);
}

TEST_F(NotificationHandlerTest, UnregisterAllReturnsTheSumOverEveryDistributor) {
    owner->RegisterForNotification(sender, click, 0);
    owner->RegisterForNotification(sender, change, 0);
    owner->RegisterForNotification(other, click, 0);
    EXPECT_EQ(owner->GetRegistrationCount(), 3);
    // Two IDs at one distributor and one at the other make 2 + 1 = 3: the result counts
    // registrations, not distributors.
    EXPECT_EQ(owner->UnregisterAll(), 3);
    EXPECT_EQ(owner->GetRegistrationCount(), 0);
    EXPECT_EQ(owner->GetInternalReferenceCount(), 0);
    EXPECT_EQ(sender->GetRegistrationCount(), 0);
    EXPECT_EQ(other->GetRegistrationCount(), 0);
    EXPECT_EQ(Send(sender, click), S_FALSE);
}

TEST_F(NotificationHandlerTest, CallbacksAreChosenBySenderAndID) {
    // Both entries use the same ID, once as a pointer and once as text, so the sender alone
    // decides between them. AddHandler also subscribes the owner, which is why the sends below
    // arrive without a separate registration.
    ASSERT_EQ(owner->handler->AddHandler(&LHandlerOwner::OnFirst, sender, click, 0), S_OK);
    ASSERT_EQ(owner->handler->AddHandler(&LHandlerOwner::OnSecond, other, u"NID_LEFT_CLICK", 0),
              S_OK);
    Send(sender, click);
    Send(other, click);
    Send(sender, change); // nobody registered
    using Call = LHandlerOwner::Call;
    EXPECT_EQ(owner->calls, (std::vector<Call>{{"first", sender.Get()}, {"second", other.Get()}}));

    // A pair without entry calls nothing and gives 0.
    owner->RegisterForNotification(sender, change, 0);
    // Calling the handler directly shows the result of the lookup itself. The pair with `change`
    // is registered but has no entry, so it adds no call; the `click` line then brings the list
    // from 2 to 3.
    EXPECT_EQ(owner->handler->ReceiveNotification(sender, CreateNotification(change, nullptr)), 0);
    EXPECT_EQ(owner->handler->ReceiveNotification(sender, CreateNotification(click, nullptr)), 11);
    EXPECT_EQ(owner->calls.size(), 3u);
}

// An owner offers a notification to its class's handler, then to its base class's, until one
// answers non-zero; a null notification has no entry in any of them, so each answers 0, calls
// nothing, and the chain goes on to the end.
TEST_F(NotificationHandlerTest, ANullNotificationFindsNoEntryAndTheChainGoesOn) {
    owner = LHandlerOwner::Create();
    sender = LOwner::Create();
    // This entry is stored under a null sender, the closest possible match for the null sender
    // offered below. It must still not fire when the notification is null, because there is no ID
    // to match.
    ASSERT_EQ(owner->handler->AddDirectHandler(&LHandlerOwner::OnFirst, u"NID_VALUE_CHANGE"), 0);
    // A second handler on the same owner plays the base class's part. The owner's
    // ReceiveNotification does not know it, so only the `offer` loop reaches it.
    RCPtr<Handler> base = Handler::Create(owner.Get());
    ASSERT_EQ(base->AddHandler(&LHandlerOwner::OnSecond, sender, u"NID_VALUE_CHANGE", 0), 0);
    int offered = 0;
    auto offer = [&](const RCPtr<LNotificationDistributor>& from,
                     const RCPtr<LNotification>& notification) {
        for (Handler* handler : {owner->handler.Get(), base.Get()}) {
            ++offered;
            if (HRESULT result = handler->ReceiveNotification(from, notification))
                return result;
        }
        return S_OK;
    };
    EXPECT_EQ(offer(nullptr, nullptr), S_OK);
    EXPECT_EQ(offer(sender, nullptr), S_OK);
    // Two offers times two handlers: neither offer stopped at the first handler, so a null
    // notification was answered with 0 each time.
    EXPECT_EQ(offered, 4);
    EXPECT_TRUE(owner->calls.empty());
    // A notification of the pair still reaches the base's callback.
    EXPECT_EQ(offer(sender, CreateNotification(u"NID_VALUE_CHANGE", nullptr)), 22);
    // This handler is not the one stored in the owner, so its entry is removed here, and
    // UnregisterAll then ends the subscription that its AddHandler made.
    base->RemoveHandler(sender, u"NID_VALUE_CHANGE");
    owner->UnregisterAll();
}

TEST_F(NotificationHandlerTest, ASecondAddHandlerKeepsTheFirstCallbackAndTakesTheNewFlags) {
    owner->handler->AddHandler(&LHandlerOwner::OnFirst, sender, click, 2);
    EXPECT_EQ(owner->handler->AddHandler(&LHandlerOwner::OnSecond, sender, click, 6), S_OK);
    Handler::Callback callback = nullptr;
    ULONG flags = 0;
    // The callback and flags come back through the last two arguments. The callback is still the
    // first one although the flags went from 2 to 6.
    EXPECT_EQ(owner->handler->GetHandler(sender, click, callback, flags), S_OK);
    EXPECT_EQ(callback, &LHandlerOwner::OnFirst);
    EXPECT_EQ(flags, 6u);
    EXPECT_EQ(owner->GetRegistrationCount(), 1);
}

TEST_F(NotificationHandlerTest, FailedAddHandlerStoresNothing) {
    // A null sender is refused as an argument; it is no shortcut for a direct entry, which needs
    // AddDirectHandler. A name without an ID fails with E_FAIL instead.
    EXPECT_EQ(owner->handler->AddHandler(&LHandlerOwner::OnFirst, nullptr, click, 0), E_INVALIDARG);
    EXPECT_EQ(owner->handler->AddHandler(&LHandlerOwner::OnFirst, sender, u"", 0), E_FAIL);
    EXPECT_EQ(owner->handler->AddDirectHandler(&LHandlerOwner::OnFirst, nullptr), E_FAIL);
    Handler::Callback callback = nullptr;
    ULONG flags = 0;
    EXPECT_EQ(owner->handler->GetHandler(sender, click, callback, flags), E_FAIL);
    EXPECT_EQ(owner->GetRegistrationCount(), 0);
}

TEST_F(NotificationHandlerTest, ADirectEntryFiresOnlyForANullSender) {
    const WCHAR* simulate = GetNotificationID(u"NID_SIMULATE_CLICK");
    ASSERT_EQ(owner->handler->AddDirectHandler(&LHandlerOwner::OnFirst, simulate), S_OK);
    EXPECT_EQ(owner->GetRegistrationCount(), 0); // no subscription
    // This subscription makes the next send reach the owner, so the empty call list shows that the
    // lookup failed and not that nothing arrived.
    owner->RegisterForNotification(sender, simulate, 0);
    Send(sender, simulate); // from a sender: no entry for that pair
    EXPECT_TRUE(owner->calls.empty());
    // This delivery carries no sender, so the lookup uses the null sender under which the direct
    // entry is stored.
    SendNotificationTo(owner, u"NID_SIMULATE_CLICK", nullptr);
    using Call = LHandlerOwner::Call;
    EXPECT_EQ(owner->calls, (std::vector<Call>{{"first", nullptr}}));
    // Nothing for a null receiver or a name that interns to null.
    SendNotificationTo(nullptr, simulate, nullptr);
    SendNotificationTo(owner, u"", nullptr);
    EXPECT_EQ(owner->calls.size(), 1u);
}

TEST_F(NotificationHandlerTest, RemoveHandlerDropsTheEntryButNotTheRegistration) {
    owner->handler->AddHandler(&LHandlerOwner::OnFirst, sender, click, 0);
    EXPECT_TRUE(owner->handler->RemoveHandler(sender, click));
    EXPECT_FALSE(owner->handler->RemoveHandler(sender, click));
    EXPECT_TRUE(sender->HasClient(owner));
    // The owner is still a client and receives the notification, so the send succeeds although no
    // callback runs.
    EXPECT_EQ(Send(sender, click), S_OK);
    EXPECT_TRUE(owner->calls.empty());
}

TEST_F(NotificationHandlerTest, AGuardMutesThePairAndRestoresItWithItsFlags) {
    owner->handler->AddHandler(&LHandlerOwner::OnFirst, sender, click, 6);
    owner->handler->AddHandler(&LHandlerOwner::OnSecond, other, click, 0);
    {
        // While the guard lives, the owner is not registered for this pair at all, so the send
        // reports S_FALSE instead of being delivered and ignored.
        Guard guard(owner->handler, sender, u"NID_LEFT_CLICK");
        EXPECT_FALSE(sender->HasClient(owner));
        EXPECT_EQ(Send(sender, click), S_FALSE);
        Send(other, click); // other pairs are untouched
        EXPECT_EQ(owner->calls.size(), 1u);
    }
    Send(sender, click);
    ASSERT_EQ(owner->calls.size(), 2u);
    // The call at index 0 is the one from `other` during the mute, so the restored pair's call is
    // at index 1.
    EXPECT_EQ(owner->calls[1].callback, "first");
    ULONG flags = 0;
    EXPECT_EQ(sender->GetClientFlags(owner, click, flags), S_OK);
    EXPECT_EQ(flags, 6u);
    EXPECT_EQ(owner->GetRegistrationCount(), 2);
}

TEST_F(NotificationHandlerTest, AGuardWithoutAnEntryThrowsAndChangesNothing) {
    owner->RegisterForNotification(sender, click, 0);
    // The pair is registered but has no callback entry, and the guard needs an entry to save. It
    // fails with E_FAIL, which is 80004005 in the message, before it touches the registration. The
    // text is compared whole, so any change to its parts shows up here.
    EXPECT_EQ(MessageOf([&] { Guard guard(owner->handler, sender, click); }),
              "Failed Result : VXRESULT = 80004005 : "
              "VX::CAutoNotificationDisabler<class VX::LHandlerOwner>::CAutoNotificationDisabler"
              " : notification\\NotificationHandler : Line 247");
    EXPECT_TRUE(sender->HasClient(owner));
    // A direct entry has no registration to save: the same failure.
    owner->handler->AddDirectHandler(&LHandlerOwner::OnFirst, click);
    EXPECT_THROW(Guard(owner->handler, nullptr, click), FailedResultException);
}

// The restore fails when the owner cannot take another counted reference: an unshareable object
// with a reference held asks for a copy, which this class cannot make.
TEST_F(NotificationHandlerTest, AGuardThatCannotRestoreDuringUnwindingDoesNotEndTheProgram) {
    owner->handler->AddHandler(&LHandlerOwner::OnFirst, sender, click, 0);
    // The throw destroys the guard while the exception is unwinding, and its restore then fails. A
    // second exception leaving a destructor at that point would call std::terminate, so the test
    // expects the original std::runtime_error to arrive.
    EXPECT_THROW(
        {
            Guard guard(owner->handler, sender, click);
            owner->SetUnshareable(true);
            throw std::runtime_error("unwinding");
        },
        std::runtime_error);
    // Sharing is allowed again first, because the AddHandler below must take a counted reference
    // for its registration.
    owner->SetUnshareable(false);
    EXPECT_FALSE(sender->HasClient(owner)); // not restored
    // Outside unwinding the restore's failure comes out of the guard.
    owner->handler->AddHandler(&LHandlerOwner::OnFirst, sender, click, 0);
    // Here the block ends normally, so the restore's own exception may leave the guard's
    // destructor and reaches the caller.
    EXPECT_THROW(
        {
            Guard guard(owner->handler, sender, click);
            owner->SetUnshareable(true);
        },
        std::logic_error);
    owner->SetUnshareable(false);
}

} // namespace
} // namespace test
} // namespace VX
