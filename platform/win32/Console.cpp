/*
 * Simulates a console as one mutex-guarded ConsoleRecord. AllocConsole marks it allocated and sets
 * the buffer size; the two screen buffer calls work only after that, and only with the output or
 * error handle. GetConsoleRecord copies the record out, and ResetConsole returns it to its
 * starting state.
 */
#include "platform/win32/Console.h"

#include "platform/base/Status.h"
#include "platform/win32/LastError.h"

#include <mutex>

namespace {

constexpr COORD kNewBuffer{80, 300};
constexpr SHORT kWindowWidth = 80;
constexpr SHORT kWindowHeight = 25;
constexpr SHORT kLargestSide = 32766;

// The standard handles: fixed values beyond the handle table's range.
constexpr ULONG_PTR kInput = 0x50000003;
constexpr ULONG_PTR kOutput = 0x50000007;
constexpr ULONG_PTR kError = 0x5000000B;

struct Console {
    std::mutex lock;
    plat::ConsoleRecord record;
};

Console& TheConsole() {
    static Console& console = *new Console;
    return console;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Output and error stand for the same buffer: a size set through one handle is reported through
// the other.
bool IsScreenBuffer(HANDLE handle) {
    auto value = reinterpret_cast<ULONG_PTR>(handle);
    return value == kOutput || value == kError;
}

} // namespace

BOOL AllocConsole() {
    Console& c = TheConsole();
    std::lock_guard guard(c.lock);
    ++c.record.allocConsoleCalls;
    if (c.record.allocated)
        return Fail(ERROR_ACCESS_DENIED);
    c.record.allocated = true;
    c.record.bufferSize = kNewBuffer;
    return TRUE;
}

// Needs neither the lock nor an allocated console, as the handle values are constants.
HANDLE GetStdHandle(DWORD which) {
    switch (which) {
    case STD_INPUT_HANDLE:
        return reinterpret_cast<HANDLE>(kInput);
    case STD_OUTPUT_HANDLE:
        return reinterpret_cast<HANDLE>(kOutput);
    case STD_ERROR_HANDLE:
        return reinterpret_cast<HANDLE>(kError);
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
}

BOOL GetConsoleScreenBufferInfo(HANDLE output, PCONSOLE_SCREEN_BUFFER_INFO info) {
    Console& c = TheConsole();
    std::lock_guard guard(c.lock);
    // The handle is checked before info, so a null info without a console reports
    // ERROR_INVALID_HANDLE.
    if (!c.record.allocated || !IsScreenBuffer(output))
        return Fail(ERROR_INVALID_HANDLE);
    if (!info)
        return Fail(ERROR_INVALID_PARAMETER);
    *info = CONSOLE_SCREEN_BUFFER_INFO{};
    info->dwSize = c.record.bufferSize;
    info->wAttributes = 0x07; // light grey on black
    // The window's edges are inclusive: 80 x 25 cells run from column 0 to 79 and row 0 to 24,
    // whatever the buffer size.
    info->srWindow = {0, 0, kWindowWidth - 1, kWindowHeight - 1};
    info->dwMaximumWindowSize = {kWindowWidth, kWindowHeight};
    return TRUE;
}

BOOL SetConsoleScreenBufferSize(HANDLE output, COORD size) {
    Console& c = TheConsole();
    std::lock_guard guard(c.lock);
    if (!c.record.allocated || !IsScreenBuffer(output))
        return Fail(ERROR_INVALID_HANDLE);
    // Both limits are themselves allowed: 80 x 25 and 32766 x 32766 pass, while 79 x 300 fails and
    // leaves the old size in place.
    if (size.X < kWindowWidth || size.Y < kWindowHeight || size.X > kLargestSide ||
        size.Y > kLargestSide)
        return Fail(ERROR_INVALID_PARAMETER);
    c.record.bufferSize = size;
    return TRUE;
}

plat::ConsoleRecord plat::GetConsoleRecord() {
    Console& c = TheConsole();
    std::lock_guard guard(c.lock);
    return c.record;
}

void plat::ResetConsole() {
    Console& c = TheConsole();
    std::lock_guard guard(c.lock);
    c.record = ConsoleRecord{};
}
