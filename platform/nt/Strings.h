// Counted strings, the kernel's bounded string calls and the memory helpers of the run-time
// library. UNICODE_STRING.Length and MaximumLength count bytes; WCHAR is UTF-16 (char16_t).
// The bounded calls never write past the destination and always terminate it when its size is
// above 0: text that does not fit is cut and reported as STATUS_BUFFER_OVERFLOW; a size of 0 or
// above NTSTRSAFE_MAX_CCH, or a null pointer, is STATUS_INVALID_PARAMETER. In the wide format
// strings %s and %ws take wide text, %hs and %S narrow (UTF-8) text; %c is wide; otherwise the
// conversions are the C library's.
#pragma once

#include "platform/base/Status.h"

#include <cstdarg>
#include <cstring>

struct UNICODE_STRING {
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;

// A UNICODE_STRING over a string literal: RTL_CONSTANT_STRING(u"Name").
template <size_t N>
constexpr UNICODE_STRING RTL_CONSTANT_STRING(const char16_t (&text)[N]) {
    return UNICODE_STRING{static_cast<USHORT>((N - 1) * sizeof(WCHAR)),
                          static_cast<USHORT>(N * sizeof(WCHAR)), const_cast<PWSTR>(text)};
}

constexpr size_t NTSTRSAFE_MAX_CCH = 2147483647;

// Length: the source's bytes (at most 0xFFFC), MaximumLength two more; an empty string for null.
void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source);
// Equal lengths and units, upper-cased first when caseInsensitive.
BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive);
// Frees a buffer that a kernel call allocated from pool for the string, and empties it.
void RtlFreeUnicodeString(PUNICODE_STRING string);
WCHAR RtlUpcaseUnicodeChar(WCHAR c);

NTSTATUS RtlStringCchCopyW(PWSTR destination, size_t cchDestination, PCWSTR source);
NTSTATUS RtlStringCchCatW(PWSTR destination, size_t cchDestination, PCWSTR source);
NTSTATUS RtlStringCchPrintfW(PWSTR destination, size_t cchDestination, PCWSTR format, ...);
NTSTATUS RtlStringCbPrintfW(PWSTR destination, size_t cbDestination, PCWSTR format, ...);
NTSTATUS RtlStringCchVPrintfW(PWSTR destination, size_t cchDestination, PCWSTR format,
                              va_list arguments);
// The length without terminator; STATUS_INVALID_PARAMETER when none is found within cchMax.
NTSTATUS RtlStringCchLengthW(PCWSTR string, size_t cchMax, size_t* length);

#define RtlZeroMemory(destination, length) std::memset((destination), 0, (length))
#define RtlFillMemory(destination, length, fill) std::memset((destination), (fill), (length))
#define RtlCopyMemory(destination, source, length) std::memcpy((destination), (source), (length))
#define RtlMoveMemory(destination, source, length) std::memmove((destination), (source), (length))
#define RtlEqualMemory(a, b, length) (std::memcmp((a), (b), (length)) == 0)
// The number of leading bytes that are equal.
SIZE_T RtlCompareMemory(const void* a, const void* b, SIZE_T length);
