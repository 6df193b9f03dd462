/*
 * Turns a request to open something into a directly spawned process and keeps a log of the
 * requests. ShellExecuteA widens its texts and hands over to ShellExecuteW, which copies the mode
 * and the scripted answer under the lock, runs Open with the lock released, then locks again to
 * append the record. Open either spawns the file itself or gives the target to Launch, and both
 * end in Spawn. The log, the mode and the answer sit in one process-wide object guarded by its
 * mutex.
 */
#include "platform/win32/Shell.h"

#include "platform/base/Utf16.h"
#include "platform/win32/Paths.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

struct Executions {
    std::mutex lock;
    std::vector<plat::ShellExecution> list;
    bool recordOnly = false;
    ULONG_PTR answer = kShellExecuteStarted;

    // The environment is read once, when TheExecutions is first used. Later changes to the
    // variable have no effect, while SetShellRecordOnly still overrides the mode.
    Executions() {
        const char* mode = std::getenv("VX_SHELL_EXECUTE");
        recordOnly = mode && std::string(mode) == "record";
    }
};

Executions& TheExecutions() {
    // Allocated and never destroyed, so a call made while static objects are being torn down still
    // finds a live mutex and list.
    static Executions& e = *new Executions;
    return e;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info;
    // The regular-file test matters because folders usually carry the execute bit too, and access
    // alone would accept them.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The program's path in a folder of PATH (empty entries, the current folder, are skipped).
std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // An unset PATH becomes empty text, the loop body never runs and the result is empty.
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty())
            continue;
        std::string candidate = folder + "/" + program;
        if (IsExecutableFile(candidate))
            return candidate;
    }
    return {};
}

// Starts the program with these arguments (argv[0] included) and lets a thread reap it.
bool Spawn(const std::string& program, std::vector<std::string> words) {
    // The pointers refer to the buffers inside words, so words must stay unchanged until
    // posix_spawn returns. The closing null marks the end of the array.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn returns the error number itself instead of -1, so anything but 0 is a failure.
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    // Without a wait the ended child would stay as a zombie. Waiting on a detached thread lets the
    // caller go on at once.
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    return true;
}

bool IsWebAddress(std::u16string_view file) {
    // The text must be longer than the scheme: "http:" alone is not a web address and goes on to
    // be treated as a path.
    for (std::u16string_view scheme : {u"http:", u"https:", u"mailto:"})
        if (file.size() > scheme.size() &&
            plat::Utf16EqualNoCase(file.substr(0, scheme.size()), scheme))
            return true;
    return false;
}

// The target goes to the launcher as its one argument.
ULONG_PTR Launch(const std::string& target) {
    const std::string launcher = FindOnPath("xdg-open");
    if (launcher.empty() || !Spawn(launcher, {launcher, target}))
        return SE_ERR_NOASSOC;
    return kShellExecuteStarted;
}

ULONG_PTR Open(const WCHAR* verb, const WCHAR* file, const WCHAR* parameters) {
    // A null verb counts as "open". The verb is checked first, so another verb with a null file
    // gives SE_ERR_NOASSOC, not SE_ERR_FNF.
    if (verb && !plat::Utf16EqualNoCase(plat::View(verb), u"open"))
        return SE_ERR_NOASSOC;
    if (!file)
        return SE_ERR_FNF;
    const std::u16string_view target = plat::View(file);
    if (IsWebAddress(target))
        return Launch(plat::Utf16ToUtf8(target));
    plat::HostPath host;
    if (plat::MapWindowsPath(target, host) != ERROR_SUCCESS || !host.exists)
        return SE_ERR_FNF;
    if (!IsExecutableFile(host.path))
        return Launch(host.path);
    std::vector<std::string> words{host.path};
    std::istringstream split(parameters ? plat::Utf16ToUtf8(plat::View(parameters)) : "");
    // Runs of white space count as one separator: "-n  5" adds the words "-n" and "5" after the
    // program's path.
    for (std::string word; split >> word;)
        words.push_back(word);
    return Spawn(host.path, std::move(words)) ? kShellExecuteStarted : SE_ERR_ACCESSDENIED;
}

std::string Narrow(const WCHAR* text) {
    return text ? plat::Utf16ToUtf8(plat::View(text)) : std::string();
}

} // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR,
                        INT showCommand) {
    Executions& e = TheExecutions();
    bool recordOnly;
    ULONG_PTR result;
    {
        // Both values are copied out so that the lock is not held while a process is being
        // started.
        std::lock_guard guard(e.lock);
        recordOnly = e.recordOnly;
        result = e.answer;
    }
    if (!recordOnly)
        result = Open(verb, file, parameters);
    // Records are appended when a call finishes, so overlapping calls are listed in the order they
    // end.
    std::lock_guard guard(e.lock);
    e.list.push_back({Narrow(verb), Narrow(file), Narrow(parameters), showCommand, result});
    return reinterpret_cast<HINSTANCE>(result);
}

HINSTANCE ShellExecuteA(HWND window, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT showCommand) {
    auto wide = [](LPCSTR text) {
        return text ? std::optional<std::u16string>(plat::Utf8ToUtf16(text)) : std::nullopt;
    };
    auto pointer = [](const std::optional<std::u16string>& text) {
        return text ? text->c_str() : nullptr;
    };
    // These locals own the converted texts and must outlive the call below, which gets pointers
    // into them. A null text stays null instead of becoming empty.
    const auto v = wide(verb), f = wide(file), p = wide(parameters), d = wide(directory);
    return ShellExecuteW(window, pointer(v), pointer(f), pointer(p), pointer(d), showCommand);
}

std::vector<plat::ShellExecution> plat::ShellExecutions() {
    Executions& e = TheExecutions();
    std::lock_guard guard(e.lock);
    // The returned copy is made before the guard lets go of the lock.
    return e.list;
}

void plat::ClearShellExecutions() {
    Executions& e = TheExecutions();
    std::lock_guard guard(e.lock);
    e.list.clear();
}

void plat::SetShellRecordOnly(bool recordOnly, ULONG_PTR answer) {
    Executions& e = TheExecutions();
    std::lock_guard guard(e.lock);
    // Mode and answer change under one lock, so a call cannot pair the new mode with the old
    // answer.
    e.recordOnly = recordOnly;
    e.answer = answer;
}
