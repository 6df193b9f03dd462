// Window classes: per module, names without regard to letter case, atoms from 0xC000.
#include "platform/base/Status.h"
#include "platform/base/Utf16.h"
#include "platform/user32/Core.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Modules.h"

namespace plat::user {

// Null stands for the program's own module. RegisterClassExW and FindClassLocked both resolve it
// here, so a class registered with null is also found through the program's handle, and the other
// way round.
HINSTANCE ModuleOrProgram(HINSTANCE instance) {
    return instance ? instance : GetModuleHandleW(nullptr);
}

// Walks the list up to three times so that rank beats list order: the module's own classes, then
// CS_GLOBALCLASS ones of any module, then the system's. A program's own STATIC therefore hides the
// system one. The caller holds s.lock; the returned pointer keeps the record alive even after
// UnregisterClassW drops it from the list.
std::shared_ptr<WindowClass> FindClassLocked(State& s, LPCWSTR name, HINSTANCE instance) {
    instance = ModuleOrProgram(instance);
    auto matches = [&](const WindowClass& c) {
        // A small integer in place of a pointer is an atom and must not be read as a string: the
        // value 0xC005 matches the class whose atom is 0xC005.
        if (IS_INTRESOURCE(name))
            return c.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
        return Utf16EqualNoCase(c.name, View(name));
    };
    for (int pass = 0; pass < 3; ++pass)
        for (auto& c : s.classes) {
            bool eligible = pass == 0   ? !c->system && c->module == instance
                            : pass == 1 ? !c->system && (c->style & CS_GLOBALCLASS)
                                        : c->system;
            if (eligible && matches(*c))
                return c;
        }
    return nullptr;
}

// Adds the class as given, because RegisterClassExW has already checked the values and looked for
// duplicates. The caller holds s.lock or, for system classes, is still building the State.
ATOM RegisterLocked(State& s, const WNDCLASSEXW& wc, bool system) {
    auto c = std::make_shared<WindowClass>();
    c->atom = s.nextAtom++;
    c->name = std::u16string(View(wc.lpszClassName));
    c->module = system ? nullptr : ModuleOrProgram(wc.hInstance);
    c->style = wc.style;
    c->procedure = wc.lpfnWndProc;
    c->classExtra = wc.cbClsExtra;
    c->windowExtra = wc.cbWndExtra;
    c->icon = wc.hIcon;
    c->smallIcon = wc.hIconSm;
    c->cursor = wc.hCursor;
    c->background = wc.hbrBackground;
    c->system = system;
    c->extra.assign(static_cast<size_t>(wc.cbClsExtra), 0);
    s.classes.push_back(std::move(c));
    // The move left c null, so the atom is read back from the list's last entry.
    return s.classes.back()->atom;
}

bool RegistrationFaults(std::u16string_view name);

} // namespace plat::user

