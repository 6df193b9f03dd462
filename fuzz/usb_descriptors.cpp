// Arbitrary configuration descriptors, served over the simulated bus by a device that sends them
// as they are, through the transport's whole configuration: descriptors with their checks, the
// configuration's selection, the product record's interface selections with their pipe
// rebuilds, and at high speed the clock-entity search. Input: byte 0 chooses high speed (bit 0)
// and the interfaces 1-7 that get setting 1 (bits 1-7); the rest is the configuration.
// Checked: the walks stay within the bytes (AddressSanitizer), at most 30 pipe records with data
// buffers exactly for the audio pipes with channels, and nothing is left held afterwards.
#include "driver/usb/UsbTransport.h"
#include "fuzz/FuzzCheck.h"
#include "platform/nt/Sim.h"
#include "sim/tavrin/RawDescriptorDevice.h"
#include "sim/usb/UsbBus.h"
#include "tests/driver/usb/DeviceContextDouble.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {} // namespace

extern "C" int LLVMFuzzerTestOneInput(const UCHAR* data, size_t size) {
    static const bool stepped = [] {
        NtSim::SetClockMode(NtSim::ClockMode::Stepped);
        return true;
    }();
    (void)stepped;
    if (size < 1)
        return 0;
    const ULONG64 liveBefore = NtSim::PoolLiveBlocks();
    UsbProductRecord record = {0, 16, {}, 1, 1};
    for (int i = 1; i < 8; ++i)
        record.settings[i] = (data[0] >> i) & 1;
    {
        UsbSim::UsbBus bus(1000);
        auto device = std::make_shared<TavrinSim::RawDescriptorDevice>(
            std::vector<UCHAR>(data + 1, data + size), (data[0] & 1) != 0);
        PDEVICE_OBJECT pdo = bus.Plug(device, 3);
        FUZZ_CHECK(pdo != nullptr);
        TransportTest::TestDeviceContext context;
        context.pdo = context.lower = pdo;
        {
            UsbTransport transport(&context);
            const NTSTATUS status = transport.Configure(&record);
            FUZZ_CHECK(transport.PipeCount() <= UsbTransport::MaxPipes);
            for (ULONG i = 0; i < transport.PipeCount(); ++i) {
                const UsbPipe* pipe = transport.Pipe(i);
                FUZZ_CHECK((pipe->data[0] != nullptr) == pipe->IsAudioWithChannels());
                FUZZ_CHECK(pipe->endpoint.ratesStored <= UsbEndpointInfo::MaxRates);
            }
            if (NT_SUCCESS(status)) {
                ULONG capture = 0;
                ULONG playback = 0;
                // The record in use again changes nothing.
                const ULONG pipes = transport.PipeCount();
                transport.SelectProductSettings(&record, &capture, &playback);
                FUZZ_CHECK(transport.PipeCount() == pipes);
            }
            transport.Unconfigure();
            FUZZ_CHECK(transport.PipeCount() == 0);
        }
        FUZZ_CHECK(context.Holders() == 0);
    }
    NtSim::RunUntilIdle();
    FUZZ_CHECK(NtSim::PoolLiveBlocks() == liveBefore);
    return 0;
}
