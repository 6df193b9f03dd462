// Property requests of arbitrary set, id, flags, content and lengths at the driver's control
// filter, through the user-mode face and the KS layer's property routing, on a simulated machine
// booted once (a device with external MIDI jacks, so that the MIDI port set has ports to open).
// Requests go out on 64-bit and 32-bit client handles, all overlapped, so that a READ or WAIT
// that parks stays in flight instead of blocking; address fields point into registered user
// memory where the input asks for it, anywhere else otherwise (such addresses fail to probe).
// After each input the handles are closed and reopened, which ends what the input started:
// everything in flight must then be done, the device stream must stop, and nothing may stay
// locked or referenced. So each input frees what it allocates and the per-input leak check stays
// on. Clean under AddressSanitizer and UndefinedBehaviorSanitizer, with no pool left when the
// machine shuts down at exit.
#include "driver/KsDeviceContext.h"
#include "driver/UsbAudioProtocol.h"
#include "driver/midi/MidiConfig.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzControlFilter.h"
#include "fuzz/FuzzRequests.h"
#include "platform/base/RegistryProcess.h"
#include "platform/base/UserMemory.h"
#include "platform/ks/user/KsUser.h"
#include "platform/nt/Sim.h"
#include "platform/win32/Events.h"
#include "platform/win32/Handles.h"
#include "sim/machine/Machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Two ports each way, the second of each an external jack.
struct Layout {
    const WCHAR* names[2] = {u"Tavrin MIDI", u"MIDI A"};
    LONG jacks[2] = {0, -1};
    ULONG pacing[2] = {0, 0};
    MidiConfig config{0, 2, names, jacks, 2, names, jacks, pacing};
};

constexpr ULONG kScratchBytes = 1 << 16;

struct Rig {
    Layout layout;
    std::unique_ptr<MachineSim::Machine> machine;
    UsbDeviceRuntime* runtime = nullptr;
    FuzzControl::ClientHandles client;
    HANDLE event = nullptr;
    std::vector<std::unique_ptr<InFlight>> inFlight;
    BYTE* scratch = nullptr;

    Rig() {
        plat::ResetProcessRegistry();
        MachineSim::MachineOptions options;
        options.midiLayout = &layout.config;
        options.device.midiCables = 2;
        options.device.outLogWindow = 1;
        machine = std::make_unique<MachineSim::Machine>(std::move(options));
        FUZZ_CHECK(machine->Boot());
        runtime = machine->Context()->Device()->GetRuntime();
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        scratch = static_cast<BYTE*>(std::calloc(kScratchBytes, 1));
        plat::RegisterUserMemory(scratch, kScratchBytes);
        Open();
        std::atexit([] { Instance().ShutDown(); });
    }

    static Rig& Instance() {
        static Rig* rig = new Rig;
        return *rig;
    }

    void Open() { client.Open(*machine, FILE_FLAG_OVERLAPPED); }

    // Closing completes whatever is still in flight and ends the ASIO streaming the requests may
    // have started; with the device told not to keep streaming, the stream stops once its
    // minimum run time is over. Nothing may stay locked or referenced.
    void Close() {
        client.Close();
        machine->Context()->Device()->SetKeepStreaming(FALSE);
        machine->Settle(1);
        FUZZ_CHECK(machine->SettleUntil(
            [&] { return !runtime->StreamingRequested() && !runtime->Transport().IsStreaming(); },
            500));
        for (const auto& request : inFlight)
            FUZZ_CHECK(request->Done());
        inFlight.clear();
        FUZZ_CHECK(NtSim::LockedMdlReport().empty());
        // What the device recorded of the input's control requests and MIDI output.
        machine->Tavrin().ClearRequests();
        machine->Tavrin().Midi().ClearOut();
    }

    void ShutDown() {
        Close();
        CloseHandle(event);
        // Stopped first: a device removed while its streams run (KEEP_STREAMING) is not stopped
        // by the removal and keeps its isochronous transfers.
        FuzzControl::ShutDown(*machine);
    }

