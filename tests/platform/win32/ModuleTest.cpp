/*
 * Tests the loading of modules by Windows names: lookup by base name, load counts, exports,
 * reported paths, and the built-in avrt and kernel32. A test module exports a call counter and an
 * event setter, which make it visible whether two handles mean the same loaded instance. Much of
 * the state, such as absent modules, the program's path and refusals, outlives a single call, so
 * tests put it back and the fixture's destructor resets most of it again.
 */
#include "platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using CountCalls = int (*)();

struct ModuleTest : ::testing::Test {
    // Undoes the settings a test may have changed, even when a failed assertion ended it early.
    // Loads are counted, so one FreeLibrary may not be enough; the loop repeats until the module
    // can no longer be found.
    ~ModuleTest() override {
        plat::SetModuleAbsent(u"VxTestModule", false);
        plat::SetModuleAbsent(u"avrt.dll", false);
        plat::RefuseMmcss(0);
        plat::SetWow64Process(false);
        // Every test leaves the module unloaded.
        while (HMODULE m = GetModuleHandleA("VxTestModule"))
            FreeLibrary(m);
    }
    // Calls an export that counts its own calls. The number lives in the module, so it goes on
    // rising while the module stays loaded and starts at 1 after a fresh load. The module must be
    // loaded, since the looked-up address is called unchecked.
    static int Count(HMODULE m) {
        return reinterpret_cast<CountCalls>(GetProcAddress(m, "VxModuleCountCalls"))();
    }
};

} // namespace

TEST_F(ModuleTest, AnEventOfTheProgramIsSetByALoadedModule) {
    // The folder and letter case need not match anything on the host.
    HMODULE m = LoadLibraryW(u"C:\\Program Files\\Tavrin Test\\vxtestmodule.DLL");
    ASSERT_NE(m, nullptr);
    auto setEvent = reinterpret_cast<BOOL (*)(HANDLE)>(GetProcAddress(m, "VxModuleSetEvent"));
    ASSERT_NE(setEvent, nullptr);
    // Starts unsignalled, so the wait with no timeout succeeds only if the module's call reached
    // this very event.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_TRUE(setEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);
    EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(ModuleTest, TheNamesAskedForAreRecordedAsPassed) {
    // Taking the requests also clears them, which drops what earlier tests asked for.
    plat::TakeModuleRequests();
    HMODULE m = LoadLibraryW(u"C:\\Tools\\VxTestModule.dll");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(LoadLibraryA("vxtestmodule"), m);
    EXPECT_EQ(LoadLibraryW(u"Missing.dll"), nullptr);
    // Names are kept with their path and letter case, narrow ones are widened, and a request that
    // fails is recorded too.
    const std::vector<std::u16string> asked = {u"C:\\Tools\\VxTestModule.dll", u"vxtestmodule",
                                               u"Missing.dll"};
    EXPECT_EQ(plat::TakeModuleRequests(), asked);
    EXPECT_TRUE(plat::TakeModuleRequests().empty());
    // One call for each of the two successful loads.
    FreeLibrary(m);
    FreeLibrary(m);
}

TEST_F(ModuleTest, NamesAndPathsMapToOneModuleByBaseName) {
    HMODULE first = LoadLibraryA("VxTestModule.dll");
    ASSERT_NE(first, nullptr);
    // Without an extension, with only a trailing dot, with forward slashes or as a network path,
    // the base name is the same.
    for (const char16_t* name : {u"vxtestmodule", u"VXTESTMODULE.", u"D:/x/y/VxTestModule.Dll",
                                 u"\\\\server\\share\\VxTestModule.dll"}) {
        // The message shows just the first five characters of the name. These loads are not freed
        // here; the destructor's loop takes care of them.
        EXPECT_EQ(LoadLibraryW(name), first) << std::string(name, name + 5);
        EXPECT_EQ(GetModuleHandleW(name), first);
    }
    EXPECT_EQ(Count(first), 1);
    // An extension other than .dll makes a different name, and a path that ends in a separator has
    // no base name at all.
    for (const char* missing : {"VxTestModule.exe", "Missing.dll", "", "C:\\folder\\"}) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(missing), nullptr) << missing;
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
        EXPECT_EQ(GetModuleHandleA(missing), nullptr);
    }
    SetLastError(0);
    // A null name is a bad parameter, while an empty one is a module that was not found.
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ModuleTest, FreeLibraryIsCountedAndTheLastOneUnloads) {
    HMODULE m = LoadLibraryA("VxTestModule");
    ASSERT_EQ(LoadLibraryA("VxTestModule"), m);
    EXPECT_EQ(Count(m), 1);
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(GetModuleHandleA("VxTestModule"), m);
    // The counter goes on from 1 to 2, so the first FreeLibrary left the same instance loaded.
    EXPECT_EQ(Count(m), 2);
    EXPECT_TRUE(FreeLibrary(m));
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleA("VxTestModule"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // One handle whose module is unloaded and one that was never issued; both have to be
    // recognised as unknown.
    for (HMODULE bad : {m, reinterpret_cast<HMODULE>(0x1000)}) {
        SetLastError(0);
        EXPECT_FALSE(FreeLibrary(bad));
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
        EXPECT_EQ(GetProcAddress(bad, "VxModuleCountCalls"), nullptr);
        EXPECT_EQ(GetModuleFileNameW(bad, nullptr, 0), 0u);
    }
    // The counter is back at 1, which proves that the last FreeLibrary really unloaded the module.
    m = LoadLibraryA("VxTestModule");
    EXPECT_EQ(Count(m), 1) << "loaded anew";
}

TEST_F(ModuleTest, OnlyTheModulesOwnExportsAreFound) {
    HMODULE m = LoadLibraryA("VxTestModule");
    ASSERT_NE(m, nullptr);
    // malloc and dlopen belong to the host's libraries, and a plain symbol search could find them
    // through the module. Export names are also case-sensitive, so the lower-case spelling fails.
    for (const char* name : {"NoSuchExport", "malloc", "dlopen", "vxmodulecountcalls"}) {
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(m, name), nullptr) << name;
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    }
    // Win32 callers pass an ordinal as a small number in place of the name pointer; it must be
    // refused without being read as a string.
    EXPECT_EQ(GetProcAddress(m, reinterpret_cast<LPCSTR>(1)), nullptr) << "no ordinals";
    EXPECT_EQ(GetProcAddress(m, nullptr), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "main"), nullptr) << "the program exports nothing";
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
}

