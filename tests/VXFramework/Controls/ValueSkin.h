// The kit's button skin (ButtonSkin) with the three-look lists "Three" (the track looks of a
// slider and of a scroll bar's channel: three copies of "Narrow", whose client area is the whole
// control) and "InsetThree" (three copies of "Plain", whose client area is inset by 2 on each
// side), and what the value-control tests check at their end.
#pragma once

#include "tests/support/ButtonSkin.h"
#include "tests/support/ControlHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace VX::test {

inline std::string ValueSkin(const std::string& subControls) {
    std::string skin = ButtonSkin(subControls);
    skin.insert(skin.find("  </LookLists>"), R"(    <LookList Name="Three" NumLooks="3">
      <Look Name="Narrow" Index="0"/>
      <Look Name="Narrow" Index="1"/>
      <Look Name="Narrow" Index="2"/>
    </LookList>
    <LookList Name="InsetThree" NumLooks="3">
      <Look Name="Plain" Index="0"/>
      <Look Name="Plain" Index="1"/>
      <Look Name="Plain" Index="2"/>
    </LookList>
)");
    return skin;
}

// No control of the window holds an idle registration any more.
inline void ExpectNoIdleRegistration(const ControlHarness& harness) {
    EXPECT_EQ(harness.IdleRegistrations(), 0u);
}

} // namespace VX::test
