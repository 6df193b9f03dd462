#include "tests/support/TestFrameworkApp.h"

namespace VX::test {

HRESULT TestFrameworkApp::GetSystemFont(StringT<WCHAR, char>& faceName, float& size, LONG& style) {
    if (SUCCEEDED(m_systemFontResult)) {
        faceName = m_systemFace;
        size = m_systemSize;
        style = m_systemStyle;
    }
    return m_systemFontResult;
}

void TestFrameworkApp::SetSystemFont(const StringT<WCHAR, char>& faceName, float size, LONG style,
                                     HRESULT result) {
    m_systemFace = faceName;
    m_systemSize = size;
    m_systemStyle = style;
    m_systemFontResult = result;
}

} // namespace VX::test
