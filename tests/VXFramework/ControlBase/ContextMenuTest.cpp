// The base control's context menu: the menus of its "CONTEXT_MENU" properties, the binding of the
// menu's hot-key commands and where a chosen bound command goes.
#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Controls/MenuDescriptor.h"
#include "VXFramework/Controls/PopupMenu.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/System/KeyNames.h"
#include "tests/VXFramework/Controls/MenuFixture.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::NotificationRecorder;
using test::SkinDocument;
using test::StringDocument;
using Text = StringT<WCHAR, char>;

const std::string kSkin = SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <SubControl Name="dotted" Class="Test.Control"/>
  <SubControl Name="groups" Class="Test.Control"/>
  <SubControl Name="prefixed" Class="Test.Control"/>
  <SubControl Name="nodots" Class="Test.Control"/>
  <SubControl Name="bare" Class="Test.Control"/>
</SubControl>
<SubControl Name="other" Class="Test.Control"/>)");

const std::string kStrings = StringDocument({
    {"TestApp|root", {{"GHK.Save", "Ctrl+VKEY_S"}, {"GHK.Both", "VKEY_F3"}}},
    {"TestApp|other", {{"GHK.Other", "VKEY_F4"}}},
    {"Test.Control|dotted",
     {{"CONTEXT_MENU.0.Save", "Save"},
      {"CONTEXT_MENU.1.More.", "More"},
      {"CONTEXT_MENU.More.0.Quit", "Quit"},
      {"CONTEXT_MENU.More.1.Both", "Both"},
      {"CONTEXT_MENU.More.2.Plain", "Plain"},
      {"CONTEXT_MENU_VIEW.0.Zoom", "Zoom"}}},
    {"Test.Control|groups",
     {{"CONTEXT_MENU_B.0.Bee", "B"}, {"CONTEXT_MENU_A.0.Ay", "A"}, {"CONTEXT_MENUX", "no dot"}}},
    {"Test.Control|prefixed",
     {{"CONTEXT_MENU_A.0.One", "One"},
      {"CONTEXT_MENU_A.1.Two", "Two"},
      {"CONTEXT_MENU_AB.0.Other", "Other"},
      {"CONTEXT_MENU_AB.1.Last", "Last"},
      {"CONTEXT_MENU_AX2.0.Third", "Third"}}},
    {"Test.Control|nodots", {{"CONTEXT_MENU", "x"}, {"CONTEXT_MENU_X", "y"}, {"LABEL", "z"}}},
});

// A level as "label=command" items, sub-menus in braces.
std::string Dump(const LMenuDescriptor& level) {
    std::string out;
    for (ULONG i = 0; i < level.GetItemCount(); ++i) {
        const RCPtr<LMenuItemDescriptor>& item = level.items.GetAt(i);
        out += (i > 0 ? "," : "") + std::string(item->label.ToNarrow().c_str());
        if (!item->command.IsEmpty())
            out += "=" + std::string(item->command.ToNarrow().c_str());
        if (item->GetItemCount() > 0)
            out += "{" + Dump(*item) + "}";
    }
    return out;
}

std::vector<std::string> Menus(const RCPtr<LControl>& control) {
    RCPtrArray<LMenuDescriptor> menus;
    EXPECT_EQ(control->BuildContextMenuDescriptor(menus), 1);
    std::vector<std::string> out;
    for (ULONG i = 0; i < menus.GetCount(); ++i)
        out.push_back(Dump(*menus.GetAt(i)));
    return out;
}

bool Bound(const RCPtr<LControl>& control, const char16_t* command) {
    LNotificationHandler<LControl>::Callback callback = nullptr;
    ULONG flags = 0;
    control->GetHandler()->GetHandler(nullptr, command, callback, flags);
    return callback == &LControl::OnMenuCommand;
}

