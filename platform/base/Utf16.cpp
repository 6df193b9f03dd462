/*
 * Measures, copies, compares and converts UTF-16 text without any shared state. The comparisons
 * work unit by unit, the caseless ones after folding each unit. The conversions go through whole
 * code points, joining or splitting surrogate pairs on the way, and replace ill-formed input
 * instead of failing.
 */
#include "platform/base/Utf16.h"

namespace plat {

size_t Utf16Length(const WCHAR* s) {
    size_t n = 0;
    if (s)
        while (s[n])
            ++n;
    return n;
}

// Reads no unit at or beyond max, so s needs no terminator if max units are readable.
size_t Utf16LengthBounded(const WCHAR* s, size_t max) {
    size_t n = 0;
    if (s)
        while (n < max && s[n])
            ++n;
    return n;
}

// One slot is kept for the terminator: capacity 4 with "abcdef" copies 3 units and writes the zero
// at index 3. A null src yields an empty string.
size_t Utf16Copy(WCHAR* dst, size_t capacity, const WCHAR* src) {
    if (!dst || capacity == 0)
        return 0;
    size_t n = 0;
    if (src)
        for (; n + 1 < capacity && src[n]; ++n)
            dst[n] = src[n];
    dst[n] = 0;
    return n;
}

// Orders by unit value, not by code point: U+10000 starts with the unit 0xD800 and so sorts before
// U+E000.
int Utf16Compare(u16string_view a, u16string_view b) {
    int r = a.compare(b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

WCHAR Utf16FoldCase(WCHAR c) {
    if (c >= u'A' && c <= u'Z')
        return static_cast<WCHAR>(c + 32);
    // 0xD7 is the multiplication sign, which has no case. 0xDF (sharp s) lies outside the range
    // because it has no single-unit capital in Latin-1.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<WCHAR>(c + 32);
    return c;
}

WCHAR Utf16ToUpper(WCHAR c) {
    if (c >= u'a' && c <= u'z')
        return static_cast<WCHAR>(c - 32);
    // 0xF7 is the division sign. 0xFF is left alone because its capital, U+0178, is not 32 below
    // it.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<WCHAR>(c - 32);
    return c;
}

int Utf16CompareNoCase(u16string_view a, u16string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        WCHAR x = Utf16FoldCase(a[i]), y = Utf16FoldCase(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // With equal common parts the shorter text comes first, so "AB" against "abc" gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool Utf16EqualNoCase(u16string_view a, u16string_view b) {
    return a.size() == b.size() && Utf16CompareNoCase(a, b) == 0;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at s[i]; advances i. Rejects overlong forms, surrogates and values
// above U+10FFFF, consuming only the lead byte of a bad sequence.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
    unsigned char b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra;
    char32_t cp, min;
    // Lead bytes 0xC0 and 0xC1 could only begin overlong forms, and those above 0xF4 only values
    // beyond U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    size_t j = i + 1;
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= s.size())
            break;
        unsigned char b = static_cast<unsigned char>(s[j]);
        if ((b & 0xC0) != 0x80)
            break;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
        if (k == extra - 1) {
            if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                ++i;
                return kReplacement;
            }
            i = j + 1;
            return cp;
        }
    }
    // A truncated or broken sequence ends here. Decoding resumes at the next byte, so a lone E2 82
    // gives two replacements.
    ++i;
    return kReplacement;
}

} // namespace

u16string Utf8ToUtf16(std::string_view s) {
    u16string out;
    // Enough for the whole result, since no sequence yields more units than it has bytes.
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp = DecodeUtf8(s, i);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper ten bits 0x3D and lower ten bits 0x200 give D83D
            // DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string Utf16ToUtf8(u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            // The low surrogate has been used up with its partner.
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace plat
