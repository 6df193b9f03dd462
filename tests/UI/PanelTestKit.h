// The panels' tests' kit: parts of their test skins (on the kit's button skin), a combo box with
// its list of 20-high rows and a control of any class, and the texts a combo box lists.
#pragma once

#include "VXFramework/Controls/ComboBox.h"
#include "VXFramework/Controls/ListBox.h"

#include <string>
#include <vector>

namespace ui::test {

inline std::string ComboPart(const std::string& name, long x, long y) {
    return R"(
      <SubControl Name=")" +
           name + R"(" Class="Framework.ComboBox" TabStop="1" XPositionAbs=")" + std::to_string(x) +
           R"(" YPositionAbs=")" + std::to_string(y) + R"(" XSizeAbs="100" YSizeAbs="20">
        <Skin Name="combo" LookList="Narrow"/>
        <SubControl Name="listBox" Class="Framework.ListBox" TabStop="1" ClipToParent="False" XSizeAbs="100" YSizeAbs="20">
          <Skin Name="listBox" LookList="Narrow"/>
          <SubControl Name="templateItem" Class="Framework.ListBoxItem" TabStop="-1" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeAbs="20">
            <Skin Name="templateItem" LookList="Narrow"/>
          </SubControl>
        </SubControl>
      </SubControl>)";
}

// lookList "Button" for buttons (their 14 looks), else "Narrow".
inline std::string Part(const std::string& name, const std::string& controlClass, long x, long y,
                        long width = 60, const std::string& lookList = "Narrow") {
    return R"(
      <SubControl Name=")" +
           name + R"(" Class=")" + controlClass + R"(" TabStop="2" XPositionAbs=")" +
           std::to_string(x) + R"(" YPositionAbs=")" + std::to_string(y) + R"(" XSizeAbs=")" +
           std::to_string(width) + R"(" YSizeAbs="20">
        <Skin Name="part" LookList=")" +
           lookList + R"("/>
      </SubControl>)";
}

// The texts of the combo box's items, in order ("" for an item without data).
inline std::vector<std::string> ComboItemTexts(const VX::LComboBox& combo) {
    std::vector<std::string> texts;
    const ULONG count = combo.GetListBox() ? combo.GetListBox()->GetItemCount() : 0;
    for (ULONG i = 0; i < count; ++i) {
        VX::RCPtr<VX::LRefCountedObject> data = combo.GetItemData(static_cast<LONG>(i));
        texts.push_back(data ? data->ToString().ToNarrow().c_str() : "");
    }
    return texts;
}

} // namespace ui::test
