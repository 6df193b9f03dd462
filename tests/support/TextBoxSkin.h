// A test skin of a text box ("box", tab stop 1) and a plain control beside it ("other", tab stop
// 2) under the root control "root", for the tests of text editing and of the edit requests.
#pragma once

#include "tests/support/ControlHarness.h"

#include <string>

namespace VX::test {

inline const std::string& TextBoxSkin() {
    static const std::string skin = SkinDocument(R"(
<SubControl Name="root" Class="Test.Control" XSizeAbs="400" YSizeAbs="300">
  <Skin Name="root" LookList="Plain"/>
  <SubControl Name="box" Class="Framework.TextBox" TabStop="1"
              XPositionAbs="10" YPositionAbs="10" XSizeAbs="200" YSizeAbs="20">
    <Skin Name="box" LookList="Plain"/>
  </SubControl>
  <SubControl Name="other" Class="Test.Control" TabStop="2"
              XPositionAbs="10" YPositionAbs="100" XSizeAbs="50" YSizeAbs="20">
    <Skin Name="other" LookList="Plain"/>
  </SubControl>
</SubControl>)");
    return skin;
}

} // namespace VX::test
