/*
 * Shows one device's state in the parts a skin provides and routes parameter values to them.
 * Initialize looks the parts up, creates the two modules of its own and reads the installed
 * version from the registry. Afterwards SetParamValueChild and SetAttachedState drive the
 * indicators through ShowState. The look-up stops at the first missing part and leaves the later
 * pointers null, so the methods that use a part afterwards test it first.
 */
#include "UI/DeviceView.h"

#include "DeviceControl/GeneratedCode/Engine/Inc/AudioStatus.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/Versions.h"
#include "UI/Common/DriverStandardPropertiesPanel.h"
#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Application/Version.h"
#include "VXFramework/Controls/Button.h"
#include "VXFramework/Controls/Label.h"
#include "VXFramework/Utilities/Storage/RegistryKey.h"
#include "VXFramework/include/CursorNames.h"
#include "platform/win32/Modules.h"

#include <stdexcept>

namespace VX {

namespace {

constexpr const char* kSource = "UI\\DeviceView";
constexpr const char* kInitialize = "VX::LDeviceView::Initialize";
constexpr int kLocalMachine = 2;
constexpr const char16_t* kDriversKey =
    u"Software\\Ostrum\\Audio\\Drivers\\{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}";
// The trailing backslash is needed: ReadVersionLabel appends the product code directly to name the
// package's own subkey.
constexpr const char16_t* kUninstallKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A required part of the view, held as class T; a missing one (or one of another class) throws
// the look-up's runtime error.
template <class T>
RCPtr<T> RequirePart(const RCPtr<LControl>& found, const char* missing, int line) {
    // dynamic_cast gives null for a null pointer as well as for another class, so the single test
    // below covers both cases.
    RCPtr<T> part(dynamic_cast<T*>(found.Get()));
    if (!part)
        ThrowException<std::runtime_error>({kInitialize, kSource, line}, missing);
    return part;
}

// Whether the program runs under WOW64, as the system's "kernel32" answers at run time; no when it
// has no such function.
bool RunsUnderWow64() {
    using IsWow64ProcessFunction = BOOL (*)(HANDLE process, BOOL * wow64);
    // LoadLibraryW raises the module's reference count even when it is already loaded; the
    // FreeLibrary below balances it.
    HMODULE kernel = LoadLibraryW(u"kernel32");
    if (!kernel)
        return false;
    auto isWow64 =
        reinterpret_cast<IsWow64ProcessFunction>(GetProcAddress(kernel, "IsWow64Process"));
    BOOL wow64 = FALSE;
    // wow64 counts only when the call itself succeeded; a missing function or a failed call reads
    // as not running under WOW64.
    bool answered = isWow64 && isWow64(GetCurrentProcess(), &wow64);
    FreeLibrary(kernel);
    return answered && wow64;
}

// The text of a string ID in the application-wide string table; empty when absent.
LControl::Text GetAppString(const LControl::Text& id) {
    LControl::Text text;
    if (LFrameworkApp* app = GetFrameworkApp())
        if (const RCPtr<LStringTable>& table = app->GetApplicationStringTable())
            table->GetString(id, text);
    return text;
}

// The text of a string value; empty for any other value.
LControl::Text TextOf(const Variant& value) {
    return value.GetType() == VariantType::String ? LControl::Text(value.GetString())
                                                  : LControl::Text();
}

// An indicator's text and value, when the part exists.
void ShowState(const RCPtr<LControl>& indicator, bool on, const char16_t* onText,
               const char16_t* offText) {
    if (!indicator)
        return;
    // The state goes out twice, as text and as a value of 1.0 or 0.0. An ID absent from the string
    // table leaves the indicator without text, but its value is still right.
    indicator->SetText(GetAppString(on ? onText : offText));
    indicator->SetValue(on ? 1.0 : 0.0);
}

} // namespace

LDeviceView::LDeviceView(const RCPtr<LControl>& parent, const Text& name)
    : LScrollView(parent, name) {}

LDeviceView::~LDeviceView() {
    // Members are destroyed in reverse order of declaration, which would release the handler last;
    // clearing it here releases it before the parts and modules.
    viewHandler = nullptr;
    driverPropertiesPanel = nullptr;
    versions = nullptr;
    audioStatus = nullptr;
    productNameLabel = nullptr;
    streamingStatusControl = nullptr;
    attachedStateControl = nullptr;
    versionNumberLabel = nullptr;
    supportButton = nullptr;
}

HRESULT LDeviceView::Initialize() {
    HRESULT result = LScrollView::Initialize();
    if (SUCCEEDED(result))
        viewHandler = LNotificationHandler<LDeviceView>::Create(this);
    if (SUCCEEDED(result) && viewHandler) {
        JoinHandlerChain(viewHandler);
        try {
            // A part that is not found ends FindParts, but the error goes no further: the parts
            // found so far stay in use and the base's result is still what the caller gets.
            FindParts();
        } catch (const std::runtime_error&) {
        }
    }
    // Created even when the base failed, so GetVersions and GetAudioStatus have a module to hand
    // out once Initialize has got this far.
    versions = LVersions::Create();
    audioStatus = LAudioStatus::Create();
    // Must follow FindParts, which supplies the label that receives the version.
    ReadVersionLabel();
    return result;
}

// The order of the look-ups decides what survives a missing part: without labelProductName, for
// example, the panel is kept, but both indicators, the version label and the support button stay
// null.
void LDeviceView::FindParts() {
    driverPropertiesPanel = RequirePart<LDriverStandardPropertiesPanel>(
        FindChild(u"panelDriverStandardProperties"),
        "Null Pointer : LDeviceView couldn't find panelDriverStandardProperties", 37);
    productNameLabel =
        RequirePart<LLabel>(FindChild(u"labelProductName"),
                            "Null Pointer : LDeviceView couldn't find labelProductName", 40);

    // The skin may provide the indicator as a label or as a button, the label being preferred;
    // RequirePart then serves only as the check that one of them was found.
    streamingStatusControl = FindChild(u"labelStreamingStatus");
    if (!streamingStatusControl)
        streamingStatusControl = FindChild(u"buttonStreamingStatus");
    RequirePart<LControl>(streamingStatusControl,
                          "Null Pointer : LDeviceView couldn't find StreamingStatus control", 48);
    streamingStatusControl->SetEnabled(false);

    attachedStateControl = FindChild(u"labelAttachedState");
    if (!attachedStateControl)
        attachedStateControl = FindChild(u"buttonHardwareAttachedState");
    RequirePart<LControl>(attachedStateControl,
                          "Null Pointer : LDeviceView couldn't find HardwareAttachedState control",
                          57);
    attachedStateControl->SetEnabled(false);

    versionNumberLabel =
        RequirePart<LLabel>(FindChild(u"labelVersionNumber"),
                            "Null Pointer : LDeviceView couldn't find labelVersionNumber", 61);
    supportButton =
        RequirePart<LButton>(FindChild(u"buttonSupport"),
                             "Null Pointer : LSupportPanel couldn't find buttonSupport", 64);
    HRESULT added = viewHandler->AddHandler(&LDeviceView::OnSupportClick,
                                            RCPtr<LNotificationDistributor>(supportButton.Get()),
                                            u"NID_LEFT_CLICK", 0);
    if (FAILED(added))
        ThrowFailedResult(added, {kInitialize, kSource, 65});
    supportButton->SetCursorId(GetCursorByName(CursorNames::Hand()));
}

// Takes two registry reads: the driver key gives the product code, and the uninstall subkey of
// that name gives the version. For a product code "{P}" the second key ends in "\Uninstall\{P}".
// When either read fails, the label keeps the text it had.
void LDeviceView::ReadVersionLabel() {
    Variant productCode;
    if (FAILED(LRegistryKey::Create(kLocalMachine, kDriversKey)
                   ->GetValue(u"ProductCode", productCode)))
        return;
    Text uninstallPath = Text(kUninstallKey) + TextOf(productCode);
    Variant version;
    // Windows redirects a 32-bit process under WOW64 to a separate view of the Software branch, so
    // the key is created with a different last argument in that case.
    RCPtr<LRegistryKey> uninstall =
        LRegistryKey::Create(kLocalMachine, uninstallPath, RunsUnderWow64() ? 1 : 0);
    if (FAILED(uninstall->GetValue(u"DisplayVersion", version)))
        return;
    if (versionNumberLabel)
        versionNumberLabel->SetText(TextOf(version));
}

int LDeviceView::SetParamValueChild(const ParamDescriptor& descriptor, const Variant& value) {
    // The subtraction is unsigned, so an ID below the first one wraps to a large offset and ends
    // in the default case. With a first ID of 100, ID 109 gives 9, while 99 gives 4294967295 and
    // throws.
    std::uint32_t offset =
        static_cast<std::uint32_t>(descriptor.id) - static_cast<std::uint32_t>(GetFirstParamID());
    switch (offset) {
    case 9:
        ShowState(streamingStatusControl, value.GetBool(), u"STREAMING_STATUS_STREAMING",
                  u"STREAMING_STATUS_NOT_STREAMING");
        return 0;
    case 0:
    case 1:
    case 10:
        return 0;
    default:
        // Offsets 2 to 8 belong to the driver-properties panel; a value for one of them arriving
        // here means it was routed to the wrong module.
        ThrowException<std::logic_error>({"VX::LDeviceView::SetParamValueChild", kSource, 174});
    }
}

RCPtr<IVersions> LDeviceView::GetVersions() {
    return RCPtr<IVersions>(versions);
}

RCPtr<IDriverStandardProperties> LDeviceView::GetDriverStandardProperties() {
    return RCPtr<IDriverStandardProperties>(driverPropertiesPanel);
}

RCPtr<IAudioStatus> LDeviceView::GetAudioStatus() {
    return RCPtr<IAudioStatus>(audioStatus);
}

void LDeviceView::SetAttachedState(bool attached) {
    ShowState(attachedStateControl, attached, u"ATTACHED_STATE_ATTACHED",
              u"ATTACHED_STATE_NOT_ATTACHED");
    // The panel is the first part FindParts looks for, so it may exist and need the state even
    // when the indicator is missing.
    if (driverPropertiesPanel)
        driverPropertiesPanel->SetDeviceAttached(attached);
}

void LDeviceView::SetDeviceName(const Text&) {}

HRESULT LDeviceView::OnSupportClick(const RCPtr<LNotificationDistributor>& sender,
                                    const RCPtr<LNotification>&) {
    // The cast brings the button to the sender's base type, so the two addresses compare as the
    // same object.
    if (supportButton &&
        sender.Get() == static_cast<LNotificationDistributor*>(supportButton.Get()))
        OpenDocument(GetAppString(u"URL_SUPPORT"));
    return 1;
}

} // namespace VX
