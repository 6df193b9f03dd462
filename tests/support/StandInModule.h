// A holder of one loaded build of a stand-in library for a test: a module reference of its own,
// the build's control API (Control: SetLogSink, Reset, IsBound) reset and logging into log.
// Release() lets the reference go, so that the module unloads when nobody else holds it.
#pragma once

#include "platform/win32/Modules.h"
#include "tests/support/CallLog.h"

namespace testsupport {

template <class Control>
class StandInModule {
public:
    explicit StandInModule(const char16_t* module)
        : m_name(module), m_module(LoadLibraryW(module)), m_control(m_module) {
        if (!m_control.IsBound())
            return;
        m_control.SetLogSink(&CallLog::Sink, &log);
        m_control.Reset();
    }
    ~StandInModule() {
        // The log dies with this object: the module, whoever still holds it, stops writing.
        HMODULE loaded = m_module ? m_module : GetModuleHandleW(m_name);
        if (loaded) {
            Control control(loaded);
            if (control.IsBound()) {
                control.Reset();
                control.SetLogSink(nullptr, nullptr);
            }
        }
        Release();
    }
    StandInModule(const StandInModule&) = delete;
    StandInModule& operator=(const StandInModule&) = delete;

    bool IsLoaded() const { return m_control.IsBound(); }
    Control* operator->() { return &m_control; }
    HMODULE Module() const { return m_module; }
    void Release() {
        if (m_module)
            FreeLibrary(m_module);
        m_module = nullptr;
    }

    CallLog log;

protected:
    const char16_t* m_name;
    HMODULE m_module;
    Control m_control;
};

} // namespace testsupport
