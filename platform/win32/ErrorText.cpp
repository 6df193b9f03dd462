// The system texts of FormatMessageW.
#include "platform/win32/ErrorText.h"

#include "platform/base/Status.h"
#include "platform/win32/LastError.h"

#include <string_view>

namespace {

struct ErrorText {
    DWORD code;
    std::u16string_view text;
};

// The texts carry no line ending, since FormatMessageW appends it. A code missing from this table
// is not a failure: it gets kUnknown.
constexpr ErrorText kTexts[] = {
    {ERROR_SUCCESS, u"The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, u"Incorrect function."},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, u"Access is denied."},
    {ERROR_INVALID_HANDLE, u"The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY,
     u"Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, u"The data is invalid."},
    {ERROR_OUTOFMEMORY, u"Not enough memory resources are available to complete this operation."},
    {ERROR_NOT_SUPPORTED, u"The request is not supported."},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
    {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, u"The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, u"The specified procedure could not be found."},
    {ERROR_DISCARDED, u"The segment is already discarded and cannot be locked."},
    {ERROR_NOT_LOCKED, u"The segment is already unlocked."},
    {ERROR_BUSY, u"The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists."},
    {1400, u"Invalid window handle."},
    {1407, u"Cannot find window class."},
    {ERROR_CLASS_ALREADY_EXISTS, u"Class already exists."},
    {1425, u"Invalid device context (DC) handle."},
    {ERROR_TIMEOUT, u"This operation returned because the timeout period expired."},
    {2000, u"The pixel format is invalid."},
};

constexpr std::u16string_view kUnknown = u"Unknown error";

} // namespace

DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size,
                     va_list*) {
    // A flag outside these two fails the call, including the width bits and
    // FORMAT_MESSAGE_ALLOCATE_BUFFER. So 0x1200 passes, while 0x1100 leaves 0x100 over and is
    // refused.
    const DWORD served = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || (flags & ~served) != 0 || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string_view text = kUnknown;
    // The loop runs to the end of the table, so if a code were listed twice the later text would
    // win.
    for (const ErrorText& e : kTexts)
        if (e.code == messageId)
            text = e.text;
    // Counts the text and "\r\n" but not the terminating zero, which the size check adds. "Access
    // is denied." has 17 characters, so length is 19 and the buffer needs room for 20. A smaller
    // buffer is left untouched.
    const DWORD length = static_cast<DWORD>(text.size()) + 2;
    if (size < length + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // string_view::copy writes no terminator, so the line ending and the zero are placed by hand:
    // at 17, 18 and 19 in the example above.
    text.copy(buffer, text.size());
    buffer[text.size()] = u'\r';
    buffer[text.size() + 1] = u'\n';
    buffer[length] = 0;
    return length;
}
