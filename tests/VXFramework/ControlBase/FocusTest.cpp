// Focus: the tab order walk, focusability, giving the focus to controls and containers, and what
// moves it away.
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::RecordingControl;
using test::SkinDocument;

// panel (c1, c2), button, edit in tab order; lone holds one child; negative is not focusable.
const std::string kSkin = SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <SubControl Name="panel" Class="Test.Control" TabStop="1" XSizeAbs="100" YSizeAbs="100">
    <SubControl Name="c2" Class="Test.Recording" TabStop="2" XSizeAbs="10" YSizeAbs="10"/>
    <SubControl Name="c1" Class="Test.Recording" TabStop="1" XSizeAbs="10" YSizeAbs="10"/>
  </SubControl>
  <SubControl Name="edit" Class="Test.Control" TabStop="4" XSizeAbs="10" YSizeAbs="10"/>
  <SubControl Name="button" Class="Test.Control" TabStop="3" XSizeAbs="10" YSizeAbs="10"/>
  <SubControl Name="lone" Class="Test.Control" TabStop="5" XSizeAbs="30" YSizeAbs="30">
    <SubControl Name="only" Class="Test.Recording" XSizeAbs="10" YSizeAbs="10"/>
  </SubControl>
  <SubControl Name="negative" Class="Test.Control" TabStop="-1" XSizeAbs="30" YSizeAbs="30">
    <SubControl Name="inside" Class="Test.Recording" XSizeAbs="10" YSizeAbs="10"/>
  </SubControl>
</SubControl>)");

std::string Name(const RCPtr<LControl>& control) {
    return control ? control->GetName().ToNarrow().c_str() : "(null)";
}

TEST(FocusTest, TheTabWalk) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> root = harness.Root();
    RCPtr<LControl> panel = harness.Find("panel");
    // Tab order: negative (-1), panel, button, edit, lone; the walk wraps and does not ask
    // whether a control can take the focus.
    EXPECT_EQ(Name(root->NextTabControl(harness.Find("lone"), false)), "negative");
    EXPECT_EQ(Name(root->NextTabControl(harness.Find("negative"), true)), "lone");
    EXPECT_EQ(Name(root->NextTabControl(harness.Find("button"), false)), "edit");
    EXPECT_EQ(Name(root->NextTabControl(harness.Find("panel/c1"), false)), "(null)");
    EXPECT_EQ(Name(panel->NextTabControl(harness.Find("panel/c1"), false)), "c2");
    EXPECT_EQ(Name(panel->NextTabControl(harness.Find("panel/c2"), false)), "c1");
    // The single child itself, while it is visible and enabled.
    RCPtr<LControl> lone = harness.Find("lone");
    EXPECT_EQ(Name(lone->NextTabControl(harness.Find("lone/only"), false)), "only");
    harness.Find("lone/only")->SetEnabled(false);
    EXPECT_EQ(Name(lone->NextTabControl(harness.Find("lone/only"), false)), "(null)");
    // With the others hidden, nothing.
    harness.Find("panel/c2")->SetVisible(false);
    EXPECT_EQ(Name(panel->NextTabControl(harness.Find("panel/c1"), false)), "(null)");

    // The first and last that can take the focus or hold a control that can.
    EXPECT_EQ(Name(root->FirstTabControl()), "panel");
    EXPECT_EQ(Name(root->LastTabControl()), "lone");
}

TEST(FocusTest, ANotFocusablePanelHidesItsDescendantsUnlessOneIsABoundary) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> negative = harness.Find("negative");
    auto* inside = dynamic_cast<RecordingControl*>(harness.Find("negative/inside").Get());
    ASSERT_NE(inside, nullptr);
    EXPECT_TRUE(negative->IsNotFocusable(false));
    EXPECT_TRUE(inside->IsNotFocusable(true));
    EXPECT_FALSE(inside->CanTakeFocus());
    EXPECT_FALSE(negative->HasFocusableDescendant());
    inside->SetFocusBoundary(true);
    EXPECT_FALSE(inside->IsNotFocusable(true));
    EXPECT_TRUE(inside->CanTakeFocus());
}

TEST(FocusTest, SetNotFocusableKeepsTheTabStopSign) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> button = harness.Find("button");
    RCPtr<LControl> negative = harness.Find("negative");
    RCPtr<LControl> only = harness.Find("lone/only");
    EXPECT_EQ(only->GetLayout()->tabStop, 0);
    only->SetNotFocusable(true);
    EXPECT_EQ(only->GetLayout()->tabStop, -1);
    EXPECT_EQ(negative->GetLayout()->tabStop, -1);
    negative->GetLayout()->tabStop = -3;
    negative->SetNotFocusable(false);
    EXPECT_EQ(negative->GetLayout()->tabStop, 3);
    EXPECT_FALSE(negative->IsNotFocusable(false));
    button->SetNotFocusable(true);
    EXPECT_EQ(button->GetLayout()->tabStop, -3);
    // The tab order is rebuilt: the control that is not focusable sorts first.
    EXPECT_EQ(Name(harness.Root()->GetChildren().GetAt(0, 2)), "button");
}

