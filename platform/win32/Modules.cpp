/*
 * Turns Windows module names into handles that stand for dlopen libraries, tables of built-in
 * functions or the program itself. A name is cut to its base name and case folded into a key;
 * LoadLibraryW takes that key through the absent set, the loaded list, the built-ins and finally
 * the folders of shared objects. The handle is the address of an entry, and the calls that receive
 * one look it up with Resolve before reading it. The entries sit in one Modules object behind a
 * recursive lock.
 */
#include "platform/win32/Modules.h"

#include "platform/base/Status.h"
#include "platform/base/Utf16.h"
#include "platform/win32/Avrt.h"
#include "platform/win32/Kernel32.h"
#include "platform/win32/LastError.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <unistd.h>

using plat::u16string_view;

// Handles are addresses of these objects, so an entry must not move while it is loaded; the list
// of unique_ptr sees to that.
struct HINSTANCE__ {
    std::u16string key;      // base name, case folded
    std::u16string fileName; // what GetModuleFileName gives
    void* library = nullptr; // dlopen handle; null for built-ins and the program
    // Text owned by the dynamic linker, valid only while the library stays open. GetProcAddress
    // compares it with the file a symbol comes from.
    const char* libraryName = nullptr;
    // Points into an entry of Modules::builtins, a std::list whose elements keep their address as
    // more are added. Non-null marks a built-in.
    const std::vector<plat::BuiltinExport>* exports = nullptr;
    ULONG references = 1;
};

namespace {

struct Builtin {
    std::u16string key;
    std::u16string name;
    std::vector<plat::BuiltinExport> exports;
};

std::u16string Fold(u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        c = plat::Utf16FoldCase(c);
    return out;
}

// The last component of a name or path.
u16string_view LastComponent(u16string_view path) {
    size_t slash = path.find_last_of(u"\\/");
    return slash == u16string_view::npos ? path : path.substr(slash + 1);
}

// The shared object's base name for a module name or path (see Modules.h).
std::u16string BaseName(u16string_view path) {
    u16string_view last = LastComponent(path);
    // At most one ending goes: "Foo.dll" gives "Foo", "foo.bar." gives "foo.bar" and "foo.dll."
    // gives "foo.dll". A bare ".dll" leaves nothing, which LoadLibraryW refuses.
    if (last.size() >= 4 && plat::Utf16EqualNoCase(last.substr(last.size() - 4), u".dll"))
        last.remove_suffix(4);
    else if (!last.empty() && last.back() == u'.')
        last.remove_suffix(1);
    return std::u16string(last);
}

std::u16string ExecutableDefault() {
    char path[4096];
    // readlink writes no terminator, so the string is built from the returned length. A link to
    // /opt/app/tool ends as C:\tool.exe.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string name = n > 0 ? std::string(path, size_t(n)) : std::string("program");
    name = name.substr(name.find_last_of('/') + 1);
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".exe") != 0)
        name += ".exe";
    return u"C:\\" + plat::Utf8ToUtf16(name);
}

constexpr size_t kKeptRequests = 64;

struct Modules {
    std::recursive_mutex lock; // dlopen runs module constructors, which may load modules
    std::list<std::unique_ptr<HINSTANCE__>> loaded;
    std::list<Builtin> builtins;
    // LoadLibraryW looks here before the loaded list, so a loaded module marked absent cannot be
    // loaded again, while GetModuleHandleW still finds it.
    std::set<std::u16string> absent;
    std::deque<std::u16string> requests;
    HINSTANCE__ program;

