// Modules: LoadLibrary and its companions over dlopen.
//
// The one rule from a Windows module name or path to a shared object: only the last component
// counts (the text after the last "\" or "/"; folders are ignored, since every module the project
// builds lives in one folder); a final ".dll" is removed (any case; as on Windows, a name without
// an extension means ".dll", and a final "." means no extension); the rest, plus ".so", is looked
// up in the folders of $VX_MODULE_PATH (separated by ":"), by exact name first and otherwise
// without regard to case. So "Pellicor.dll", "pellicor" and "C:\Program Files\X\PELLICOR.DLL"
// all load <module folder>/Pellicor.so. Built-in modules (avrt.dll and kernel32.dll, whose
// functions are those of Avrt.h and Kernel32.h) are found by the same base name before any file.
// One base name is one module: loading it again counts a reference and FreeLibrary unloads it when
// the count reaches 0.
//
// GetModuleFileName gives the path a module was first loaded by, with "/" turned into "\"; a
// bare name is taken to lie in the program's folder (built-ins in C:\Windows\System32). The
// program's own path is C:\<program file name>.exe unless set with plat::SetExecutablePath.
// The program's module exports nothing here. The A forms take and give UTF-8.
#pragma once

#include "platform/base/Types.h"

#include <string>
#include <string_view>
#include <vector>

// Null with ERROR_MOD_NOT_FOUND when nothing matches (or the module is made absent),
// ERROR_BAD_EXE_FORMAT when the shared object does not load (the reason goes to stderr).
HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryA(LPCSTR fileName);
// ERROR_MOD_NOT_FOUND for a handle that names no loaded module.
BOOL FreeLibrary(HMODULE module);
// Only the module's own exports, by name (ordinals are not supported); null with
// ERROR_PROC_NOT_FOUND otherwise.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// A loaded module by the rule above, without counting a reference; null names the program.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
HMODULE GetModuleHandleA(LPCSTR moduleName);
// The length copied, without the terminator. A buffer too small gets the path cut to size - 1
// characters and a terminator, the result is `size` and the last error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// As above in bytes of UTF-8; a cut never splits a character.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

namespace plat {

struct BuiltinExport {
    const char* name;
    FARPROC address;
};
// Adds a built-in module; `name` as a program would load it ("avrt.dll").
void RegisterBuiltinModule(std::u16string_view name, std::vector<BuiltinExport> exports);
// Makes a module unloadable (LoadLibrary fails with ERROR_MOD_NOT_FOUND) or loadable again;
// modules already loaded stay.
void SetModuleAbsent(std::u16string_view name, bool absent);
void SetExecutablePath(std::u16string path);

// The loaded image behind a module handle (the dynamic linker's record of the shared object, or
// of the program for null), which code inside the image finds with dladdr1; null for built-ins
// and for handles that name no loaded module.
const void* ModuleImage(HMODULE module);
// The loaded module whose file a name denotes, without counting a reference: the program when the
// name's last component is that of the program's file name, else the module the name would load
// by the rule above; null when none is loaded.
HMODULE FindLoadedModule(std::u16string_view fileName);
// The shared object that loading the name would open (by the rule above), whether or not it is
// loaded; empty when there is none.
std::string FindModuleFile(std::u16string_view fileName);
// The names LoadLibrary was asked for since the previous call, oldest first, as they were passed
// (the A forms' converted): which path a program asked for, whatever file it found. The latest
// 64 are kept.
std::vector<std::u16string> TakeModuleRequests();

} // namespace plat
