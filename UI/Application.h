// LApplication: the control panel's application class, the T of MFCFrameworkApp<T> and
// LApplicationBase<T>. It gives the product's share of the application interface: the main
// control's and the settings' names, the renderer choice (the "RendererType" setting and the
// "renderer_gdi" command-line option), the product's cursors, the data folders named after the
// common GUID, the window-class name that the single-instance test and the ASIO driver look for,
// the registration of the control panel's five screen classes, and the device-control engine
// the screens talk to. Destruction releases the engine (the device is disconnected and the
// client library freed) before the application base goes. UI thread only.
#pragma once

#include "VXFramework/Application/ApplicationBaseWin.h"

class LRootModuleEngine;

class LApplication : public VX::LApplicationBase<LApplication> {
public:
    // The class as messages name it.
    static constexpr const char* kTypeName = "class LApplication";

    // A new application: no engine, no settings file open.
    static VX::RCPtr<LApplication> Create(const VX::RCPtr<VX::LControlFactory>& factory,
                                          const VX::RCPtr<VX::LStringTable>& frameworkStrings,
                                          const Text& commandLine);
    // The common GUID followed by "_ControlPanel"; the same text on every call.
    static const WCHAR* GetApplicationClassName();
    // The engine of the process's application object; null before start-up or without one.
    static VX::RCPtr<LRootModuleEngine> GetRootModuleEngine();

    // The options, lower-cased: each begins at a "-" or "/" and ends before the next "-", "/"
    // or blank; "renderer_gdi" writes renderer type 1 to the settings. false.
    bool OnStartupCommandLine(const Text& commandLine) override;
    void GetSettingsVersion(Text& version) override;
    void GetMainControlName(Text& name) override;
    // The product's cursors, recognised only as the shared names of VX::CursorNames: the drop
    // cursors are the program's cursor resources 102 and 103, the splitter, rotation and
    // magnifier cursors none; every other name is the application base's.
    HCURSOR LoadCursorByName(const Text& name) override;
    // 2 and 3: the company's folder, then the common GUID's, under the common and the local
    // application data (made when missing; empty when the system has no such folder). Others
    // as the application base.
    void GetFolder(Text& path, LONG folderId) override;
    // 0 "AppSettings.ini" in folder 2, 1 "UserSettings.ini" in folder 3, opened on first use;
    // 0 when it cannot be opened (tried again next time), when the folder is unknown, and for
    // any other ID.
    LONG OpenSettingsFile(LONG fileId) override;
    // The "RendererType" setting (default 1), read once per process; a value outside 0..2
    // counts as 1.
    LONG GetRendererType() override;
    // The application base's start-up, then the screen classes and the engine (initialised with
    // first parameter ID 0; its result is left to the screens to report).
    HRESULT RunApplicationStartup() override;
    // The main control's answer when the main window shows one; true otherwise.
    bool CanExit() override;

    // Writes the renderer type to the application settings; true when written. The type read
    // already this run does not change.
    bool SetRendererType(LONG type);

protected:
    ~LApplication() override;

private:
    LApplication(const VX::RCPtr<VX::LControlFactory>& factory,
                 const VX::RCPtr<VX::LStringTable>& frameworkStrings, const Text& commandLine);

    // The settings file in a data folder, by its handle field.
    LONG OpenSettingsFileIn(LONG folderId, const WCHAR* fileName, LONG& handle);

    VX::RCPtr<LRootModuleEngine> engine;
    LONG appSettings = 0;
    LONG userSettings = 0;
};
