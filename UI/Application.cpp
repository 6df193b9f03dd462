/*
 * Answers what the application base asks of the control panel: names, folders, settings files,
 * cursors, renderer type and start-up. Renderer reads and writes share one path: OpenSettingsFile
 * picks a folder and a handle field, and OpenSettingsFileIn builds the path with GetFolder and
 * keeps the opened handle. The type is cached for the process at its first read, so a command-line
 * option must be written before that read to count in the same run. RunApplicationStartup
 * registers the screen classes, then creates the engine that GetRootModuleEngine hands out.
 */
#include "UI/Application.h"

#include "DeviceControl/GeneratedCode/Engine/Inc/RootModuleEngine.h"
#include "UI/Common/BufferSizePanel.h"
#include "UI/Common/DriverStandardPropertiesPanel.h"
#include "UI/Common/MainControl.h"
#include "UI/Common/SampleRatePanel.h"
#include "UI/DeviceView.h"
#include "VXFramework/Application/ResourceModule.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/System/Brannet.h"
#include "VXFramework/Utilities/Storage/VXFile.h"
#include "VXFramework/include/CursorNames.h"
#include "platform/user32/Cursors.h"
#include "platform/win32/ShellFolders.h"

using namespace VX;

namespace {

constexpr const WCHAR* kCommonGuid = u"{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}";

// The renderer type of this run: -1 until the first GetRendererType.
LONG g_rendererType = -1;

// Negative values fail too, so a -1 in the settings file is not cached and mistaken for the mark
// that nothing was read yet.
bool IsRendererType(LONG type) {
    return type >= 0 && type <= 2;
}

// The control panel's screen classes, in the order they are registered.
struct ScreenClass {
    const WCHAR* name;
    ControlCreateFunction create;
};
const ScreenClass kScreenClasses[] = {
    {u"ControlPanel.MainControl", ControlCreator<LMainControl>},
    {u"ControlPanel.Panel.DriverStandardProperties",
     ControlCreator<LDriverStandardPropertiesPanel>},
    {u"ControlPanel.View.Device", ControlCreator<LDeviceView>},
    {u"ControlPanel.Panel.SampleRate", ControlCreator<LSampleRatePanel>},
    {u"ControlPanel.Panel.BufferSize", ControlCreator<LBufferSizePanel>},
};

} // namespace

RCPtr<LApplication> LApplication::Create(const RCPtr<LControlFactory>& factory,
                                         const RCPtr<LStringTable>& frameworkStrings,
                                         const Text& commandLine) {
    return RCPtr<LApplication>(new LApplication(factory, frameworkStrings, commandLine));
}

LApplication::LApplication(const RCPtr<LControlFactory>& factory,
                           const RCPtr<LStringTable>& frameworkStrings, const Text& commandLine)
    : LApplicationBase(factory, frameworkStrings, commandLine) {}

LApplication::~LApplication() {
    engine = nullptr;
}

const WCHAR* LApplication::GetApplicationClassName() {
    // The static text outlives the call, which keeps the returned pointer valid for the caller.
    static const Text name = Text(kCommonGuid) + Text(u"_ControlPanel");
    return name.c_str();
}

RCPtr<LRootModuleEngine> LApplication::GetRootModuleEngine() {
    // The cast gives null both without an application object and for one of another class, so
    // either case ends in a null engine.
    auto* application = dynamic_cast<LApplication*>(ApplicationPointer().Get());
    return application ? application->engine : nullptr;
}

bool LApplication::OnStartupCommandLine(const Text& commandLine) {
    const Text line = commandLine.ToLower();
    const WCHAR* text = line.c_str();
    const LONG length = static_cast<LONG>(line.GetLength());
    const auto isStart = [](WCHAR c) { return c == u'-' || c == u'/'; };
    LONG position = 0;
    // For "/renderer_gdi -x" the first pass finds a = 0 and e = 13, and Mid(1, 12) is the option's
    // name. The scan resumes at e, not past it, because e may itself be the "-" or "/" that opens
    // the next option. As e is at least a + 1, the loop always advances.
    while (position < length) {
        LONG a = position;
        while (a < length && !isStart(text[a]))
            ++a;
        if (a >= length)
            break;
        LONG e = a + 1;
        while (e < length && !isStart(text[e]) && text[e] != u' ')
            ++e;
        if (line.Mid(a + 1, static_cast<ULONG>(e - a - 1)) == Text(u"renderer_gdi"))
            SetRendererType(1);
        position = e;
    }
    return false;
}

void LApplication::GetSettingsVersion(Text& version) {
    version = Settings::kVersion;
}

void LApplication::GetMainControlName(Text& name) {
    name = u"mainControl";
}

