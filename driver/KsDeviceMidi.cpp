// The device context's MIDI side: the MIDI filter factories made at each start and the walks over
// the open MIDI filters' pins (MIDI-filter list lock first, the filter's own lock second).
#include "driver/KsDeviceContext.h"
#include "driver/KsFilterBase.h"
#include "driver/MidiFilterFactory.h"

NTSTATUS KsDeviceContext::CreateMidiFactories() {
    if (midiClients == nullptr)
        return STATUS_SUCCESS;
    MidiConfig ports;
    midiClients->GetPortList(&ports);
    PlanMidiFactories(ports, [this](const MidiFactoryPlan& plan) {
        CreateMidiFilterFactory(this, plan.kind, plan.input, plan.output);
    });
    return STATUS_SUCCESS;
}

bool KsDeviceContext::IsMidiPinRunning() {
    return midiFilters.Any([](PKSFILTER filter) {
        auto* base = static_cast<KsFilterBase*>(filter->Context);
        return base != nullptr && base->AnyPinRunning();
    });
}

bool KsDeviceContext::IsAnyMidiPinOf(PKSPIN pin, KsFilterBase::PinVisitor whileListed,
                                     PVOID context) {
    return midiFilters.Any([=](PKSFILTER filter) {
        auto* base = static_cast<KsFilterBase*>(filter->Context);
        return base != nullptr && base->HasCapturePin(pin, whileListed, context);
    });
}
