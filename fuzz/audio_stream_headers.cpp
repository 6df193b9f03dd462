// Stream requests of arbitrary headers at the driver's audio pins, through the user-mode face and
// the KS layer's stream queue, on a machine booted once (FuzzAudioPins.h): one to three headers a
// request, of any Size, FrameExtent, DataUsed, data address, options flags, presentation time and
// duration, in a buffer of the headers' length or of another; writes to the render pin and reads
// from the capture pin, now and then the other way round; between them the clock steps, the pins
// change state, resets begin and end, and the positions are read.
//
// Input: entries of a control byte and its operands; bits 0-1 of the control byte the operation
// (stream request, settle, state or reset, position), bit 2 the pin, the rest its choices.
// Checked: no read or write outside the caller's buffers (AddressSanitizer; every buffer is
// exactly the length the request names), every request completes once the pins pause and reset, a
// read that succeeds reports no more data than its frame holds, no page stays locked, and a
// position never has the play offset past the write offset nor the write offset past the bytes the
// pin was given.
#include "fuzz/FuzzAudioPins.h"

#include <algorithm>

using FuzzAudio::Rig;

namespace {

constexpr ULONG kMaxEntries = 24;
constexpr ULONG kMaxHeaders = 3;
constexpr ULONG kHeaderBytes = sizeof(KSSTREAM_HEADER);

// What each pin was given since its offsets were last zeroed (by a step into STOP or a reset):
// the bytes a render pin may write, the room a capture pin may fill. A frame sent to a stopped
// pin stays queued until it runs.
ULONG64 given[FuzzAudio::PinCount] = {};
KSSTATE states[FuzzAudio::PinCount] = {};

void ForEachHeader(const std::vector<BYTE>& record, auto each) {
    for (size_t at = 0; at + kHeaderBytes <= record.size();) {
        KSSTREAM_HEADER header;
        std::memcpy(&header, record.data() + at, sizeof header);
        each(header);
        if (header.Size < kHeaderBytes)
            break;
        at += header.Size;
    }
}

// The headers come back to the caller only with a request that succeeded.
void CheckCompleted(const InFlight& request) {
    if (!NT_SUCCESS(static_cast<NTSTATUS>(request.overlapped.Internal)))
        return;
    ForEachHeader(request.data, [](const KSSTREAM_HEADER& header) {
        FUZZ_CHECK(header.DataUsed <= header.FrameExtent);
    });
}

KSSTREAM_HEADER ReadHeader(Rig& rig, FuzzReader& input, ULONG block) {
    KSSTREAM_HEADER header{};
    const BYTE size = input.Byte();
    switch (size % 4) {
    case 0:
    case 1:
        header.Size = kHeaderBytes;
        break;
    case 2: // room for an extension, or a size not a multiple of eight
        header.Size = kHeaderBytes + (size >> 2) % 4 * 4;
        break;
    default:
        header.Size = size >> 2;
        break;
    }
    const BYTE extent = input.Byte();
    switch (extent % 4) {
    case 0: // whole blocks
        header.FrameExtent = block * (1 + input.Word() % 256);
        break;
    case 1:
        header.FrameExtent = input.Word();
        break;
    case 2:
        header.FrameExtent = 0;
        break;
    default:
        header.FrameExtent = extent;
        break;
    }
    const BYTE used = input.Byte();
    switch (used % 4) {
    case 0:
        header.DataUsed = header.FrameExtent;
        break;
    case 1: // part of a block short
        header.DataUsed = header.FrameExtent > used / 4 ? header.FrameExtent - used / 4 : 0;
        break;
    case 2:
        header.DataUsed = used & 4 ? 0 : header.FrameExtent + 1;
        break;
    default:
        header.DataUsed = input.Word();
        break;
    }
    const BYTE data = input.Byte();
    switch (data % 8) {
    case 0: // nowhere
        header.Data = nullptr;
        break;
    case 1: // memory that is not the caller's
        header.Data = reinterpret_cast<void*>(ULONG_PTR{0x10000} + input.Byte());
        break;
    default: // within the caller's memory, or running past its end
        header.Data = rig.scratch + input.Word() % FuzzAudio::kScratchBytes;
        break;
    }
    static constexpr ULONG kFlags[] = {
        0,
        KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID,
        KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM,
        KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY | KSSTREAM_HEADER_OPTIONSF_TIMEDISCONTINUITY,
        KSSTREAM_HEADER_OPTIONSF_PREROLL | KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT,
        KSSTREAM_HEADER_OPTIONSF_TYPECHANGED,
        KSSTREAM_HEADER_OPTIONSF_FLUSHONPAUSE | KSSTREAM_HEADER_OPTIONSF_LOOPEDDATA,
    };
    const BYTE flags = input.Byte();
    header.OptionsFlags =
        flags % 8 < std::size(kFlags) ? kFlags[flags % 8] : input.Word() | input.Word() << 16;
    if ((flags & 8) != 0) {
        header.PresentationTime.Time =
            static_cast<LONGLONG>(ULONG64{input.Word()} << 48 | ULONG64{input.Word()} << 8);
        header.PresentationTime.Numerator = input.Byte() % 4;
        header.PresentationTime.Denominator = input.Byte() % 4;
        header.Duration = static_cast<LONGLONG>(input.Word()) - 0x8000;
    }
    return header;
}

void StreamRequest(Rig& rig, FuzzReader& input, ULONG which, BYTE control) {
    const ULONG count = 1 + (control >> 3) % kMaxHeaders;
    std::vector<KSSTREAM_HEADER> headers;
    size_t length = 0;
    for (ULONG i = 0; i < count; ++i) {
        headers.push_back(ReadHeader(rig, input, rig.blockAlign[which]));
        length += std::max<ULONG>(headers.back().Size, kHeaderBytes);
    }
    // The buffer: the headers' own length, cut short, or with bytes to spare.
    const BYTE cut = input.Byte();
    if (cut % 8 == 0)
        length = length > cut / 8u ? length - cut / 8u : 0;
    else if (cut % 8 == 1)
        length += cut / 8u;
    auto request = std::make_unique<InFlight>();
    request->data.assign(length, 0xEE);
    size_t at = 0;
    for (const KSSTREAM_HEADER& header : headers) {
        if (at >= length)
            break;
        std::memcpy(request->data.data() + at, &header,
                    std::min<size_t>(kHeaderBytes, length - at));
        at += std::max<ULONG>(header.Size, kHeaderBytes);
    }
    // Writes to the render pin, reads from the capture pin; the other way round now and then.
    const bool write = (which == FuzzAudio::Render) != ((control & 0xE0) == 0xE0);
    ULONG64 bytes = 0;
    ForEachHeader(request->data, [&](const KSSTREAM_HEADER& header) {
        bytes += write ? header.DataUsed : header.FrameExtent;
    });
    const NTSTATUS status =
        rig.Send(rig.Pin(which), write ? IOCTL_KS_WRITE_STREAM : IOCTL_KS_READ_STREAM, request);
    if (status == STATUS_PENDING || NT_SUCCESS(status))
        given[which] += bytes;
}

void ChangeState(Rig& rig, ULONG which, BYTE control) {
    switch ((control >> 3) % 6) {
    case 0:
    case 1: {
        static constexpr KSSTATE kStates[] = {KSSTATE_STOP, KSSTATE_ACQUIRE, KSSTATE_PAUSE,
                                              KSSTATE_RUN};
        const KSSTATE to = kStates[(control >> 5) % 4];
        FUZZ_CHECK(rig.pins[which].SetState(to) == ERROR_SUCCESS);
        if (to == KSSTATE_STOP && states[which] != KSSTATE_STOP)
            given[which] = 0;
        states[which] = to;
        break;
    }
    case 2:
    case 3:
        FUZZ_CHECK(rig.Reset(which, KSRESET_BEGIN) == STATUS_SUCCESS);
        given[which] = 0;
        if ((control & 0x80) == 0)
            FUZZ_CHECK(rig.Reset(which, KSRESET_END) == STATUS_SUCCESS);
        break;
    default:
        FUZZ_CHECK(rig.Reset(which, KSRESET_END) == STATUS_SUCCESS);
        break;
    }
}

void CheckPosition(Rig& rig, ULONG which) {
    KSAUDIO_POSITION position{};
    FUZZ_CHECK(rig.Position(which, KSPROPERTY_TYPE_GET, &position) == STATUS_SUCCESS);
    FUZZ_CHECK(position.PlayOffset <= position.WriteOffset);
    FUZZ_CHECK(position.WriteOffset <= given[which]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const BYTE* data, size_t size) {
    Rig& rig = Rig::Instance();
    FuzzReader input(data, size);
    rig.Run();
    states[FuzzAudio::Render] = states[FuzzAudio::Capture] = KSSTATE_RUN;
    for (ULONG entries = 0; !input.Empty() && entries < kMaxEntries; ++entries) {
        const BYTE control = input.Byte();
        const ULONG which = (control >> 2) & 1;
        switch (control & 3) {
        case 0:
            StreamRequest(rig, input, which, control);
            break;
        case 1:
            rig.Settle(control);
            break;
        case 2:
            ChangeState(rig, which, control);
            break;
        default:
            CheckPosition(rig, which);
            break;
        }
    }
    rig.machine->Settle(1);
    for (ULONG which = 0; which < FuzzAudio::PinCount; ++which)
        CheckPosition(rig, which);
    rig.Finish(CheckCompleted);
    given[FuzzAudio::Render] = given[FuzzAudio::Capture] = 0;
    return 0;
}
