#include "VXFramework/Renderer/FontRenderer/Font.h"

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Renderer/Renderer.h"
#include "platform/win32/RuntimeText.h"

#include <cmath>
#include <functional>
#include <string>
#include <unordered_map>

namespace VX {

namespace {

// A font's value as the list compares it: the face folded to lower case up to its first null
// (as _wcsicmp compares), the size and the style. Sizes compare as floats (0 and -0 are one
// size); a NaN size equals no size, so such a font is never found again.
struct FontKey {
    std::u16string face;
    float size;
    LONG style;

    FontKey(const StringT<WCHAR, char>& faceName, float size, LONG style)
        : size(size), style(style) {
        for (const WCHAR* c = faceName.c_str(); *c; ++c)
            face.push_back(towlower(*c));
    }
    // Reflexive for the table's sake: NaN keys meet only in ReleaseReferences, which compares
    // the fonts themselves.
    bool operator==(const FontKey& other) const {
        return style == other.style &&
               (size == other.size || (std::isnan(size) && std::isnan(other.size))) &&
               face == other.face;
    }
};

struct FontKeyHash {
    std::size_t operator()(const FontKey& key) const {
        const float size = std::isnan(key.size) ? 0.0f : key.size + 0.0f; // -0 as 0
        return std::hash<std::u16string>()(key.face) ^
               (std::hash<float>()(size) * 31 + static_cast<std::size_t>(key.style));
    }
};

// Every font alive, by value; each entry holds one internal reference.
using FontList = std::unordered_multimap<FontKey, RCPtr<LFont>, FontKeyHash>;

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
    auto [first, last] = fonts.equal_range(FontKey(m_faceName, m_size, m_style));
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second.Get() != this)
            continue;
        RemoveInternalReferences();
        RCPtr<LFont> removed = std::move(entry->second);
        fonts.erase(entry);
        return S_OK;
    }
    return E_FAIL;
}

ConstRCPtr<LFont> FindOrCreateFont(const StringT<WCHAR, char>& faceName, float size, LONG style) {
    FontList& fonts = Fonts();
    FontKey key(faceName, size, style);
    if (!std::isnan(size)) {
        auto found = fonts.find(key);
        if (found != fonts.end())
            return found->second;
    }
    RCPtr<LFont> font(new LFont(faceName, size, style));
    fonts.emplace(std::move(key), font);
    font->AddInternalReferences();
    return font;
}

int GetFontCount() {
    return static_cast<int>(Fonts().size());
}

} // namespace VX
