// TestFrameworkApp: the application object of framework tests. Its millisecond clock is a 32-bit
// value the test sets and advances (across the wrap, as the real one does after 49.7 days), and
// its seconds clock the sum of those steps; its renderer, system font, work area, key state and
// system pointer are whatever the test sets; each cursor name gets its own handle; its framework
// string table holds the English texts of the renderers' messages, of the edit menu's labels and
// of the progress bar's time units (a test may change them through the table); it records status
// texts and keeps clipboard content in the process. Creating it makes it the process's
// application object until it is destroyed; it starts a new notification-center manager when the
// previous application released the last one. The shell's services it does not stand in for
// answer plainly: fixed names, no settings, no windows, message boxes recorded and answered OK.
#pragma once

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Renderer/Renderer.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace VX::test {

class TestFrameworkApp : public LFrameworkApp {
public:
    static RCPtr<TestFrameworkApp> Create();
    // With the control factory whose application string table it takes.
    static RCPtr<TestFrameworkApp> Create(const RCPtr<LControlFactory>& factory);

    // A distinct handle per name, the same one each time.
    HCURSOR LoadCursorByName(const StringT<WCHAR, char>& name) override;
    RectT<LONG> GetWorkArea() override { return m_workArea; }
    double GetTime() override { return m_seconds; }
    HRESULT GetKeyState(ULONG virtualKey, bool& down, bool& toggled) override;
    void GetCursorPos(PointT<LONG>& point) override;

    void GetCompanyName(Text& name) override { name = u"Test Company"; }
    void GetProductName(Text& name) override { name = u"Test Product"; }
    void GetProductVersion(Text& version) override { version = u"1.0.0.0"; }
    void GetSettingsVersion(Text& version) override { version = u"1_0_0"; }
    void GetApplicationName(Text& name) override { name = u"Test Product"; }
    void GetMainControlName(Text& name) override { name = u"mainControl"; }
    LONG GetLocaleID() override { return 0x0409; }
    // "::" for the resources, else empty.
    void GetFolder(Text& path, LONG folderId) override { path = folderId == 1 ? u"::" : u""; }
    HRESULT GetSystemTime(LSystemTime& time) override {
        time = {};
        return S_OK;
    }
    // Recorded; answered IDOK.
    LONG ShowMessageBox(const Text& text, const Text& caption, ULONG type) override;
    struct MessageBoxRecord {
        Text text;
        Text caption;
        ULONG type;
    };
    std::vector<MessageBoxRecord> messageBoxes;
    IBrannet* DoGetSettingsLibrary() override { return nullptr; }
    LONG OpenSettingsFile(LONG) override { return 0; }
    // No top-level controls: E_FAIL, the control left as it was.
    HRESULT CreateTopLevelControl(RCPtr<LControl>&, const Text&) override { return E_FAIL; }
    LONG RunModalWindow(const RCPtr<LControl>&, bool) override { return E_FAIL; }
    LONG CreateModelessWindow(const RCPtr<LControl>&, bool, bool, bool) override { return E_FAIL; }
    LONG ShowCursor(bool show) override { return show ? 0 : -1; }
    HRESULT SetCursorPos(LONG x, LONG y) override {
        m_systemCursor = {x, y};
        return S_OK;
    }
    // Recorded; answered true.
    bool OnSecondInstanceCommandLine(const Text& commandLine) override {
        secondInstanceLines.push_back(commandLine);
        return true;
    }
    std::vector<Text> secondInstanceLines;
    // The framework's idle work, each call's flag recorded; reports more work also while
    // `moreIdleWork` is set.
    bool DoIdleWork(bool first) override {
        idleCalls.push_back(first);
        return LFrameworkApp::DoIdleWork(first) || moreIdleWork;
    }
    std::vector<bool> idleCalls;
    bool moreIdleWork = false;
    LONG GetRendererType() override { return 1; }
    LONG OnPowerBroadcast(ULONG, ULONG_PTR) override { return 1; }
    HRESULT CreateMainWindow(LONG) override { return E_FAIL; }
    void RunMessageLoop() override {}

    // By default "DejaVu Sans", 9 points, style 0, result 0.
    HRESULT GetSystemFont(StringT<WCHAR, char>& faceName, float& size, LONG& style) override;
    RCPtr<LRenderer> GetRenderer() override { return m_renderer; }
    ULONG GetMilliseconds() override { return m_milliseconds; }

    void SetRenderer(const RCPtr<LRenderer>& renderer) { m_renderer = renderer; }
    void SetMilliseconds(ULONG milliseconds) { m_milliseconds = milliseconds; }
    // Moves both clocks on; the millisecond clock wraps at 2^32.
    void AdvanceMilliseconds(ULONG milliseconds) {
        m_milliseconds += milliseconds;
        m_seconds += milliseconds / 1000.0;
    }
    void SetWorkArea(const RectT<LONG>& area) { m_workArea = area; }
    void SetKeyDown(ULONG virtualKey, bool down);
    // The system pointer, used while no root window is active.
    void SetSystemCursorPos(const PointT<LONG>& point) { m_systemCursor = point; }
    // The name a handle of LoadCursorByName stands for; empty for another handle.
    StringT<WCHAR, char> CursorName(HCURSOR cursor) const;

    // Status text: each call is recorded ("set <text>" or "reset", with " direct" when direct);
    // the result is the test's (0 by default).
    HRESULT SetStatusText(const StringT<WCHAR, char>& text, bool direct) override;
    HRESULT ResetStatusText(bool direct) override;
    std::vector<std::string> statusLog;
    HRESULT statusResult = S_OK;
    // An in-process clipboard: the content last set (null at first).
    RCPtr<LRefCountedObject> GetClipboardText() override { return m_clipboard; }
    HRESULT SetClipboardText(const RCPtr<LRefCountedObject>& content) override {
        m_clipboard = content;
        return S_OK;
    }

    // The English texts the framework string table starts with.
    static const LStringTable::Entries& EnglishFrameworkStrings();
    void SetSystemFont(const StringT<WCHAR, char>& faceName, float size, LONG style,
                       HRESULT result = S_OK);

private:
    explicit TestFrameworkApp(const RCPtr<LControlFactory>& factory)
        : LFrameworkApp(factory, LStringTable::Create(EnglishFrameworkStrings()), {}) {}

    RCPtr<LRenderer> m_renderer;
    ULONG m_milliseconds = 0;
    StringT<WCHAR, char> m_systemFace = u"DejaVu Sans";
    float m_systemSize = 9;
    LONG m_systemStyle = 0;
    HRESULT m_systemFontResult = S_OK;
    double m_seconds = 0;
    RectT<LONG> m_workArea{0, 0, 1920, 1040};
    std::set<ULONG> m_keysDown;
    PointT<LONG> m_systemCursor{0, 0};
    std::map<StringT<WCHAR, char>, ULONG_PTR> m_cursors;
    RCPtr<LRefCountedObject> m_clipboard;
};

} // namespace VX::test
