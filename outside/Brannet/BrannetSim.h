// The test control API of the stand-in settings library: exports beside its fifteen functions
// through which a test reads a log of every call, makes the next open fail and makes the next
// text call ask for a buffer of a given size. The log goes to a sink function of the test, so
// it outlives the module and shows its unload ("unload <name>"). Lines read
// "<export>(<arguments>) -> <result>", texts in quotes, with the out-values after the result
// ("handle=1", "value=3", "needed=3001", "text="..."").
//
// BrannetSimControl binds the exports of a loaded module by name.
#pragma once

#include "platform/win32/Modules.h"

#include <cstdint>

extern "C" {
// Called on whichever thread the library was called on; the test serialises it.
typedef void (*BrannetSimLogSink)(void* context, const char* line);
}

namespace brannet {

// The exports, by name "BrannetSim_<name>".
namespace sim {
// The build's name ("Brannet", "BrannetNoNode").
using Name = const char* (*)();
using SetLogSink = void (*)(BrannetSimLogSink sink, void* context);
// Forgets every open file (handles start at 1 again) and injected behaviour; keeps the sink.
using Reset = void (*)();
// The next OpenIniFile answers result (negative) with handle 0 and does nothing else.
using FailNextOpen = void (*)(std::int32_t result);
// The next GetIniValueStr, GetKeyNameAt or GetArrayItemAt answers -2 with needed set to the
// given size and writes nothing.
using AnswerTooSmall = void (*)(std::int32_t needed);
} // namespace sim

class BrannetSimControl {
public:
    explicit BrannetSimControl(HMODULE module) { Bind(module); }

    // Whether every export was found.
    bool IsBound() const { return m_bound; }

    sim::Name Name = nullptr;
    sim::SetLogSink SetLogSink = nullptr;
    sim::Reset Reset = nullptr;
    sim::FailNextOpen FailNextOpen = nullptr;
    sim::AnswerTooSmall AnswerTooSmall = nullptr;

private:
    template <class Fn>
    void Get(HMODULE module, Fn& fn, const char* name) {
        fn = reinterpret_cast<Fn>(GetProcAddress(module, name));
        m_bound = m_bound && fn;
    }
    void Bind(HMODULE module) {
        m_bound = module != nullptr;
        if (!module)
            return;
        Get(module, Name, "BrannetSim_Name");
        Get(module, SetLogSink, "BrannetSim_SetLogSink");
        Get(module, Reset, "BrannetSim_Reset");
        Get(module, FailNextOpen, "BrannetSim_FailNextOpen");
        Get(module, AnswerTooSmall, "BrannetSim_AnswerTooSmall");
    }

    bool m_bound = false;
};

} // namespace brannet
