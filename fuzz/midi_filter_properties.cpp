// Property requests at the driver's MIDI filter as a user-mode caller may send them: the synth
// clock set on the filter (the master clock read, and set to handles good, closed, null and
// made up) and the synth set on the synth node (caps, port parameters, channel groups, latency
// clock), with any id, flags, node id and lengths of request and data, on a machine booted once.
// Every buffer is exactly the length the input gives, so a read or write past it shows.
//
// Input: entries, each a set choice, an id choice, a flags choice, the node id, a request length
// choice and the request's bytes (with the clock's handle chosen), a data length choice and its
// bytes.
// Checked: no access outside the buffers (AddressSanitizer), a success never reports more bytes
// than the data buffer holds, and nothing stays referenced when the machine shuts down at exit.
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzRequests.h"
#include "platform/base/RegistryProcess.h"
#include "platform/ks/client/KsStreamClient.h"
#include "platform/ks/user/KsUser.h"
#include "platform/nt/Sim.h"
#include "platform/win32/Events.h"
#include "platform/win32/Handles.h"
#include "sim/machine/Machine.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr ULONG kMaxRequests = 6;

const GUID* const kSets[] = {&KSPROPSETID_SynthClock, &KSPROPSETID_Synth, &KSPROPSETID_Pin};

struct Rig {
    std::unique_ptr<MachineSim::Machine> machine;
    KsStreamClient filter;
    HANDLE event = nullptr;  // a handle of the wrong kind for a clock
    HANDLE closed = nullptr; // a handle that was closed

    Rig() {
        plat::ResetProcessRegistry();
        machine = std::make_unique<MachineSim::Machine>();
        FUZZ_CHECK(machine->Boot());
        FUZZ_CHECK(filter.Open(MachineSim::InterfacePath(KSCATEGORY_AUDIO, u"TAVRINAUDIO")) ==
                   ERROR_SUCCESS);
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        CloseHandle(closed);
        std::atexit([] { Instance().ShutDown(); });
    }

    static Rig& Instance() {
        static Rig* rig = new Rig;
        return *rig;
    }

    void ShutDown() {
        filter.Close();
        CloseHandle(event);
        machine->Settle();
        const std::string report = machine->Shutdown() + NtSim::KernelReferenceReport();
        if (!report.empty())
            __builtin_fprintf(stderr, "%s\n", report.c_str());
        FUZZ_CHECK(report.empty());
    }
};

HANDLE ChooseHandle(Rig& rig, BYTE choice) {
    switch (choice % 4) {
    case 0:
        return rig.event;
    case 1:
        return rig.closed;
    case 2:
        return nullptr;
    default:
        return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x2000 + choice * 4));
    }
}

void Property(Rig& rig, FuzzReader& input) {
    KSNODEPROPERTY head{};
    const BYTE set = input.Byte();
    head.Property.Set = *kSets[set % std::size(kSets)];
    const BYTE id = input.Byte();
    head.Property.Id = id % 8;
    static constexpr ULONG kFlags[] = {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET,
                                       KSPROPERTY_TYPE_BASICSUPPORT};
    const BYTE flags = input.Byte();
    head.Property.Flags = flags % 4 < std::size(kFlags) ? kFlags[flags % 4] : input.Word();
    // The synth set lives on the node: the topology flag and a node id, mostly the right ones.
    if (flags & 0x10)
        head.Property.Flags |= KSPROPERTY_TYPE_TOPOLOGY;
    head.NodeId = input.Byte() % 4;
    const bool clock = head.Property.Set == KSPROPSETID_SynthClock;
    // The master clock's request carries the clock's handle after the property.
    const BYTE requestChoice = input.Byte();
    const ULONG requestLength = requestChoice % 4 == 0         ? requestChoice >> 1
                                : clock || (flags & 0x10) != 0 ? sizeof(KSPROPERTY) + 8
                                                               : sizeof(KSPROPERTY);
    std::vector<BYTE> request(std::max<size_t>(requestLength, sizeof head));
    std::memcpy(request.data(), &head, sizeof head);
    for (size_t i = sizeof head; i < request.size(); ++i)
        request[i] = input.Byte();
    request.resize(requestLength);
    if (clock && request.size() >= sizeof(KSPROPERTY) + sizeof(HANDLE) && (requestChoice & 0x20)) {
        const HANDLE handle = ChooseHandle(rig, input.Byte());
        std::memcpy(request.data() + sizeof(KSPROPERTY), &handle, sizeof handle);
    }
    // Data: any short length, a clock's 8 bytes, a ULONG, or room for the synth's records.
    static constexpr ULONG kDataLengths[] = {8, 4, 320};
    const BYTE dataChoice = input.Byte();
    std::vector<BYTE> bytes =
        input.Bytes(dataChoice % 4 == 0 ? dataChoice % 48 : kDataLengths[dataChoice % 4 - 1]);
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(
        rig.filter.Filter(), IOCTL_KS_PROPERTY, request.empty() ? nullptr : request.data(),
        static_cast<DWORD>(request.size()), bytes.empty() ? nullptr : bytes.data(),
        static_cast<DWORD>(bytes.size()), &returned, nullptr);
    if (ok)
        FUZZ_CHECK(returned <= bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VX_REGISTRY_FILE", "", 1);
    NtSim::SetClockMode(NtSim::ClockMode::Stepped);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const BYTE* data, size_t size) {
    Rig& rig = Rig::Instance();
    FuzzReader input(data, size);
    for (ULONG n = 0; n < kMaxRequests && !input.Empty(); ++n)
        Property(rig, input);
    rig.machine->Settle();
    return 0;
}
