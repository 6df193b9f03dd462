// Any bytes as the list of values of one "NID_PARAM_MODULE_STATE_CHANGE", handed to the main
// control of the shipped screens: the program's application object on its own resources (string
// tables and skin), its engine on whatever device-control library the module path offers (none
// connected), "mainControl" in a root window of headless window services. The main control walks
// the list and applies every element it reads to the screens below it, each of which takes the
// value whatever its type.
// Checked beyond the sanitizers: the walk ends, the notification is handled, and the indicators
// show one of their two texts.
#include "DeviceControl/GeneratedCode/Engine/Inc/RootModuleEngine.h"
#include "UI/Application.h"
#include "UI/Common/MainControl.h"
#include "UI/DeviceView.h"
#include "VXFramework/Application/ApplicationBaseWin.h"
#include "VXFramework/Application/ResourceModule.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/ObjectBase/Wrapper.h"
#include "fuzz/FuzzCheck.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Modules.h"
#include "tests/support/HeadlessWindowServices.h"
#include "tests/support/RecordingRenderer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace VX;
using Text = StringT<WCHAR, char>;

namespace {

struct Screens {
    test::HeadlessWindowServices services;
    RCPtr<LControlFactory> factory;
    RCPtr<LApplication> app;
    RCPtr<LRootWindow> window;
    RCPtr<LMainControl> main;
};

Screens& Shared() {
    static Screens* screens = [] {
        auto* made = new Screens;
        // A failed remote query shows a box: answered at once, as headless boxes are.
        plat::SetMessageBoxHandler({});
        SetResourceModule(GetModuleHandleW(nullptr));
        made->factory = LControlFactory::Create(u"Tavrin Control Panel");
        FUZZ_CHECK(LoadResourceTables(*made->factory, u"::", 9) == S_OK);
        made->app = LApplication::Create(made->factory, made->factory->GetFrameworkStringTable(),
                                         u"Tavrin.exe");
        ApplicationPointer() = RCPtr<LFrameworkApp>(made->app.Get());
        FUZZ_CHECK(made->app->RunApplicationStartup() == S_OK);
        made->window = LRootWindow::Create(test::RecordingRenderer::Create(), &made->services);
        made->app->AddRootWindow(made->window);
        FUZZ_CHECK(made->window->CreateRootControl(u"mainControl") == S_OK);
        made->main =
            RCPtr<LMainControl>(dynamic_cast<LMainControl*>(made->window->GetRootControl().Get()));
        FUZZ_CHECK(made->main && made->main->GetDeviceView());
        return made;
    }();
    return *screens;
}

bool OneOf(const Text& text, const char16_t* a, const char16_t* b) {
    return text == Text(a) || text == Text(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Screens& screens = Shared();
    Variant list;
    list.m_type = VariantType::List;
    list.m_size = size;
    list.m_data.pointer = size ? list.AllocateData(size) : nullptr;
    if (size)
        std::memcpy(list.m_data.pointer, data, size);

    RCPtr<LNotification> notification =
        CreateNotification(u"NID_PARAM_MODULE_STATE_CHANGE", LWrapper<ParamValues>::Create(list));
    const RCPtr<LNotificationCenter>& center = GetApplicationNotificationCenter();
    FUZZ_CHECK(screens.main->OnParamModuleNotification(
                   RCPtr<LNotificationDistributor>(center.Get()), notification) == 1);

    // What the values set off (an exit request, the engine's own reports) is delivered, and the
    // boxes they showed are forgotten, so that nothing piles up between inputs.
    LNotificationCenterManager::GetInstance()->DispatchPendingNotifications(false);
    plat::TakeMessageBoxCalls();

    const RCPtr<LDeviceView>& view = screens.main->GetDeviceView();
    if (const RCPtr<LControl>& attached = view->GetAttachedStateControl())
        FUZZ_CHECK(OneOf(attached->GetText(), u"Hardware Connected", u"Hardware Not Connected"));
    if (const RCPtr<LControl>& streaming = view->GetStreamingStatusControl())
        FUZZ_CHECK(OneOf(streaming->GetText(), u"Streaming", u"Not Streaming"));
    return 0;
}
