// The test control API of the stand-in settings library: exports beside its fifteen functions
// through which a test reads a log of every call, makes the next open fail and makes the next
// text call ask for a buffer of a given size. The log goes to a sink function of the test, so
// it outlives the module and shows its unload ("unload <name>"). Lines read
// "<export>(<arguments>) -> <result>", texts in quotes, with the out-values after the result
// ("handle=1", "value=3", "needed=3001", "text="..."").
//
// BrannetSimControl binds the exports of a loaded module by name.
#pragma once

#include "outside/ExportTable.h"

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

class BrannetSimControl : public outside::ExportTable {
public:
    explicit BrannetSimControl(HMODULE module) : ExportTable(module) {
        Get(Name, "BrannetSim_Name");
        Get(SetLogSink, "BrannetSim_SetLogSink");
        Get(Reset, "BrannetSim_Reset");
        Get(FailNextOpen, "BrannetSim_FailNextOpen");
        Get(AnswerTooSmall, "BrannetSim_AnswerTooSmall");
    }

    sim::Name Name = nullptr;
    sim::SetLogSink SetLogSink = nullptr;
    sim::Reset Reset = nullptr;
    sim::FailNextOpen FailNextOpen = nullptr;
    sim::AnswerTooSmall AnswerTooSmall = nullptr;
};

} // namespace brannet
