// The C runtime's text calls on 16-bit WCHAR, as the Windows runtime behaves in its "C" locale:
// wide formatting with _vsnwprintf_s, number reading with _wtoi, _wtof and _atoi64, case-blind
// comparison with _wcsicmp, towlower/towupper per UTF-16 unit, and the classes "print" and
// "space" of one unit, the same in every locale.
#pragma once

#include "platform/base/Types.h"

#include <cstdarg>
#include <cstddef>

// The count of _vsnwprintf_s that truncates to the buffer instead of failing.
constexpr std::size_t _TRUNCATE = static_cast<std::size_t>(-1);

// Formats into buffer (sizeOfBuffer units, terminator included), writing at most count units, or
// as many as fit with _TRUNCATE. Returns the units written, or -1 when the text was truncated
// (the buffer holds the truncated text, errno untouched), and -1 with an empty buffer and errno
// EINVAL for invalid arguments (a null buffer or format, an invalid conversion) or ERANGE for a
// count that neither fits nor truncates.
// Conversions: d i u o x X c C s S p f F e E g G a A and %%; flags - + space # 0; width and
// precision as numbers or *; sizes hh h l ll L I I32 I64 z j t w. In this wide function %s and
// %c take wide arguments and %S and %C narrow ones (hs/hc narrow, ls/lc/ws/wc wide); narrow
// text is read as UTF-8. l on an integer means 32 bits, as the Windows LONG. %n is refused.
int _vsnwprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, std::size_t count, const WCHAR* format,
                  va_list args);

// Leading blanks, an optional sign, then decimal digits up to the first other character; 0 when
// there are none; values out of range saturate.
int _wtoi(const WCHAR* text);
LONGLONG _atoi64(const char* text);
// The text read as a C-locale floating-point number (leading blanks, sign, digits, point,
// exponent, inf, nan, hexadecimal); 0 when there is none.
double _wtof(const WCHAR* text);

// Compares after mapping each unit through towlower: <0, 0 or >0.
int _wcsicmp(const WCHAR* a, const WCHAR* b);

// Case mapping of one UTF-16 unit by the C library (surrogate units are left as they are).
WCHAR towlower(WCHAR c);
WCHAR towupper(WCHAR c);

// Non-zero for a printable unit: every unit except the controls (U+0000-001F, U+007F-009F), the
// surrogates (U+D800-DFFF) and the non-characters U+FFFE and U+FFFF.
int iswprint(WCHAR c);
// Non-zero for white space: U+0009-000D, U+0020, U+0085, U+00A0, U+1680, U+2000-200A, U+2028,
// U+2029, U+202F, U+205F and U+3000.
int iswspace(WCHAR c);
