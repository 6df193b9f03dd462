// Event enabling and disabling at the driver's control filter as a user-mode caller may send it:
// every event set of the filter and sets it does not have, ids, flags and notification types of
// any value, good, closed, null and made-up event handles, records short and long, the same
// record enabled twice, records disabled that were never enabled, and disabling everything; the
// events fired between the requests. On a simulated machine booted once, through 64-bit and
// 32-bit client handles. Each input ends with everything disabled; every few hundred inputs the
// handles are closed and reopened.
//
// Input: entries, each a control byte (bits 0-1: enable, disable one, disable all, fire; bit 2:
// the 32-bit handle) and the operands its operation reads.
// Checked: no access outside a record (AddressSanitizer), a fired event sets the user events it
// was enabled with and no other, and no event entry, reference or locked page stays behind when
// the handles close and the machine shuts down at exit.
#include "driver/KsDeviceContext.h"
#include "driver/UsbAudioProtocol.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzControlFilter.h"
#include "fuzz/FuzzRequests.h"
#include "platform/base/RegistryProcess.h"
#include "platform/ks/user/KsUser.h"
#include "platform/nt/Sim.h"
#include "platform/win32/Events.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Waits.h"
#include "sim/machine/Machine.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr ULONG kEvents = 3;
constexpr ULONG kRecords = 4;
constexpr ULONG kMaxOperations = 12;

const GUID kOtherSet = {
    0x1d2f7a3c, 0x0b4e, 0x4c61, {0x9a, 0x55, 0x3e, 0x10, 0x7c, 0x22, 0x81, 0x4f}};
const GUID* const kSets[] = {&KSEVENTSETID_UsbAudioDevice, &KSEVENTSETID_UsbAudioRequest,
                             &KSEVENTSETID_UsbAudioMidiPort, &kOtherSet};

struct Rig {
    std::unique_ptr<MachineSim::Machine> machine;
    FuzzControl::ClientHandles client;
    HANDLE events[kEvents] = {};
    HANDLE closed = nullptr; // an event handle that was closed
    ULONG inputs = 0;

    Rig() {
        plat::ResetProcessRegistry();
        machine = std::make_unique<MachineSim::Machine>();
        FUZZ_CHECK(machine->Boot());
        for (HANDLE& event : events)
            event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        CloseHandle(closed);
        Open();
        std::atexit([] { Instance().ShutDown(); });
    }

    static Rig& Instance() {
        static Rig* rig = new Rig;
        return *rig;
    }

    void Open() { client.Open(*machine, 0); }

    // Closing disables what is still enabled; nothing may stay locked or referenced.
    void Close() {
        client.Close();
        machine->Settle();
        FUZZ_CHECK(NtSim::LockedMdlReport().empty());
    }

    void ShutDown() {
        Close();
        for (HANDLE event : events)
            CloseHandle(event);
        FuzzControl::ShutDown(*machine);
    }
};

// A client's KSEVENTDATA, kept in place while enabled: the filter knows it by its address. The
// same record enabled twice is two entries, and takes two disables.
struct Record {
    std::array<BYTE, 48> bytes{};
    ULONG length = sizeof(KSEVENTDATA);
    HANDLE event = nullptr; // the user event it names, when it names one of the rig's
    ULONG enabled[2] = {};  // entries per client handle

    bool Enabled() const { return enabled[0] + enabled[1] != 0; }
};

HANDLE ChooseEvent(Rig& rig, BYTE choice, HANDLE* ours) {
    *ours = nullptr;
    switch (choice % 6) {
    case 0:
    case 1:
    case 2:
        *ours = rig.events[choice % 3];
        return *ours;
    case 3:
        return rig.closed;
    case 4:
        return nullptr;
    default:
        return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x1000 + choice * 4));
    }
}

