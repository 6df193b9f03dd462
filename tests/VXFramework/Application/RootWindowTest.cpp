// The window host's model on headless window services, and the application object's root windows.
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::HeadlessWindowServices;
using test::RecordingControl;
using test::SkinDocument;

// The lookups by name below rely on these three top-level controls. "limited" sets only a maximum
// width of 250 and a minimum height of 150, so its width has no lower limit and its height no
// upper one.
const std::string kSkin = SkinDocument(R"(
<SubControl Name="root" Class="Test.Recording">
  <SubControl Name="a" Class="Test.Recording" XPositionAbs="5" XSizeAbs="50" YSizeAbs="20"/>
</SubControl>
<SubControl Name="other" Class="Test.Recording"/>
<SubControl Name="limited" Class="Test.Recording" XMaxSizeAbs="250" YMinSizeAbs="150"/>)");

TEST(RootWindowTest, ClientAreaAndWindowRectangle) {
    ControlHarness harness(kSkin);
    harness.services.screenOrigin = {10, 20};
    harness.services.clientSize = {640, 480};
    // The rectangle is written as left, top, width and height: the services' screen origin
    // followed by their client size.
    EXPECT_EQ(harness.window->GetClientRect(), (RectT<LONG>{10, 20, 640, 480}));
    EXPECT_EQ(harness.window->GetClientSize(), (PointT<LONG>{640, 480}));

    harness.services.ClearRecords();
    // This equals the current client rectangle, so no move may reach the services. The records are
    // cleared just before, which makes the empty list meaningful.
    harness.window->SetWindowRect({10, 20, 640, 480});
    EXPECT_TRUE(harness.services.windowRects.empty());
    harness.window->SetWindowRect({0, 0, 300, 200});
    EXPECT_EQ(harness.services.windowRects, (std::vector<RectT<LONG>>{{0, 0, 300, 200}}));
    EXPECT_FALSE(harness.services.invalidations.empty());

    // A new client size lays the root out again.
    harness.window->OnClientSizeChanged({300, 200});
    EXPECT_EQ(harness.Root()->GetRect(), (RectT<double>{0, 0, 300, 200}));
    harness.services.ClearRecords();
    // The records are empty at this point, so the next check proves a single invalidation covering
    // the whole 300 by 200 client area.
    EXPECT_EQ(harness.window->InvalidateAndRelayout(), 1);
    EXPECT_EQ(harness.services.invalidations, (std::vector<RectT<LONG>>{{0, 0, 300, 200}}));
}

TEST(RootWindowTest, TheClientSizeFollowsTheRootControlsLimitsAndIsAtLeastOnePixel) {
    ControlHarness harness(kSkin, u"limited");
    harness.services.screenOrigin = {10, 20};
    struct Row {
        PointT<LONG> proposed;
        PointT<LONG> allowed;
    };
    // Each axis is limited separately: {400, 100} has its width cut to 250 and its height raised
    // to 150, while {200, 300} breaks neither limit and stays.
    for (const Row& row : {Row{{400, 100}, {250, 150}}, Row{{200, 300}, {200, 300}},
                           Row{{250, 150}, {250, 150}}, Row{{900, 90}, {250, 150}}}) {
        PointT<LONG> size = row.proposed;
        // The size is changed in place, and the result is true just when it was changed, so a size
        // already on both limits, {250, 150}, gives false.
        EXPECT_EQ(harness.window->ConstrainClientSize(size), row.allowed != row.proposed);
        EXPECT_EQ(size, row.allowed);
    }
    // Without limits the size stays, but never below one pixel.
    harness.window->CreateRootControl(u"other");
    for (const Row& row :
         {Row{{300, 200}, {300, 200}}, Row{{0, -40}, {1, 1}}, Row{{-5, 7}, {1, 7}}}) {
        // {-5, 7} becomes {1, 7}: the one-pixel minimum corrects only the axis that is below it.
        PointT<LONG> size = row.proposed;
        EXPECT_EQ(harness.window->ConstrainClientSize(size), row.allowed != row.proposed);
        EXPECT_EQ(size, row.allowed);
    }
    // Without a root control only the minimum applies.
    harness.window->CreateRootControl({});
    PointT<LONG> size{0, 500};
    EXPECT_TRUE(harness.window->ConstrainClientSize(size));
    EXPECT_EQ(size, (PointT<LONG>{1, 500}));
}

