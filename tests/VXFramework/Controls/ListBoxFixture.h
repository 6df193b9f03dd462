// Fixture skins of the list box tests: a list box with bars and a template row of 14 looks, or
// with fixed rows "item1"..., inside a 400 x 300 window. Text metrics are the recording
// renderer's: lines 16 high, 7 pixels a character.
#pragma once

#include "VXFramework/Controls/ListBox.h"
#include "tests/VXFramework/Controls/SkinLooks.h"
#include "tests/support/ControlHarness.h"

#include <string>
#include <vector>

namespace VX::test {

// The kit's skin document with the look list "Row" of 14 looks (each the "Narrow" look, so that
// the active index tells which look a row shows) and "Box" of 3 looks for the list box.
inline std::string ListSkinDocument(const std::string& subControls) {
    return SkinWithLooks(subControls, {},
                         RepeatedLookList("Row", 14, "Narrow") +
                             RepeatedLookList("Box", 3, "Narrow"));
}

// The bars lie against the list's right and bottom edges, 16 thick.
inline const char* ListBars() {
    return R"(
    <SubControl Name="vBar" Class="Framework.ScrollBar" XIsDocked="True" YIsDocked="True"
                XPositionToControl="Client" XPositionRel="1" XPlacementAnchor="1" XSizeAbs="16"
                YSizeToControl="Client" YSizeRel="1" YSizeAbs="0"/>
    <SubControl Name="hBar" Class="Framework.ScrollBar" XIsDocked="True" YIsDocked="True"
                YPositionToControl="Client" YPositionRel="1" YPlacementAnchor="1" YSizeAbs="16"
                XSizeToControl="Client" XSizeRel="1" XSizeAbs="0"/>)";
}

// A row as wide as the list's client area whose height follows its text.
inline std::string TemplateRow(const std::string& extra = {}) {
    return R"(<SubControl Name="templateItem" Class="Framework.ListBoxItem" XSizeToControl="Client"
        XSizeRel="1" XSizeAbs="0" YSizeAbs="0" TextOverflowYType="Expand" )" +
           extra + R"(><Skin Name="templateItem" LookList="Row"/></SubControl>)";
}

// The root (400 x 300) holding "list", 120 wide and `height` high, with bars and a template
// row; `params` go into the list's element, `children` after the template; the list shows the
// look list `looks`.
inline std::string TemplateListSkin(int height = 64, const std::string& params = {},
                                    const std::string& row = TemplateRow(),
                                    const std::string& children = {},
                                    const std::string& looks = "Box") {
    return ListSkinDocument(R"(
<SubControl Name="root" Class="Test.Control" XSizeAbs="400" YSizeAbs="300">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="list" Class="Framework.ListBox" XSizeAbs="120" YSizeAbs=")" +
                            std::to_string(height) + "\" " + params + R"(>
    <Skin Name="list" LookList=")" +
                            looks + "\"/>" + ListBars() + row + children + R"(
  </SubControl>
</SubControl>)");
}

// "list" with fixed rows item1 ... itemN of 16 pixels, texts "f1" ... "fN".
inline std::string FixedListSkin(int rows, int height = 64) {
    std::string items;
    for (int n = 1; n <= rows; ++n) {
        std::string name = "item" + std::to_string(n);
        items += R"(<SubControl Name=")" + name + R"(" Class="Framework.ListBoxItem"
            XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeAbs="16" YPositionAbs=")" +
                 std::to_string((n - 1) * 16) + R"("><Skin Name=")" + name +
                 R"(" LookList="Row"/></SubControl>)";
    }
    return ListSkinDocument(R"(
<SubControl Name="root" Class="Test.Control" XSizeAbs="400" YSizeAbs="300">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="list" Class="Framework.ListBox" XSizeAbs="120" YSizeAbs=")" +
                            std::to_string(height) + R"(">
    <Skin Name="list" LookList="Box"/>)" +
                            ListBars() + items + R"(
  </SubControl>
</SubControl>)");
}

// A top-level control of the skin created now as a child of the root: tests that change the
// renderer's metrics or register classes of their own make their list after that.
inline RCPtr<LControl> CreateLater(ControlHarness& harness, const char16_t* name) {
    return harness.factory->CreateControl(harness.factory->FindTopLevelDescriptor(name),
                                          harness.Root());
}

inline LListBox* ListBox(const RCPtr<LControl>& control) {
    return dynamic_cast<LListBox*>(control.Get());
}

// Items from texts, each a stringable data object.
inline void FillItems(LListBox& list, const std::vector<std::u16string>& texts) {
    list.SetItemCount(static_cast<LONG>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i)
        list.SetItemData(
            static_cast<LONG>(i),
            RCPtr<LRefCountedObject>(LControlFactory::MakeStringable(texts[i].c_str()).Get()));
}

// The texts the rows show, top first.
inline std::vector<std::u16string> RowTexts(LListBox& list) {
    std::vector<std::u16string> texts;
    for (ULONG p = 0; p < list.GetRowCount(); ++p)
        texts.emplace_back(list.GetRow(p)->GetText().c_str());
    return texts;
}

} // namespace VX::test
