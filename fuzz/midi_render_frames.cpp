// Frames of arbitrary sizes and contents through the MIDI render pins of both event formats, on a
// machine booted once: each input is a run of frames that the pins process in RUN; whatever the
// simulated device's bulk OUT records of them, every frame completes once the pins pause, and in
// submission order. Clean under AddressSanitizer and UndefinedBehaviorSanitizer.
#include "driver/KsDeviceContext.h"
#include "fuzz/FuzzCheck.h"
#include "platform/base/RegistryProcess.h"
#include "platform/ks/client/KsStreamClient.h"
#include "platform/nt/DeviceInterface.h"
#include "platform/nt/Sim.h"
#include "sim/machine/Machine.h"

#include <deque>
#include <memory>
#include <vector>

namespace {

constexpr ULONG kMaxFrames = 12;
constexpr ULONG kMaxFrameBytes = 1200;
constexpr ULONG kPins = 2; // 0: kernel MIDI stream events, 1: DirectMusic events

class Input {
public:
    Input(const BYTE* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    BYTE Byte() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const BYTE* data_;
    size_t size_;
    size_t at_ = 0;
};

struct Rig {
    std::unique_ptr<MachineSim::Machine> machine;
    KsStreamClient pins[kPins];
    UsbDeviceRuntime* runtime = nullptr;

    Rig() {
        NtSim::SetClockMode(NtSim::ClockMode::Stepped);
        plat::ResetProcessRegistry();
        machine = std::make_unique<MachineSim::Machine>();
        FUZZ_CHECK(machine->Boot());
        const GUID formats[kPins] = {KSDATAFORMAT_SUBTYPE_MIDI, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC};
        for (ULONG id = 0; id < kPins; ++id) {
            FUZZ_CHECK(pins[id].Open(MachineSim::InterfacePath(KSCATEGORY_AUDIO, u"TAVRINAUDIO")) ==
                       ERROR_SUCCESS);
            KSDATAFORMAT format{};
            format.FormatSize = sizeof format;
            format.MajorFormat = KSDATAFORMAT_TYPE_MUSIC;
            format.SubFormat = formats[id];
            format.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
            FUZZ_CHECK(pins[id].Connect(id, &format, sizeof format) == ERROR_SUCCESS);
            FUZZ_CHECK(pins[id].SetState(KSSTATE_PAUSE) == ERROR_SUCCESS);
        }
        runtime = machine->Context()->Device()->GetRuntime();
    }
};

Rig& TheRig() {
    static Rig* rig = new Rig;
    return *rig;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const BYTE* data, size_t size) {
    Rig& rig = TheRig();
    Input input(data, size);
    for (KsStreamClient& pin : rig.pins)
        FUZZ_CHECK(pin.SetState(KSSTATE_RUN) == ERROR_SUCCESS);
    std::deque<std::vector<BYTE>> frames;
    while (!input.Empty() && frames.size() < kMaxFrames) {
        // Per frame: the pin, a presentation time flag, the byte count, then the bytes.
        const BYTE control = input.Byte();
        const ULONG pin = control & 1;
        const LONGLONG time = (control & 2) != 0 ? 10'000 * (control >> 2) : 0;
        const ULONG used = (input.Byte() | input.Byte() << 8) % (kMaxFrameBytes + 1);
        std::vector<BYTE>& frame = frames.emplace_back(used == 0 ? 1 : used);
        for (ULONG i = 0; i < used; ++i)
            frame[i] = input.Byte();
        ULONG tag = 0;
        FUZZ_CHECK(rig.pins[pin].Submit(frame.data(), static_cast<ULONG>(frame.size()), used, &tag,
                                        time) == ERROR_SUCCESS);
    }
    rig.machine->Settle(3);
    // Pausing flushes what waits and makes the engine let go of the frames it still reads.
    for (KsStreamClient& pin : rig.pins)
        FUZZ_CHECK(pin.SetState(KSSTATE_PAUSE) == ERROR_SUCCESS);
    std::vector<KsStreamClient::Completion> done;
    for (KsStreamClient& pin : rig.pins) {
        pin.Poll(&done);
        FUZZ_CHECK(pin.InFlight() == 0);
        FUZZ_CHECK(pin.OutOfOrder() == 0);
    }
    // A paused pin's events stay queued for its next run; stopping drops them with its send
    // client (the next input's pins start afresh, so that the queues do not grow from input to
    // input with events stamped far ahead). With no pin running the MIDI output stops once the
    // last packets reached the device, which forgets them: each input frees what it allocates,
    // so that the per-input leak check stays on and cheap.
    for (KsStreamClient& pin : rig.pins) {
        FUZZ_CHECK(pin.SetState(KSSTATE_STOP) == ERROR_SUCCESS);
        FUZZ_CHECK(pin.SetState(KSSTATE_PAUSE) == ERROR_SUCCESS);
    }
    FUZZ_CHECK(rig.machine->SettleUntil(
        [&] { return rig.runtime->MidiStateNow() == UsbDeviceRuntime::MidiStopped; }, 100));
    rig.machine->Settle();
    rig.machine->Tavrin().Midi().ClearOut();
    return 0;
}
