// A test skin with looks whose colours tell where a control is opaque: "Solid" (a grey client part
// over the whole control), "Framed" (a grey frame of four 4-pixel edge parts around a black client
// part inset by 4), "Clear" (a client part of fully transparent colour) and the
// two-look list "Fade" (Solid, Framed) for cross-fades, beside the kit's "Plain" and "Narrow".
#pragma once

#include "tests/support/ControlHarness.h"

#include <string>

namespace VX::test {

inline std::string DrawingSkin(const std::string& subControls) {
    std::string skin = SkinDocument(subControls);
    auto insert = [&skin](const std::string& before, const std::string& text) {
        skin.insert(skin.find(before), text);
    };
    insert("  </Colorizers>",
           R"(    <Colorizer Name="None" ColorType="SolidFill" Color="0x00000000"/>
)");
    insert(
        "  </Parts>",
        R"(    <Part Name="Clear" Width="4" Height="4" ResizeType="Stretch" ColorizerName="None"/>
    <Part Name="Dark" Width="4" Height="4" ResizeType="Stretch" ColorizerName="Ink"/>
)");
    insert("  </Looks>",
           R"(    <Look Name="Solid">
      <ClientPart Name="Fill" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
    </Look>
    <Look Name="Framed">
      <ClientPart Name="Dark" OffsetLeft="4" OffsetTop="4" OffsetRight="-4" OffsetBottom="-4"/>
      <NonClientParts Name="Framed.Parts">
        <NonClientPart Name="Fill" OffsetLeft="0" OffsetTop="0" OffsetRight="0"/>
        <NonClientPart Name="Fill" OffsetLeft="0" OffsetRight="0" OffsetBottom="0"/>
        <NonClientPart Name="Fill" OffsetLeft="0" OffsetTop="0" OffsetBottom="0"/>
        <NonClientPart Name="Fill" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
      </NonClientParts>
    </Look>
    <Look Name="Clear">
      <ClientPart Name="Clear" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
    </Look>
)");
    insert("  </LookLists>",
           R"(    <LookList Name="Solid" NumLooks="1"><Look Name="Solid" Index="0"/></LookList>
    <LookList Name="Framed" NumLooks="1"><Look Name="Framed" Index="0"/></LookList>
    <LookList Name="Clear" NumLooks="1"><Look Name="Clear" Index="0"/></LookList>
    <LookList Name="Fade" NumLooks="2">
      <Look Name="Solid" Index="0"/>
      <Look Name="Framed" Index="1"/>
    </LookList>
)");
    return skin;
}

} // namespace VX::test
