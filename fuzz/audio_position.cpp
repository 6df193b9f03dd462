// KSPROPERTY_AUDIO_POSITION requests of arbitrary shape at the driver's audio pins, through the
// user-mode face and the KS layer's property routing, on a machine booted once (FuzzAudioPins.h):
// request records and value buffers of any length, every kind of flags, other ids of the set, and
// positions of any value (past what was written, not on a block, huge), on a render and a capture
// pin that are given frames, run, pause and stop between the requests.
//
// Input: entries of a control byte and its operands; bits 0-1 of the control byte the operation
// (position request, frame, settle, state), bit 2 the pin, the rest its choices.
// Checked: no read or write outside the caller's buffers (AddressSanitizer; every buffer is
// exactly the length the request names); a position read returns the whole record and, until a
// position is set, has the play offset at or before the write offset; a position set reads back
// at once as set, the write offset on a block; every frame completes once the pins stop.
#include "fuzz/FuzzAudioPins.h"

#include <algorithm>

using FuzzAudio::Rig;

namespace {

constexpr ULONG kMaxEntries = 24;

ULONG64 ReadOffset(FuzzReader& input, ULONG block) {
    const BYTE choice = input.Byte();
    switch (choice % 4) {
    case 0:
        return ULONG64{block} * input.Word();
    case 1: // off a block
        return ULONG64{block} * input.Word() + 1 + choice / 4 % (block - 1);
    case 2:
        return ~ULONG64{0} - choice / 4;
    default:
        return ULONG64{input.Word()} << 32 | ULONG64{input.Word()} << 16 | input.Word();
    }
}

struct PositionState {
    bool set[FuzzAudio::PinCount] = {};
    KSSTATE states[FuzzAudio::PinCount] = {KSSTATE_RUN, KSSTATE_RUN};
};

void PositionRequest(Rig& rig, FuzzReader& input, ULONG which, BYTE control, PositionState& state) {
    const ULONG block = rig.blockAlign[which];
    KSPROPERTY property{};
    property.Set = KSPROPSETID_Audio;
    property.Id = (control & 0x80) != 0 ? input.Byte() % 8 : KSPROPERTY_AUDIO_POSITION;
    static constexpr ULONG kFlags[] = {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET,
                                       KSPROPERTY_TYPE_BASICSUPPORT,
                                       KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET};
    const BYTE flags = input.Byte();
    property.Flags =
        flags % 8 < std::size(kFlags) ? kFlags[flags % 8] : input.Word() << (flags % 20);
    // The record: exactly a KSPROPERTY, short of it, or with bytes to spare.
    const BYTE recordChoice = input.Byte();
    size_t recordLength = sizeof property;
    if (recordChoice % 4 == 1)
        recordLength = recordChoice / 4 % sizeof property;
    else if (recordChoice % 4 == 2)
        recordLength += recordChoice / 4;
    // The value: exactly a KSAUDIO_POSITION, any other length, or none.
    const BYTE valueChoice = input.Byte();
    size_t valueLength = sizeof(KSAUDIO_POSITION);
    if (valueChoice % 4 == 1)
        valueLength = valueChoice / 4 % 40;
    else if (valueChoice % 4 == 2)
        valueLength = 0;
    KSAUDIO_POSITION value{ReadOffset(input, block), ReadOffset(input, block)};

    auto request = std::make_unique<InFlight>();
    request->request.assign(recordLength, 0xA5);
    if (recordLength > 0)
        std::memcpy(request->request.data(), &property, std::min(recordLength, sizeof property));
    request->data.assign(valueLength, 0x5A);
    if (valueLength > 0)
        std::memcpy(request->data.data(), &value, std::min(valueLength, sizeof value));
    const bool exact = recordLength >= sizeof property && valueLength >= sizeof value &&
                       property.Id == KSPROPERTY_AUDIO_POSITION;
    const NTSTATUS status = rig.Send(rig.Pin(which), IOCTL_KS_PROPERTY, request);
    FUZZ_CHECK(status != STATUS_PENDING);
    const InFlight& sent = *request;
    if (!NT_SUCCESS(status) || !exact)
        return;
    if (property.Flags == KSPROPERTY_TYPE_GET) {
        FUZZ_CHECK(sent.overlapped.InternalHigh == sizeof value);
        KSAUDIO_POSITION read;
        std::memcpy(&read, sent.data.data(), sizeof read);
        if (!state.set[which])
            FUZZ_CHECK(read.PlayOffset <= read.WriteOffset);
    } else if (property.Flags == KSPROPERTY_TYPE_SET) {
        state.set[which] = true;
        KSAUDIO_POSITION read{};
        FUZZ_CHECK(rig.Position(which, KSPROPERTY_TYPE_GET, &read) == STATUS_SUCCESS);
        FUZZ_CHECK(read.PlayOffset == value.PlayOffset);
        FUZZ_CHECK(read.WriteOffset == value.WriteOffset / block * block);
    }
}

// A well-formed frame of whole blocks (a part block at its end now and then).
void Frame(Rig& rig, FuzzReader& input, ULONG which) {
    const ULONG block = rig.blockAlign[which];
    const BYTE choice = input.Byte();
    const ULONG extent = block * (1 + choice % 128) + (choice >= 0xF0 ? block / 2 : 0);
    KSSTREAM_HEADER header{};
    header.Size = sizeof header;
    header.FrameExtent = extent;
    header.DataUsed = which == FuzzAudio::Render ? extent : 0;
    header.Data = rig.scratch + input.Byte() * 64;
    auto request = std::make_unique<InFlight>();
    request->data.resize(sizeof header);
    std::memcpy(request->data.data(), &header, sizeof header);
    const NTSTATUS status = rig.Send(
        rig.Pin(which), which == FuzzAudio::Render ? IOCTL_KS_WRITE_STREAM : IOCTL_KS_READ_STREAM,
        request);
    FUZZ_CHECK(status == STATUS_PENDING || NT_SUCCESS(status));
}

void ChangeState(Rig& rig, ULONG which, BYTE control, PositionState& state) {
    static constexpr KSSTATE kStates[] = {KSSTATE_STOP, KSSTATE_ACQUIRE, KSSTATE_PAUSE,
                                          KSSTATE_RUN};
    const KSSTATE to = kStates[(control >> 3) % 4];
    FUZZ_CHECK(rig.pins[which].SetState(to) == ERROR_SUCCESS);
    // The step into STOP zeroes the offsets: what was set is gone.
    if (to == KSSTATE_STOP && state.states[which] != KSSTATE_STOP)
        state.set[which] = false;
    state.states[which] = to;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const BYTE* data, size_t size) {
    Rig& rig = Rig::Instance();
    FuzzReader input(data, size);
    PositionState state;
    rig.Run();
    for (ULONG entries = 0; !input.Empty() && entries < kMaxEntries; ++entries) {
        const BYTE control = input.Byte();
        const ULONG which = (control >> 2) & 1;
        switch (control & 3) {
        case 0:
            PositionRequest(rig, input, which, control, state);
            break;
        case 1:
            Frame(rig, input, which);
            break;
        case 2:
            rig.Settle(control);
            break;
        default:
            ChangeState(rig, which, control, state);
            break;
        }
    }
    rig.Finish([](const InFlight&) {});
    return 0;
}