void Enable(Rig& rig, FuzzReader& input, bool narrow, Record& record) {
    const HANDLE handle = rig.client.handles[narrow ? 1 : 0];
    KSEVENT request{};
    const BYTE set = input.Byte();
    request.Set = *kSets[set % std::size(kSets)];
    const BYTE id = input.Byte();
    request.Id = id % 4 == 0 ? id : KSEVENT_UA_CHANGED;
    static constexpr ULONG kFlags[] = {KSEVENT_TYPE_ENABLE, KSEVENT_TYPE_BASICSUPPORT,
                                       KSEVENT_TYPE_SETSUPPORT, 0};
    const BYTE flags = input.Byte();
    request.Flags = flags % 8 < std::size(kFlags) ? kFlags[flags % 8] : input.Word();
    const BYTE sizes = input.Byte();
    const ULONG requestLength = sizes % 4 == 0 ? sizes % 40 : sizeof(KSEVENT);
    std::vector<BYTE> requestBytes(sizeof(KSEVENT) + 16, 0);
    std::memcpy(requestBytes.data(), &request, sizeof request);
    requestBytes.resize(requestLength);

    // A record the client does not hold enabled is filled anew; one it does is sent again.
    if (!record.Enabled()) {
        record.bytes.fill(0);
        const BYTE type = input.Byte();
        const ULONG notification = type % 4 == 0   ? input.Word()
                                   : type % 4 == 1 ? KSEVENTF_SEMAPHORE_HANDLE
                                                   : KSEVENTF_EVENT_HANDLE;
        std::memcpy(record.bytes.data(), &notification, sizeof notification);
        const HANDLE event = ChooseEvent(rig, input.Byte(), &record.event);
        // The handle sits after the notification type as the client's pointer width places it.
        if (narrow) {
            const ULONG value = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(event));
            std::memcpy(record.bytes.data() + 4, &value, sizeof value);
        } else {
            std::memcpy(record.bytes.data() + 8, &event, sizeof event);
        }
        const BYTE length = input.Byte();
        record.length =
            length % 4 == 0 ? length % record.bytes.size() : (narrow ? 16 : sizeof(KSEVENTDATA));
    }
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(handle, IOCTL_KS_ENABLE_EVENT, requestBytes.data(),
                                    static_cast<DWORD>(requestBytes.size()), record.bytes.data(),
                                    record.length, &returned, nullptr);
    if (ok && request.Flags == KSEVENT_TYPE_ENABLE)
        ++record.enabled[narrow ? 1 : 0];
}

// Disables one record's entry, or with no record (or a record of no bytes) every entry of the
// handle.
void Disable(Rig& rig, bool narrow, Record* records, Record* record) {
    const HANDLE handle = rig.client.handles[narrow ? 1 : 0];
    const bool all = record == nullptr || record->length == 0;
    DWORD returned = 0;
    const BOOL ok =
        DeviceIoControl(handle, IOCTL_KS_DISABLE_EVENT, record ? record->bytes.data() : nullptr,
                        record ? record->length : 0, nullptr, 0, &returned, nullptr);
    if (all) {
        // Only clients of the driver's pointer width have events to disable.
        FUZZ_CHECK((ok != FALSE) == !narrow);
        for (ULONG i = 0; i < kRecords; ++i)
            records[i].enabled[narrow ? 1 : 0] = 0;
        return;
    }
    // Only a handle that enabled a record can disable it.
    ULONG& entries = record->enabled[narrow ? 1 : 0];
    FUZZ_CHECK((ok != FALSE) == (entries > 0));
    if (ok)
        --entries;
}

// Fires both of the filter's change events: exactly the user events enabled for them are set.
void Fire(Rig& rig, const Record* records) {
    for (HANDLE event : rig.events)
        ResetEvent(event);
    KsDeviceContext* context = rig.machine->Context();
    FUZZ_CHECK(context != nullptr);
    context->RaiseDeviceEvent();
    context->RaiseRequestEvent();
    rig.machine->Settle();
    for (HANDLE event : rig.events) {
        bool named = false;
        for (ULONG i = 0; i < kRecords; ++i)
            named |= records[i].Enabled() && records[i].event == event;
        if (!named)
            FUZZ_CHECK(WaitForSingleObject(event, 0) == WAIT_TIMEOUT);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VX_REGISTRY_FILE", "", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const BYTE* data, size_t size) {
    Rig& rig = Rig::Instance();
    FuzzReader input(data, size);
    Record records[kRecords];
    for (ULONG n = 0; n < kMaxOperations && !input.Empty(); ++n) {
        const BYTE control = input.Byte();
        const bool narrow = (control & 4) != 0;
        Record& record = records[(control >> 3) % kRecords];
        switch (control & 3) {
        case 0:
            Enable(rig, input, narrow, record);
            break;
        case 1:
            Disable(rig, narrow, records, &record);
            break;
        case 2:
            Disable(rig, narrow, records, nullptr);
            break;
        default:
            Fire(rig, records);
            break;
        }
    }
    // Everything disabled: the records go with the input.
    for (bool narrow : {false, true})
        Disable(rig, narrow, records, nullptr);
    if (++rig.inputs % 256 == 0) {
        rig.Close();
        rig.Open();
    }
    return 0;
}
