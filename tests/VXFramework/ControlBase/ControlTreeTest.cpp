// The control tree: creation order, the child list and its orders, removal through the idle
// pass, the unclipped counts, the value range, looks, notifications before creation, lifetimes.
#include "VXFramework/Notification/NotificationHandler.h"
#include "tests/VXFramework/ExceptionMessage.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace VX {
namespace {

using test::ControlHarness;
using test::RecordingControl;
using test::SkinDocument;

// Shared by most tests here. a1 is the one control that does not clip to its parent, so root and a
// both start with an unclipped count of 1. b is a plain Test.Control and so leaves no entries in
// the recording log. The value of DEFER_CREATE has blanks around it, and deferred is still held
// back.
const std::string kTree = SkinDocument(R"(
<SubControl Name="root" Class="Test.Recording">
  <Skin Name="root" LookList="Plain"/>
  <SubControl Name="a" Class="Test.Recording" XPositionAbs="10" YPositionAbs="10"
              XSizeAbs="100" YSizeAbs="50">
    <Skin Name="a" LookList="Plain"/>
    <SubControl Name="a1" Class="Test.Recording" ClipToParent="false" XSizeAbs="20"
                YSizeAbs="10">
      <Skin Name="a1"/>
    </SubControl>
  </SubControl>
  <SubControl Name="deferred" Class="Test.Recording">
    <CreateParamList><CreateParam ID="DEFER_CREATE"> TRUE </CreateParam></CreateParamList>
    <Skin Name="deferred"/>
  </SubControl>
  <SubControl Name="b" Class="Test.Control" XPositionAbs="150" XSizeAbs="30" YSizeAbs="30">
    <Skin Name="b"/>
  </SubControl>
</SubControl>)");

// Reduces the shared log to the creation steps. Entries with " class " or " base " in them come
// from the notification handlers, as in "a class NID_TEST", and would upset an exact comparison of
// the step order.
std::vector<std::string> Lifecycle() {
    std::vector<std::string> hooks;
    for (const std::string& entry : RecordingControl::Log())
        if (entry.find(" class ") == std::string::npos && entry.find(" base ") == std::string::npos)
            hooks.push_back(entry);
    return hooks;
}

TEST(ControlTreeTest, CreationRunsEachControlsStepsInOrderAndSkipsDeferredChildren) {
    // The log is static and outlives each test, so it must be emptied before the harness, whose
    // constructor already builds the tree.
    RecordingControl::Log().clear();
    {
        // The inner scope ends the harness before the last check, so the live count can be read
        // once the window has gone.
        ControlHarness harness(kTree);
        // A child runs through its whole sequence inside its parent's CreateChildren. Initialize
        // and OnCreated therefore run from the leaves up: a1 finishes first, then a, then root. A
        // parent can count on finished children in its own Initialize.
        EXPECT_EQ(Lifecycle(),
                  (std::vector<std::string>{
                      "root construct", "root ApplyDescriptor", "root CreateChildren",
                      "a construct", "a ApplyDescriptor", "a CreateChildren", "a1 construct",
                      "a1 ApplyDescriptor", "a1 CreateChildren", "a1 Initialize", "a1 OnCreated",
                      "a Initialize", "a OnCreated", "root Initialize", "root OnCreated"}));
        ASSERT_TRUE(harness.Root());
        EXPECT_FALSE(harness.Find("deferred"));
        // b does not write to the log, so this loop is what shows that it was created too.
        for (const char* path : {"a", "a/a1", "b"}) {
            ASSERT_TRUE(harness.Find(path)) << path;
            EXPECT_TRUE(harness.Find(path)->IsCreated()) << path;
        }
        EXPECT_TRUE(harness.Root()->IsCreated());
        EXPECT_EQ(harness.Root()->GetHost(), harness.window);
        // The rectangle holds position and size, not two corners: x 10 with width 100 is stored as
        // 100, not as a right edge of 110.
        EXPECT_EQ(harness.Find("a")->GetRect(), (RectT<double>{10, 10, 100, 50}));
        // The three are root, a and a1. b is of another class, and deferred was not constructed.
        EXPECT_EQ(RecordingControl::LiveCount(), 3);
    }
    // The window's release takes the whole tree with it.
    EXPECT_EQ(RecordingControl::LiveCount(), 0);
}

TEST(ControlTreeTest, TheChildListRefusesDuplicatesAndThrowsOutsideItsRange) {
    ControlHarness harness(kTree);
    RCPtr<LControl> root = harness.Root();
    // Built without a parent, so the name clash with the existing a arises at Add and SetParent
    // and not in the constructor.
    RCPtr<LControl> duplicate(new LControl(nullptr, u"a"));
    EXPECT_EQ(root->GetChildren().Add(duplicate), E_FAIL);
    EXPECT_EQ(root->GetChildren().Add(nullptr), E_INVALIDARG);
    // A refused SetParent must leave the control without a parent. Otherwise the child would point
    // to a parent whose list does not hold it.
    EXPECT_EQ(duplicate->SetParent(root), E_FAIL);
    EXPECT_FALSE(duplicate->GetParent());
    // The two are a and b; deferred takes no place in the list.
    EXPECT_EQ(root->GetChildren().GetCount(), 2u);
    EXPECT_EQ(root->FindChild(u"a")->GetChildren().GetCount(), 1u);
    EXPECT_FALSE(root->FindChild(u"nobody"));

    // A child constructed under a parent that already has its name stays an orphan.
    RCPtr<LControl> orphan(new LControl(root, u"b"));
    // A constructor has no result to return, so the missing parent is how a caller learns that the
    // name was taken.
    EXPECT_FALSE(orphan->GetParent());
    EXPECT_EQ(root->GetChildren().GetCount(), 2u);

    // The const twin names its own lines.
    LControl::ChildControlList& children = root->GetChildren();
    const LControl::ChildControlList& constChildren = children;
    // The texts are equal up to the line number, which tells the four throws apart. The numbers
    // are fixed text to be matched, so they must stay the same when the control's source moves.
    const std::string prefix =
        "Runtime Error : VX::LControl::ChildControlList::GetAt : ControlBase\\Control : Line ";
    // With two children the valid indexes are 0 and 1, so index 2 is the first one outside. The
    // next check uses a valid index with order 3, one past the orders 0 to 2.
    EXPECT_EQ(test::MessageOf([&] { children.GetAt(2, 0); }), prefix + "3276");
    EXPECT_EQ(test::MessageOf([&] { children.GetAt(0, 3); }), prefix + "3296");
    EXPECT_EQ(test::MessageOf([&] { constChildren.GetAt(2, 0); }), prefix + "3304");
    EXPECT_EQ(test::MessageOf([&] { constChildren.GetAt(0, 3); }), prefix + "3324");
}

TEST(ControlTreeTest, TabAndDrawingOrdersFollowTheirKeys) {
    ControlHarness harness(SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <SubControl Name="p" Class="Test.Control" TabStop="3" Z_Order="5"/>
  <SubControl Name="q" Class="Test.Control" TabStop="1" ClipToParent="false"/>
  <SubControl Name="r" Class="Test.Control" TabStop="3" XIsDocked="True"/>
  <SubControl Name="s" Class="Test.Control" TabStop="-2" Z_Order="-1"/>
</SubControl>)"));
    LControl::ChildControlList& children = harness.Root()->GetChildren();
    // Joins the one-letter names in the order asked for, so a whole ordering can be compared as
    // one short string.
    auto order = [&](LONG which) {
        std::string names;
        for (ULONG i = 0; i < children.GetCount(); ++i)
            names += children.GetAt(i, which)->GetName().ToNarrow().c_str();
        return names;
    };
    // Order 0 is the order of creation and ignores the keys.
    EXPECT_EQ(order(0), "pqrs");
    // Order 2 sorts by TabStop: s has -2, q has 1, and p and r share 3. The tie keeps creation
    // order, so p comes before r.
    EXPECT_EQ(order(2), "sqpr");
    // Order 1 sorts by group first and by Z_Order within a group. s (-1) and p (5) are plain
    // clipped children. r is docked and follows p although its Z_Order is the default 0. q does
    // not clip and comes last.
    EXPECT_EQ(order(1), "sprq");
    // A changed key reorders at the next access.
    harness.Find("q")->SetClipToParent(true);
    // Now that q clips, it joins the plain group with Z_Order 0, between s (-1) and p (5).
    EXPECT_EQ(order(1), "sqpr");
    // IndexOfChild takes the same order number as GetAt. q is second in "sqpr", which is now the
    // result for both orders.
    EXPECT_EQ(harness.Root()->IndexOfChild(harness.Find("q"), 1), 1);
    EXPECT_EQ(harness.Root()->IndexOfChild(harness.Find("q"), 2), 1);
}

TEST(ControlTreeTest, NotificationsReachAControlOnlyOnceCreatedMostDerivedHandlerFirst) {
    RecordingControl::Log().clear();
    ControlHarness harness(kTree);
    // Constructed and initialised but not created by a creator: notifications are dropped.
    RCPtr<RecordingControl> early(new RecordingControl(nullptr, u"early"));
    early->Initialize();
    early->GetClassHandler()->AddDirectHandler(&RecordingControl::OnClassNotification, u"NID_TEST");
    SendNotificationTo(RCPtr<LNotificationReceiver>(early.Get()), u"NID_TEST", nullptr);

    // Find returns the base type. The cast holds because the skin declares a as Test.Recording,
    // and the members used below exist in that class alone.
    auto* created = dynamic_cast<RecordingControl*>(harness.Find("a").Get());
    ASSERT_NE(created, nullptr);
    created->GetClassHandler()->AddDirectHandler(&RecordingControl::OnClassNotification,
                                                 u"NID_TEST");
    // The base handler's callback type names LControl, so the pointer to a RecordingControl member
    // needs an explicit cast. Calling through it is valid because the receiver really is a
    // RecordingControl.
    created->GetHandler()->AddDirectHandler(static_cast<LNotificationHandler<LControl>::Callback>(
                                                &RecordingControl::OnBaseNotification),
                                            u"NID_TEST");
    // Creating the tree has filled the log with lifecycle entries, which must go before the exact
    // comparison below.
    RecordingControl::Log().clear();
    SendNotificationTo(RCPtr<LNotificationReceiver>(created), u"NID_TEST", nullptr);
    // A result of 1 from the class handler ends the dispatch, while 0 lets it go on to the base
    // handler. The first send therefore logs two entries and the second logs one.
    created->classResult = 1;
    SendNotificationTo(RCPtr<LNotificationReceiver>(created), u"NID_TEST", nullptr);
    EXPECT_EQ(
        RecordingControl::Log(),
        (std::vector<std::string>{"a class NID_TEST", "a base NID_TEST", "a class NID_TEST"}));
    early->ReleaseReferences();
}

TEST(ControlTreeTest, ARemovedChildIsHiddenAtOnceAndClosedByTheNextIdlePass) {
    ControlHarness harness(kTree);
    // The pointers taken here keep the controls alive, so their state can still be read after the
    // tree has let them go.
    RCPtr<LControl> root = harness.Root();
    RCPtr<LControl> a = harness.Find("a");
    RCPtr<LControl> b = harness.Find("b");
    RCPtr<LControl> stranger(new LControl(nullptr, u"stranger"));
    // RemoveChild accepts direct children. A control outside the tree and a grandchild are refused
    // alike.
    EXPECT_EQ(root->RemoveChild(stranger), E_INVALIDARG);
    EXPECT_EQ(root->RemoveChild(harness.Find("a/a1")), E_INVALIDARG);

    EXPECT_EQ(root->RemoveChild(a), S_OK);
    EXPECT_EQ(root->RemoveChild(b), S_OK);
    // Removal has two stages. The child is hidden in the call itself but keeps its place in the
    // list until the idle pass, so FindChild still returns it here.
    EXPECT_FALSE(a->IsVisible(false));
    EXPECT_FALSE(b->IsVisible(false));
    EXPECT_EQ(root->FindChild(u"a"), a);
    // Two removals are waiting but they share one idle registration. The count follows whether the
    // queue is in use, not how long it is.
    EXPECT_EQ(root->GetIdleUsers(), 1);
    // The pool shows the same registration from the window's side. The pointer is kept so the
    // count can be read again after the pass.
    RCPtr<LNotificationDistributor::LNotificationClientPool> idle =
        harness.window->GetClientPool(GetNotificationID(u"NID_IDLE"));
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->GetCount(), 1u);

