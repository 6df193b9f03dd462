/*
 * Keeps one control tree attached to an OS window and routes focus, capture, invalidation, sizing
 * and closing between them. Control pointers are counted, while the services pointer is not and
 * may be null, so the methods check it before use. Calls into controls can drop references, which
 * is why methods hold local copies or a reference to the window itself. Closing takes two steps: a
 * request is recorded, and the next idle pass carries it out. ReleaseReferences must run before
 * the last outside reference goes, since the root control and the queue each refer back to the
 * window.
 */
#include "VXFramework/Application/RootWindow.h"

#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/ControlBase/ControlLayout.h"
#include "VXFramework/Controls/Dialog.h"
#include "VXFramework/Renderer/Renderer.h"
#include "VXFramework/System/HotKeys.h"
#include "VXFramework/include/CursorNames.h"

#include <algorithm>

namespace VX {

namespace {

constexpr ULONG kVirtualKeyShift = 0x10;
constexpr ULONG kVirtualKeyControl = 0x11;
constexpr ULONG kVirtualKeyAlt = 0x12;

} // namespace

RCPtr<LRootWindow> LRootWindow::Create(const RCPtr<LRenderer>& renderer,
                                       IWindowOSServices* services) {
    RCPtr<LRootWindow> window(new LRootWindow(renderer, services));
    // The queue's link back to its own window is given back by ReleaseReferences.
    if (SUCCEEDED(window->SetDistributor(RCPtr<LNotificationDistributor>(window.Get()))))
        window->AddInternalReferences();
    return window;
}

LRootWindow::LRootWindow(const RCPtr<LRenderer>& renderer, IWindowOSServices* services)
    : renderer(renderer), services(services),
      hotKeys(LGlobalHotKeyManager::Create(GetPostingReceiver())) {}

LRootWindow::~LRootWindow() {
    dirtyList.Clear();
}

HRESULT LRootWindow::CreateRootControl(const StringT<WCHAR, char>& name) {
    // An empty name, or no application or factory, leaves this null, and SetRootControl then just
    // removes the present root.
    RCPtr<LControl> control;
    LFrameworkApp* app = GetFrameworkApp();
    if (!name.IsEmpty() && app && app->GetControlFactory())
        control = app->GetControlFactory()->CreateRootControl(name, RCPtr<LRootWindow>(this));
    return SetRootControl(control);
}

HRESULT LRootWindow::SetRootControl(const RCPtr<LControl>& control) {
    RCPtr<LRootWindow> self(this);
    // These may point into the old tree, so they are cleared before it closes.
    focusControl = nullptr;
    lastFocusControl = nullptr;
    hoverControl = nullptr;
    captureControl = nullptr;
    if (RCPtr<LControl> old = rootControl) {
        // The old root is detached before Close, so calls that come back during Close find no root
        // control. The internal reference given back here is the one added at the end of this
        // method for that root.
        rootControl = nullptr;
        RemoveInternalReferences();
        old->Close();
        hotKeys->RemoveAllHotKeys();
    }
    if (!control)
        return S_OK;
    // Set before hosting, layout and focus, so that calls back from the control already find it as
    // the root.
    rootControl = control;
    if (RCPtr<LStringTable> properties = control->GetPropertyTable())
        hotKeys->LoadHotKeys(properties, u"GHK");
    if (!control->GetHost())
        control->SetHost(self);
    control->FillClientArea();
    // A control that took the focus during the steps above keeps it. If the OS window lacks the
    // focus it is asked for, and its focus message reaches OnWindowFocused, which focuses the root
    // because lastFocusControl is null.
    if (!focusControl && services) {
        if (services->HasFocus())
            control->SetFocus(true);
        else
            services->SetFocus();
    }
    AddInternalReferences();
    PointT<LONG> size = GetClientSize();
    InvalidateRect({0, 0, size.x, size.y});
    return S_OK;
}

void LRootWindow::InvalidateRect(const RectT<LONG>& rect) {
    PointT<LONG> size = GetClientSize();
    // With a client area of 800x600, (700, 500) sized 200x200 is cut to 100x100. The dirty list
    // takes edges, 700, 500, 800, 600, while the services take position and size.
    RectT<LONG> clipped{0, 0, 0, 0};
    if (!IntersectRect(clipped, rect, {0, 0, size.x, size.y}))
        return;
    dirtyList.AddRect(clipped.x, clipped.y, clipped.x + clipped.width, clipped.y + clipped.height);
    if (services)
        services->InvalidateRect(clipped);
}

HRESULT LRootWindow::InvalidateAndRelayout() {
    PointT<LONG> size = GetClientSize();
    InvalidateRect({0, 0, size.x, size.y});
    return rootControl ? RCPtr<LControl>(rootControl)->UpdateLayout() : S_OK;
}

RectT<LONG> LRootWindow::GetClientRect() {
    if (services) {
        // Called for its effect on clientRect's width and height; the origin is added afterwards.
        GetClientSize();
        PointT<LONG> origin = services->ClientToScreen({0, 0});
        clientRect.x = origin.x;
        clientRect.y = origin.y;
    }
    return clientRect;
}

// The size alone: every invalidation clips to it, and the origin that GetClientRect adds is a
// translation to the screen that the size does not need.
PointT<LONG> LRootWindow::GetClientSize() {
    if (services) {
        // Read into a copy, so a failed call leaves the last known size in place.
        RectT<LONG> client = clientRect;
        if (SUCCEEDED(services->GetClientRect(client))) {
            clientRect.width = client.width;
            clientRect.height = client.height;
        }
    }
    return {clientRect.width, clientRect.height};
}

void LRootWindow::SetWindowRect(const RectT<LONG>& rect) {
    if (!services || rect == GetClientRect())
        return;
    services->SetWindowRect(rect);
    if (RCPtr<LControl> root = rootControl)
        root->InvalidateWhole();
}

bool LRootWindow::ConstrainClientSize(PointT<LONG>& size) {
    const PointT<LONG> proposed = size;
    LFrameworkApp* app = GetFrameworkApp();
    RCPtr<LControl> root = rootControl;
    if (root && root->GetLayout() && app) {
        const PointT<LONG> origin =
            services ? services->ClientToScreen({0, 0}) : PointT<LONG>{0, 0};
        const RectT<LONG> workArea = app->GetWorkArea();
        // The work area and the pointer are both shifted by the client origin: with the origin at
        // (200, 100), `whole` starts at (-200, -100) and a pointer at (500, 400) becomes (300,
        // 300).
        const RectT<LONG> whole{-origin.x, -origin.y, workArea.width, workArea.height};
        PointT<LONG> cursor{0, 0};
        app->GetCursorPos(cursor);
        RectT<double> computed{0, 0, 0, 0};
        ComputeLayoutRect(
            root->GetLayout().Get(), nullptr, whole.ToDouble(),
            {static_cast<double>(proposed.x), static_cast<double>(proposed.y)},
            {static_cast<double>(cursor.x) - origin.x, static_cast<double>(cursor.y) - origin.y},
            computed);
        computed.SnapToPixels();
        PointT<double> position{computed.x, computed.y};
        PointT<double> laidOut{computed.width, computed.height};
        root->LayoutChildrenPass2(position, laidOut);
        root->LayoutChildrenPass1(position, laidOut);
        // The result is read from position and laidOut after both passes, not from computed, so
        // that any change the passes make to them counts.
        RectT<double> snapped{position.x, position.y, laidOut.x, laidOut.y};
        snapped.SnapToPixels();
        const RectT<LONG> result = snapped.ToLong();
        size = {result.width, result.height};
    }
    // This holds without a layout too: a proposed (0, 300) becomes (1, 300) and the method returns
    // true.
    size.x = std::max<LONG>(size.x, 1);
    size.y = std::max<LONG>(size.y, 1);
    return size.x != proposed.x || size.y != proposed.y;
}

void LRootWindow::OnClientSizeChanged(const PointT<LONG>& size) {
    if (RCPtr<LControl> root = rootControl)
        root->OnLayoutTarget(size.x, size.y);
}

ULONG LRootWindow::GetModifierKeys() const {
    LFrameworkApp* app = GetFrameworkApp();
    if (!app)
        return 0;
    static constexpr struct {
        ULONG virtualKey;
        ULONG bit;
    } kKeys[] = {{kVirtualKeyControl, 0x1}, {kVirtualKeyShift, 0x8}, {kVirtualKeyAlt, 0x40}};
    ULONG modifiers = 0;
    for (const auto& key : kKeys) {
        bool down = false;
        bool toggled = false;
        // A key whose state cannot be read counts as up.
        if (SUCCEEDED(app->GetKeyState(key.virtualKey, down, toggled)) && down)
            modifiers |= key.bit;
    }
    return modifiers;
}

HCURSOR LRootWindow::SetCursor(HCURSOR cursor) {
    if (!services)
        return nullptr;
    if (!cursor)
        if (LFrameworkApp* app = GetFrameworkApp())
            cursor = app->LoadCursorByName(CursorNames::Arrow());
    return services->SetCursor(cursor);
}

void LRootWindow::SetCaretPosition(bool show, const RCPtr<LControl>& control,
                                   const PointT<LONG>& position) {
    if (!services)
        return;
    // Hiding needs no control, but showing requires the focus, so an unfocused control cannot move
    // the caret.
    if (!show)
        services->SetCaretPosition(false, position);
    else if (control && control->HasFocus())
        services->SetCaretPosition(true, position);
}

void LRootWindow::SetPendingFocus(const RCPtr<LControl>& control) {
    if (focusControl != control)
        focusControl = control;
}

void LRootWindow::ApplyPendingFocus() {
    // The focus control is remembered here for OnWindowFocused to restore.
    lastFocusControl = focusControl;
    focusControl = nullptr;
}

void LRootWindow::OnWindowFocused() {
    RCPtr<LRootWindow> self(this);
    // The remembered control may have left this window since, so its host is checked; otherwise
    // the root control gets the focus.
    if (!focusControl && lastFocusControl && lastFocusControl->GetRootHostRef().Get() == this) {
        RCPtr<LControl>(lastFocusControl)->SetFocus(true);
        return;
    }
    if (RCPtr<LControl> root = rootControl)
        root->SetFocus(true);
}

void LRootWindow::OnWindowUnfocused() {
    RCPtr<LRootWindow> self(this);
    SetHoverControl(nullptr);
    if (RCPtr<LControl> root = rootControl) {
        // The focus is brought to the root control first, then OnKillFocus is called on the root.
        root->SetFocus(true);
        root->OnKillFocus();
    }
}

HRESULT LRootWindow::SetCapture(const RCPtr<LControl>& control) {
    if (!control)
        return E_INVALIDARG;
    // The present holder is told even when it asks again itself. The assignment comes after the
    // call, so a ReleaseCapture made from OnCaptureLost does not undo the new capture.
    if (RCPtr<LControl> holder = captureControl)
        holder->OnCaptureLost();
    captureControl = control;
    return S_OK;
}

HRESULT LRootWindow::ReleaseCapture(const RCPtr<LControl>&) {
    captureControl = nullptr;
    return S_OK;
}

void LRootWindow::NotifyCaptureLost() {
    // The local copy keeps the holder alive if it releases the capture during the call;
    // captureControl is not cleared here.
    if (RCPtr<LControl> holder = captureControl)
        holder->OnCaptureLost();
}

HRESULT LRootWindow::RequestClose(LONG result) {
    if (!services)
        return E_FAIL;
    // A second request before the idle pass replaces the first result.
    closeResult = result;
    closeRequested = true;
    return S_OK;
}

void LRootWindow::OnCloseCommand() {
    RCPtr<LRootWindow> self(this);
    // The cast gives null for a missing root or one that is not a dialog, which leads to the plain
    // request below.
    if (RCPtr<LDialog> dialog = RCPtr<LDialog>::DynamicCast(rootControl)) {
        dialog->Close(2);
        return;
    }
    RequestClose(0);
}

bool LRootWindow::DoIdleWork(bool sendIdle) {
    // The OS window's Close may let go of the last outside references to this window (a
    // modeless window deletes itself): this one keeps it alive until the call returns.
    RCPtr<LRootWindow> self(this);
    // Notifications go first, so a close requested by one of them runs in this same pass.
    const bool pending = ProcessPendingNotifications(sendIdle);
    if (closeRequested && services) {
        // Cleared before Close, so that an idle pass nested in it does not close again.
        closeRequested = false;
        services->Close(closeResult);
    }
    return pending;
}

HRESULT LRootWindow::ReleaseReferences() {
    RCPtr<LRootWindow> self(this);
    RemoveAllClients();
    // Forgotten before the root control closes, so that its calls for repaint, cursor or caret no
    // longer reach the OS window.
    services = nullptr;
    // The empty name removes the root control and its internal reference.
    CreateRootControl({});
    RCPtr<LNotificationDistributor> link = Detach();
    if (link) {
        // Pairs with the internal reference that Create added for the queue's link.
        RemoveInternalReferences();
        link = nullptr;
    }
    // Let go before counting, so that the one reference left is the caller's.
    self = nullptr;
    return GetInternalReferenceCount() == 0 && GetReferenceCount() == 1 ? S_OK : E_FAIL;
}

} // namespace VX