TEST_F(ModuleTest, GetModuleFileNameTruncatesLikeWindows) {
    const std::u16string path = u"C:\\Program Files\\Tavrin Test\\VxTestModule.dll";
    HMODULE m = LoadLibraryW(path.c_str());
    ASSERT_NE(m, nullptr);
    // Counts the characters without the terminating zero, so a buffer needs length + 1 to hold the
    // whole path.
    const DWORD length = DWORD(path.size());
    struct Case {
        DWORD size;
        DWORD result;
        std::u16string text;
        DWORD error;
    } cases[] = {
        {length + 10, length, path, 0},
        {length + 1, length, path, 0},
        {length, length, path.substr(0, length - 1), ERROR_INSUFFICIENT_BUFFER},
        {5, 5, u"C:\\P", ERROR_INSUFFICIENT_BUFFER},
        {1, 1, u"", ERROR_INSUFFICIENT_BUFFER},
    };
    // When the path does not fit, the result is the buffer size and the text is cut to leave room
    // for the zero. Size 5 returns 5 and stores the four characters "C:\P".
    for (const auto& c : cases) {
        WCHAR buffer[80];
        // The filler makes sure that a terminator found in the buffer was written by the call.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        SetLastError(0);
        EXPECT_EQ(GetModuleFileNameW(m, buffer, c.size), c.result) << c.size;
        EXPECT_EQ(std::u16string(buffer), c.text) << c.size;
        EXPECT_EQ(GetLastError(), c.error) << c.size;
    }
    // With size 0 not even a terminator may be written.
    WCHAR untouched[4] = {u'#', u'#', u'#', 0};
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(m, untouched, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(untouched), u"###");
}

TEST_F(ModuleTest, TheProgramsPathAndBareNamesLieInItsFolder) {
    WCHAR buffer[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, buffer, MAX_PATH), 0u);
    // Kept so that the end of the test can restore the program's path, which other tests would
    // otherwise see changed.
    std::u16string program(buffer);
    EXPECT_EQ(program.substr(0, 3), u"C:\\");
    EXPECT_EQ(program.substr(program.size() - 4), u".exe");
    EXPECT_EQ(GetModuleHandleW(nullptr), GetModuleHandleA(nullptr));

    plat::SetExecutablePath(u"C:\\Pr\u00F6gram\\app.exe");
    // A bare name is reported as lying in the program's folder, here the one just set.
    HMODULE m = LoadLibraryA("VxTestModule");
    char narrow[64];
    ASSERT_GT(GetModuleFileNameA(m, narrow, sizeof narrow), 0u);
    EXPECT_STREQ(narrow, "C:\\Pr\xC3\xB6gram\\VxTestModule.dll");
    // Seven bytes would end inside the two-byte letter: the cut keeps it whole or not at all.
    std::memset(narrow, '#', sizeof narrow);
    SetLastError(0);
    // Size 7 leaves six bytes before the zero. "C:\Pr" takes five and the letter needs two, so it
    // is dropped, yet the result is still the buffer size.
    EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, 7), 7u);
    EXPECT_STREQ(narrow, "C:\\Pr");
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    plat::SetExecutablePath(program);
}

