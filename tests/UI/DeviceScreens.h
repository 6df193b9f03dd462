// The main control and the device view on the screen tests' rig, on a skin of the test's own
// ("mainControl" > "viewDevice" > the view's parts, under the shipped application's name, so that
// the shipped string tables give the texts), with the engine connected to the stand-in's device.
// Values can also be posted as the engine posts them.
#pragma once

#include "UI/Common/DriverStandardPropertiesPanel.h"
#include "UI/Common/MainControl.h"
#include "UI/DeviceView.h"
#include "VXFramework/Controls/Button.h"
#include "VXFramework/Controls/Label.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/ObjectBase/Wrapper.h"
#include "VXFramework/Utilities/Storage/ParamPair.h"
#include "tests/UI/ScreenFixture.h"
#include "tests/support/ButtonSkin.h"

#include <functional>
#include <string>

namespace ui::test {

// A part 200 x 16 at (10, y).
inline std::string DevicePart(const std::string& name, const std::string& cls, int y) {
    return "<SubControl Name=\"" + name + "\" Class=\"" + cls +
           "\" XPositionAbs=\"10\" YPositionAbs=\"" + std::to_string(y) +
           "\" XSizeAbs=\"200\" YSizeAbs=\"16\"><Skin Name=\"" + name +
           "\" LookList=\"Button\"/></SubControl>\n";
}

// A skin document whose top-level "mainControl" holds the given children.
inline std::string MainControlSkin(const std::string& children) {
    std::string skin = VX::test::ButtonSkin(R"(
<SubControl Name="mainControl" Class="ControlPanel.MainControl" XSizeAbs="295" YSizeAbs="185">
  <Skin Name="mainControl" LookList="Narrow"/>
)" + children + R"(
</SubControl>)");
    const std::string testName = "Name=\"TestApp\"";
    skin.replace(skin.find(testName), testName.size(), "Name=\"RB27_Tav\"");
    return skin;
}

// The view's parts in the shipped order; `streaming` names the streaming indicator, and a part
// named `without` is left out.
inline std::string DeviceSkin(const std::string& streaming = "labelStreamingStatus",
                              const std::string& without = {}) {
    const struct {
        std::string name;
        const char* cls;
    } parts[] = {
        {"labelProductName", "Framework.Label"},
        {"panelDriverStandardProperties", "ControlPanel.Panel.DriverStandardProperties"},
        {streaming, streaming.rfind("button", 0) == 0 ? "Framework.Button" : "Framework.Label"},
        {"buttonSupport", "Framework.Button"},
        {"labelAttachedState", "Framework.Label"},
        {"labelVersion", "Framework.Label"},
        {"labelVersionNumber", "Framework.Label"}};
    std::string view = R"(<SubControl Name="viewDevice" Class="ControlPanel.View.Device"
    XSizeAbs="295" YSizeAbs="185"><Skin Name="viewDevice" LookList="Narrow"/>
)";
    int y = 10;
    for (const auto& part : parts) {
        if (part.name != without)
            view += DevicePart(part.name, part.cls, y);
        y += 20;
    }
    return MainControlSkin(view + "</SubControl>");
}

class DeviceScreens : public ScreenFixture {
public:
    // An empty skin document keeps the shipped skin. `beforeStart` prepares the fresh rig
    // (registry, stand-in) before start-up.
    explicit DeviceScreens(const std::string& skin = DeviceSkin(),
                           const std::function<void(ScreenFixture&)>& beforeStart = {},
                           const Options& options = Options())
        : ScreenFixture(options) {
        if (beforeStart)
            beforeStart(*this);
        EXPECT_EQ(Start(), S_OK);
        if (!skin.empty())
            UseSkin(skin);
        Show();
        main = VX::RCPtr<VX::LMainControl>(
            dynamic_cast<VX::LMainControl*>(window->GetRootControl().Get()));
        view = main ? main->GetDeviceView() : nullptr;
        Idle();
    }

    std::string Text(const char* path) const {
        VX::RCPtr<VX::LControl> control = Find(path);
        return control ? control->GetText().ToNarrow().c_str() : "(none)";
    }

    // One value as the engine posts it, delivered at idle time.
    void Post(std::int32_t id, const VX::Variant& value) {
        VX::ParamDescriptor descriptor;
        descriptor.id = id;
        VX::GetApplicationNotificationCenter()->PostNamedNotification(
            u"NID_PARAM_MODULE_STATE_CHANGE",
            VX::LPair<VX::ParamDescriptor, VX::Variant, VX::ParamDescriptorToString>::Create(
                descriptor, value));
        Idle();
    }
    // A list of values, as it came.
    void PostList(const VX::Variant& list) {
        VX::GetApplicationNotificationCenter()->PostNamedNotification(
            u"NID_PARAM_MODULE_STATE_CHANGE", VX::LWrapper<VX::ParamValues>::Create(list));
        Idle();
    }

    VX::RCPtr<VX::LMainControl> main;
    VX::RCPtr<VX::LDeviceView> view;
};

} // namespace ui::test
