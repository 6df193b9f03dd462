/*
 * Implements counted UNICODE_STRING helpers, bounded operations on terminated wide strings, and a
 * byte comparison. UNICODE_STRING lengths are in bytes, while the Cch calls count 16-bit units
 * including the terminator. Copying and appending share CopyAt, and the printf forms share
 * RtlStringCchVPrintfW; both groups check the buffer with ValidCount first. Text that does not fit
 * is cut, terminated and reported as STATUS_BUFFER_OVERFLOW.
 */
#include "platform/nt/Strings.h"

#include "platform/base/Utf16.h"
#include "platform/nt/Pool.h"
#include "platform/win32/RuntimeText.h"

void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
    // The bound keeps both byte counts within a USHORT: 0x7FFE units give Length 0xFFFC and
    // MaximumLength 0xFFFE.
    size_t units = source ? plat::Utf16LengthBounded(source, 0x7FFE) : 0;
    destination->Length = static_cast<USHORT>(units * sizeof(WCHAR));
    destination->MaximumLength = source ? static_cast<USHORT>(destination->Length + 2) : 0;
    // The text is not copied, so source must outlive the UNICODE_STRING.
    destination->Buffer = const_cast<PWSTR>(source);
}

WCHAR RtlUpcaseUnicodeChar(WCHAR c) {
    return plat::Utf16ToUpper(c);
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive) {
    // Equal lengths let one count bound both buffers; a zero character inside the text does not
    // end the comparison.
    if (a->Length != b->Length)
        return 0;
    size_t units = a->Length / sizeof(WCHAR);
    for (size_t i = 0; i < units; ++i) {
        WCHAR x = a->Buffer[i], y = b->Buffer[i];
        if (caseInsensitive) {
            x = RtlUpcaseUnicodeChar(x);
            y = RtlUpcaseUnicodeChar(y);
        }
        if (x != y)
            return 0;
    }
    return 1;
}

void RtlFreeUnicodeString(PUNICODE_STRING string) {
    // Buffer must come from the pool, so a string set by RtlInitUnicodeString does not belong
    // here. Clearing the fields makes a second call harmless.
    if (string->Buffer)
        ExFreePool(string->Buffer);
    string->Buffer = nullptr;
    string->Length = string->MaximumLength = 0;
}

namespace {

bool ValidCount(PCWSTR destination, size_t cch) {
    return destination && cch > 0 && cch <= NTSTRSAFE_MAX_CCH;
}

// Appends source at destination[start], cut to fit cch units with the terminator.
NTSTATUS CopyAt(PWSTR destination, size_t cch, size_t start, PCWSTR source) {
    size_t i = start;
    for (; source && source[i - start] != 0; ++i) {
        // One unit stays reserved for the terminator. With cch 4 and start 0, "abc" fits, while
        // "abcd" stops at i = 3 and leaves "abc". A null source acts as an empty string.
        if (i + 1 >= cch) {
            destination[i] = 0;
            return STATUS_BUFFER_OVERFLOW;
        }
        destination[i] = source[i - start];
    }
    destination[i] = 0;
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS RtlStringCchCopyW(PWSTR destination, size_t cchDestination, PCWSTR source) {
    if (!ValidCount(destination, cchDestination))
        return STATUS_INVALID_PARAMETER;
    return CopyAt(destination, cchDestination, 0, source);
}

NTSTATUS RtlStringCchCatW(PWSTR destination, size_t cchDestination, PCWSTR source) {
    if (!ValidCount(destination, cchDestination))
        return STATUS_INVALID_PARAMETER;
    size_t length;
    // This fails when destination has no terminator within its size; success gives length <
    // cchDestination, which CopyAt needs to write its terminator in bounds.
    if (!NT_SUCCESS(RtlStringCchLengthW(destination, cchDestination, &length)))
        return STATUS_INVALID_PARAMETER;
    return CopyAt(destination, cchDestination, length, source);
}

NTSTATUS RtlStringCchVPrintfW(PWSTR destination, size_t cchDestination, PCWSTR format,
                              va_list arguments) {
    if (!ValidCount(destination, cchDestination) || !format) {
        // A null format still leaves an empty string if the buffer itself is usable.
        if (ValidCount(destination, cchDestination))
            destination[0] = 0;
        return STATUS_INVALID_PARAMETER;
    }
    // With _TRUNCATE, text that is too long is cut to fit and the result is negative, as it is for
    // an error.
    int written = _vsnwprintf_s(destination, cchDestination, _TRUNCATE, format, arguments);
    if (written >= 0)
        return STATUS_SUCCESS;
    // With room for text, a cut result is never empty: an empty one is a refused format.
    if (cchDestination > 1 && destination[0] == 0)
        return STATUS_INVALID_PARAMETER;
    return STATUS_BUFFER_OVERFLOW;
}

NTSTATUS RtlStringCchPrintfW(PWSTR destination, size_t cchDestination, PCWSTR format, ...) {
    va_list arguments;
    va_start(arguments, format);
    NTSTATUS status = RtlStringCchVPrintfW(destination, cchDestination, format, arguments);
    va_end(arguments);
    return status;
}

NTSTATUS RtlStringCbPrintfW(PWSTR destination, size_t cbDestination, PCWSTR format, ...) {
    va_list arguments;
    va_start(arguments, format);
    NTSTATUS status =
        RtlStringCchVPrintfW(destination, cbDestination / sizeof(WCHAR), format, arguments);
    va_end(arguments);
    return status;
}

NTSTATUS RtlStringCchLengthW(PCWSTR string, size_t cchMax, size_t* length) {
    if (!string || cchMax == 0 || cchMax > NTSTRSAFE_MAX_CCH) {
        if (length)
            *length = 0;
        return STATUS_INVALID_PARAMETER;
    }
    size_t n = 0;
    while (n < cchMax && string[n] != 0)
        ++n;
    if (length)
        *length = n < cchMax ? n : 0;
    // Reaching cchMax means no terminator was found: "abc" gives 3 with cchMax 4, but fails with
    // cchMax 3.
    return n < cchMax ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

SIZE_T RtlCompareMemory(const void* a, const void* b, SIZE_T length) {
    auto* x = static_cast<const BYTE*>(a);
    auto* y = static_cast<const BYTE*>(b);
    SIZE_T n = 0;
    while (n < length && x[n] == y[n])
        ++n;
    // The result is the number of leading bytes that match, not an ordering; the blocks are equal
    // when it equals length.
    return n;
}
