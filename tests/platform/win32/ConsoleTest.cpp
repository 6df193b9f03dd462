/*
 * Takes one process-wide console through its life: calls that must fail before it exists, one
 * successful allocation, then a table of resize requests. The test calls ResetConsole before and
 * after, so no console state carries in or out. Buffer sizes set through the Win32 calls are read
 * back through GetConsoleRecord.
 */
#include "platform/win32/Console.h"

#include "platform/base/Status.h"
#include "platform/win32/LastError.h"

#include <gtest/gtest.h>

TEST(ConsoleTest, AllocConsoleGivesOneConsoleWhoseBufferCanBeResized) {
    plat::ResetConsole();
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    EXPECT_NE(out, err);
    EXPECT_NE(out, in);
    EXPECT_EQ(GetStdHandle(5), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    CONSOLE_SCREEN_BUFFER_INFO info{};
    EXPECT_FALSE(GetConsoleScreenBufferInfo(out, &info)) << "no console yet";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetConsoleScreenBufferSize(out, {80, 500}));

    ASSERT_TRUE(AllocConsole());
    EXPECT_FALSE(AllocConsole()) << "a process has one console";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(GetConsoleScreenBufferInfo(out, &info));
    EXPECT_EQ(info.dwSize.X, 80);
    EXPECT_EQ(info.dwSize.Y, 300);
    EXPECT_EQ(info.srWindow.Right - info.srWindow.Left + 1, 80);
    EXPECT_FALSE(GetConsoleScreenBufferInfo(in, &info)) << "input is no screen buffer";

    // The rows share one console and run in order, so a size carries over. After 120x1000 is
    // taken, the refused rows must leave 120x1000 in place. A width of 79 is one column less than
    // the 80-column window checked above.
    struct Case {
        HANDLE handle;
        COORD size;
        DWORD error; // ERROR_SUCCESS when the size is taken
    } cases[] = {
        {out, {80, 500}, ERROR_SUCCESS},
        {err, {120, 1000}, ERROR_SUCCESS},
        {out, {79, 500}, ERROR_INVALID_PARAMETER},
        {out, {80, 24}, ERROR_INVALID_PARAMETER},
        {out, {80, 32767}, ERROR_INVALID_PARAMETER},
        {in, {80, 500}, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        COORD before = plat::GetConsoleRecord().bufferSize;
        // Starting from 0 shows that an accepted resize leaves no error behind.
        SetLastError(0);
        BOOL ok = SetConsoleScreenBufferSize(c.handle, c.size);
        EXPECT_EQ(ok, c.error == ERROR_SUCCESS) << c.size.X << "x" << c.size.Y;
        EXPECT_EQ(GetLastError(), c.error);
        COORD now = plat::GetConsoleRecord().bufferSize;
        COORD expected = ok ? c.size : before;
        EXPECT_EQ(now.X, expected.X);
        EXPECT_EQ(now.Y, expected.Y);
    }
    plat::ConsoleRecord record = plat::GetConsoleRecord();
    EXPECT_TRUE(record.allocated);
    // The refused second AllocConsole is counted too.
    EXPECT_EQ(record.allocConsoleCalls, 2);
    plat::ResetConsole();
}
