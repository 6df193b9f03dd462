// TestFrameworkApp: the application object of framework tests. Its millisecond clock is a 32-bit
// value the test sets and advances (across the wrap, as the real one does after 49.7 days); its
// renderer and system-font answer are whatever the test sets; its framework string table holds the
// English texts of the renderers' messages (a test may change them through the table). Creating it
// makes it the process's application object until it is destroyed.
#pragma once

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Renderer/Renderer.h"

namespace VX::test {

class TestFrameworkApp : public LFrameworkApp {
public:
    static RCPtr<TestFrameworkApp> Create() {
        return RCPtr<TestFrameworkApp>(new TestFrameworkApp);
    }

    // By default "DejaVu Sans", 9 points, style 0, result 0.
    HRESULT GetSystemFont(StringT<WCHAR, char>& faceName, float& size, LONG& style) override;
    RCPtr<LRenderer> GetRenderer() override { return m_renderer; }
    ULONG GetMilliseconds() override { return m_milliseconds; }

    void SetRenderer(const RCPtr<LRenderer>& renderer) { m_renderer = renderer; }
    void SetMilliseconds(ULONG milliseconds) { m_milliseconds = milliseconds; }
    // Moves the clock on; it wraps at 2^32.
    void AdvanceMilliseconds(ULONG milliseconds) { m_milliseconds += milliseconds; }
    void SetSystemFont(const StringT<WCHAR, char>& faceName, float size, LONG style,
                       HRESULT result = S_OK);

    // The English texts the framework string table starts with.
    static const LStringTable::Entries& EnglishFrameworkStrings();

private:
    TestFrameworkApp() : LFrameworkApp(LStringTable::Create(EnglishFrameworkStrings())) {}

    RCPtr<LRenderer> m_renderer;
    ULONG m_milliseconds = 0;
    StringT<WCHAR, char> m_systemFace = u"DejaVu Sans";
    float m_systemSize = 9;
    LONG m_systemStyle = 0;
    HRESULT m_systemFontResult = S_OK;
};

} // namespace VX::test
