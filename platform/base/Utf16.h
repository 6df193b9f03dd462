// UTF-16 helpers for the platform layers' own use: lengths, copies, comparisons and conversion
// between UTF-8 and UTF-16. Case folding covers ASCII and the Latin-1 letters (U+00C0-U+00DE
// except U+00D7, which fold to U+00E0-U+00FE); other units compare as they are.
#pragma once

#include "platform/base/Types.h"

#include <string>
#include <string_view>

namespace plat {

using u16string = std::u16string;
using u16string_view = std::u16string_view;

size_t Utf16Length(const WCHAR* s);
size_t Utf16LengthBounded(const WCHAR* s, size_t max);

// Copies at most capacity - 1 units and always terminates (when capacity > 0).
// Returns the number of units copied, without the terminator.
size_t Utf16Copy(WCHAR* dst, size_t capacity, const WCHAR* src);

int Utf16Compare(u16string_view a, u16string_view b);
WCHAR Utf16FoldCase(WCHAR c);
WCHAR Utf16ToUpper(WCHAR c);
int Utf16CompareNoCase(u16string_view a, u16string_view b);
bool Utf16EqualNoCase(u16string_view a, u16string_view b);

// Conversions. Ill-formed input (a lone surrogate, an invalid UTF-8 sequence) becomes U+FFFD.
u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(u16string_view s);

// The terminated UTF-16 text at s (null gives an empty view).
inline u16string_view View(const WCHAR* s) {
    return s ? u16string_view(s, Utf16Length(s)) : u16string_view();
}

} // namespace plat