    harness.Idle();
    EXPECT_FALSE(root->FindChild(u"a"));
    EXPECT_FALSE(root->FindChild(u"b"));
    EXPECT_FALSE(a->GetParent());
    // One pass empties the whole queue, and root then gives up its idle registration, so it gets
    // no idle calls without work to do.
    EXPECT_EQ(root->GetPendingRemovalCount(), 0u);
    EXPECT_EQ(root->GetIdleUsers(), 0);
    EXPECT_EQ(idle->GetCount(), 0u);
}

// A removed child that moves to another parent before the idle pass leaves the old parent's
// queue: the old parent's idle pass does not close it out of its new parent.
TEST(ControlTreeTest, AChildMovedAfterItsRemovalStaysWithItsNewParent) {
    ControlHarness harness(kTree);
    RCPtr<LControl> root = harness.Root();
    RCPtr<LControl> a = harness.Find("a");
    RCPtr<LControl> b = harness.Find("b");
    ASSERT_EQ(root->RemoveChild(a), S_OK);
    EXPECT_EQ(root->GetIdleUsers(), 1);
    // SetParent takes a out of root's queue at once. As that was the last entry, the idle
    // registration goes with it, before any idle pass has run.
    ASSERT_EQ(a->SetParent(b), S_OK);
    EXPECT_EQ(root->GetPendingRemovalCount(), 0u);
    EXPECT_EQ(root->GetIdleUsers(), 0);
    harness.Idle();
    EXPECT_EQ(a->GetParent(), b);
    EXPECT_EQ(b->FindChild(u"a"), a);
    EXPECT_TRUE(a->FindChild(u"a1")) << "not closed";
}

