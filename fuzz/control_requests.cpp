// What a faulty or hostile device answers to the class requests of the runtime on its default
// control pipe: data of any length (none, short, the full length, more than asked), of any
// content, or a stall. Three runtimes, one per way of programming and reading the rate (transport
// modes 1, 2 and 3), each on a bus of its own with a full-speed Tavrin whose answers the input
// takes over, are started and configured once; an input is a run of operations that send
// requests (program a rate, read the device's rate, pass a request in or out for a client) and
// of the answers the device gives them in turn, the Tavrin answering once they are spent.
//
// Input: byte 0 picks the runtime; then entries, each a control byte and its operands: bits 0-1
// the operation (answers, rate, device rate, client request), the rest its choices.
// Checked: nothing is read or written outside a buffer (AddressSanitizer; a client's buffer has
// exactly the length it asks for), a stalled request fails, a device rate read in mode 2 is one
// of the rates its status word can name, and every request leaves no URB or transfer behind.
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzRequests.h"
#include "platform/nt/Sim.h"
#include "sim/usb/UsbBus.h"
#include "tests/driver/runtime/RuntimeDoubles.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

using namespace FuzzDeviceSim;

namespace {

constexpr ULONG kModes[] = {1, 2, 3};
constexpr ULONG kMaxAnswers = 16;
constexpr ULONG kMaxOperations = 8;

struct ControlAnswer {
    BYTE kind; // bit 0: stall; bits 1-2: the length (full, short, none, more than asked)
    BYTE length;
    BYTE fill;
};

struct Rig : FuzzRuntime {
    explicit Rig(ULONG mode) : FuzzRuntime(Config()) {
        device->control = [this](const UsbSetup& setup, UCHAR* data) {
            return Answer(setup, data);
        };
        Start(mode, layout.Config(0, false, 2));
        NtSim::RunUntilIdle();
    }

    static TavrinSim::TavrinConfig Config() {
        TavrinSim::TavrinConfig config;
        config.rates = {44100, 48000};
        return config;
    }

    // Class requests only: the bus's own standard requests stay the Tavrin's.
    std::optional<UsbControlResult> Answer(const UsbSetup& setup, UCHAR* data) {
        if ((setup.bmRequestType & 0x60) != BMREQUEST_CLASS || answers.empty())
            return std::nullopt;
        const ControlAnswer a = answers.front();
        answers.pop_front();
        ++answered;
        if ((a.kind & 1) != 0) {
            stalled = true;
            return UsbControlResult{UsbAnswer::Stall, 0};
        }
        ULONG length = setup.wLength;
        switch ((a.kind >> 1) & 3) {
        case 1:
            length = setup.wLength > 0 ? a.length % setup.wLength : 0;
            break;
        case 2:
            length = 0;
            break;
        case 3:
            length = setup.wLength + 1 + a.length;
            break;
        default:
            break;
        }
        // The bus offers exactly wLength bytes; what lies beyond is the bus's to cut.
        if (setup.In() && data != nullptr)
            for (ULONG i = 0; i < std::min<ULONG>(length, setup.wLength); ++i)
                data[i] = static_cast<UCHAR>(a.fill + i * 37);
        return UsbControlResult{UsbAnswer::Ack, length};
    }

    std::deque<ControlAnswer> answers;
    ULONG answered = 0;
    bool stalled = false;
};

// Kept for the whole run: their kernel threads outlive any exit-time destruction.
Rig* rigs[std::size(kModes)] = {};

bool IsStatusRate(ULONG rate) {
    return rate == 44100 || rate == 48000 || rate == 88200 || rate == 96000;
}

// A client's request through the runtime: the property block the control filter passes on, and
// a buffer of exactly the length the block names.
void ClientRequest(Rig& rig, FuzzReader& input, BYTE control) {
    UsbClassRequestProperty property{};
    property.marker = input.Byte() % 8 == 0 ? input.Word() : UsbDeviceRuntime::ClassRequestMarker;
    property.block.bRequest = input.Byte();
    property.block.wValue = static_cast<USHORT>(input.Word());
    property.block.wIndex = static_cast<USHORT>(input.Word());
    property.block.length = input.Byte() % 4 == 0 ? input.Word() % 1100 : input.Byte() % 64;
    std::vector<UCHAR> buffer(property.block.length, 0x5A);
    UCHAR none = 0;
    UCHAR* data = buffer.empty() ? &none : buffer.data();
    const ULONG before = rig.answered;
    rig.stalled = false;
    const NTSTATUS status = (control & 4) != 0 ? rig.runtime->ClassRequestIn(&property, data)
                                               : rig.runtime->ClassRequestOut(&property, data);
    if (property.marker != UsbDeviceRuntime::ClassRequestMarker)
        FUZZ_CHECK(status == STATUS_UNSUCCESSFUL);
    if (rig.answered != before && rig.stalled)
        FUZZ_CHECK(!NT_SUCCESS(status));
}

void DeviceRate(Rig& rig, ULONG mode) {
    ULONG rate = 0;
    bool valid = false;
    rig.stalled = false;
    const ULONG before = rig.answered;
    const NTSTATUS status = rig.runtime->QueryDeviceRate(&rate, &valid);
    if (rig.answered != before && rig.stalled)
        FUZZ_CHECK(!NT_SUCCESS(status));
    if (NT_SUCCESS(status) && valid && mode == 2)
        FUZZ_CHECK(IsStatusRate(rate));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareRuntimeKernel();
    for (size_t i = 0; i < std::size(kModes); ++i)
        rigs[i] = new Rig(kModes[i]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const BYTE* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t which = data[0] % std::size(kModes);
    Rig& rig = *rigs[which];
    const ULONG mode = kModes[which];
    // The Tavrin records every request; this input's go with it.
    rig.device->Tavrin().ClearRequests();
    const ULONG64 urbs = NtSim::PoolStats(UsbUrbTag).liveBlocks;
    const ULONG64 transfers = NtSim::PoolStats(UsbTransferTag).liveBlocks;
    FuzzReader input(data + 1, size - 1);
    ULONG operations = 0;
    while (!input.Empty() && operations < kMaxOperations) {
        const BYTE control = input.Byte();
        switch (control & 3) {
        case 0: // answers for the requests to come
            for (ULONG n = 1 + (control >> 2) % 4; n > 0 && rig.answers.size() < kMaxAnswers; --n)
                rig.answers.push_back({input.Byte(), input.Byte(), input.Byte()});
            break;
        case 1:
            ++operations;
            rig.runtime->SetRateIndex(0, (control >> 2) % 3);
            break;
        case 2:
            ++operations;
            DeviceRate(rig, mode);
            break;
        default:
            ++operations;
            ClientRequest(rig, input, control);
            break;
        }
    }
    rig.answers.clear();
    NtSim::RunUntilIdle();
    FUZZ_CHECK(NtSim::PoolStats(UsbUrbTag).liveBlocks == urbs);
    FUZZ_CHECK(NtSim::PoolStats(UsbTransferTag).liveBlocks == transfers);
    return 0;
}