TEST(RootWindowTest, PointerButtonsAndKeysWhileActiveAndNot) {
    ControlHarness harness(kSkin);
    harness.services.pointer = {12, 34};
    harness.services.buttons = 4;
    harness.services.screenOrigin = {100, 50};
    EXPECT_EQ(harness.window->GetCursorPos(), (PointT<LONG>{12, 34}));
    EXPECT_EQ(harness.window->GetMouseButtons(), 4u);
    PointT<LONG> screen{0, 0};
    // The window reports the pointer relative to its client area; the application adds the screen
    // origin, 12 + 100 and 34 + 50.
    harness.app->GetCursorPos(screen);
    EXPECT_EQ(screen, (PointT<LONG>{112, 84}));
    EXPECT_EQ(harness.app->GetMouseButtons(), 4u);

    // From here the window is inactive and takes its input from the application's state. The
    // services still hold {12, 34} and 4, so a wrong source would show.
    harness.services.active = false;
    harness.app->SetSystemCursorPos({150, 60});
    harness.app->SetKeyDown(4, true);
    // The system cursor is in screen coordinates, so the origin is subtracted: 150 - 100 and 60 -
    // 50.
    EXPECT_EQ(harness.window->GetCursorPos(), (PointT<LONG>{50, 10}));
    // Key 4 held down comes back as button value 2; the number of the key and the bit differ.
    EXPECT_EQ(harness.window->GetMouseButtons(), 2u);
    EXPECT_FALSE(harness.app->GetActiveRootWindow());

    EXPECT_EQ(harness.window->GetModifierKeys(), 0u);
    harness.app->SetKeyDown(0x11, true);
    harness.app->SetKeyDown(0x12, true);
    EXPECT_EQ(harness.window->GetModifierKeys(), 0x41u);
    harness.app->SetKeyDown(0x10, true);
    // The modifiers combine as bits: the third key adds 0x8 to the 0x41 of the first two.
    EXPECT_EQ(harness.window->GetModifierKeys(), 0x49u);
}

TEST(RootWindowTest, FocusCaptureHoverAndCaret) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> a = harness.Find("a");
    auto* recording = dynamic_cast<RecordingControl*>(a.Get());
    ASSERT_NE(recording, nullptr);
    harness.window->SetPendingFocus(a);
    // A pending control already counts as the focus control. Applying it empties that slot, and
    // the control is then found as the last focus control.
    EXPECT_EQ(harness.window->GetFocusControl(), a);
    harness.window->ApplyPendingFocus();
    EXPECT_FALSE(harness.window->GetFocusControl());
    EXPECT_EQ(harness.window->GetLastFocusControl(), a);

    recording->SetCaptured(true);
    harness.window->SetCapture(a);
    // Clearing the log after the capture is set leaves only what the loss notification itself
    // causes.
    RecordingControl::Log().clear();
    harness.window->NotifyCaptureLost();
    EXPECT_EQ(RecordingControl::Log(), (std::vector<std::string>{"a OnCaptureLost"}));
    EXPECT_FALSE(harness.window->GetCaptureControl());

    // While a control holds the capture, no other becomes the hover control.
    EXPECT_EQ(harness.window->SetHoverControl(a), S_OK);
    EXPECT_EQ(harness.window->GetHoverControl(), a);
    EXPECT_NE(a->GetConditions() & 0x4, 0u);
    harness.window->SetCapture(harness.Root());
    // The call returns S_OK although the root's capture keeps the control from hovering, so the
    // result alone doesn't tell. The previous hover is dropped too, along with condition bit 0x4.
    EXPECT_EQ(harness.window->SetHoverControl(a), S_OK);
    EXPECT_FALSE(harness.window->GetHoverControl());
    EXPECT_EQ(a->GetConditions() & 0x4, 0u);

    harness.services.ClearRecords();
    harness.window->SetCaretPosition(true, harness.Root(), {3, 4});
    harness.window->SetCaretPosition(false, nullptr, {5, 6});
    // Two calls leave one record, and it carries the hide flag and position of the second.
    ASSERT_EQ(harness.services.carets.size(), 1u);
    EXPECT_FALSE(harness.services.carets[0].show);
    EXPECT_EQ(harness.services.carets[0].position, (PointT<LONG>{5, 6}));
}

