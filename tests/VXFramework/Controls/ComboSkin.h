// The combo box tests' controls: the combo box "combo" (100 x 20, at `top` in the 400 x 300
// window) inside "box", beside "other" (takes the focus) and "passive" (takes none). `parts` are
// further children of the combo box before its list. The list's rows are 20 high and the list
// has no non-client area, so a list of n rows is 20 n high.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"

#include <string>

namespace VX::test {

inline std::string ComboControls(LONG top, const std::string& comboClass = "Framework.ComboBox",
                                 const std::string& parts = {}, const std::string& listParams = {},
                                 const std::string& comboParams = {}) {
    return R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="box" Class="Test.Recording" TabStop="1" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeToControl="Client" YSizeRel="1" YSizeAbs="0">
    <Skin Name="box" LookList="Narrow"/>
    <SubControl Name="combo" Class=")" +
           comboClass + R"(" TabStop="1" XPositionAbs="10" YPositionAbs=")" + std::to_string(top) +
           R"(" XSizeAbs="100" YSizeAbs="20">
      <Skin Name="combo" LookList="Narrow"/>)" +
           comboParams + parts + R"(
      <SubControl Name="listBox" Class="Framework.ListBox" TabStop="1" ClipToParent="False" XSizeAbs="100" YSizeAbs="20" )" +
           listParams + R"(>
        <Skin Name="listBox" LookList="Narrow"/>
        <SubControl Name="templateItem" Class="Framework.ListBoxItem" TabStop="-1" XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeAbs="20">
          <Skin Name="templateItem" LookList="Narrow"/>
        </SubControl>
      </SubControl>
    </SubControl>
  </SubControl>
  <SubControl Name="other" Class="Test.Recording" TabStop="2" XPositionAbs="300" YPositionAbs="10" XSizeAbs="50" YSizeAbs="20">
    <Skin Name="other" LookList="Narrow"/>
  </SubControl>
  <SubControl Name="passive" Class="Test.Control" TabStop="-1" XPositionAbs="300" YPositionAbs="100" XSizeAbs="50" YSizeAbs="20">
    <Skin Name="passive" LookList="Narrow"/>
  </SubControl>
</SubControl>)";
}

} // namespace VX::test
