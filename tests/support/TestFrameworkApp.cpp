/*
 * Answers the framework's queries from values that a test has stored, and records what the
 * framework asks to have shown. The setters only write members, and the matching overrides read
 * them back on the next call, so a test can change an answer at any moment. Both ways of creating
 * the object meet in one overload, whose constructor hands the English strings to the base class.
 */
#include "tests/support/TestFrameworkApp.h"

#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Notification/NotificationCenter.h"

namespace VX::test {

const LStringTable::Entries& TestFrameworkApp::EnglishFrameworkStrings() {
    // Built on the first call and shared from then on. It has to be static because the
    // constructor's initializer list asks for it before the object exists.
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
        {u"EDIT_CUT", u"Cut"},
        {u"EDIT_COPY", u"Copy"},
        {u"EDIT_PASTE", u"Paste"},
        {u"EDIT_DELETE", u"Delete"},
        {u"HOURS_PLURAL", u"Hours"},
        {u"HOURS_SINGULAR", u"Hour"},
        {u"MINUTES_PLURAL", u"Minutes"},
        {u"MINUTES_SINGULAR", u"Minute"},
        {u"REMAINING", u"Remaining"},
        {u"SECONDS_PLURAL", u"Seconds"},
        {u"SECONDS_SINGULAR", u"Second"},
    };
    return entries;
}

HRESULT TestFrameworkApp::GetSystemFont(StringT<WCHAR, char>& faceName, float& size, LONG& style) {
    // With a failure result the three outputs stay as the caller passed them, so a test can check
    // what the caller falls back on.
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

LONG TestFrameworkApp::ShowMessageBox(const Text& text, const Text& caption, ULONG type) {
    messageBoxes.push_back({text, caption, type});
    return 1;
}

HRESULT TestFrameworkApp::SetStatusText(const StringT<WCHAR, char>& text, bool direct) {
    // The call is recorded even when statusResult is a failure. Setting "Ready" with direct true
    // logs "set Ready direct".
    statusLog.push_back("set " + std::string(text.ToNarrow().c_str()) + (direct ? " direct" : ""));
    return statusResult;
}

HRESULT TestFrameworkApp::ResetStatusText(bool direct) {
    statusLog.push_back(direct ? "reset direct" : "reset");
    return statusResult;
}

RCPtr<TestFrameworkApp> TestFrameworkApp::Create() {
    return Create(nullptr);
}

RCPtr<TestFrameworkApp> TestFrameworkApp::Create(const RCPtr<LControlFactory>& factory) {
    // Comes before the constructor, so that whatever the base class does there already meets the
    // restarted manager.
    LNotificationCenterManager::Restart();
    return RCPtr<TestFrameworkApp>(new TestFrameworkApp(factory));
}

HCURSOR TestFrameworkApp::LoadCursorByName(const StringT<WCHAR, char>& name) {
    // For a known name emplace keeps the old entry and the newly computed number is dropped. New
    // names get 0x1000, 0x1010, 0x1020 and so on; entries are never removed, so no number comes up
    // twice.
    auto found = m_cursors.emplace(name, 0x1000 + 0x10 * m_cursors.size()).first;
    return reinterpret_cast<HCURSOR>(found->second);
}

StringT<WCHAR, char> TestFrameworkApp::CursorName(HCURSOR cursor) const {
    // A search by value through a map keyed by name. A null cursor finds nothing, as the numbers
    // start at 0x1000.
    for (const auto& [name, handle] : m_cursors)
        if (reinterpret_cast<HCURSOR>(handle) == cursor)
            return name;
    return {};
}

HRESULT TestFrameworkApp::GetKeyState(ULONG virtualKey, bool& down, bool& toggled) {
    down = m_keysDown.count(virtualKey) != 0;
    toggled = false;
    return S_OK;
}

void TestFrameworkApp::SetKeyDown(ULONG virtualKey, bool down) {
    if (down)
        m_keysDown.insert(virtualKey);
    else
        m_keysDown.erase(virtualKey);
}

void TestFrameworkApp::GetCursorPos(PointT<LONG>& point) {
    if (GetActiveRootWindow())
        LFrameworkApp::GetCursorPos(point);
    else
        point = m_systemCursor;
}

} // namespace VX::test