    void Send(HANDLE handle, std::unique_ptr<InFlight> request) {
        DWORD bytes = 0;
        const BOOL ok =
            DeviceIoControl(handle, IOCTL_KS_PROPERTY, request->request.data(),
                            static_cast<DWORD>(request->request.size()), request->data.data(),
                            static_cast<DWORD>(request->data.size()), &bytes, &request->overlapped);
        if (!ok && GetLastError() == ERROR_IO_PENDING)
            inFlight.push_back(std::move(request));
    }
};

const GUID* const kSets[] = {&KSPROPSETID_UsbAudioDevice, &KSPROPSETID_UsbAudioAsio,
                             &KSPROPSETID_UsbAudioRequest, &KSPROPSETID_UsbAudioMidiPort};

// Item ids beyond the sets' largest, so that unknown ids are tried too.
constexpr ULONG kIds = 26;

void PutU64(std::vector<BYTE>& bytes, size_t at, ULONG64 value) {
    if (at + sizeof value <= bytes.size())
        std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Points 8-byte fields of the record into the scratch memory, or to the event, as the input
// asks: the addresses of WRITE and READ, the handles of the events, the ASIO buffer lists.
void AimFields(Rig& rig, FuzzReader& input, std::vector<BYTE>& bytes, size_t from) {
    const ULONG aims = input.Byte() % 4;
    for (ULONG i = 0; i < aims; ++i) {
        const size_t at = from + (input.Byte() % 48) * 4;
        const ULONG offset = input.Word() % kScratchBytes;
        const ULONG64 value = input.Byte() % 4 == 0
                                  ? reinterpret_cast<ULONG_PTR>(rig.event)
                                  : reinterpret_cast<ULONG_PTR>(rig.scratch) + offset;
        PutU64(bytes, at, value);
    }
}

void Property(Rig& rig, FuzzReader& input) {
    auto request = std::make_unique<InFlight>();
    const ULONG requestLength =
        input.Byte() % 4 == 0 ? input.Word() % 160 : sizeof(KSPROPERTY) + input.Byte() % 80;
    request->request = input.Bytes(requestLength);
    const BYTE set = input.Byte();
    if (request->request.size() >= sizeof(KSPROPERTY)) {
        KSPROPERTY property;
        std::memcpy(&property, request->request.data(), sizeof property);
        if (set % 8 < std::size(kSets))
            property.Set = *kSets[set % 8];
        property.Id = input.Byte() % 2 ? property.Id : input.Byte() % kIds;
        static constexpr ULONG kFlags[] = {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET,
                                           KSPROPERTY_TYPE_BASICSUPPORT};
        const BYTE flags = input.Byte();
        if (flags % 4 < std::size(kFlags))
            property.Flags = kFlags[flags % 4];
        std::memcpy(request->request.data(), &property, sizeof property);
        // The transfer's tag, mostly right.
        if (property.Set == KSPROPSETID_UsbAudioRequest && request->request.size() >= 28 &&
            input.Byte() % 4 != 0) {
            const ULONG tag = UaRequestTag;
            std::memcpy(request->request.data() + 24, &tag, sizeof tag);
        }
    }
    AimFields(rig, input, request->request, sizeof(KSPROPERTY));
    const ULONG dataLength = input.Byte() % 4 == 0 ? input.Word() % 1200 : input.Byte() % 40;
    request->data = input.Bytes(dataLength);
    AimFields(rig, input, request->data, 0);
    rig.Send(rig.client.handles[input.Byte() % 2], std::move(request));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VX_REGISTRY_FILE", "", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const BYTE* data, size_t size) {
    Rig& rig = Rig::Instance();
    FuzzReader input(data, size);
    const ULONG requests = 1 + input.Byte() % 4;
    for (ULONG i = 0; i < requests; ++i)
        Property(rig, input);
    // MIDI IN for the raw input port now and then, to serve parked READs: only while the MIDI
    // input runs, so that the device is not left holding it.
    if (input.Byte() % 8 == 0 && rig.runtime->MidiStateNow() == UsbDeviceRuntime::MidiRunning)
        rig.machine->Tavrin().InjectMidiIn({0x19, 0x90, 0x40, 0x7F});
    rig.machine->Settle(1);
    rig.Close();
    rig.Open();
    return 0;
}