TEST(ContextMenuTest, MenusOfTheContextMenuProperties) {
    ControlHarness harness(kSkin, u"root", kStrings);
    using Strings = std::vector<std::string>;
    // The dotted prefix makes the one menu; the group entries beside it are ignored.
    EXPECT_EQ(Menus(harness.Find("dotted")),
              (Strings{"Save=Save,More{Quit=Quit,Both=Both,Plain=Plain}"}));
    // One menu a group, in group-name order.
    EXPECT_EQ(Menus(harness.Find("groups")), (Strings{"A=Ay", "B=Bee"}));
    // A group whose name begins with another's keeps its own entries ("CONTEXT_MENU_AX2.0.Third"
    // is no "2.0.Third" of CONTEXT_MENU_A).
    EXPECT_EQ(Menus(harness.Find("prefixed")),
              (Strings{"One=One,Two=Two", "Other=Other,Last=Last", "Third=Third"}));
    // Keys without "." name no group; no property table, no menu.
    EXPECT_EQ(Menus(harness.Find("nodots")), Strings{});
    EXPECT_EQ(Menus(harness.Find("bare")), Strings{});
}

TEST(ContextMenuTest, HotKeyCommandsAreBoundAndActAsTheirKeys) {
    ControlHarness harness(kSkin, u"root", kStrings);
    harness.app->GetHotKeyManager()->AddHotKey(ParseKeyCode(u"VKEY_F2"), u"Quit");
    harness.app->GetHotKeyManager()->AddHotKey(ParseKeyCode(u"VKEY_F3"), u"Both");
    RCPtr<LControl> control = harness.Find("dotted");
    RCPtrArray<LMenuDescriptor> menus;
    control->BuildContextMenuDescriptor(menus);
    ASSERT_EQ(menus.GetCount(), 1u);
    RCPtr<LMenuDescriptor> menu = menus.GetAt(0);

    EXPECT_EQ(control->BindMenuHotKeys(nullptr, true), E_INVALIDARG);
    EXPECT_EQ(control->SetContextMenu(menu), S_OK);
    EXPECT_EQ(control->GetContextMenuRef().Get(), menu.Get());
    // The window's Save, the application's Quit (in the sub-menu) and Both (both tables).
    EXPECT_TRUE(Bound(control, u"Save"));
    EXPECT_TRUE(Bound(control, u"Quit"));
    EXPECT_TRUE(Bound(control, u"Both"));
    EXPECT_FALSE(Bound(control, u"Plain"));
    EXPECT_FALSE(Bound(control, u"More"));

    // The popup hands a chosen item's command to the menu's owner.
    RCPtr<NotificationRecorder> atWindow = NotificationRecorder::Create();
    RCPtr<NotificationRecorder> atApplication = NotificationRecorder::Create();
    for (const char16_t* name : {u"Save", u"Quit", u"Both", u"Plain"}) {
        atWindow->RegisterForNotification(RCPtr<LNotificationDistributor>(harness.window.Get()),
                                          name, 0);
        atApplication->RegisterForNotification(
            RCPtr<LNotificationDistributor>(GetApplicationNotificationCenter().Get()), name, 0);
    }
    auto choose = [&](const char16_t* command, LONG index) {
        SendNotificationTo(RCPtr<LNotificationReceiver>(control.Get()), command,
                           LMenuActivationParam::Create(menu, index));
    };
    choose(u"Save", 0);
    choose(u"Quit", 0);
    choose(u"Both", 1);
    choose(u"Plain", 2);
    EXPECT_TRUE(atWindow->events.empty());
    EXPECT_TRUE(atApplication->events.empty());
    harness.Idle();
    // A command the window has a key for goes to the window, else to the application; an
    // unbound one goes nowhere. Commands carry no parameter, as a pressed key's.
    EXPECT_EQ(atWindow->events, (std::vector<std::string>{"? Save", "? Both"}));
    EXPECT_EQ(atApplication->events, (std::vector<std::string>{"? Quit"}));
    for (const auto& parameter : atWindow->parameters)
        EXPECT_FALSE(parameter);

    // A new menu unbinds the old one's commands; no menu unbinds everything.
    RCPtr<LMenuDescriptor> small = LMenuDescriptor::Create();
    small->InsertNewItem(0, u"Quit", u"Quit", true, false);
    EXPECT_EQ(control->SetContextMenu(small), S_OK);
    EXPECT_FALSE(Bound(control, u"Save"));
    EXPECT_FALSE(Bound(control, u"Both"));
    EXPECT_TRUE(Bound(control, u"Quit"));
    EXPECT_EQ(control->SetContextMenu(nullptr), S_OK);
    EXPECT_FALSE(Bound(control, u"Quit"));
    EXPECT_FALSE(control->GetContextMenuRef());
    atWindow->UnregisterAll();
    atApplication->UnregisterAll();
}

