// The shipped skin document as the program holds it (its APP_SKINS resource), and the screen
// tests' variant of it: the same skin with the sample-rate panel visible and two rate buttons,
// "button44100" and "button48000", beside its combo box. Use with ScreenFixture::UseSkin.
#pragma once

#include "platform/win32/Resources.h"

#include <gtest/gtest.h>

#include <string>

namespace ui::test {

inline std::string ShippedSkinDocument() {
    HRSRC found = FindResourceW(nullptr, u"APP_SKINS", u"VXXML");
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) {
        ADD_FAILURE() << "the program holds no APP_SKINS resource";
        return {};
    }
    return std::string(static_cast<const char*>(bytes), SizeofResource(nullptr, found));
}

// Replaces the one occurrence of `from`; a skin that changed so that it no longer holds it fails
// the test that asked.
inline void ReplaceOnce(std::string& document, const std::string& from, const std::string& to) {
    const size_t at = document.find(from);
    if (at == std::string::npos || document.find(from, at + 1) != std::string::npos) {
        ADD_FAILURE() << "the shipped skin does not hold exactly one " << from;
        return;
    }
    document.replace(at, from.size(), to);
}

inline std::string RateButtonsSkinDocument() {
    std::string document = ShippedSkinDocument();
    ReplaceOnce(document, R"(TabStop="3" IsVisible="False">)", R"(TabStop="3">)");
    ReplaceOnce(document, R"(<Skin Name="ControlPanel.Panel.SampleRate" LookList="Transparent"/>)",
                R"(<Skin Name="ControlPanel.Panel.SampleRate" LookList="Transparent"/>
              <SubControl Name="button44100" Class="Framework.Button" XPositionAbs="190" YPositionAbs="1" XSizeAbs="40" YSizeAbs="20" TabStop="2">
                <Skin Name="button44100" LookList="Button.Harlex"/>
              </SubControl>
              <SubControl Name="button48000" Class="Framework.Button" XPositionAbs="233" YPositionAbs="1" XSizeAbs="40" YSizeAbs="20" TabStop="3">
                <Skin Name="button48000" LookList="Button.Harlex"/>
              </SubControl>)");
    return document;
}

} // namespace ui::test
