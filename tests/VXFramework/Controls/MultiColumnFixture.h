// Fixture skins of the multi-column list box: "table" at the window's origin with its bars (16
// thick), header buttons 100 x 20 along the top and columns 100 wide below them (from y 20), each
// a list box without bars whose template rows are 16 high (the recording renderer's lines).
#pragma once

#include "tests/VXFramework/Controls/ListBoxFixture.h"

#include <string>

namespace VX::test {

inline std::string TableHeader(int n) {
    std::string name = "buttonColumnHeader" + std::to_string(n);
    return "<SubControl Name=\"" + name + "\" Class=\"Framework.Button\" XPositionAbs=\"" +
           std::to_string((n - 1) * 100) + "\" XSizeAbs=\"100\" YSizeAbs=\"20\"><Skin Name=\"" +
           name + "\" LookList=\"Button\"/></SubControl>";
}

inline std::string TableColumn(int n, int height) {
    std::string name = "listboxNoScroll" + std::to_string(n);
    return "<SubControl Name=\"" + name +
           "\" Class=\"Framework.listboxNoScroll\" YPositionAbs=\"20\" XPositionAbs=\"" +
           std::to_string((n - 1) * 100) + "\" XSizeAbs=\"100\" YSizeAbs=\"" +
           std::to_string(height) + "\"><Skin Name=\"" + name + "\" LookList=\"Box\"/>" +
           TemplateRow() + "</SubControl>";
}

// `headers` header buttons over `columns` columns of `columnHeight` pixels in a table of
// `width` x `height`; `extra` SubControl elements stand beside the root as top-level controls.
inline std::string TableSkin(int headers, int columns, int columnHeight, int width, int height,
                             const std::string& extra = {}) {
    std::string parts = ListBars();
    for (int n = 1; n <= headers; ++n)
        parts += TableHeader(n);
    for (int n = 1; n <= columns; ++n)
        parts += TableColumn(n, columnHeight);
    return SkinWithLooks(R"(
<SubControl Name="root" Class="Test.Control" XSizeAbs="400" YSizeAbs="400">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="table" Class="Framework.listbox2ColumnSortable" XSizeAbs=")" +
                             std::to_string(width) + "\" YSizeAbs=\"" + std::to_string(height) +
                             R"(">
    <Skin Name="table" LookList="Narrow"/>)" +
                             parts + R"(
  </SubControl>
</SubControl>)" + extra,
                         {},
                         RepeatedLookList("Row", 14, "Narrow") +
                             RepeatedLookList("Box", 3, "Narrow") +
                             RepeatedLookList("Button", 14, "Narrow"));
}

} // namespace VX::test