TEST(FocusTest, FocusGoesIntoContainersAndLeavesTheOldPath) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> root = harness.Root();
    RCPtr<LControl> panel = harness.Find("panel");
    RCPtr<LControl> c1 = harness.Find("panel/c1");
    RCPtr<LControl> c2 = harness.Find("panel/c2");
    RCPtr<LControl> button = harness.Find("button");
    // The window had the focus: the root passed it to its first focusable descendant.
    EXPECT_EQ(harness.window->GetFocusControl(), c1);
    EXPECT_TRUE(c1->HasFocus());
    EXPECT_TRUE(panel->ContainsFocus());
    EXPECT_TRUE(root->ContainsFocus());

    EXPECT_EQ(panel->SetFocus(false), S_OK);
    EXPECT_EQ(harness.window->GetFocusControl(), c1);
    EXPECT_EQ(button->SetFocus(true), S_OK);
    EXPECT_FALSE(c1->HasFocus());
    EXPECT_FALSE(panel->ContainsFocus());
    EXPECT_TRUE(button->HasFocus());
    EXPECT_TRUE(root->ContainsFocus());
    EXPECT_EQ(harness.window->GetFocusControl(), button);

    EXPECT_EQ(panel->SetFocus(false), S_OK);
    EXPECT_EQ(harness.window->GetFocusControl(), c2);
    EXPECT_FALSE(button->HasFocus());
    EXPECT_TRUE(panel->ContainsFocus());

    // A focus holder that refuses to let go keeps it.
    dynamic_cast<RecordingControl*>(c2.Get())->releasesFocus = false;
    EXPECT_EQ(button->SetFocus(true), E_FAIL);
    EXPECT_EQ(harness.window->GetFocusControl(), c2);
    dynamic_cast<RecordingControl*>(c2.Get())->releasesFocus = true;

    // A control that cannot take the focus hands the request to the root.
    RCPtr<LControl> inside = harness.Find("negative/inside");
    EXPECT_EQ(inside->SetFocus(true), S_OK);
    EXPECT_EQ(harness.window->GetFocusControl(), c2);
}

// A control that counts the focus walks that enter it.
class WalkCountingControl : public LControl {
public:
    WalkCountingControl(const RCPtr<LControl>& parent, const StringT<WCHAR, char>& name)
        : LControl(parent, name) {}
    bool HasFocusableDescendant() override {
        ++Walks();
        return LControl::HasFocusableDescendant();
    }
    static ULONG& Walks() {
        static ULONG walks = 0;
        return walks;
    }

protected:
    ~WalkCountingControl() override = default;
};

// Controls c0 to c<depth - 1> of the class, each inside the one before.
std::string NestedChain(int depth, const char* className) {
    std::string chain;
    for (int i = 0; i < depth; ++i)
        chain += R"(<SubControl Name="c)" + std::to_string(i) + R"(" Class=")" + className +
                 R"(" XSizeAbs="10" YSizeAbs="10">)";
    for (int i = 0; i < depth; ++i)
        chain += "</SubControl>";
    return chain;
}

// The innermost control of a chain made from NestedChain, from its outermost one.
RCPtr<LControl> Innermost(RCPtr<LControl> control, int depth) {
    for (int i = 1; i < depth && control; ++i)
        control = control->FindChild(StringT<WCHAR, char>(("c" + std::to_string(i)).c_str()));
    return control;
}

TEST(FocusTest, AskingANestedChainForFocusVisitsEachControlOnce) {
    // A chain of 16 nested controls whose innermost one takes the focus, beside the root.
    constexpr int kDepth = 16;
    ControlHarness harness(SkinDocument(R"(<SubControl Name="root" Class="Test.Control"/>)" +
                                        NestedChain(kDepth, "Test.Counting")));
    RCPtr<LControlFactory> factory = GetFrameworkApp()->GetControlFactory();
    factory->RegisterControlCreateFunction(u"Test.Counting", ControlCreator<WalkCountingControl>);
    RCPtr<LControl> outer =
        factory->CreateControl(factory->FindTopLevelDescriptor(u"c0"), harness.Root());
    ASSERT_TRUE(outer);
    RCPtr<LControl> inner = Innermost(outer, kDepth);
    ASSERT_TRUE(inner);

    WalkCountingControl::Walks() = 0;
    EXPECT_TRUE(outer->HasFocusableDescendant());
    EXPECT_LE(WalkCountingControl::Walks(), ULONG{kDepth});
    WalkCountingControl::Walks() = 0;
    EXPECT_FALSE(outer->CanTakeFocus());
    EXPECT_TRUE(inner->CanTakeFocus());
    EXPECT_LE(WalkCountingControl::Walks(), ULONG{kDepth + 1});
    WalkCountingControl::Walks() = 0;
    EXPECT_EQ(outer->SetFocus(true), S_OK);
    EXPECT_EQ(harness.window->GetFocusControl(), inner);
    EXPECT_LE(WalkCountingControl::Walks(), ULONG{4 * kDepth * kDepth});
}

