// Fixture skins of the menu tests: a popup menu whose rows (not focusable, 14 looks, 16 high, 7
// pixels a character) carry a 12-pixel check box on the left and a 40-pixel hot-key label on the
// right, so that a row's frame is 12 + 20 = 32 pixels; an owner control that records the commands
// it receives and answers QueryCommand as the test says.
#pragma once

#include "VXFramework/Controls/MenuDescriptor.h"
#include "VXFramework/Controls/PopupMenu.h"
#include "tests/VXFramework/Controls/SkinLooks.h"
#include "tests/support/ControlHarness.h"

#include <functional>
#include <string>
#include <vector>

namespace VX::test {

// The look lists "Row" (14 looks), "Box" (3 looks), "InsetBox" (3 looks whose client area is inset
// by 2), "Check" (9 looks) and "Field" (12 looks, for a text box), then `lookLists`.
inline std::string MenuSkinDocument(const std::string& subControls,
                                    const std::string& lookLists = {}) {
    return SkinWithLooks(
        subControls, {},
        RepeatedLookList("Row", 14, "Narrow") + RepeatedLookList("Box", 3, "Narrow") +
            RepeatedLookList("InsetBox", 3, "Plain") + RepeatedLookList("Check", 9, "Narrow") +
            RepeatedLookList("Field", 12, "Narrow") + lookLists);
}

// A menu row; without `parts` it has no check box and no hot-key label.
inline std::string MenuRow(bool parts = true) {
    std::string children;
    if (parts)
        children = R"(
      <SubControl Name="checkBox" Class="Framework.Button" XSizeAbs="12" YSizeAbs="12">
        <Skin Name="checkBox" LookList="Check"/></SubControl>
      <SubControl Name="hotKeyLabel" Class="Framework.Label" XPositionRel="1"
                  XPlacementAnchor="1" XSizeAbs="40" YSizeAbs="16">
        <Skin Name="hotKeyLabel" LookList="Narrow"/></SubControl>)";
    return R"(
    <SubControl Name="templateItem" Class="Framework.MenuItem" XSizeToControl="Client"
                XSizeRel="1" XSizeAbs="0" YSizeAbs="0" TextOverflowYType="Expand" TabStop="-1">
      <Skin Name="templateItem" LookList="Row"/>)" +
           children + R"(
    </SubControl>)";
}

// A popup menu element named `name` (top-level or child), 100 wide at first, with the look list
// `looks`.
inline std::string PopupMenuElement(const std::string& name, const std::string& row = MenuRow(),
                                    const std::string& attributes = {},
                                    const std::string& looks = "Box") {
    return R"(
  <SubControl Name=")" +
           name + R"(" Class="Framework.PopupMenu" XSizeAbs="100" YSizeAbs="16" )" + attributes +
           R"(>
    <Skin Name=")" +
           name + R"(" LookList=")" + looks + R"("/>)" + row + R"(
  </SubControl>)";
}

// The root (400 x 300), the top-level "owner" (a MenuOwner of 400 x 300 once created with
// CreateOwner) and the top-level "contextMenu" with the look list `menuLooks`.
inline std::string ContextMenuSkin(const std::string& row = MenuRow(),
                                   const std::string& ownerChildren = {},
                                   const std::string& menuLooks = "Box") {
    return MenuSkinDocument(R"(
<SubControl Name="root" Class="Test.Control" XSizeAbs="400" YSizeAbs="300">
  <Skin Name="root" LookList="Narrow"/>
</SubControl>
<SubControl Name="owner" Class="Test.MenuOwner" XSizeAbs="400" YSizeAbs="300">
  <Skin Name="owner" LookList="Narrow"/>)" +
                            ownerChildren + R"(
</SubControl>)" + PopupMenuElement("contextMenu", row, {}, menuLooks));
}

// A control that owns menus: it records the commands it receives ("<command> <index>" with the
// activation's item index) and lets the test answer QueryCommand.
class MenuOwner : public LControl {
public:
    MenuOwner(const RCPtr<LControl>& parent, const Text& name) : LControl(parent, name) {}

    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification) override {
        if (notification) {
            auto* param = dynamic_cast<LMenuActivationParam*>(notification->GetParameter().Get());
            if (param) {
                commands.push_back(std::string(Text(notification->GetID()).ToNarrow().c_str()) +
                                   " " + std::to_string(param->index));
                menus.push_back(param->menu);
            }
        }
        return LControl::ReceiveNotification(sender, notification);
    }
    LONG QueryCommand(const RCPtr<LMenuDescriptor>&, LONG, const WCHAR* command,
                      LMenuItemInfo& state) override {
        if (!query)
            return 1;
        queried.push_back(std::string(Text(command).ToNarrow().c_str()));
        return query(Text(command), state);
    }

    std::vector<std::string> commands;
    std::vector<RCPtr<LMenuDescriptor>> menus;
    std::vector<std::string> queried;
    std::function<LONG(const Text&, LMenuItemInfo&)> query;

protected:
    ~MenuOwner() override = default;
};

// The skin's "owner" created as a child of the root.
inline RCPtr<MenuOwner> CreateOwner(ControlHarness& harness) {
    harness.factory->RegisterControlCreateFunction(u"Test.MenuOwner", ControlCreator<MenuOwner>);
    return RCPtr<MenuOwner>::DynamicCast(harness.factory->CreateControl(
        harness.factory->FindTopLevelDescriptor(u"owner"), harness.Root()));
}

// A menu from (label, command) pairs; "-" is a separator.
inline RCPtr<LMenuDescriptor>
MakeMenu(const std::vector<std::pair<std::u16string, std::u16string>>& items) {
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    for (const auto& [label, command] : items) {
        if (label == u"-")
            menu->InsertSeparator(menu->GetItemCount());
        else
            menu->InsertNewItem(menu->GetItemCount(), label.c_str(), command.c_str(), true, false);
    }
    return menu;
}

inline LPopupMenu* AsMenu(const RCPtr<LControl>& control) {
    return dynamic_cast<LPopupMenu*>(control.Get());
}

} // namespace VX::test
