// A test skin with the 14-look list "Button" (every entry the kit's "Plain" look) that buttons,
// thumbs and list items pick their state looks from, beside the kit's "Plain" and "Narrow".
#pragma once

#include "tests/support/ControlHarness.h"

#include <string>

namespace VX::test {

inline std::string ButtonSkin(const std::string& subControls) {
    std::string skin = SkinDocument(subControls);
    std::string list = R"(    <LookList Name="Button" NumLooks="14">
)";
    for (int index = 0; index < 14; ++index)
        list += "      <Look Name=\"Plain\" Index=\"" + std::to_string(index) + "\"/>\n";
    list += "    </LookList>\n";
    skin.insert(skin.find("  </LookLists>"), list);
    return skin;
}

} // namespace VX::test
