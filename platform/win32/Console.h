// The process's console without a console window: AllocConsole, GetStdHandle and the screen
// buffer calls keep a record of the console that tests read, while the standard streams stay on
// the process's own stdio.
//
// Model: the process starts without a console. AllocConsole gives it one with a screen buffer of
// 80 x 300 cells and a window of 80 x 25 at its top; a second AllocConsole fails with
// ERROR_ACCESS_DENIED, as on Windows. GetStdHandle always answers with the three standard
// handles (fixed values, not objects of the handle table); the screen-buffer calls accept the
// output and error handles while the process has a console, and fail with ERROR_INVALID_HANDLE
// otherwise. SetConsoleScreenBufferSize refuses a size below the window or above 32,766 cells
// with ERROR_INVALID_PARAMETER.
#pragma once

#include "platform/base/Types.h"

struct COORD {
    SHORT X;
    SHORT Y;
};

struct SMALL_RECT {
    SHORT Left;
    SHORT Top;
    SHORT Right;
    SHORT Bottom;
};

struct CONSOLE_SCREEN_BUFFER_INFO {
    COORD dwSize;
    COORD dwCursorPosition;
    WORD wAttributes;
    SMALL_RECT srWindow;
    COORD dwMaximumWindowSize;
};
using PCONSOLE_SCREEN_BUFFER_INFO = CONSOLE_SCREEN_BUFFER_INFO*;

constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

BOOL AllocConsole();
// INVALID_HANDLE_VALUE with ERROR_INVALID_HANDLE for any other number.
HANDLE GetStdHandle(DWORD which);
BOOL GetConsoleScreenBufferInfo(HANDLE output, PCONSOLE_SCREEN_BUFFER_INFO info);
BOOL SetConsoleScreenBufferSize(HANDLE output, COORD size);

namespace plat {

struct ConsoleRecord {
    bool allocated = false;
    int allocConsoleCalls = 0; // successful or not
    COORD bufferSize{};        // of the current console; 0 x 0 without one
};

ConsoleRecord GetConsoleRecord();
// Back to a process without a console, calls uncounted.
void ResetConsole();

} // namespace plat