    Modules() {
        program.fileName = ExecutableDefault();
        builtins.push_back(
            {u"avrt",
             u"avrt.dll",
             {{"AvSetMmThreadCharacteristicsA",
               reinterpret_cast<FARPROC>(&AvSetMmThreadCharacteristicsA)},
              {"AvSetMmThreadCharacteristicsW",
               reinterpret_cast<FARPROC>(&AvSetMmThreadCharacteristicsW)},
              {"AvRevertMmThreadCharacteristics",
               reinterpret_cast<FARPROC>(&AvRevertMmThreadCharacteristics)},
              {"AvSetMmThreadPriority", reinterpret_cast<FARPROC>(&AvSetMmThreadPriority)}}});
        builtins.push_back({u"kernel32",
                            u"kernel32.dll",
                            {{"IsWow64Process", reinterpret_cast<FARPROC>(&IsWow64Process)}}});
    }

    HINSTANCE__* Find(const std::u16string& key) {
        for (auto& m : loaded)
            if (m->key == key)
                return m.get();
        return nullptr;
    }
    // The module behind a handle; null names the program; unknown values give null.
    HINSTANCE__* Resolve(HMODULE module) {
        if (!module)
            return &program;
        if (module == &program)
            return module;
        // Compares addresses without reading through the handle, so a handle to an unloaded module
        // is not dereferenced.
        for (auto& m : loaded)
            if (m.get() == module)
                return module;
        return nullptr;
    }
};

Modules& TheModules() {
    // Never deleted, so module calls made by destructors at exit still find the table and its
    // lock.
    static Modules& modules = *new Modules;
    return modules;
}

// The shared object for a base name in $VX_MODULE_PATH, exact name first.
std::string FindSharedObject(const std::u16string& base) {
    const char* env = std::getenv("VX_MODULE_PATH");
    std::string folders = env ? env : "";
    std::u16string wanted = base + u".so";
    std::string exact = plat::Utf16ToUtf8(wanted);
    size_t start = 0;
    // The <= lets the last folder through, and start then passes the end. With "/a:/b" (size 5)
    // start goes 0, 3, 6, giving "/a" and "/b"; an unset variable gives one empty folder, which is
    // skipped.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty())
            continue;
        // Both searches run in one folder before the next is tried, so a match that differs in
        // case in an earlier folder beats an exact one in a later folder.
        if (access((folder + "/" + exact).c_str(), R_OK) == 0)
            return folder + "/" + exact;
        std::string match;
        if (DIR* dir = opendir(folder.c_str())) {
            while (dirent* e = readdir(dir)) {
                // readdir gives no fixed order, so the smallest name in byte order is taken: of
                // "PELLICOR.so" and "Pellicor.so" the first wins.
                if (plat::Utf16EqualNoCase(plat::Utf8ToUtf16(e->d_name), wanted) &&
                    (match.empty() || std::strcmp(e->d_name, match.c_str()) < 0))
                    match = e->d_name;
            }
            closedir(dir);
        }
        if (!match.empty())
            return folder + "/" + match;
    }
    return {};
}

