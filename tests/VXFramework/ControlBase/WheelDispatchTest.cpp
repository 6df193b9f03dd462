// The wheel's walk through the window: up through clipping parents, past an unclipped drop-down
// to what lies under the pointer (never one control twice), and on to the focus control with the
// window point when nothing under the pointer handles it.
#include "tests/VXFramework/Utilities/Storage/AllocatorHook.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

#include <set>

namespace VX {
namespace {

using test::ControlHarness;
using test::SkinDocument;

// Logs the wheel events it is asked, "<name> (x, y)", and handles them when its name is in
// Handlers().
class WheelLog : public LControl {
public:
    WheelLog(const RCPtr<LControl>& parent, const Text& name)
        : LControl(parent, name), narrowName(name.ToNarrow().c_str()) {}
    HRESULT OnWheel(const RCPtr<LMouseWheelParam>& param) override { return Record(param); }
    HRESULT OnHorizontalWheel(const RCPtr<LMouseWheelParam>& param) override {
        return Record(param);
    }
    static std::vector<std::string>& Log() {
        static std::vector<std::string> log;
        return log;
    }
    static std::set<std::string>& Handlers() {
        static std::set<std::string> handlers;
        return handlers;
    }

protected:
    ~WheelLog() override = default;

private:
    // Converted once: a wheel event's walk makes no framework string for the log.
    HRESULT Record(const RCPtr<LMouseWheelParam>& param) {
        Log().push_back(narrowName + " (" + std::to_string(param->x) + ", " +
                        std::to_string(param->y) + ")");
        return Handlers().count(narrowName) ? S_OK : 1;
    }

    std::string narrowName;
};

// tree: outer (inner), combo with a drop-down hanging over below.
const std::string kSkin = SkinDocument(R"(
<SubControl Name="root" Class="Test.Control"><Skin Name="root" LookList="Narrow"/></SubControl>
<SubControl Name="tree" Class="Test.WheelLog" XSizeAbs="300" YSizeAbs="300">
  <Skin Name="tree" LookList="Narrow"/>
  <SubControl Name="outer" Class="Test.WheelLog" XSizeAbs="200" YSizeAbs="200">
    <Skin Name="outer" LookList="Narrow"/>
    <SubControl Name="inner" Class="Test.WheelLog" XSizeAbs="100" YSizeAbs="100">
      <Skin Name="inner" LookList="Narrow"/>
    </SubControl>
  </SubControl>
  <SubControl Name="combo" Class="Test.WheelLog" XPositionAbs="210" XSizeAbs="80" YSizeAbs="20">
    <Skin Name="combo" LookList="Narrow"/>
    <SubControl Name="drop" Class="Test.WheelLog" ClipToParent="false" Z_Order="1"
                YPositionAbs="20" XSizeAbs="80" YSizeAbs="100">
      <Skin Name="drop" LookList="Narrow"/>
    </SubControl>
  </SubControl>
  <SubControl Name="below" Class="Test.WheelLog" XPositionAbs="210" YPositionAbs="50"
              XSizeAbs="80" YSizeAbs="100"><Skin Name="below" LookList="Narrow"/></SubControl>
</SubControl>)");

struct Fixture {
    Fixture() : harness(kSkin) {
        harness.factory->RegisterControlCreateFunction(u"Test.WheelLog", ControlCreator<WheelLog>);
        tree = harness.factory->CreateControl(harness.factory->FindTopLevelDescriptor(u"tree"),
                                              harness.Root());
        WheelLog::Log().clear();
        WheelLog::Handlers().clear();
    }
    ControlHarness harness;
    RCPtr<LControl> tree;
};

TEST(WheelDispatchTest, AnUnhandledWheelBubblesThroughClippingParents) {
    Fixture fixture;
    fixture.harness.window->ApplyPendingFocus();
    fixture.harness.Wheel(10, 10, 0);
    EXPECT_EQ(WheelLog::Log(),
              (std::vector<std::string>{"inner (10, 10)", "outer (10, 10)", "tree (10, 10)"}));
    // Handled on the way: the walk ends there; horizontal codes take the same way.
    WheelLog::Log().clear();
    WheelLog::Handlers() = {"outer"};
    fixture.harness.Wheel(10, 10, 3);
    EXPECT_EQ(WheelLog::Log(), (std::vector<std::string>{"inner (10, 10)", "outer (10, 10)"}));
    EXPECT_EQ(fixture.harness.Find("")->OnMouseWheel(nullptr), -1);
    EXPECT_EQ(fixture.tree->FindChild(u"outer")->OnMouseWheelHorizontal(nullptr), -1);
}

// The walk's record of the controls asked takes one block however many it asks.
TEST(WheelDispatchTest, AWalkUpFourControlsTakesOneBlock) {
    Fixture fixture;
    const RCPtr<LControl>& inner = fixture.tree->FindChild(u"outer")->FindChild(u"inner");
    const RCPtr<LMouseWheelParam> param = LMouseWheelParam::Create({10, 10}, 0, 0);
    test::AllocatorHook hook;
    EXPECT_EQ(inner->OnMouseWheel(param), 1);
    EXPECT_EQ(hook.allocs + hook.reallocs, 1);
    EXPECT_EQ(WheelLog::Log(),
              (std::vector<std::string>{"inner (10, 10)", "outer (10, 10)", "tree (10, 10)"}));
}

TEST(WheelDispatchTest, OverAnUnclippedDropDownItReachesWhatLiesBelowOnce) {
    Fixture fixture;
    // No focus control to fall back to.
    fixture.harness.window->ApplyPendingFocus();
    ASSERT_FALSE(fixture.harness.window->GetFocusControl());
    fixture.harness.Wheel(220, 80, 1);
    EXPECT_EQ(WheelLog::Log(),
              (std::vector<std::string>{"drop (220, 80)", "below (220, 80)", "tree (220, 80)"}));
}

TEST(WheelDispatchTest, UnhandledAtTheTargetItGoesToTheFocusControlWithTheWindowPoint) {
    Fixture fixture;
    fixture.tree->FindChild(u"outer")->FindChild(u"inner")->SetFocus(true);
    WheelLog::Handlers() = {"inner"};
    fixture.harness.Wheel(250, 130, 0);
    EXPECT_EQ(WheelLog::Log(), (std::vector<std::string>{"below (250, 130)", "tree (250, 130)",
                                                         "inner (250, 130)"}));
    // Handled under the pointer: the focus control is not asked.
    WheelLog::Log().clear();
    WheelLog::Handlers() = {"inner", "below"};
    fixture.harness.Wheel(250, 130, 0);
    EXPECT_EQ(WheelLog::Log(), (std::vector<std::string>{"below (250, 130)"}));
}

} // namespace
} // namespace VX
