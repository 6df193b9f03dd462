// The drop-down base's open and close rules, on a minimal drop-down whose part is a child shown
// and hidden as asked: presses on the control, on its part, on a control that takes the focus
// and on one that does not, and a drop-down that the press does not send through SetFocus.
#include "VXFramework/Controls/DropDownControl.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::RecordingControl;
using test::SkinDocument;

class TestDropDown : public LDropDownControl {
public:
    TestDropDown(const RCPtr<LControl>& parent, const Text& name) : LDropDownControl(parent, name) {
        // The window's root takes no focus, so the control is where the focus stops.
        focusBoundary = true;
    }

    bool IsDroppedDown() override {
        const RCPtr<LControl>& part = FindChild(u"part");
        return part && part->IsVisible(false) && part->GetRect().width > 0 &&
               part->GetRect().height > 0;
    }
    HRESULT ShowDropDown(bool open) override {
        calls.push_back(open ? "open" : "close");
        if (const RCPtr<LControl>& part = FindChild(u"part"))
            RCPtr<LControl>(part)->SetVisible(open);
        return S_OK;
    }

    std::vector<std::string> calls;
};

// "dd" is made a child of the root by the test (its class is registered there); the root is
// made to take no focus, so "dd" and "other" are where the focus stops and "passive" takes none.
const std::string kSkin = SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="other" Class="Test.Recording" TabStop="2" XPositionAbs="200" YPositionAbs="10" XSizeAbs="50" YSizeAbs="20">
    <Skin Name="other" LookList="Narrow"/>
  </SubControl>
  <SubControl Name="passive" Class="Test.Control" TabStop="-1" XPositionAbs="200" YPositionAbs="100" XSizeAbs="50" YSizeAbs="20">
    <Skin Name="passive" LookList="Narrow"/>
  </SubControl>
</SubControl>
<SubControl Name="dd" Class="Test.DropDown" XPositionAbs="10" YPositionAbs="10" XSizeAbs="100" YSizeAbs="20">
  <Skin Name="dd" LookList="Narrow"/>
  <SubControl Name="part" Class="Test.Control" TabStop="1" IsVisible="False" ClipToParent="False" YPositionAbs="20" XSizeAbs="100" YSizeAbs="60">
    <Skin Name="part" LookList="Narrow"/>
  </SubControl>
</SubControl>)");

// The harness with "dd", "other" and "passive" made children of the root.
struct Rig {
    Rig() : harness(kSkin) {
        harness.factory->RegisterControlCreateFunction(u"Test.DropDown",
                                                       ControlCreator<TestDropDown>);
        harness.factory->CreateControl(harness.factory->FindTopLevelDescriptor(u"dd"),
                                       harness.Root());
        harness.Root()->SetNotFocusable(true);
        harness.Root()->UpdateLayout();
        dd = dynamic_cast<TestDropDown*>(harness.Find("dd").Get());
        static_cast<RecordingControl*>(harness.Find("other").Get())->SetFocusBoundary(true);
    }
    ~Rig() { EXPECT_EQ(harness.IdleRegistrations(), 0u); }
    void Click(LONG x, LONG y) {
        harness.Press(x, y);
        harness.Release(x, y);
    }

    ControlHarness harness;
    TestDropDown* dd = nullptr;
};

constexpr LONG kOnControl[] = {50, 20};
constexpr LONG kOnPart[] = {50, 50};
constexpr LONG kOnOther[] = {220, 20};
constexpr LONG kOnPassive[] = {220, 110};

TEST(DropDownControlTest, PressesOpenAndCloseAsTheFocusMoves) {
    struct Case {
        const char* name;
        std::vector<const LONG*> presses;
        std::vector<bool> open;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"three presses on the control",
         {kOnControl, kOnControl, kOnControl},
         {true, false, true},
         {"open", "close", "open"}},
        {"a press inside the part keeps it open, one on a focus-taking control closes it",
         {kOnControl, kOnPart, kOnOther},
         {true, true, false},
         {"open", "close"}},
        {"a press on a control that takes no focus leaves it open",
         {kOnControl, kOnPassive, kOnControl},
         {true, true, false},
         {"open", "close"}},
        {"after the part had the focus a press on the control closes and stays closed",
         {kOnControl, kOnPart, kOnControl, kOnControl},
         {true, true, false, true},
         {"open", "close", "open"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        for (size_t i = 0; i < c.presses.size(); ++i) {
            rig.Click(c.presses[i][0], c.presses[i][1]);
            EXPECT_EQ(rig.dd->IsDroppedDown(), c.open[i]) << "after press " << i;
        }
        EXPECT_EQ(rig.dd->calls, c.calls);
    }
}

TEST(DropDownControlTest, TheFocusLeavingByProgramClosesIt) {
    Rig rig;
    rig.Click(kOnControl[0], kOnControl[1]);
    ASSERT_TRUE(rig.dd->IsDroppedDown());
    rig.harness.Find("other")->SetFocus(true);
    EXPECT_FALSE(rig.dd->IsDroppedDown());
    EXPECT_EQ(rig.dd->calls, (std::vector<std::string>{"open", "close"}));
    // Closed by the focus leaving, not by SetFocus: the next press opens it at once.
    rig.Click(kOnControl[0], kOnControl[1]);
    EXPECT_TRUE(rig.dd->IsDroppedDown());
}

TEST(DropDownControlTest, AControlThePressDoesNotFocusShowsItAgain) {
    Rig rig;
    rig.dd->SetNotFocusable(true);
    rig.Click(kOnControl[0], kOnControl[1]);
    rig.Click(kOnControl[0], kOnControl[1]);
    EXPECT_TRUE(rig.dd->IsDroppedDown());
    EXPECT_EQ(rig.dd->calls, (std::vector<std::string>{"open", "open"}));
}

} // namespace
} // namespace VX
