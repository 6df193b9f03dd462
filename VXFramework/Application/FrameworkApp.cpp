#include "VXFramework/Application/FrameworkApp.h"

#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/Renderer/FontRenderer/Font.h"
#include "VXFramework/Renderer/Renderer.h"
#include "VXFramework/System/HotKeys.h"
#include "platform/user32/Input.h"

namespace VX {

namespace {

LFrameworkApp* g_frameworkApp = nullptr;

const RCPtr<LRootWindow>& NullRootWindow() {
    static const RCPtr<LRootWindow> null;
    return null;
}

} // namespace

LFrameworkApp::LFrameworkApp() : LFrameworkApp(nullptr, nullptr, {}) {}

LFrameworkApp::LFrameworkApp(const RCPtr<LControlFactory>& factory,
                             const RCPtr<LStringTable>& frameworkStrings,
                             const StringT<char, WCHAR>& commandLine)
    : controlFactory(factory), commandLine(commandLine), frameworkStrings(frameworkStrings) {
    g_frameworkApp = this;
    const RCPtr<LNotificationCenter>& center = GetApplicationNotificationCenter();
    hotKeyManager = LGlobalHotKeyManager::Create(center ? center->GetPostingReceiver() : nullptr);
    if (controlFactory)
        applicationStrings = controlFactory->GetApplicationStringTable();
}

LFrameworkApp::~LFrameworkApp() {
    if (g_frameworkApp == this)
        g_frameworkApp = nullptr;
}

RCPtr<LRenderer> LFrameworkApp::GetRenderer() {
    if (rootWindows.GetCount() == 0 || !rootWindows.GetAt(0))
        return nullptr;
    return rootWindows.GetAt(0)->GetRenderer();
}

LONG LFrameworkApp::AddRootWindow(const RCPtr<LRootWindow>& window) {
    LONG index = IndexOfRootWindow(window.Get());
    if (index >= 0)
        return index;
    rootWindows.AppendItem(window);
    return static_cast<LONG>(rootWindows.GetCount()) - 1;
}

LONG LFrameworkApp::RemoveRootWindow(const RCPtr<LRootWindow>& window) {
    LONG index = IndexOfRootWindow(window.Get());
    if (index >= 0)
        rootWindows.RemoveItems(static_cast<ULONG>(index), 1);
    return index;
}

LONG LFrameworkApp::IndexOfRootWindow(const LRootWindow* window) const {
    for (ULONG i = rootWindows.GetCount(); i-- > 0;)
        if (rootWindows.GetAt(i).Get() == window)
            return static_cast<LONG>(i);
    return -1;
}

const RCPtr<LRootWindow>& LFrameworkApp::GetActiveRootWindow() const {
    for (ULONG i = rootWindows.GetCount(); i-- > 0;) {
        const RCPtr<LRootWindow>& window = rootWindows.GetAt(i);
        if (window && window->GetServices() && window->GetServices()->IsActive())
            return window;
    }
    return NullRootWindow();
}

void LFrameworkApp::GetCursorPos(PointT<LONG>& point) {
    if (const RCPtr<LRootWindow>& active = GetActiveRootWindow()) {
        point = active->GetServices()->ClientToScreen(active->GetCursorPos());
        return;
    }
    POINT system{0, 0};
    ::GetCursorPos(&system);
    point = {system.x, system.y};
}

ULONG LFrameworkApp::GetMouseButtons() {
    if (const RCPtr<LRootWindow>& active = GetActiveRootWindow())
        return active->GetMouseButtons();
    static constexpr struct {
        ULONG virtualKey;
        ULONG bit;
    } kButtons[] = {{1, 1}, {4, 2}, {2, 4}};
    ULONG buttons = 0;
    for (const auto& button : kButtons) {
        bool down = false;
        bool toggled = false;
        if (SUCCEEDED(GetKeyState(button.virtualKey, down, toggled)) && down)
            buttons |= button.bit;
    }
    return buttons;
}

HRESULT LFrameworkApp::SetStatusText(const StringT<WCHAR, char>&, bool) {
    return E_FAIL;
}

HRESULT LFrameworkApp::ResetStatusText(bool) {
    return E_FAIL;
}

RCPtr<LRefCountedObject> LFrameworkApp::GetClipboardText() {
    return nullptr;
}

HRESULT LFrameworkApp::SetClipboardText(const RCPtr<LRefCountedObject>&) {
    return E_FAIL;
}

void LFrameworkApp::SetDefaultFont(const ConstRCPtr<LFont>& font) {
    defaultFont = font;
}

LFrameworkApp* GetFrameworkApp() {
    return g_frameworkApp;
}

} // namespace VX
