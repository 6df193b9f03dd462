// Test support for the stand-in settings library: a holder of one loaded build with its control
// API and call log, a switch to the reduced build, and a fresh drive C for the settings files.
#pragma once

#include "outside/Brannet/BrannetSim.h"
#include "tests/platform/win32/DriveFixture.h"
#include "tests/support/CallLog.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace brannet::test {

using testsupport::CallLog;

// The build of the stand-in, loaded by the test with a reference of its own, reset, logging into
// log. A program that loads "Brannet.dll" meanwhile shares this module; Release() lets the
// reference go, so that the module unloads when nobody else holds it.
class StandIn {
public:
    StandIn() : m_module(LoadLibraryW(u"Brannet.dll")), m_control(m_module) {
        if (!m_control.IsBound())
            return;
        m_control.SetLogSink(&CallLog::Sink, &log);
        m_control.Reset();
    }
    ~StandIn() {
        // The log dies with this object: the module, whoever still holds it, stops writing.
        HMODULE loaded = m_module ? m_module : GetModuleHandleW(u"Brannet.dll");
        if (loaded) {
            BrannetSimControl control(loaded);
            if (control.IsBound()) {
                control.Reset();
                control.SetLogSink(nullptr, nullptr);
            }
        }
        Release();
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    bool IsLoaded() const { return m_control.IsBound(); }
    BrannetSimControl* operator->() { return &m_control; }
    HMODULE Module() const { return m_module; }
    // An export of the loaded build, by name.
    template <class Fn>
    Fn Export(const char* name) const {
        return reinterpret_cast<Fn>(GetProcAddress(m_module, name));
    }
    void Release() {
        if (m_module)
            FreeLibrary(m_module);
        m_module = nullptr;
    }

    CallLog log;

private:
    HMODULE m_module;
    BrannetSimControl m_control;
};

// While it lives, "Brannet.dll" is the reduced build without DoesNodeExist (its own folder
// stands first in the module path). Nothing may hold the full build meanwhile.
class ReducedBuild {
public:
    ReducedBuild() {
        const char* path = std::getenv("VX_MODULE_PATH");
        if (path)
            m_saved = path;
        std::string first = m_saved ? m_saved->substr(0, m_saved->find(':')) : std::string(".");
        setenv("VX_MODULE_PATH", (first + "/brannet-no-node").c_str(), 1);
    }
    ~ReducedBuild() {
        if (m_saved)
            setenv("VX_MODULE_PATH", m_saved->c_str(), 1);
        else
            unsetenv("VX_MODULE_PATH");
    }
    ReducedBuild(const ReducedBuild&) = delete;
    ReducedBuild& operator=(const ReducedBuild&) = delete;

private:
    std::optional<std::string> m_saved;
};

// The host file's bytes; none when it cannot be read.
inline std::optional<std::string> ReadHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace brannet::test