using namespace plat::user;

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    // The order matters: the name's first character is read only once the name is known to be a
    // pointer and not an atom. Negative extra sizes are refused because RegisterLocked casts the
    // class size to an unsigned count.
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName ||
        (!IS_INTRESOURCE(wc->lpszClassName) && !*wc->lpszClassName) ||
        IS_INTRESOURCE(wc->lpszClassName) || wc->cbClsExtra < 0 || wc->cbWndExtra < 0) {
        Fail(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (RegistrationFaults(plat::View(wc->lpszClassName))) {
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    State& s = S();
    std::lock_guard lock(s.lock);
    HINSTANCE module = ModuleOrProgram(wc->hInstance);
    // Only the same module's own classes clash, so a name may repeat in another module or hide a
    // system class. The search and RegisterLocked share one hold of the lock; otherwise two
    // threads could both find the name free.
    for (auto& c : s.classes)
        if (!c->system && c->module == module &&
            plat::Utf16EqualNoCase(c->name, plat::View(wc->lpszClassName))) {
            Fail(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    return RegisterLocked(s, *wc, false);
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc) {
        Fail(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style,        wc->lpfnWndProc,   wc->cbClsExtra,
                   wc->cbWndExtra,      wc->hInstance,    wc->hIcon,         wc->hCursor,
                   wc->hbrBackground,   wc->lpszMenuName, wc->lpszClassName, nullptr};
    return RegisterClassExW(&ex);
}

// A null name, an unknown class and a system class all give the same error. A class that still has
// windows stays registered.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
    State& s = S();
    std::lock_guard lock(s.lock);
    std::shared_ptr<WindowClass> c = className ? FindClassLocked(s, className, instance) : nullptr;
    if (!c || c->system) {
        Fail(kClassDoesNotExist);
        return FALSE;
    }
    if (c->windows > 0) {
        Fail(kClassHasWindows);
        return FALSE;
    }
    // Shared pointers compare by address, so exactly the record found above goes, not a namesake
    // in another module.
    std::erase(s.classes, c);
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* wc) {
    if (!className || !wc) {
        Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    State& s = S();
    std::lock_guard lock(s.lock);
    std::shared_ptr<WindowClass> c = FindClassLocked(s, className, instance);
    if (!c) {
        Fail(kClassDoesNotExist);
        return FALSE;
    }
    // The caller's cbSize survives the overwrite. The class name handed back is the caller's own
    // pointer or atom, so it lives no longer than the caller's string.
    UINT size = wc->cbSize;
    *wc =
        WNDCLASSEXW{size,    c->style,  c->procedure,  c->classExtra, c->windowExtra, c->module,
                    c->icon, c->cursor, c->background, nullptr,       className,      c->smallIcon};
    // The atom serves as the TRUE result.
    return c->atom;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc) {
    if (!wc) {
        Fail(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WNDCLASSEXW ex{};
    ex.cbSize = sizeof(ex);
    BOOL found = GetClassInfoExW(instance, className, &ex);
    if (found)
        *wc = WNDCLASSW{ex.style,        ex.lpfnWndProc,  ex.cbClsExtra, ex.cbWndExtra,
                        ex.hInstance,    ex.hIcon,        ex.hCursor,    ex.hbrBackground,
                        ex.lpszMenuName, ex.lpszClassName};
    return found;
}

// Reads the class record that the window shares with the others of its class. Any index that isn't
// a named field is taken as a byte offset into the class's extra bytes.
ULONG_PTR GetClassLongPtrW(HWND window, int index) {
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = FindOrFail(s, window);
    if (!w)
        return 0;
    WindowClass& c = *w->windowClass;
    switch (index) {
    case GCLP_HBRBACKGROUND:
        return reinterpret_cast<ULONG_PTR>(c.background);
    case GCLP_HCURSOR:
        return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HICON:
        return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_HICONSM:
        return reinterpret_cast<ULONG_PTR>(c.smallIcon);
    case GCLP_HMODULE:
        return reinterpret_cast<ULONG_PTR>(c.module);
    case GCLP_WNDPROC:
        return reinterpret_cast<ULONG_PTR>(c.procedure);
    case GCL_STYLE:
        return c.style;
    case GCL_CBWNDEXTRA:
        return static_cast<ULONG_PTR>(c.windowExtra);
    case GCL_CBCLSEXTRA:
        return static_cast<ULONG_PTR>(c.classExtra);
    case GCW_ATOM:
        return c.atom;
    default: {
        LONG_PTR value = 0;
        // On a bad offset ExtraValue sets the error and leaves value alone, so the result is the 0
        // set above.
        ExtraValue(c.extra, index, &value);
        return static_cast<ULONG_PTR>(value);
    }
    }
}

ULONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value) {
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = FindOrFail(s, window);
    if (!w)
        return 0;
    WindowClass& c = *w->windowClass;
    // Fields are pointers, a function pointer and an integer; the C-style cast turns each of them
    // into a ULONG_PTR.
    auto swap = [&](auto& field, auto v) {
        ULONG_PTR old = (ULONG_PTR)(field);
        field = v;
        return old;
    };
    // An old value of 0 is legitimate, so callers need the last error to tell it from a failure.
    // The reset comes after FindOrFail and before ExtraValue, so it wipes neither one's error.
    SetLastError(0);
    switch (index) {
    case GCLP_HBRBACKGROUND:
        return swap(c.background, reinterpret_cast<HBRUSH>(value));
    case GCLP_HCURSOR:
        return swap(c.cursor, reinterpret_cast<HCURSOR>(value));
    case GCLP_HICON:
        return swap(c.icon, reinterpret_cast<HICON>(value));
    case GCLP_HICONSM:
        return swap(c.smallIcon, reinterpret_cast<HICON>(value));
    case GCLP_WNDPROC:
        // This changes the class record only. CallProcedure uses the procedure stored in the
        // window, so windows that already have one keep it.
        return swap(c.procedure, reinterpret_cast<WNDPROC>(value));
    case GCL_STYLE:
        return swap(c.style, static_cast<UINT>(value));
    default: {
        LONG_PTR old = 0;
        ExtraValue(c.extra, index, &old, &value);
        return static_cast<ULONG_PTR>(old);
    }
    }
}

int GetClassNameW(HWND window, LPWSTR className, int size) {
    State& s = S();
    std::lock_guard lock(s.lock);
    Window* w = FindOrFail(s, window);
    // A negative size must stop here, since the cast below would turn it into a huge length.
    if (!w || !className || size <= 0)
        return 0;
    return static_cast<int>(
        plat::Utf16Copy(className, static_cast<size_t>(size), w->windowClass->name.c_str()));
}