// Expects a non-empty name, since back() is read; LoadLibraryW has refused empty keys by then. A
// bare "foo" gains ".dll", "foo." becomes "foo" and "foo.bar" stays; a name with a folder only has
// its slashes turned.
std::u16string FileNameFor(u16string_view requested, const std::u16string& programFile,
                           const char16_t* builtinFolder) {
    std::u16string path(requested);
    for (auto& c : path)
        if (c == u'/')
            c = u'\\';
    if (path.find(u'\\') == std::u16string::npos) {
        if (path.back() == u'.')
            path.pop_back();
        else if (path.find(u'.') == std::u16string::npos)
            path += u".dll";
        std::u16string folder = builtinFolder ? std::u16string(builtinFolder)
                                              : programFile.substr(0, programFile.rfind(u'\\') + 1);
        path = folder + path;
    }
    return path;
}

} // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    u16string_view requested = plat::View(fileName);
    std::u16string base = BaseName(requested);
    std::u16string key = Fold(base);
    Modules& modules = TheModules();
    std::lock_guard lock(modules.lock);
    // Recorded before the checks below, so requests that fail are reported by TakeModuleRequests
    // too; a null name is not.
    modules.requests.emplace_back(requested);
    if (modules.requests.size() > kKeptRequests)
        modules.requests.pop_front();
    if (key.empty() || modules.absent.count(key)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (HINSTANCE__* m = modules.Find(key)) {
        ++m->references;
        return m;
    }
    auto module = std::make_unique<HINSTANCE__>();
    module->key = key;
    // No break on a match, so the built-in registered last under a key wins, which lets
    // RegisterBuiltinModule replace one from the constructor.
    for (auto& b : modules.builtins)
        if (b.key == key) {
            module->exports = &b.exports;
            module->fileName =
                FileNameFor(requested, modules.program.fileName, u"C:\\Windows\\System32\\");
        }
    if (!module->exports) {
        std::string path = FindSharedObject(base);
        if (path.empty()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        // RTLD_NOW makes an unresolved function fail the load here instead of at its first call,
        // and RTLD_LOCAL keeps the module's symbols from resolving references in libraries loaded
        // later.
        module->library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module->library) {
            std::fprintf(stderr, "LoadLibrary: %s\n", dlerror());
            SetLastError(ERROR_BAD_EXE_FORMAT);
            return nullptr;
        }
        link_map* map = nullptr;
        if (dlinfo(module->library, RTLD_DI_LINKMAP, &map) == 0 && map)
            module->libraryName = map->l_name;
        module->fileName = FileNameFor(requested, modules.program.fileName, nullptr);
    }
    modules.loaded.push_back(std::move(module));
    return modules.loaded.back().get();
}

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (!fileName)
        return LoadLibraryW(nullptr);
    return LoadLibraryW(plat::Utf8ToUtf16(fileName).c_str());
}