TEST(ControlTreeTest, UnclippedCountsFollowAddRemoveClipChangesAndReskins) {
    ControlHarness harness(kTree);
    RCPtr<LControl> root = harness.Root();
    RCPtr<LControl> a = harness.Find("a");
    RCPtr<LControl> a1 = harness.Find("a/a1");
    // Reads root and a together, since a change below a has to reach both of them.
    auto counts = [&] {
        return std::make_pair(root->GetUnclippedDescendants(), a->GetUnclippedDescendants());
    };
    // a1 is counted at each ancestor, not just at its direct parent.
    EXPECT_EQ(counts(), std::make_pair(1, 1));
    // The call returns the value just set, not the previous one: true here and false two lines
    // below.
    EXPECT_TRUE(a1->SetClipToParent(true));
    EXPECT_EQ(counts(), std::make_pair(0, 0));
    EXPECT_FALSE(a1->SetClipToParent(false));
    EXPECT_EQ(counts(), std::make_pair(1, 1));

    // A control that does not clip, with an unclipped child of its own, joins and leaves.
    RCPtr<LControlDescriptor> free = LControlDescriptor::Create(u"Test.Control", u"free", nullptr);
    RCPtr<LLayoutDescriptor> freeLayout = LLayoutDescriptor::Create();
    freeLayout->clipToParent = false;
    free->SetLayoutDescriptor(freeLayout);
    RCPtr<LControl> outer(new LControl(nullptr, u"outer"));
    outer->ApplyDescriptor(free);
    RCPtr<LControl> inner(new LControl(outer, u"inner"));
    inner->ApplyDescriptor(free);
    // inner counts for outer. outer does not clip either, but a control is not part of its own
    // count.
    EXPECT_EQ(outer->GetUnclippedDescendants(), 1);
    EXPECT_EQ(outer->SetParent(a), S_OK);
    // Joining adds outer itself and the one descendant it brings: 1 + 2 = 3, both at a and at
    // root.
    EXPECT_EQ(counts(), std::make_pair(3, 3));
    EXPECT_EQ(a->RemoveChild(outer), S_OK);
    harness.Idle();
    // Close made it clip again before it left, and its own child left with it.
    EXPECT_EQ(counts(), std::make_pair(1, 1));
    EXPECT_EQ(outer->GetUnclippedDescendants(), 1);
    // outer clips again since it was closed, so this time it brings inner alone: 1 + 1 = 2.
    EXPECT_EQ(outer->SetParent(a), S_OK);
    EXPECT_EQ(counts(), std::make_pair(2, 2));
    // Clearing the parent directly takes effect at once and corrects the counts without an idle
    // pass, unlike RemoveChild.
    EXPECT_EQ(outer->SetParent(nullptr), S_OK);
    EXPECT_EQ(counts(), std::make_pair(1, 1));

    // A new skin that keeps a1 unclipped keeps the counts; one without a1 drops them.
    EXPECT_EQ(harness.Reskin(kTree), S_OK);
    EXPECT_EQ(counts(), std::make_pair(1, 1));
    EXPECT_EQ(harness.Reskin(SkinDocument(R"(
<SubControl Name="root" Class="Test.Recording">
  <SubControl Name="a" Class="Test.Recording" XSizeAbs="100" YSizeAbs="50"/>
</SubControl>)")),
              S_OK);
    EXPECT_EQ(counts(), std::make_pair(0, 0));
    EXPECT_FALSE(a1->GetParent());
}

TEST(ControlTreeTest, TheValueRange) {
    RCPtr<LControl> control(new LControl(nullptr, u"value"));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A logarithmic range needs a minimum above zero, so 0 is refused with scale 1. The next two
    // calls fail on a NaN bound and on an unknown scale.
    EXPECT_EQ(control->SetRange(0, 10, 1), E_INVALIDARG);
    EXPECT_EQ(control->SetRange(nan, 10, 1), E_INVALIDARG);
    EXPECT_EQ(control->SetRange(1, 10, 2), E_INVALIDARG);
    // The refused calls all passed 10 as the maximum, and none of them stored it.
    EXPECT_EQ(control->GetRangeMax(), 0);

    // normalized goes through ValueFromNormalized and should give expectedScaled; scaled goes
    // through NormalizedFromValue and should give expectedNormalized. The two halves of a row are
    // separate inputs and need not be inverses.
    struct Case {
        double minimum;
        double maximum;
        LONG scale;
        double normalized;
        double expectedScaled;
        double scaled;
        double expectedNormalized;
    };
    // Scale 0 is linear: 10 to 0 at 0.25 gives 10 + 0.25 * (0 - 10) = 7.5. Scale 1 interpolates by
    // ratio: 1 to 100 at 0.5 gives 1 * 100^0.5 = 10, and 20 to 20000 gives 20 * 1000^0.5, about
    // 632.46. With equal bounds every value maps to 0, as there is no span to divide by.
    const Case cases[] = {
        {1, 100, 1, 0.5, 10, 10, 0.5}, // logarithmic
        {5, 5, 0, 0.5, 5, 7, 0},       // min = max
        {10, 0, 0, 0.25, 7.5, 10, 0},  // high to low: 10 maps to 0
        {10, 0, 0, 1, 0, -5, 1},       // clamped to [0, 10]
        {10, 0, 0, 0, 10, 20, 0},      // clamped to [0, 10]
        {0, 10, 0, 0.5, 5, nan, 1},    // NaN becomes the larger bound
        {20, 20000, 1, 0.5, 632.455532, 20000, 1},
    };
    for (const Case& c : cases) {
        // The control is reused from row to row, so a refused range would leave the previous row's
        // in place; the assertion stops the test there.
        ASSERT_EQ(control->SetRange(c.minimum, c.maximum, c.scale), S_OK);
        // The tolerance is needed because 632.455532 in the table is a rounded figure.
        EXPECT_NEAR(control->ValueFromNormalized(c.normalized), c.expectedScaled, 1e-6)
            << c.minimum << ".." << c.maximum;
        EXPECT_DOUBLE_EQ(control->NormalizedFromValue(c.scaled), c.expectedNormalized)
            << c.minimum << ".." << c.maximum << " at " << c.scaled;
    }
}

TEST(ControlTreeTest, GetLookPicksTheFirstWeightedLookElseTheFirstLook) {
    RCPtr<LControl> control(new LControl(nullptr, u"looks"));
    // Index -1 asks for the look in use. With no looks that is null, and the active index is -1.
    EXPECT_FALSE(control->GetLook(-1));
    EXPECT_EQ(control->GetActiveLookIndex(), -1);
    RCPtr<LLook> first = LLook::CreateFromDescriptor(LLookDescriptor::Create(u"one"), false);
    RCPtr<LLook> second = LLook::CreateFromDescriptor(LLookDescriptor::Create(u"two"), false);
    // A null look still takes a slot, so the real looks land at 1 and 2.
    EXPECT_EQ(control->AddLook(nullptr), 0);
    EXPECT_EQ(control->AddLook(first), 1);
    EXPECT_EQ(control->AddLook(second), 2);
    EXPECT_EQ(control->GetLook(-1), first);
    // An index past the end falls back to the look in use, but slot 0 exists and gives back its
    // null without a fallback.
    EXPECT_EQ(control->GetLook(7), first);
    EXPECT_FALSE(control->GetLook(0));
    // Slot 2 is now the first with a weight above zero, so it wins over the earlier look in slot
    // 1, which has none.
    EXPECT_EQ(control->SetLookWeight(2, 0.5f, false), S_OK);
    EXPECT_EQ(control->GetLook(-1), second);
    EXPECT_EQ(control->GetActiveLookIndex(), 2);
    EXPECT_EQ(control->SelectLook(1), S_OK);
    EXPECT_EQ(control->GetLook(-1), first);
    // SelectLook also clears the other weights. GetLook alone would not show this, since slot 1
    // comes before slot 2 anyway.
    EXPECT_EQ(control->GetLookWeight(2), 0.0f);
}

} // namespace
} // namespace VX
