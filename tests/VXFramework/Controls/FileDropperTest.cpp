// The file dropper: drag and drop from the press on, along both axes, drop targets met in order,
// and the token gone from its parent after the release and the next idle pass.
#include "VXFramework/Controls/FileDropper.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::DropZone;
using test::SkinDocument;

// "token" at (50, 50) in "area" (300 x 200); the top-level "dropZone" at (320, 20) is made by
// the test.
const std::string kSkin = SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="area" Class="Test.Control" XSizeAbs="300" YSizeAbs="200">
    <Skin Name="area" LookList="Narrow"/>
    <SubControl Name="token" Class="Framework.FileDropper" XPositionAbs="50" YPositionAbs="50"
                XSizeAbs="20" YSizeAbs="20"><Skin Name="token" LookList="Narrow"/></SubControl>
  </SubControl>
</SubControl>
<SubControl Name="dropZone" Class="Test.DropZone" XPositionAbs="320" YPositionAbs="20"
            XSizeAbs="60" YSizeAbs="200"><Skin Name="dropZone" LookList="Narrow"/></SubControl>)");

TEST(FileDropperTest, TheTokenIsDraggedFromThePressAndLeavesAtTheRelease) {
    ControlHarness harness(kSkin);
    RCPtr<LControl> area = harness.Find("area");
    RCPtr<LControl> token = harness.Find("area/token");
    ASSERT_NE(dynamic_cast<LFileDropper*>(token.Get()), nullptr);
    EXPECT_TRUE(token->IsNotFocusable(false));
    EXPECT_TRUE(token->IsVisible(true));
    harness.Press(60, 60);
    EXPECT_EQ(token->GetDragMode(), 1);
    EXPECT_TRUE(token->GetConditions() & 0x80);
    EXPECT_FALSE(token->GetLayout()->clipToParent);
    // Both axes, past the parent's edge.
    harness.Move(160, 110);
    EXPECT_EQ(token->GetRect(), (RectT<double>{150, 100, 20, 20}));
    harness.Move(290, 240);
    EXPECT_EQ(token->GetRect(), (RectT<double>{280, 230, 20, 20}));
    harness.Release(290, 240);
    EXPECT_FALSE(token->IsVisible(false));
    EXPECT_EQ(token->GetParent(), area);
    harness.Idle();
    EXPECT_FALSE(token->GetParent());
    EXPECT_FALSE(area->FindChild(u"token"));
    // Nothing but the test holds it now.
    EXPECT_EQ(token->GetReferenceCount(), 1);
}

TEST(FileDropperTest, ADropTargetMeetsTheTokenInOrder) {
    ControlHarness harness(kSkin);
    harness.factory->RegisterControlCreateFunction(u"Test.DropZone", ControlCreator<DropZone>);
    RCPtr<LControl> zone = harness.factory->CreateControl(
        harness.factory->FindTopLevelDescriptor(u"dropZone"), harness.Root());
    ASSERT_NE(dynamic_cast<DropZone*>(zone.Get()), nullptr);
    DropZone::Log().clear();
    RCPtr<LControl> token = harness.Find("area/token");
    harness.Press(60, 60);
    harness.Move(200, 60);
    EXPECT_TRUE(DropZone::Log().empty());
    harness.Move(340, 60);
    harness.Move(345, 70);
    EXPECT_EQ(token->GetDropTarget(), zone);
    harness.Release(345, 70);
    EXPECT_EQ(DropZone::Log(), (std::vector<std::string>{"enter token", "over token", "over token",
                                                         "drop token", "leave token"}));
    harness.Idle();
    EXPECT_FALSE(harness.Find("area/token"));
    zone->Close();
}

} // namespace
} // namespace VX
