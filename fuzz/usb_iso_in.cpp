// What a faulty or hostile device sends on its isochronous IN endpoints, through the transport and
// the runtime into the streaming engine: capture packets of any length and status, and feedback
// values of any length and size (both speeds' formats, zero, huge, jumping about the nominal
// rate). A runtime with one capture stream and a feedback endpoint streams on the simulated bus,
// at full speed or at high speed, booted once each; an input is a script of packet answers that
// the device gives as the driver asks, the clock stepped only as far as the script reaches.
//
// Input: byte 0 chooses the speed (bit 0); then entries, each a control byte and its operands:
// bit 0 of the control byte picks the endpoint (capture, feedback). A capture entry is a status
// choice, a length choice and a fill byte; a feedback entry a length choice and a value choice.
// Checked: no read or write outside the buffers (AddressSanitizer), every captured sample reaches
// the client as a 24-bit value whatever the bytes were, the rate the transport derives stays
// within what its packets can carry, and the stream survives: once the device answers normally
// again it runs, restarted if the garbage broke it.
#include "driver/engine/AudioClientManager.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzRequests.h"
#include "platform/nt/Sim.h"
#include "sim/usb/UsbBus.h"
#include "tests/driver/runtime/RuntimeDoubles.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>

using namespace FuzzDeviceSim;

namespace {

// Capture packets come every (micro)frame, feedback values every seven frames: a script of at
// most this many of each runs for a few dozen milliseconds.
constexpr ULONG kMaxCapture = 24;
constexpr ULONG kMaxFeedback = 4;
constexpr ULONG kMaxMs = 32;

struct CaptureAnswer {
    BYTE status;
    BYTE length;
    BYTE fill;
};

struct FeedbackAnswer {
    BYTE length;
    ULONG value;
};

// The capture client's owner: two buffers in turn, each checked when the client has filled it.
// The device's 24-bit samples arrive in the top three bytes of 32-bit host samples.
class CaptureOwner final : public StreamClientListener {
public:
    static constexpr ULONG kFrames = 64;
    static constexpr ULONG kChannels = 4;

    void ProcessPeriod(StreamClient*) override {
        for (LONG sample : buffers[current])
            FUZZ_CHECK((sample & 0xFF) == 0);
        current ^= 1;
        buffers[current].fill(0x55);
        pointer = buffers[current].data();
        client->SetTransferBuffer(&pointer, 0);
        ++periods;
    }
    void FormatChanged(StreamClient*, LONG) override {}
    void StatusChanged(StreamClient*, ULONG bits) override { status |= bits; }

    HRESULT Start(AudioClientManager& manager) {
        client = manager.CreateRingClient(this);
        FUZZ_CHECK(client != nullptr);
        StreamConfig config;
        manager.GetStreamConfig(&config);
        FUZZ_CHECK(client->Configure(config, kFrames, 4, kChannels, 0, 0, 0) == S_OK);
        pointer = buffers[current].data();
        client->SetTransferBuffer(&pointer, 0);
        return manager.SetClientRunning(client, true);
    }

    RingStreamClient* client = nullptr;
    std::array<LONG, kFrames * kChannels> buffers[2] = {};
    ULONG current = 0;
    void* pointer = nullptr;
    ULONG periods = 0;
    ULONG status = 0;
};

// A runtime streaming the product's playback and two capture streams with explicit feedback, on
// a bus of its own, its engine serving one capture client.
struct Rig : FuzzRuntime {
    explicit Rig(bool highSpeed) : FuzzRuntime(Config(highSpeed)) {
        layoutInfo = device->Tavrin().Layout();
        runtimeDevice.record = UsbProductRecord{0, 16, {0, 1, 1, 1, 1, 0, 0, 0}, 1, 1};
        Start(1, layout.Config(0, true), [this] {
            runtime->Engine().SetStartDelayMs(15);
            manager = std::make_unique<AudioClientManager>(&runtime->Engine());
        });
        UsbTransport& transport = runtime->Transport();
        for (ULONG i = 0; i < transport.PipeCount(); ++i) {
            const UsbPipe* pipe = transport.Pipe(i);
            if (pipe->IsAudioWithChannels() && pipe->IsIn())
                maxPacket = std::max<ULONG>(maxPacket, pipe->info.MaximumPacketSize);
        }
        FUZZ_CHECK(client.Start(*manager) >= 0);
        for (ULONG ms = 0; ms < 500 && client.periods == 0; ++ms)
            Settle(1);
        FUZZ_CHECK(transport.IsStreaming() && client.periods > 0);
        device->isoIn = [this](UCHAR endpoint, UCHAR* data, ULONG capacity) {
            return Answer(endpoint, data, capacity);
        };
    }

    static TavrinSim::TavrinConfig Config(bool highSpeed) {
        TavrinSim::TavrinConfig config =
            highSpeed ? TavrinSim::TavrinConfig::HighSpeedOutputs(4) : TavrinSim::TavrinConfig();
        config.captures = TavrinSim::TavrinConfig::WithCapture(3, 2, 2).captures;
        config.outLogWindow = 1;
        return config;
    }

    static void Settle(ULONG ms) { NtSim::Advance(std::chrono::milliseconds(ms)); }

