/*
 * Passes parameter values between the engine and the modules on the screen. State-change
 * notifications are unpacked into single values, and OnParamModuleStateChange hands each to the
 * device view or to the module responsible for its ID. While a value is being applied its ID and
 * key are kept in two members, which PublishParamValue compares with outgoing requests so that a
 * control's reaction does not travel back to the engine. Initialize has to find the device view
 * and register the handler before values can arrive this way.
 */
#include "UI/Common/MainControl.h"

#include "DeviceControl/GeneratedCode/Engine/Inc/RootModuleEngine.h"
#include "UI/Application.h"
#include "UI/Common/ScreenText.h"
#include "UI/DeviceView.h"
#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Controls/Panel.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/ObjectBase/Wrapper.h"
#include "VXFramework/Utilities/Storage/ParamPair.h"
#include "VXFramework/Utilities/Storage/RecordBlock.h"

#include <stdexcept>

namespace VX {

namespace {

constexpr const char* kSource = "UI\\Common\\MainControl";
constexpr const char* kInitialize = "VX::LMainControl::Initialize";
constexpr ULONG kErrorIcon = 0x10;

using ParamPair = LPair<ParamDescriptor, Variant, ParamDescriptorToString>;
using ParamList = LWrapper<ParamValues, LRefCountedObject>;

RCPtr<LRootModuleEngine> Engine() {
    return LApplication::GetRootModuleEngine();
}

// The elements of a serialized list: one per record, each record's size field leading to the
// next, while a size field lies wholly inside the list. A record shorter than its header or
// reaching past the end ends the walk (it is not counted).
ULONG CountParamRecords(const Variant& list) {
    std::size_t size = 0;
    const BYTE* block = Records::BlockOf(list, size);
    ULONG count = 0;
    for (std::size_t offset = 0; block && offset + 4 < size; ++count) {
        std::uint32_t recordSize = Records::Load32(block + offset);
        // Comparing with the space left, instead of adding to offset, cannot overflow. In a list
        // of 40 bytes, a first record of 24 leaves 16; a second one claiming 20 ends the walk with
        // a count of 1. The lower bound also stops a size of 0 from holding the walk in place.
        if (recordSize < Records::kHeaderSize || recordSize > size - offset)
            break;
        offset += recordSize;
    }
    return count;
}

LONG ShowMessageBox(const LControl::Text& message, const LControl::Text& title, ULONG flags) {
    LFrameworkApp* app = GetFrameworkApp();
    // Without an application object no box is shown and the answer is 0.
    return app ? app->ShowMessageBox(message, title, flags) : 0;
}

} // namespace

LMainControl::LMainControl(const RCPtr<LControl>& parent, const Text& name)
    : LControl(parent, name) {}

LMainControl::~LMainControl() {
    // Releases the references in a fixed order, the device view first and the handler last,
    // instead of leaving it to the order of the member declarations.
    deviceView = nullptr;
    statusView = nullptr;
    deviceSelector = nullptr;
    mainHandler = nullptr;
}

HRESULT LMainControl::Initialize() {
    HRESULT result = LControl::Initialize();
    if (SUCCEEDED(result)) {
        mainHandler = LNotificationHandler<LMainControl>::Create(this);
        if (!mainHandler)
            result = E_FAIL;
    }
    if (SUCCEEDED(result)) {
        JoinHandlerChain(mainHandler);
        bool complete = false;
        try {
            deviceView =
                RCPtr<LDeviceView>(dynamic_cast<LDeviceView*>(FindChild(u"viewDevice").Get()));
            // Only this child is required. The two looked up below may be null without ending the
            // initialization.
            if (!deviceView)
                ThrowException<std::runtime_error>(
                    {kInitialize, kSource, 38},
                    "Null Pointer : LMainControl couldn't find viewDevice");
            statusView = RCPtr<LPanel>(dynamic_cast<LPanel*>(FindChild(u"viewStatus").Get()));
            deviceSelector =
                RCPtr<LPanel>(dynamic_cast<LPanel*>(FindChild(u"panelDeviceSelector").Get()));
            HRESULT added =
                mainHandler->AddHandler(&LMainControl::OnParamModuleNotification,
                                        RCPtr<LNotificationDistributor>(notificationCenter.Get()),
                                        u"NID_PARAM_MODULE_STATE_CHANGE", 0);
            if (FAILED(added))
                ThrowFailedResult(added, {kInitialize, kSource, 43});
            complete = true;
        } catch (const std::runtime_error&) {
        }
        // The parameter IDs are assigned only after the view was found and the handler registered.
        // Without an engine they start at 0.
        if (complete) {
            RCPtr<LRootModuleEngine> engine = Engine();
            SetFirstParamID(nullptr, engine ? engine->GetFirstParamID() : 0, 0);
        }
    }
    // Depends on the device view alone, so a missing view means no polling.
    if (deviceView)
        StartRemotePolling();
    return result;
}

// Leaves the rectangle untouched; the call only serves to request polling again.
LONG LMainControl::AdjustWindowRect(RectT<LONG>&) {
    if (deviceView)
        StartRemotePolling();
    return 0;
}

void LMainControl::StartRemotePolling() {
    // The outcome would go to a status view ("viewStatus"); this system has none.
    if (RCPtr<LRootModuleEngine> engine = Engine())
        engine->SetRemoteDevicePolling(true);
}

HRESULT LMainControl::OnParamModuleNotification(const RCPtr<LNotificationDistributor>&,
                                                const RCPtr<LNotification>& notification) {
    const RCPtr<LRefCountedObject>& parameter = notification->GetParameter();
    if (auto* pair = dynamic_cast<ParamPair*>(parameter.Get())) {
        // Keeps the pair alive until the call below has returned, even if handling it makes the
        // notification let go of its parameter.
        RCPtr<ParamPair> hold(pair);
        OnParamModuleStateChange(pair->GetKey(), pair->GetValue());
    } else if (auto* list = dynamic_cast<ParamList*>(parameter.Get())) {
        RCPtr<ParamList> hold(list);
        ULONG count = CountParamRecords(*list);
        for (ULONG i = 0; i < count; ++i) {
            // Created anew for each record, so that no key or value is carried over from the
            // record before.
            ParamDescriptor descriptor;
            Variant value;
            list->GetParamValue(i, value, descriptor.id, descriptor.key);
            OnParamModuleStateChange(descriptor, value);
        }
    }
    return 1;
}

LONG LMainControl::OnParamModuleStateChange(const ParamDescriptor& descriptor,
                                            const Variant& value) {
    // Has to be set before the value is handed on, because the controls may answer with a request
    // during that call.
    applyingParamID = descriptor.id;
    applyingKey.Assign(descriptor.key);
    // The destructor clears the ID and key on each way out, the early return and exceptions
    // included. An ID of -1 stands for no value being applied.
    struct Applied {
        LMainControl& control;
        ~Applied() {
            control.applyingParamID = -1;
            control.applyingKey.Clear();
        }
    } applied{*this};

    if (descriptor.id == -2) {
        if (!deviceView)
            return 0;
        deviceView->SetAttachedState(value.GetBool());
        // An empty value has already gone to the view as its GetBool result; in addition the
        // engine is asked for its devices, and a negative answer is reported as a missing driver
        // interface.
        if (value.GetType() == VariantType::Empty) {
            RCPtr<LRootModuleEngine> engine = Engine();
            Array<Variant> devices;
            if (engine && engine->GetRemoteDevices(devices) < 0)
                ReportMissingDriverInterface();
        }
    } else if (descriptor.id == -8) {
        if (value.GetType() == VariantType::String && deviceView)
            deviceView->SetDeviceName(Text(value.GetString()));
    } else if (value.GetType() != VariantType::Empty) {
        if (RCPtr<LParameterizedModule> module = GetModuleForParamID(descriptor.id)) {
            // The module gets its own copy of the ID and key, so its argument does not change if
            // the members are reset during the call.
            ParamDescriptor applying;
            applying.id = applyingParamID;
            applying.key.Assign(applyingKey);
            module->SetParamValueLocal(applying, value, true);
        }
    }
    return 0;
}

void LMainControl::ReportMissingDriverInterface() {
    ShowMessageBox(GetScreenText(*this, u"HARDWARE_CONFIG_ERROR_MESSAGE"),
                   GetScreenText(*this, u"HARDWARE_CONFIG_ERROR_TITLE"), kErrorIcon);
    // The exit request is posted only after the message box call has returned, and not at all
    // without a notification center.
    if (const RCPtr<LNotificationCenter>& center = GetApplicationNotificationCenter())
        center->PostNamedNotification(u"NID_APP_EXIT_REQ", nullptr);
}

// ID and key are compared, not the value. If applying ID 6 moves the clock-source selection, the
// panel asks for ID 6 again and, with an equal key, the request is dropped; a request for another
// ID made during the same call still goes to the engine.
void LMainControl::PublishParamValue(const ParamDescriptor& descriptor, const Variant& value) {
    if (descriptor.id == applyingParamID && descriptor.key == applyingKey)
        return; // the echo of the value being applied
    if (RCPtr<LRootModuleEngine> engine = Engine())
        engine->SetParamValue(descriptor, value);
}

RCPtr<LDeviceCommunicationInterface> LMainControl::GetParamSender() {
    return nullptr;
}

ConstRCPtr<IDevice> LMainControl::GetConstDeviceModule() {
    return GetDeviceModule();
}

RCPtr<IDevice> LMainControl::GetDeviceModule() {
    // Null when Initialize did not find the device view, and GetConstDeviceModule then returns
    // null as well.
    return RCPtr<IDevice>(deviceView);
}

bool LMainControl::CanExit() {
    // Without a device view nothing can object to leaving, so the answer is true.
    return !deviceView || deviceView->CanExit();
}

} // namespace VX
