// Test support for the stand-in settings library: a holder of one loaded build with its control
// API and call log, a switch to the reduced build, and a fresh drive C for the settings files.
#pragma once

#include "outside/Brannet/BrannetSim.h"
#include "tests/platform/win32/DriveFixture.h"
#include "tests/support/StandInModule.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace brannet::test {

using testsupport::CallLog;

// The loaded build of the stand-in, held by the test with a reference of its own; a program
// that loads "Brannet.dll" meanwhile shares this module.
class StandIn : public testsupport::StandInModule<BrannetSimControl> {
public:
    StandIn() : StandInModule(u"Brannet.dll") {}

    // An export of the loaded build, by name.
    template <class Fn>
    Fn Export(const char* name) const {
        return reinterpret_cast<Fn>(GetProcAddress(m_module, name));
    }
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