HCURSOR LApplication::LoadCursorByName(const Text& name) {
    using namespace CursorNames;
    if (IsSameName(name, DropMove()))
        return LoadCursorW(GetResourceModule(), MAKEINTRESOURCEW(102));
    if (IsSameName(name, DropCopy()))
        return LoadCursorW(GetResourceModule(), MAKEINTRESOURCEW(103));
    // Returning here keeps these names from reaching the application base, which would otherwise
    // choose their cursors.
    for (const Text& none : {SplitV(), SplitH(), Rotate(), Mag(), MagPlus(), MagMinus()})
        if (IsSameName(name, none))
            return nullptr;
    return LApplicationBase::LoadCursorByName(name);
}

void LApplication::GetFolder(Text& path, LONG folderId) {
    if (folderId != 2 && folderId != 3) {
        LApplicationBase::GetFolder(path, folderId);
        return;
    }
    // Cleared before the lookup, so a failure leaves an empty path, which OpenSettingsFileIn takes
    // as the sign that there is no folder.
    path.Clear();
    WCHAR base[MAX_PATH] = {};
    const int folder = folderId == 2 ? CSIDL_COMMON_APPDATA : CSIDL_LOCAL_APPDATA;
    if (FAILED(SHGetFolderPathW(nullptr, folder | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                                base)))
        return;
    Text company;
    GetCompanyName(company);
    Text folderPath = Text(base) + Text(u"\\") + MakeValidFileName(company);
    // The outer folder is made before the one inside it.
    EnsureFolderExists(folderPath);
    folderPath = folderPath + Text(u"\\") + MakeValidFileName(kCommonGuid);
    EnsureFolderExists(folderPath);
    path = folderPath;
}

LONG LApplication::OpenSettingsFile(LONG fileId) {
    switch (fileId) {
    case 0:
        return OpenSettingsFileIn(2, Settings::kAppSettingsFile, appSettings);
    case 1:
        return OpenSettingsFileIn(3, Settings::kUserSettingsFile, userSettings);
    default:
        return 0;
    }
}

LONG LApplication::OpenSettingsFileIn(LONG folderId, const WCHAR* fileName, LONG& handle) {
    // The handle doubles as the opened flag: non-zero is reused at once, while 0 after a failure
    // lets the next call try again.
    if (handle != 0)
        return handle;
    IBrannet* settings = GetSettingsLibrary();
    Text folder;
    GetFolder(folder, folderId);
    // Without the data folder the path would name a file at the root of the drive.
    if (!settings || folder.IsEmpty())
        return 0;
    Text version, product;
    GetSettingsVersion(version);
    GetProductName(product);
    // Starts at 0 so that an open which sets nothing is remembered as not open.
    LONG opened = 0;
    settings->OpenIniFile(folder + Text(u"\\") + Text(fileName), version, product, opened);
    handle = opened;
    return handle;
}

LONG LApplication::GetRendererType() {
    if (g_rendererType >= 0)
        return g_rendererType;
    // Without a settings library or an open file this default stands, and it is cached below like
    // a value that was read.
    LONG type = Settings::kDefaultRendererType;
    IBrannet* settings = GetSettingsLibrary();
    if (const LONG file = OpenSettingsFile(0); file != 0 && settings)
        settings->GetIniValueInt(file, Settings::kRendererTypeKey, type, type);
    // The file is the user's to edit; the renderer factory refuses any other type.
    g_rendererType = IsRendererType(type) ? type : Settings::kDefaultRendererType;
    return g_rendererType;
}

// Writes the type without a range check; GetRendererType applies the 0 to 2 limit when it reads
// the file.
bool LApplication::SetRendererType(LONG type) {
    IBrannet* settings = GetSettingsLibrary();
    const LONG file = OpenSettingsFile(0);
    return settings && SUCCEEDED(settings->SetIniValueInt(file, Settings::kRendererTypeKey, type));
}

HRESULT LApplication::RunApplicationStartup() {
    const HRESULT result = LApplicationBase::RunApplicationStartup();
    // A failed base start-up stops here, with no screen class registered and GetRootModuleEngine
    // still giving null.
    if (FAILED(result))
        return result;
    for (const ScreenClass& screen : kScreenClasses)
        GetControlFactory()->RegisterControlCreateFunction(screen.name, screen.create);
    // The field is set before Initialize runs, so code called from Initialize can already reach
    // the engine through GetRootModuleEngine.
    engine = LRootModuleEngine::Create();
    engine->Initialize(0);
    return result;
}

bool LApplication::CanExit() {
    // The count is tested first so that window 0 is not asked for when there is none. Only this
    // first window has a say in the exit.
    const RCPtr<LRootWindow>& window =
        GetRootWindowCount() > 0 ? GetRootWindow(0) : NullRootWindow();
    auto* mainControl =
        window ? dynamic_cast<LMainControl*>(window->GetRootControl().Get()) : nullptr;
    return mainControl ? mainControl->CanExit() : true;
}