// A control that counts how often it is asked to give up the focus, and may refuse.
class AskCountingControl : public LControl {
public:
    AskCountingControl(const RCPtr<LControl>& parent, const StringT<WCHAR, char>& name)
        : LControl(parent, name) {}
    bool CanReleaseFocus() override {
        ++Asks();
        return Releases();
    }
    static ULONG& Asks() {
        static ULONG asks = 0;
        return asks;
    }
    static bool& Releases() {
        static bool releases = true;
        return releases;
    }

protected:
    ~AskCountingControl() override = default;
};

TEST(FocusTest, AHandOffAsksTheFocusedControlOnce) {
    // The focus holder beside a chain of nested containers whose innermost control takes it:
    // the request passes down the chain, but the holder is asked only once.
    constexpr int kDepth = 6;
    ControlHarness harness(SkinDocument(R"(<SubControl Name="root" Class="Test.Control"/>
        <SubControl Name="holder" Class="Test.Asking" XSizeAbs="10" YSizeAbs="10"/>)" +
                                        NestedChain(kDepth, "Test.Control")));
    RCPtr<LControlFactory> factory = GetFrameworkApp()->GetControlFactory();
    factory->RegisterControlCreateFunction(u"Test.Asking", ControlCreator<AskCountingControl>);
    RCPtr<LControl> holder =
        factory->CreateControl(factory->FindTopLevelDescriptor(u"holder"), harness.Root());
    RCPtr<LControl> outer =
        factory->CreateControl(factory->FindTopLevelDescriptor(u"c0"), harness.Root());
    ASSERT_TRUE(holder && outer);
    RCPtr<LControl> inner = Innermost(outer, kDepth);
    ASSERT_TRUE(inner);

    struct Case {
        bool releases;
        HRESULT result;
        const char* focused;
    };
    for (const Case& c : {Case{false, E_FAIL, "holder"}, Case{true, S_OK, "c5"}}) {
        ASSERT_EQ(holder->SetFocus(true), S_OK);
        AskCountingControl::Releases() = c.releases;
        AskCountingControl::Asks() = 0;
        EXPECT_EQ(outer->SetFocus(true), c.result) << c.focused;
        EXPECT_EQ(AskCountingControl::Asks(), 1u) << c.focused;
        EXPECT_EQ(Name(harness.window->GetFocusControl()), c.focused);
        AskCountingControl::Releases() = true;
    }
    EXPECT_TRUE(inner->HasFocus());
    EXPECT_TRUE(outer->ContainsFocus());
}

TEST(FocusTest, HidingDisablingOrEmptyingTheFocusedControlHandsTheFocusToItsParent) {
    struct Case {
        const char* what;
        void (*act)(LControl& only);
    };
    const Case cases[] = {
        {"hidden", [](LControl& only) { only.SetVisible(false); }},
        {"disabled", [](LControl& only) { only.SetEnabled(false); }},
        {"sized to 0",
         [](LControl& only) {
             LPositionSpec position;
             LSizeSpec size;
             only.GetLayout()->GetAxis(0, position, size);
             size.abs = 0;
             only.SetAxisPlacement(0, position, size);
         }},
    };
    for (const Case& c : cases) {
        ControlHarness harness(kSkin);
        RCPtr<LControl> lone = harness.Find("lone");
        RCPtr<LControl> only = harness.Find("lone/only");
        ASSERT_EQ(only->SetFocus(true), S_OK) << c.what;
        ASSERT_EQ(harness.window->GetFocusControl(), only) << c.what;
        c.act(*only);
        EXPECT_FALSE(only->HasFocus()) << c.what;
        EXPECT_TRUE(lone->HasFocus()) << c.what;
        EXPECT_FALSE(lone->ContainsFocus()) << c.what;
        EXPECT_EQ(harness.window->GetFocusControl(), lone) << c.what;
    }
}

TEST(FocusTest, TheWindowLosingAndRegainingTheFocusRestoresIt) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> button = harness.Find("button");
    ASSERT_EQ(button->SetFocus(true), S_OK);
    harness.window->OnWindowUnfocused();
    EXPECT_FALSE(harness.window->GetFocusControl());
    EXPECT_EQ(harness.window->GetLastFocusControl(), button);
    EXPECT_FALSE(button->HasFocus());
    EXPECT_FALSE(harness.Root()->ContainsFocus());
    harness.window->OnWindowFocused();
    EXPECT_EQ(harness.window->GetFocusControl(), button);
    EXPECT_TRUE(button->HasFocus());
    EXPECT_TRUE(harness.Root()->ContainsFocus());
}

} // namespace
} // namespace VX
