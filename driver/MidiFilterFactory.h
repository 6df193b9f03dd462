// A MIDI filter factory: the device's MIDI ports that are not external jacks become
// kernel-streaming filters of three kinds. Kind 0 offers an input port (bridge pin 0, capture pin
// 1), kind 1 an output port (render pins 0 for kernel MIDI events and 1 for DirectMusic events,
// bridge pin 2), kind 2 an input and an output of the same id (kind 1's pins, then bridge pin 3 and
// capture pin 4). The factory builds its filter and pin descriptors at run time (tag MFCx) over
// static data ranges, node tables and connections, and lives in its KSFILTERFACTORY's object bag.
#pragma once

#include "driver/KsObject.h"
#include "driver/midi/MidiConfig.h"
#include "platform/ks/Ks.h"

class KsDeviceContext;

constexpr ULONG MidiFactoryTag = PoolTag("MFCx");
constexpr ULONG NoMidiPort = 0xFFFFFFFF;

enum MidiFactoryKind : ULONG {
    MidiInputOnly = 0,
    MidiOutputOnly = 1,
    MidiBothWays = 2,
};

// One factory of a port list: its kind and the indices of its ports in the list (NoMidiPort for
// none).
struct MidiFactoryPlan {
    ULONG kind;
    ULONG input;
    ULONG output;
    bool operator==(const MidiFactoryPlan&) const = default;
};

// The factories a port list gives, in order: for each output with a non-negative id, kind 2 with
// the first input of that id or else kind 1; then kind 0 for each input with a non-negative id
// that no such output shares. A missing id table reads as ids 0 (as the client manager treats it:
// not external).
template <class Add>
void PlanMidiFactories(const MidiConfig& ports, Add add) {
    auto inputId = [&](ULONG i) { return ports.inputJackIds ? ports.inputJackIds[i] : 0; };
    auto outputId = [&](ULONG o) { return ports.outputJackIds ? ports.outputJackIds[o] : 0; };
    for (ULONG o = 0; o < ports.outputCount; ++o) {
        if (outputId(o) < 0)
            continue;
        ULONG input = NoMidiPort;
        for (ULONG i = 0; i < ports.inputCount && input == NoMidiPort; ++i) {
            if (inputId(i) == outputId(o))
                input = i;
        }
        add(input != NoMidiPort ? MidiFactoryPlan{MidiBothWays, input, o}
                                : MidiFactoryPlan{MidiOutputOnly, NoMidiPort, o});
    }
    for (ULONG i = 0; i < ports.inputCount; ++i) {
        if (inputId(i) < 0)
            continue;
        bool shared = false;
        for (ULONG o = 0; o < ports.outputCount && !shared; ++o)
            shared = outputId(o) == inputId(i);
        if (!shared)
            add(MidiFactoryPlan{MidiInputOnly, i, NoMidiPort});
    }
}

class MidiFilterFactory final : public KsObject {
public:
    // Pin ids of each kind; NoMidiPort where the kind has no such pin.
    struct PinLayout {
        ULONG count;
        ULONG musicRender;
        ULONG dmusicRender;
        ULONG renderBridge;
        ULONG captureBridge;
        ULONG capture;
    };
    static const PinLayout& Layout(ULONG kind);

    MidiFilterFactory(ULONG input, ULONG output);
    // Frees the pin descriptors, then the filter descriptor.
    ~MidiFilterFactory() override;

    // Builds the filter descriptor of the kind with its pin descriptors. E_FAIL when built
    // already or without memory.
    HRESULT BuildFilterDescriptor(ULONG kind);
    // Creates the kernel-streaming factory named after its output port (its input port for
    // kind 0), writes its interface values, enables it and hands itself to the factory's bag.
    // 0 or E_FAIL; on E_FAIL the caller still owns the object.
    HRESULT Create(KsDeviceContext* context, ULONG kind);

    ULONG InputIndex() const { return inputIndex; }
    ULONG OutputIndex() const { return outputIndex; }
    PKSFILTERFACTORY Factory() const { return factory; }
    const KSFILTER_DESCRIPTOR* FilterDescriptor() const { return filterDescriptor; }
    ULONG PinCount() const { return pinCount; }

    // The static data ranges every MIDI factory offers.
    static const KSDATARANGE_MUSIC MidiRange;
    static const KSDATARANGE_MUSIC DirectMusicRange;
    static const KSDATARANGE BridgeRange;
    static constexpr ULONG RenderFrameBytes = 8192;
    static constexpr ULONG CaptureFrameBytes = 4096;

private:
    HRESULT BuildPinDescriptors(ULONG kind);

    PKSFILTERFACTORY factory = nullptr;
    ULONG inputIndex;
    ULONG outputIndex;
    KSFILTER_DESCRIPTOR* filterDescriptor = nullptr;
    KSPIN_DESCRIPTOR_EX* pinDescriptors = nullptr;
    ULONG pinCount = 0;
};

// The factory for the kind and port indices, created and handed to its bag; null when both
// indices are NoMidiPort or anything failed.
MidiFilterFactory* CreateMidiFilterFactory(KsDeviceContext* context, ULONG kind, ULONG input,
                                           ULONG output);
