#include "VXFramework/Renderer/FontRenderer/Font.h"

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/Renderer/Renderer.h"
#include "VXFramework/Utilities/Storage/RCPtrArray.h"
#include "platform/win32/RuntimeText.h"

namespace VX {

namespace {

using FontList = RCPtrArray<LFont, 1, 0>;

// Never destroyed: a font released during the program's exit still finds its list.
FontList& Fonts() {
    static FontList* fonts = new FontList();
    return *fonts;
}

int g_lastUniqueID = 0;

bool SameFace(const StringT<WCHAR, char>& a, const StringT<WCHAR, char>& b) {
    return a.GetBuffer() == b.GetBuffer() || _wcsicmp(a.c_str(), b.c_str()) == 0;
}

} // namespace

LFont::LFont(const StringT<WCHAR, char>& faceName, float size, LONG style)
    : m_faceName(faceName), m_size(size), m_style(style), m_uniqueID(++g_lastUniqueID) {}

int LFont::GetUniqueID(const ConstRCPtr<LFont>& font) {
    return font ? font->m_uniqueID : 0;
}

void LFont::FetchMetrics() const {
    if (m_lineHeight >= 0)
        return;
    LFrameworkApp* app = GetFrameworkApp();
    RCPtr<LRenderer> renderer = app ? app->GetRenderer() : nullptr;
    if (!renderer)
        return;
    int height = -1;
    int ascent = m_ascent;
    int descent = m_descent;
    if (FAILED(renderer->GetFontMetrics(ConstRCPtr<LFont>(this), &height, &ascent, &descent)))
        return;
    m_lineHeight = height;
    m_ascent = ascent;
    m_descent = descent;
}

LONG LFont::GetLineHeight() const {
    FetchMetrics();
    return m_lineHeight;
}

LONG LFont::GetAscent() const {
    FetchMetrics();
    return m_ascent;
}

LONG LFont::GetDescent() const {
    FetchMetrics();
    return m_descent;
}

bool LFont::IsDifferent(const LFont& other) const {
    return !(SameFace(m_faceName, other.m_faceName) && m_size == other.m_size &&
             m_style == other.m_style);
}

HRESULT LFont::ReleaseReferences() {
    FontList& fonts = Fonts();
    for (ULONG i = fonts.GetCount(); i-- > 0;) {
        if (fonts.GetAt(i).Get() != this)
            continue;
        RemoveInternalReferences();
        RCPtr<LFont> removed;
        fonts.RemoveItem(i, removed);
        return S_OK;
    }
    return E_FAIL;
}

ConstRCPtr<LFont> FindOrCreateFont(const StringT<WCHAR, char>& faceName, float size, LONG style) {
    FontList& fonts = Fonts();
    for (ULONG i = fonts.GetCount(); i-- > 0;) {
        const RCPtr<LFont>& font = fonts.GetAt(i);
        if (SameFace(font->m_faceName, faceName) && font->m_size == size && font->m_style == style)
            return font;
    }
    RCPtr<LFont> font(new LFont(faceName, size, style));
    if (fonts.AppendItem(font) < 0)
        ThrowException<std::bad_alloc>({});
    font->AddInternalReferences();
    return font;
}

int GetFontCount() {
    return static_cast<int>(Fonts().GetCount());
}

} // namespace VX
