// Skin pieces of the checked list tests: the template row, 20 high, with a 12 x 12 check box at
// 2, 4 (look lists "Row" and "Check" of 14 looks), and icons: the look "Icons" docks three image
// parts (three quarters of the test program's atlas image, which the program carries as a
// resource) and, between the first two, the solid "Fill" part, which has no bitmap. Decoding the
// images needs a GDI+ session (RenderKit.h).
#pragma once

#include <string>
#include <tuple>

namespace VX::test {

inline std::string CheckedTemplateRow() {
    return R"(
    <SubControl Name="templateItem" Class="Framework.CheckedListBoxItem" TabStop="-1"
                XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeAbs="20">
      <Skin Name="templateItem" LookList="Row"/>
      <SubControl Name="checkBox" Class="Framework.Button" XPositionAbs="2" YPositionAbs="4"
                  XSizeAbs="12" YSizeAbs="12">
        <Skin Name="checkBox" LookList="Check"/>
      </SubControl>
    </SubControl>)";
}

inline std::string IconLook() {
    return R"(<Look Name="Icons">
  <ClientPart Name="Fill" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
  <NonClientParts Name="Icons.Parts">
    <NonClientPart Name="IconA" OffsetLeft="0" OffsetTop="0"/>
    <NonClientPart Name="Fill" OffsetLeft="8" OffsetTop="0"/>
    <NonClientPart Name="IconB" OffsetLeft="16" OffsetTop="0"/>
    <NonClientPart Name="IconC" OffsetLeft="24" OffsetTop="0"/>
  </NonClientParts>
</Look>
)";
}

// The skin document with the three image parts added.
inline std::string WithIconParts(std::string document) {
    std::string parts;
    for (auto [name, x, y] :
         {std::tuple{"A", 0, 0}, std::tuple{"B", 10, 0}, std::tuple{"C", 0, 10}})
        parts +=
            std::string(R"(<Part Name="Icon)") + name +
            R"(" Width="10" Height="10" ResizeType="Stretch" ImageFile="::Atlas.png" ImageLocX=")" +
            std::to_string(x) + R"(" ImageLocY=")" + std::to_string(y) + R"("/>)";
    document.insert(document.find("  </Parts>"), parts);
    return document;
}

} // namespace VX::test