    std::optional<UsbPacketResult> Answer(UCHAR endpoint, UCHAR* data, ULONG capacity) {
        if (endpoint == layoutInfo.feedbackEndpoint) {
            if (feedback.empty())
                return std::nullopt;
            const FeedbackAnswer a = feedback.front();
            feedback.pop_front();
            const ULONG length = std::min<ULONG>(a.length, capacity);
            for (ULONG i = 0; i < length; ++i)
                data[i] = i < 4 ? static_cast<UCHAR>(a.value >> (8 * i)) : 0xFF;
            return UsbPacketResult{USBD_STATUS_SUCCESS, length};
        }
        if (capture.empty())
            return std::nullopt;
        const CaptureAnswer a = capture.front();
        capture.pop_front();
        static constexpr USBD_STATUS kStatuses[] = {
            USBD_STATUS_SUCCESS,         USBD_STATUS_ISO_TD_ERROR,
            USBD_STATUS_BAD_START_FRAME, USBD_STATUS_DATA_OVERRUN,
            USBD_STATUS_NOT_ACCESSED,    USBD_STATUS_ISO_NOT_ACCESSED_LATE,
            USBD_STATUS_STALL_PID,       USBD_STATUS_DEV_NOT_RESPONDING,
            USBD_STATUS_DEVICE_GONE,     USBD_STATUS_CANCELED,
        };
        const USBD_STATUS status = kStatuses[a.status % std::size(kStatuses)];
        // Lengths: what the room allows, a byte's worth, short by one, none, one frame and a half.
        ULONG length;
        switch (a.length % 5) {
        case 0:
            length = capacity;
            break;
        case 1:
            length = a.length;
            break;
        case 2:
            length = capacity > 0 ? capacity - 1 : 0;
            break;
        case 3:
            length = 0;
            break;
        default:
            length = 9;
            break;
        }
        length = std::min(length, capacity);
        for (ULONG i = 0; i < length; ++i)
            data[i] = static_cast<UCHAR>(a.fill + i);
        return UsbPacketResult{status, USBD_SUCCESS(status) ? length : 0};
    }

    TavrinSim::TavrinLayout layoutInfo;
    std::unique_ptr<AudioClientManager> manager;
    CaptureOwner client;
    ULONG maxPacket = 0;
    std::deque<CaptureAnswer> capture;
    std::deque<FeedbackAnswer> feedback;
};

// Kept for the whole run: their kernel threads outlive any exit-time destruction.
Rig* rigs[2] = {};

// More transfer objects than two running streams ever hold at once.
constexpr ULONG64 kMaxTransfers = 512;

// The streams stopped at exit leave no transfer, URB or buffer of theirs.
void StopStreams() {
    for (Rig* rig : rigs) {
        rig->runtime->Stop(5);
        for (ULONG ms = 0; ms < 2000 && rig->context.Holders() > 0; ++ms)
            Rig::Settle(1);
    }
    for (ULONG tag : {UsbTransferTag, UsbUrbTag, UsbDataTag, UsbPipeTag})
        FUZZ_CHECK(NtSim::PoolStats(tag).liveBlocks == 0);
}

// The speed's own format, the other speed's, any length, or none.
BYTE FeedbackLength(BYTE choice, bool highSpeed) {
    switch (choice % 4) {
    case 0:
        return highSpeed ? 4 : 3;
    case 1:
        return highSpeed ? 3 : 4;
    case 2:
        return choice >> 2;
    default:
        return 0;
    }
}

ULONG FeedbackValue(FuzzReader& input, bool highSpeed, ULONG nominal) {
    // The nominal rate in the endpoint's format: 10.14 per frame or 16.16 per microframe.
    const ULONG exact = highSpeed ? static_cast<ULONG>((ULONG64{nominal} << 16) / 8000)
                                  : static_cast<ULONG>((ULONG64{nominal} << 14) / 1000);
    const BYTE choice = input.Byte();
    switch (choice % 6) {
    case 0:
        return exact;
    case 1: // near the nominal, either side
        return exact + static_cast<ULONG>(static_cast<signed char>(input.Byte())) * 97;
    case 2:
        return 0;
    case 3:
        return 0xFFFFFFFF;
    case 4: // a jump by a power of two
        return exact + (1u << (input.Byte() % 32));
    default:
        return input.Word() | input.Word() << 16;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareRuntimeKernel();
    rigs[0] = new Rig(false);
    rigs[1] = new Rig(true);
    std::atexit(StopStreams);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const BYTE* data, size_t size) {
    if (size == 0)
        return 0;
    const bool highSpeed = (data[0] & 1) != 0;
    Rig& rig = *rigs[highSpeed ? 1 : 0];
    FuzzReader input(data + 1, size - 1);
    while (!input.Empty() && rig.capture.size() < kMaxCapture &&
           rig.feedback.size() < kMaxFeedback) {
        const BYTE control = input.Byte();
        if ((control & 1) == 0)
            rig.capture.push_back({input.Byte(), input.Byte(), input.Byte()});
        else
            rig.feedback.push_back(
                {FeedbackLength(control >> 1, highSpeed), FeedbackValue(input, highSpeed, 48000)});
    }
    UsbTransport& transport = rig.runtime->Transport();
    // Until the script is spent: each millisecond asks a frame's packets of every endpoint.
    for (ULONG ms = 0; ms < kMaxMs && !(rig.capture.empty() && rig.feedback.empty()); ++ms)
        Rig::Settle(1);
    rig.capture.clear();
    rig.feedback.clear();
    FUZZ_CHECK(transport.EffectiveRate() <=
               rig.maxPacket / 6 * (highSpeed ? 8000u : 1000u) + 1000u);
    // A stream the garbage broke is restarted; the runtime never gives it up.
    FUZZ_CHECK(rig.runtime->StreamingRequested());
    for (ULONG ms = 0; ms < 400 && !transport.IsStreaming(); ++ms)
        Rig::Settle(1);
    FUZZ_CHECK(transport.IsStreaming());
    transport.TakeStatus();
    // Transfers are freed as they complete: restarts leave none behind.
    FUZZ_CHECK(NtSim::PoolStats(UsbTransferTag).liveBlocks <= kMaxTransfers);
    return 0;
}
