#include "platform/win32/Shell.h"

#include "platform/base/Utf16.h"
#include "platform/win32/Paths.h"

#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

struct Executions {
    std::mutex lock;
    std::vector<plat::ShellExecution> list;
};

Executions& TheExecutions() {
    static Executions& e = *new Executions;
    return e;
}

ULONG_PTR Start(const char* verb, const char* file, const char* parameters) {
    if (verb && std::string(verb) != "open")
        return SE_ERR_NOASSOC;
    plat::HostPath host;
    if (!file || plat::MapWindowsPath(plat::Utf8ToUtf16(file), host) != 0 || !host.exists)
        return SE_ERR_FNF;
    if (access(host.path.c_str(), X_OK) != 0)
        return SE_ERR_ACCESSDENIED;
    std::vector<std::string> words{host.path};
    std::istringstream split(parameters ? parameters : "");
    for (std::string word; split >> word;)
        words.push_back(word);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, host.path.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return SE_ERR_ACCESSDENIED;
    // The started program is not waited for; a thread reaps it when it ends.
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    return kShellExecuteStarted;
}

} // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR,
                        INT showCommand) {
    const ULONG_PTR result = Start(verb, file, parameters);
    Executions& e = TheExecutions();
    std::lock_guard guard(e.lock);
    e.list.push_back(
        {verb ? verb : "", file ? file : "", parameters ? parameters : "", showCommand, result});
    return reinterpret_cast<HINSTANCE>(result);
}

std::vector<plat::ShellExecution> plat::ShellExecutions() {
    Executions& e = TheExecutions();
    std::lock_guard guard(e.lock);
    return e.list;
}

void plat::ClearShellExecutions() {
    Executions& e = TheExecutions();
    std::lock_guard guard(e.lock);
    e.list.clear();
}
