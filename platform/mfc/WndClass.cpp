// The framework's window classes, one per style, cursor, background brush and icon.
#include "platform/mfc/Internal.h"
#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"
#include "platform/user32/Windows.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace {

// Maps each class name in use to the instance it was registered under, which UnregisterClassW
// needs again later. The lock covers the map and also the lookup and registration of a name, so
// two threads asking for the same class cannot both register it.
struct Classes {
    std::mutex lock;
    std::map<std::u16string, HINSTANCE> registered; // nodes keep the names in place
};

Classes& TheClasses() {
    static Classes& classes = *new Classes;
    return classes;
}

// Equal arguments give equal text, which makes the name itself the lookup key. The buffer is
// ample: with 64-bit pointers of at most 18 characters, 4 + 4 * 18 + 8 + 4 colons is 88 of 128.
std::u16string ClassName(HINSTANCE instance, UINT style, HCURSOR cursor, HBRUSH background,
                         HICON icon) {
    char text[128];
    std::snprintf(text, sizeof text, "Afx:%p:%x:%p:%p:%p", static_cast<void*>(instance), style,
                  static_cast<void*>(cursor), static_cast<void*>(background),
                  static_cast<void*>(icon));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

} // namespace

LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    const HINSTANCE instance = AfxGetInstanceHandle();
    const std::u16string name = ClassName(instance, classStyle, cursor, background, icon);
    Classes& classes = TheClasses();
    std::lock_guard guard(classes.lock);
    auto it = classes.registered.find(name);
    if (it != classes.registered.end())
        return it->first.c_str();
    WNDCLASSW existing{};
    // A class that already exists under this name is adopted: it is recorded below without being
    // registered again.
    if (!GetClassInfoW(instance, name.c_str(), &existing)) {
        const WNDCLASSW wc{classStyle, &DefWindowProcW, 0,          0,       instance,
                           icon,       cursor,          background, nullptr, name.c_str()};
        if (!RegisterClassW(&wc))
            AfxThrowResourceException();
    }
    // The pointer returned is the map key's own text, not that of the local name, which dies here.
    return classes.registered.emplace(name, instance).first->first.c_str();
}

// Classes that cannot be unregistered stay in the map for a later call. Erasing an entry ends the
// life of the name handed out for it.
void mfc::UnregisterFrameworkClasses() {
    Classes& classes = TheClasses();
    std::lock_guard guard(classes.lock);
    for (auto it = classes.registered.begin(); it != classes.registered.end();)
        if (UnregisterClassW(it->first.c_str(), it->second))
            it = classes.registered.erase(it);
        else
            ++it;
}
