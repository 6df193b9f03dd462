// The base of a stand-in's test control API: the exports of a loaded module, bound by name.
#pragma once

#include "platform/win32/Modules.h"

namespace outside {

class ExportTable {
public:
    // Whether every export was found.
    bool IsBound() const { return m_bound; }

protected:
    explicit ExportTable(HMODULE module) : m_module(module), m_bound(module != nullptr) {}

    // Binds one export; one that is missing leaves the table unbound.
    template <class Fn>
    void Get(Fn& fn, const char* name) {
        fn = m_module ? reinterpret_cast<Fn>(GetProcAddress(m_module, name)) : nullptr;
        m_bound = m_bound && fn;
    }

private:
    HMODULE m_module;
    bool m_bound;
};

} // namespace outside