BOOL FreeLibrary(HMODULE module) {
    Modules& modules = TheModules();
    std::lock_guard lock(modules.lock);
    // Resolve would take null for the program, so null is turned away first.
    HINSTANCE__* m = module ? modules.Resolve(module) : nullptr;
    if (!m) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // The program is not counted. For other modules two loads give 2, the first call here leaves 1
    // and returns, and the second reaches 0 and unloads.
    if (m == &modules.program || --m->references > 0)
        return TRUE;
    // The dlopen handle is copied out because remove_if destroys the entry. The entry goes before
    // dlclose, so destructors that dlclose runs and that call back in no longer find the module.
    void* library = m->library;
    modules.loaded.remove_if([&](auto& p) { return p.get() == m; });
    if (library)
        dlclose(library);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    Modules& modules = TheModules();
    std::lock_guard lock(modules.lock);
    HINSTANCE__* m = modules.Resolve(module);
    if (!m) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Names below 0x10000 are ordinals, which no module here has.
    if (procName && reinterpret_cast<ULONG_PTR>(procName) >= 0x10000) {
        if (m->exports) {
            for (auto& e : *m->exports)
                if (std::strcmp(e.name, procName) == 0)
                    return e.address;
        } else if (m->library) {
            void* symbol = dlsym(m->library, procName);
            Dl_info info{};
            // dlsym also finds the module's dependencies' symbols: only its own are exports.
            if (symbol && dladdr(symbol, &info) && info.dli_fname && m->libraryName &&
                std::strcmp(info.dli_fname, m->libraryName) == 0)
                return reinterpret_cast<FARPROC>(symbol);
        }
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    Modules& modules = TheModules();
    std::lock_guard lock(modules.lock);
    if (!moduleName)
        return &modules.program;
    if (HINSTANCE__* m = modules.Find(Fold(BaseName(plat::View(moduleName)))))
        return m;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (!moduleName)
        return GetModuleHandleW(nullptr);
    return GetModuleHandleW(plat::Utf8ToUtf16(moduleName).c_str());
}

namespace {

bool ModuleFileName(HMODULE module, std::u16string& name) {
    Modules& modules = TheModules();
    std::lock_guard lock(modules.lock);
    HINSTANCE__* m = modules.Resolve(module);
    if (!m) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    // Copied under the lock, since another thread may free the entry once the lock is released.
    name = m->fileName;
    return true;
}

} // namespace

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    std::u16string name;
    if (!ModuleFileName(module, name))
        return 0;
    if (!fileName && size > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // size counts the terminator: an 8-character path needs 9. With 8 it is cut to 7 characters,
    // and a size of 0 writes nothing and returns 0.
    if (name.size() < size) {
        std::memcpy(fileName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
        return DWORD(name.size());
    }
    if (size > 0) {
        std::memcpy(fileName, name.data(), (size - 1) * sizeof(WCHAR));
        fileName[size - 1] = 0;
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    std::u16string wide;
    if (!ModuleFileName(module, wide))
        return 0;
    if (!fileName && size > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name = plat::Utf16ToUtf8(wide);
    if (name.size() < size) {
        std::memcpy(fileName, name.c_str(), name.size() + 1);
        return DWORD(name.size());
    }
    if (size > 0) {
        // name[cut] is the first byte left out. For "C:\é.exe" and size 5, cut starts at 4, on the
        // second byte of é, and moves to 3, so "C:\" is copied; the result is still 5.
        size_t cut = size - 1;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut; // back to the start of the character that does not fit
        std::memcpy(fileName, name.data(), cut);
        fileName[cut] = 0;
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

void plat::RegisterBuiltinModule(std::u16string_view name, std::vector<BuiltinExport> exports) {
    Modules& modules = TheModules();
    std::lock_guard lock(modules.lock);
    modules.builtins.push_back({Fold(BaseName(name)), std::u16string(name), std::move(exports)});
}

void plat::SetModuleAbsent(std::u16string_view name, bool absent) {
    Modules& modules = TheModules();
    std::lock_guard lock(modules.lock);
    std::u16string key = Fold(BaseName(name));
    if (absent)
        modules.absent.insert(key);
    else
        modules.absent.erase(key);
}

void plat::SetExecutablePath(std::u16string path) {
    Modules& modules = TheModules();
    std::lock_guard lock(modules.lock);
    modules.program.fileName = std::move(path);
}

const void* plat::ModuleImage(HMODULE module) {
    Modules& modules = TheModules();
    std::lock_guard lock(modules.lock);
    HINSTANCE__* m = modules.Resolve(module);
    void* library = nullptr;
    if (m == &modules.program) {
        // The static opens the program once and keeps that handle for good, so repeated calls add
        // no further references.
        static void* const program = dlopen(nullptr, RTLD_NOW);
        library = program;
    } else if (m) {
        library = m->library;
    }
    link_map* map = nullptr;
    if (!library || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0)
        return nullptr;
    return map;
}

HMODULE plat::FindLoadedModule(std::u16string_view fileName) {
    Modules& modules = TheModules();
    std::lock_guard lock(modules.lock);
    u16string_view last = LastComponent(fileName);
    // Compares with the extension, so "tool" does not match a program called "tool.exe" and is
    // looked up as a module.
    if (!last.empty() && plat::Utf16EqualNoCase(last, LastComponent(modules.program.fileName)))
        return &modules.program;
    return modules.Find(Fold(BaseName(fileName)));
}

// Takes no lock, as it reads only the environment and the folders. Built-ins and absent marks are
// not consulted, so a path can come back for a name LoadLibraryW would resolve otherwise or
// refuse.
std::string plat::FindModuleFile(std::u16string_view fileName) {
    std::u16string base = BaseName(fileName);
    return base.empty() ? std::string() : FindSharedObject(base);
}

std::vector<std::u16string> plat::TakeModuleRequests() {
    Modules& modules = TheModules();
    std::lock_guard lock(modules.lock);
    std::vector<std::u16string> taken(modules.requests.begin(), modules.requests.end());
    modules.requests.clear();
    return taken;
}
