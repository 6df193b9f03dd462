#include "tests/support/TestFrameworkApp.h"

namespace VX::test {

const LStringTable::Entries& TestFrameworkApp::EnglishFrameworkStrings() {
    static const LStringTable::Entries entries{
        {u"GL_ERROR_CAPTION", u"OpenGL Error"},
        {u"GL_ERROR_UPDATE_DRIVER",
         u"Updating your video card driver, with the latest driver from the manufacturer of your "
         u"video card, may solve this issue."},
        {u"GL_ERROR_MESSAGE_CHOOSE_PIXEL_FORMAT", u"ChoosePixelFormat failed."},
        {u"GL_ERROR_MESSAGE_SET_PIXEL_FORMAT", u"SetPixelFormat failed."},
        {u"GL_ERROR_MESSAGE_CREATE_CONTEXT", u"wglCreateContext failed."},
        {u"GL_ERROR_MESSAGE_GET_PROC_ADDRESS",
         u"wglGetProcAddress(\\\"wglGetExtensionsStringARB\\\") failed with error %d: %s."},
        {u"GL_ERROR_MESSAGE_MAKE_CONTEXT_CURRENT", u"wglMakeCurrent failed with error %d: %s."},
    };
    return entries;
}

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
