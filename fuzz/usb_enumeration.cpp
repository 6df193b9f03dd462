// What a faulty or hostile device answers when the transport reads its descriptors: a device
// descriptor of any content (configuration count, sizes, ids, release number), and each
// GET_DESCRIPTOR request answered in full, short, with nothing, with a corrupted byte, or with a
// stall, the Tavrin's own configuration behind it. Each input plugs a Tavrin at full or high
// speed on a bus of its own and has the transport configure and unconfigure it.
//
// Input: byte 0 chooses high speed (bit 0); the next 18 bytes are XORed into the Tavrin's device
// descriptor (the bus itself is always shown 18 bytes); then entries of three bytes, one per
// GET_DESCRIPTOR request in turn: the answer (bits 0-2), a length and a byte value.
// Checked: no read outside what the device sent (AddressSanitizer), at most the transport's pipes
// with data buffers exactly for the audio pipes with channels, a kept device descriptor that is
// one, and nothing left held or allocated afterwards.
#include "driver/usb/UsbTransport.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzRequests.h"
#include "platform/nt/Sim.h"
#include "sim/usb/UsbBus.h"
#include "tests/driver/usb/DeviceContextDouble.h"

#include <algorithm>
#include <deque>
#include <memory>

using namespace FuzzDeviceSim;

namespace {

constexpr ULONG kMaxAnswers = 12;

struct DescriptorAnswer {
    BYTE kind;
    BYTE length;
    BYTE value;
};

// GET_DESCRIPTOR answered as the input says; the device descriptor is always the input's.
std::optional<UsbControlResult> Answer(FuzzDevice& device, std::deque<DescriptorAnswer>& answers,
                                       const UsbSetup& setup, UCHAR* data) {
    if (setup.bRequest != USB_REQUEST_GET_DESCRIPTOR || !setup.In() || data == nullptr)
        return std::nullopt;
    const DescriptorAnswer a = answers.empty() ? DescriptorAnswer{} : answers.front();
    if (!answers.empty())
        answers.pop_front();
    if (a.kind % 8 == 1)
        return UsbControlResult{UsbAnswer::Stall, 0};
    ULONG length = 0;
    if (setup.wValue >> 8 == USB_DEVICE_DESCRIPTOR_TYPE) {
        const std::vector<UCHAR>& own = device.DeviceDescriptor();
        length = std::min<ULONG>(setup.wLength, static_cast<ULONG>(own.size()));
        std::copy_n(own.begin(), length, data);
    } else {
        const UsbControlResult full = device.Tavrin().Control(setup, data, UsbBusTime{});
        if (full.answer != UsbAnswer::Ack)
            return full;
        length = std::min<ULONG>(full.length, setup.wLength);
    }
    switch (a.kind % 8) {
    case 2: // short
        length = length > 0 ? a.length % length : 0;
        break;
    case 3: // nothing
        length = 0;
        break;
    case 4: // a byte corrupted
        if (length > 0)
            data[a.length % length] = a.value;
        break;
    default:
        break;
    }
    return UsbControlResult{UsbAnswer::Ack, length};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const BYTE* data, size_t size) {
    static const bool stepped = [] {
        NtSim::SetClockMode(NtSim::ClockMode::Stepped);
        return true;
    }();
    (void)stepped;
    if (size < 1)
        return 0;
    const ULONG64 liveBefore = NtSim::PoolLiveBlocks();
    FuzzReader input(data + 1, size - 1);
    {
        TavrinSim::TavrinConfig config =
            (data[0] & 1) != 0 ? TavrinSim::TavrinConfig::HighSpeed() : TavrinSim::TavrinConfig();
        auto device = std::make_shared<FuzzDevice>(config);
        std::vector<UCHAR> descriptor = device->Tavrin().DeviceDescriptor();
        FUZZ_CHECK(descriptor.size() == sizeof(USB_DEVICE_DESCRIPTOR));
        for (UCHAR& byte : descriptor)
            byte ^= input.Byte();
        device->deviceDescriptor = descriptor;
        std::deque<DescriptorAnswer> answers;
        while (!input.Empty() && answers.size() < kMaxAnswers)
            answers.push_back({input.Byte(), input.Byte(), input.Byte()});
        device->control = [&device = *device, &answers](const UsbSetup& setup, UCHAR* bytes) {
            return Answer(device, answers, setup, bytes);
        };

        UsbSim::UsbBus bus(1000);
        PDEVICE_OBJECT pdo = bus.Plug(device, 3);
        FUZZ_CHECK(pdo != nullptr);
        TransportTest::TestDeviceContext context;
        context.pdo = context.lower = pdo;
        {
            UsbTransport transport(&context);
            UsbProductRecord record = {0, 16, {}, 1, 1};
            const NTSTATUS status = transport.Configure(&record);
            FUZZ_CHECK(transport.PipeCount() <= UsbTransport::MaxPipes);
            for (ULONG i = 0; i < transport.PipeCount(); ++i) {
                const UsbPipe* pipe = transport.Pipe(i);
                FUZZ_CHECK((pipe->data[0] != nullptr) == pipe->IsAudioWithChannels());
            }
            // What the transport keeps is a whole device descriptor, whatever came before it.
            if (const USB_DEVICE_DESCRIPTOR* kept = transport.DeviceDescriptor())
                FUZZ_CHECK(kept->bDescriptorType == USB_DEVICE_DESCRIPTOR_TYPE);
            if (NT_SUCCESS(status))
                FUZZ_CHECK(transport.DeviceDescriptor() != nullptr);
            transport.Unconfigure();
            FUZZ_CHECK(transport.PipeCount() == 0);
        }
        FUZZ_CHECK(context.Holders() == 0);
        device->control = nullptr;
    }
    NtSim::RunUntilIdle();
    FUZZ_CHECK(NtSim::PoolLiveBlocks() == liveBefore);
    return 0;
}
