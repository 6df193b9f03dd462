/*
 * Exercises the interning of notification names into IDs, and the creation, pooling and reuse of
 * the notifications that carry them. An ID is the address of the table's stored copy of a name, so
 * the tests compare pointers where they mean identity and text where they mean content. The name
 * table and the pool are shared by the whole process. The table is measured against a starting
 * count, while tests that need pooling switch it on themselves and rely on the fixture to switch
 * it off.
 */
#include "VXFramework/Notification/Notification.h"

#include "tests/VXFramework/Notification/NotificationTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace VX::test {
namespace {

using NotificationTest = NotificationFixture;

TEST_F(NotificationTest, NullAndEmptyNamesInternNothing) {
    ULONG before = GetNotificationNameTable().GetCount();
    EXPECT_EQ(GetNotificationID(nullptr), nullptr);
    EXPECT_EQ(GetNotificationID(u""), nullptr);
    EXPECT_EQ(LNotification::Create(u"", nullptr), nullptr);
    EXPECT_EQ(LNotification::Create(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetNotificationNameTable().GetCount(), before);
}

TEST_F(NotificationTest, EqualNamesInternToOneStoredCopy) {
    // The before + 1 below holds only for a name that nothing has interned earlier in the process,
    // so this text must stay unique to the test.
    const WCHAR first[] = u"NID_TEST_INTERNING";
    // Same text at another address, so a match proves that lookup compares characters rather than
    // pointers.
    std::u16string second(u"NID_TEST_INTERNING");
    ULONG before = GetNotificationNameTable().GetCount();

    const WCHAR* id = GetNotificationID(first);
    ASSERT_NE(id, nullptr);
    EXPECT_NE(id, first); // the table keeps its own copy
    EXPECT_EQ(GetNotificationID(second.c_str()), id);
    EXPECT_EQ(GetNotificationID(id), id);
    EXPECT_EQ(GetNotificationNameTable().GetCount(), before + 1);

    const WCHAR* lower = GetNotificationID(u"nid_test_interning");
    EXPECT_NE(lower, id); // names are compared case-sensitively
    EXPECT_EQ(GetNotificationNameTable().GetCount(), before + 2);

    EXPECT_TRUE(GetNotificationName(id) == u"NID_TEST_INTERNING");
    EXPECT_TRUE(GetNotificationName(first).IsEmpty()); // equal text, but not an ID
    EXPECT_TRUE(GetNotificationName(nullptr).IsEmpty());
}

TEST_F(NotificationTest, IDsStayValidWhileTheTableGrows) {
    const WCHAR* idle = GetNotificationID(u"NID_IDLE");
    // The two letters make 200 distinct names: i = 0 ends in Aa, i = 27 in Bb and i = 199 in Rh.
    for (int i = 0; i < 200; ++i)
        GetNotificationID(std::u16string(u"NID_TEST_GROWTH_" + std::u16string(1, u'A' + i % 26) +
                                         std::u16string(1, u'a' + i / 26))
                              .c_str());
    EXPECT_EQ(GetNotificationID(u"NID_IDLE"), idle);
    EXPECT_EQ(std::u16string(idle), u"NID_IDLE");
}

TEST_F(NotificationTest, CreateCarriesTheIDAndAReferenceToTheParameter) {
    RCPtr<LParam> parameter = LParam::Create(5);
    RCPtr<LNotification> notification = LNotification::Create(u"NID_VALUE_CHANGE", parameter);
    ASSERT_TRUE(notification);
    EXPECT_EQ(notification->GetID(), GetNotificationID(u"NID_VALUE_CHANGE"));
    EXPECT_EQ(notification->GetParameter().Get(), parameter.Get());
    EXPECT_FALSE(notification->IsPosted());
    // One reference is the local pointer's and one the notification's, which must be given back
    // when the notification goes.
    EXPECT_EQ(parameter->GetReferenceCount(), 2);
    notification = nullptr;
    EXPECT_EQ(parameter->GetReferenceCount(), 1);
}

TEST_F(NotificationTest, PooledNotificationComesBackWithTheNewIDAndParameter) {
    SetNotificationPooling(true);
    int destroyed = 0;
    // The parameter is a temporary, so after this statement the notification holds the only
    // reference to it.
    RCPtr<LNotification> first =
        CreateNotification(u"NID_LEFT_CLICK", LParam::Create(1, &destroyed));
    // A plain address is kept because a counted pointer would keep the notification from being
    // released to the pool.
    const LNotification* object = first.Get();
    first = nullptr;
    EXPECT_EQ(destroyed, 1); // the parameter went when the notification entered the pool
    EXPECT_EQ(NotificationPool().GetCount(), 1u);

    RCPtr<LParam> parameter = LParam::Create(2);
    RCPtr<LNotification> second = CreateNotification(u"NID_RIGHT_CLICK", parameter);
    EXPECT_EQ(second.Get(), object);
    EXPECT_EQ(second->GetID(), GetNotificationID(u"NID_RIGHT_CLICK"));
    EXPECT_EQ(second->GetParameter().Get(), parameter.Get());
    EXPECT_EQ(second->GetReferenceCount(), 1);
    EXPECT_EQ(NotificationPool().GetCount(), 0u);

    // A null parameter stays null through the pool.
    second = nullptr;
    RCPtr<LNotification> third = CreateNotification(u"NID_IDLE", nullptr);
    EXPECT_EQ(third.Get(), object);
    EXPECT_EQ(third->GetParameter(), nullptr);
}

TEST_F(NotificationTest, PoolIsLastInFirstOut) {
    SetNotificationPooling(true);
    RCPtr<LNotification> a = CreateNotification(u"NID_MOUSE_DOWN", nullptr);
    RCPtr<LNotification> b = CreateNotification(u"NID_MOUSE_UP", nullptr);
    const LNotification* first = a.Get();
    const LNotification* second = b.Get();
    // The release order sets the pool order: a goes in first and b ends up on top.
    a = nullptr;
    b = nullptr;
    EXPECT_EQ(CreateNotification(u"NID_MOUSE_MOVE", nullptr).Get(), second);
    // The one just handed out went back on top, so it comes again, then the first.
    RCPtr<LNotification> c = CreateNotification(u"NID_MOUSE_MOVE", nullptr);
    // c still holds the top notification, so d must get the one below it.
    RCPtr<LNotification> d = CreateNotification(u"NID_MOUSE_MOVE", nullptr);
    EXPECT_EQ(c.Get(), second);
    EXPECT_EQ(d.Get(), first);
}

TEST_F(NotificationTest, AnEmptyNameLeavesThePoolAlone) {
    for (bool pooling : {false, true}) {
        SetNotificationPooling(pooling);
        CreateNotification(u"NID_IDLE", nullptr); // released at once: pooled when pooling is on
        // This is 0 in the first round and 1 in the second, where a refused creation that used up
        // the pooled notification would lower it.
        ULONG pooled = NotificationPool().GetCount();
        EXPECT_EQ(CreateNotification(u"", nullptr), nullptr);
        EXPECT_EQ(CreateNotification(nullptr, LParam::Create(1)), nullptr);
        EXPECT_EQ(NotificationPool().GetCount(), pooled);
    }
}

TEST_F(NotificationTest, SwitchingPoolingOffEmptiesThePoolForGood) {
    SetNotificationPooling(true);
    {
        // All three must be alive together to fill the pool with three objects; created one after
        // another, they would reuse a single one.
        RCPtr<LNotification> a = CreateNotification(u"NID_IDLE", nullptr);
        RCPtr<LNotification> b = CreateNotification(u"NID_IDLE", nullptr);
        RCPtr<LNotification> c = CreateNotification(u"NID_IDLE", nullptr);
    }
    ASSERT_EQ(NotificationPool().GetCount(), 3u);
    for (ULONG i = 0; i < 3; ++i)
        EXPECT_EQ(NotificationPool().GetAt(i)->GetReferenceCount(), 1); // the pool's own
    // Taken out before the switch, so it covers a notification that was created under pooling but
    // released after pooling ended.
    RCPtr<LNotification> kept = CreateNotification(u"NID_IDLE", nullptr);
    SetNotificationPooling(false);
    EXPECT_EQ(NotificationPool().GetCount(), 0u);
    kept = nullptr; // destroyed, not pooled
    EXPECT_EQ(NotificationPool().GetCount(), 0u);
    // Without pooling every creation is new and nothing is kept.
    CreateNotification(u"NID_IDLE", nullptr);
    EXPECT_EQ(NotificationPool().GetCount(), 0u);
}

} // namespace
} // namespace VX::test
