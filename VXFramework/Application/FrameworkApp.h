// LFrameworkApp: the framework's application object, the one object through which windows,
// controls and services reach the application. Exactly one exists per process; its constructor
// makes it the process-wide application (GetFrameworkApp) and its destructor clears that. It is
// abstract: the application base supplies the operating-system services (clock, system font).
// UI thread only.
#pragma once

#include "VXFramework/Notification/NotificationClient.h"
#include "VXFramework/Utilities/Storage/StringT.h"
#include "VXFramework/Utilities/Storage/StringTable.h"

namespace VX {

class LRenderer;

class LFrameworkApp : public LNotificationClient {
public:
    // The system's icon-title font: face name, size in points and style bits (1 bold, 2 italic,
    // 4 underline, 8 strike-out).
    virtual HRESULT GetSystemFont(StringT<WCHAR, char>& faceName, float& size, LONG& style) = 0;
    // The renderer of the first root window; null when there is none.
    virtual RCPtr<LRenderer> GetRenderer();
    // The 32-bit millisecond clock (it wraps); the renderers time their cache purges with it.
    virtual ULONG GetMilliseconds() = 0;

    // The framework's string table (ID "Framework"): the texts of the shell's and the renderers'
    // messages; null when none was loaded.
    RCPtr<LStringTable> GetFrameworkStringTable() const { return m_frameworkStrings; }

protected:
    explicit LFrameworkApp(RCPtr<LStringTable> frameworkStrings = nullptr);
    ~LFrameworkApp() override;

private:
    RCPtr<LStringTable> m_frameworkStrings;
};

// The process's application object, or null.
LFrameworkApp* GetFrameworkApp();

} // namespace VX