// Records what the context menu looks like when the control's hook sees it.
class OpeningRecorder : public LControl {
public:
    OpeningRecorder(const RCPtr<LControl>& parent, const Text& name) : LControl(parent, name) {}
    void OnContextMenuOpening(const RCPtr<LControl>& menu) override {
        auto* popup = dynamic_cast<LPopupMenu*>(menu.Get());
        seen.push_back(std::string(menu->GetName().ToNarrow().c_str()) +
                       (menu->IsVisible(false) ? " shown " : " hidden ") +
                       std::to_string(popup ? popup->GetItemCount() : 0));
    }
    std::vector<std::string> seen;

protected:
    ~OpeningRecorder() override = default;
};

TEST(ContextMenuTest, ARightClickShowsTheContextMenuAtThePointer) {
    ControlHarness harness(test::MenuSkinDocument(R"(
<SubControl Name="root" Class="Test.Control" XSizeAbs="400" YSizeAbs="300">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="plain" Class="Test.Control" XPositionAbs="200" XSizeAbs="100" YSizeAbs="50">
    <Skin Name="plain" LookList="Narrow"/></SubControl>
</SubControl>
<SubControl Name="clicked" Class="Test.Opening" XSizeAbs="150" YSizeAbs="100">
  <Skin Name="clicked" LookList="Narrow"/>
</SubControl>)" + test::PopupMenuElement("contextMenu")));
    harness.factory->RegisterControlCreateFunction(u"Test.Opening",
                                                   ControlCreator<OpeningRecorder>);
    RCPtr<OpeningRecorder> control =
        RCPtr<OpeningRecorder>::DynamicCast(harness.factory->CreateControl(
            harness.factory->FindTopLevelDescriptor(u"clicked"), harness.Root()));
    ASSERT_TRUE(control);
    control->SetContextMenu(test::MakeMenu({{u"Cut", u"Cut"}, {u"Copy", u"Copy"}}));

    harness.Press(20, 30, 4);
    harness.Release(20, 30, 4);
    // The hook saw the menu hidden and filled; then it was placed at the pointer and focused.
    EXPECT_EQ(control->seen, (std::vector<std::string>{"contextMenu hidden 2"}));
    RCPtr<LPopupMenu> menu = RCPtr<LPopupMenu>::DynamicCast(control->FindChild(u"contextMenu"));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->IsVisible(true));
    EXPECT_EQ(menu->GetRectInRoot().x, 20);
    EXPECT_EQ(menu->GetRectInRoot().y, 30);
    harness.Idle();
    EXPECT_EQ(harness.window->GetFocusControl().Get(), menu.Get());
    // The menu shows a copy of the control's menu.
    EXPECT_NE(menu->GetMenuDescriptor().Get(), control->GetContextMenuRef().Get());

    // A second right click replaces it; a control without a menu shows none.
    harness.Press(40, 10, 4);
    harness.Release(40, 10, 4);
    harness.Idle();
    RCPtr<LPopupMenu> second = RCPtr<LPopupMenu>::DynamicCast(control->FindChild(u"contextMenu"));
    ASSERT_TRUE(second);
    EXPECT_NE(second.Get(), menu.Get());
    EXPECT_EQ(second->GetRectInRoot().x, 40);
    EXPECT_EQ(control->seen.size(), 2u);
    harness.Press(250, 20, 4);
    harness.Release(250, 20, 4);
    harness.Idle();
    EXPECT_FALSE(harness.Find("plain")->FindChild(u"contextMenu"));
}

} // namespace
} // namespace VX