TEST_F(ModuleTest, BuiltInAvrtOffersMmcssAndCanBeMadeAbsent) {
    HMODULE avrt = LoadLibraryA("avrt.dll");
    ASSERT_NE(avrt, nullptr);
    WCHAR path[MAX_PATH];
    GetModuleFileNameW(avrt, path, MAX_PATH);
    EXPECT_EQ(std::u16string(path), u"C:\\Windows\\System32\\avrt.dll");
    using Join = HANDLE (*)(LPCSTR, LPDWORD);
    using Raise = BOOL (*)(HANDLE, AVRT_PRIORITY);
    using Revert = BOOL (*)(HANDLE);
    auto join = reinterpret_cast<Join>(GetProcAddress(avrt, "AvSetMmThreadCharacteristicsA"));
    auto raise = reinterpret_cast<Raise>(GetProcAddress(avrt, "AvSetMmThreadPriority"));
    auto revert = reinterpret_cast<Revert>(GetProcAddress(avrt, "AvRevertMmThreadCharacteristics"));
    ASSERT_TRUE(join && raise && revert);

    // Zero on entry; joining stores a non-zero task index here.
    DWORD index = 0;
    HANDLE task = join("Pro Audio", &index);
    ASSERT_NE(task, nullptr);
    EXPECT_NE(index, 0u);
    EXPECT_TRUE(raise(task, AVRT_PRIORITY_CRITICAL));
    // The list shows what the layer recorded for this thread, including the priority raised after
    // joining.
    auto tasks = plat::MmcssTasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].threadId, GetCurrentThreadId());
    EXPECT_EQ(tasks[0].task, u"Pro Audio");
    EXPECT_EQ(tasks[0].taskIndex, index);
    EXPECT_EQ(tasks[0].priority, AVRT_PRIORITY_CRITICAL);
    SetLastError(0);
    EXPECT_FALSE(raise(task, AVRT_PRIORITY(3)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(revert(task));
    EXPECT_TRUE(plat::MmcssTasks().empty());
    EXPECT_FALSE(revert(task)) << "the task handle is closed";

    // The first name is refused although no refusal is set, because the task is unknown. The
    // second is a known task that fails with the error the test chose.
    struct Refusal {
        const char* task;
        DWORD refusal;
        DWORD error;
    } refusals[] = {{"Studio", 0, ERROR_INVALID_TASK_NAME},
                    {"Pro Audio", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED}};
    for (const auto& r : refusals) {
        plat::RefuseMmcss(r.refusal);
        index = 0;
        SetLastError(0);
        EXPECT_EQ(join(r.task, &index), nullptr) << r.task;
        EXPECT_EQ(GetLastError(), r.error);
    }
    // Lifted first, so that the next failure can only come from the missing index pointer.
    plat::RefuseMmcss(0);
    EXPECT_EQ(join("Pro Audio", nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(FreeLibrary(avrt));

    // One built-in module and one loaded from a file, named with other letter case or no
    // extension. Both disappear while marked absent and load again afterwards.
    for (const char16_t* absent : {u"AVRT.DLL", u"VxTestModule"}) {
        plat::SetModuleAbsent(absent, true);
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(absent), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
        plat::SetModuleAbsent(absent, false);
        HMODULE back = LoadLibraryW(absent);
        EXPECT_NE(back, nullptr);
        FreeLibrary(back);
    }
}

// A program finds IsWow64Process at run time in "kernel32"; it answers FALSE unless a test plays a
// 32-bit program on a 64-bit system.
TEST_F(ModuleTest, BuiltInKernel32AnswersWhetherTheProcessRunsUnderWow64) {
    HMODULE kernel32 = LoadLibraryW(u"kernel32");
    ASSERT_NE(kernel32, nullptr);
    WCHAR path[MAX_PATH];
    GetModuleFileNameW(kernel32, path, MAX_PATH);
    EXPECT_EQ(std::u16string(path), u"C:\\Windows\\System32\\kernel32.dll");
    using IsWow64 = BOOL (*)(HANDLE, PBOOL);
    auto isWow64 = reinterpret_cast<IsWow64>(GetProcAddress(kernel32, "IsWow64Process"));
    ASSERT_NE(isWow64, nullptr);

    for (bool wow64 : {false, true}) {
        plat::SetWow64Process(wow64);
        // 7 is neither TRUE nor FALSE, so the answer must have been written by the call.
        BOOL answer = 7;
        EXPECT_TRUE(isWow64(GetCurrentProcess(), &answer));
        EXPECT_EQ(answer, wow64 ? TRUE : FALSE);
    }
    BOOL untouched = 7;
    SetLastError(0);
    // A thread's handle is not accepted in place of a process's, and the output keeps its old
    // value on failure.
    EXPECT_FALSE(isWow64(GetCurrentThread(), &untouched));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(untouched, 7);
    EXPECT_FALSE(isWow64(GetCurrentProcess(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(FreeLibrary(kernel32));
}