TEST(RootWindowTest, ReplacingTheRootControlClosesTheOldOne) {
    ControlHarness harness(kSkin);
    // This reference keeps the replaced control alive so that its closed state can be examined
    // afterwards.
    RCPtr<LControl> old = harness.Root();
    EXPECT_EQ(old->GetHost(), harness.window);
    EXPECT_EQ(harness.window->CreateRootControl(u"other"), S_OK);
    EXPECT_EQ(harness.Root()->GetName(), u"other");
    EXPECT_FALSE(old->GetHost());
    EXPECT_FALSE(old->IsVisible(false));
    EXPECT_EQ(harness.Root()->GetRect(), (RectT<double>{0, 0, 400, 300}));
    // An unknown name still returns S_OK, but the old root is gone and none takes its place.
    EXPECT_EQ(harness.window->CreateRootControl(u"missing"), S_OK);
    EXPECT_FALSE(harness.Root());
    // Invalidating must also work without a root control; there is no check after it, the call
    // just has to return.
    harness.window->InvalidateRect({0, 0, 10, 10});
}

TEST(RootWindowTest, TheApplicationsRootWindows) {
    ControlHarness harness(kSkin);
    // Declared before the window that receives its address, so it is destroyed after that window's
    // reference.
    HeadlessWindowServices otherServices;
    otherServices.active = false;
    RCPtr<LRootWindow> other = LRootWindow::Create(nullptr, &otherServices);
    EXPECT_EQ(harness.app->AddRootWindow(other), 1);
    // Adding a window twice doesn't duplicate it: the index it already has, 1, is returned, after
    // the harness's own window at 0.
    EXPECT_EQ(harness.app->AddRootWindow(other), 1);
    EXPECT_EQ(harness.app->IndexOfRootWindow(other.Get()), 1);
    EXPECT_EQ(harness.app->GetActiveRootWindow(), harness.window);
    otherServices.active = true;
    // Both windows' services are active now, and the one at index 1 is chosen over the one at 0.
    EXPECT_EQ(harness.app->GetActiveRootWindow(), other);
    EXPECT_EQ(harness.app->RemoveRootWindow(other), 1);
    // Removing returns the index the window had, or -1 once it is no longer listed.
    EXPECT_EQ(harness.app->RemoveRootWindow(other), -1);
    EXPECT_EQ(harness.app->IndexOfRootWindow(other.Get()), -1);
    EXPECT_EQ(other->ReleaseReferences(), S_OK);

    harness.app->AdvanceMilliseconds(1500);
    harness.app->AdvanceMilliseconds(250);
    // Advances add up in milliseconds while the time is read in seconds: 1500 + 250 gives 1.75.
    EXPECT_DOUBLE_EQ(harness.app->GetTime(), 1.75);
    EXPECT_NE(harness.app->LoadCursorByName(u"UI_CURSOR_ARROW"),
              harness.app->LoadCursorByName(u"UI_CURSOR_WAIT"));
}

} // namespace
} // namespace VX
