// FormatMessageW for system messages: the English text of the error codes that the platform
// layers set.
//
// Only FORMAT_MESSAGE_FROM_SYSTEM is served, with or without FORMAT_MESSAGE_IGNORE_INSERTS (the
// texts have no inserts), into the caller's buffer; any language gives the English text. A code
// the layers never set gives "Unknown error". Each text ends with "\r\n", as system texts do.
// The result is the number of characters written without the terminating zero; 0 with
// ERROR_INSUFFICIENT_BUFFER when the buffer is too small, with ERROR_INVALID_PARAMETER for other
// flags or a null buffer.
#pragma once

#include "platform/base/Types.h"
#include "platform/win32/Locale.h"

#include <cstdarg>

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, va_list* arguments);
