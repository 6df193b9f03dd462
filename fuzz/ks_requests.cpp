// Property, event-enable, event-disable, pin-create and stream-header requests of arbitrary
// content and length at the KS test driver's control filter, streaming filter and running pins,
// through the user-mode face (pin creation as raw creates), on a machine booted once. Requests
// that park stay in flight until the handles are closed and reopened, every few hundred inputs
// (what later inputs do beside them is part of what the target reaches); then nothing may be
// left locked, referenced or in the kernel pool beyond what the first reopening left, and a full
// leak scan must find nothing. That scan stands in for libFuzzer's per-input one (switched off
// for this target), which an input that parks a request would trigger in vain. Clean under
// AddressSanitizer and UndefinedBehaviorSanitizer.
#include "fuzz/FuzzRequests.h"
#include "platform/base/UserMemory.h"
#include "platform/ks/user/KsUser.h"
#include "platform/nt/PoolControl.h"
#include "platform/win32/Events.h"
#include "tests/platform/ks/KsTestSetup.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <sanitizer/lsan_interface.h>

namespace {

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::printf("check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);             \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

constexpr ULONG kScratchBytes = 4096;

struct Machine {
    PDEVICE_OBJECT pdo = nullptr;
    HANDLE control = INVALID_HANDLE_VALUE;
    HANDLE filter = INVALID_HANDLE_VALUE;
    HANDLE pins[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    HANDLE event = nullptr;
    std::vector<std::unique_ptr<InFlight>> inFlight;
    BYTE scratch[kScratchBytes];
    ULONG inputs = 0;
    ULONG64 poolAfterReopen = 0; // live kernel pool blocks after the first reopening

    Machine() {
        NtSim::SetClockMode(NtSim::ClockMode::Stepped);
        KsTestDriverStateOf(true);
        NtSim::RegisterDriverEntry(kKsTestHardwareId, u"KsTest", KsTestDriverEntry);
        pdo = NtSim::CreateRootDevice(KsTestSupport::TestRootDevice());
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        plat::RegisterUserMemory(scratch, sizeof scratch);
        Open();
    }

    static HANDLE OpenPath(const GUID& category) {
        std::u16string path = KsTestSupport::PathOf(category);
        return CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    }

    void Open() {
        control = OpenPath(kKsTestControlCategory);
        filter = OpenPath(kKsTestStreamCategoryA);
        FUZZ_CHECK(control != INVALID_HANDLE_VALUE && filter != INVALID_HANDLE_VALUE);
        for (ULONG id = 0; id < 2; ++id) {
            auto connect = KsTestSupport::PcmConnect(id);
            FUZZ_CHECK(KsCreatePin(filter, &connect.connect, GENERIC_READ | GENERIC_WRITE,
                                   &pins[id]) == ERROR_SUCCESS);
            KSPROPERTY request{};
            request.Set = KSPROPSETID_Connection;
            request.Id = KSPROPERTY_CONNECTION_STATE;
            request.Flags = KSPROPERTY_TYPE_SET;
            KSSTATE run = KSSTATE_RUN;
            DWORD bytes;
            FUZZ_CHECK(DeviceIoControl(pins[id], IOCTL_KS_PROPERTY, &request, sizeof request, &run,
                                       sizeof run, &bytes, nullptr));
        }
    }

    // Closing completes whatever is still in flight; nothing may stay locked or referenced.
    void Reopen() {
        for (HANDLE h : {pins[0], pins[1], filter, control})
            CloseHandle(h);
        NtSim::RunUntilIdle();
        for (const auto& request : inFlight)
            FUZZ_CHECK(request->Done());
        inFlight.clear();
        FUZZ_CHECK(NtSim::LockedMdlReport().empty());
        FUZZ_CHECK(NtSim::KernelReferenceReport().empty());
        if (poolAfterReopen == 0)
            poolAfterReopen = NtSim::PoolLiveBlocks();
        if (NtSim::PoolLiveBlocks() != poolAfterReopen)
            std::printf("%s", NtSim::PoolReport().c_str());
        FUZZ_CHECK(NtSim::PoolLiveBlocks() == poolAfterReopen);
        FUZZ_CHECK(__lsan_do_recoverable_leak_check() == 0);
        Open();
    }

    void Send(HANDLE handle, ULONG code, std::unique_ptr<InFlight> request) {
        DWORD bytes;
        BOOL ok =
            DeviceIoControl(handle, code, request->request.data(),
                            static_cast<DWORD>(request->request.size()), request->data.data(),
                            static_cast<DWORD>(request->data.size()), &bytes, &request->overlapped);
        if (!ok && GetLastError() == ERROR_IO_PENDING)
            inFlight.push_back(std::move(request));
    }
};

Machine& TheMachine() {
    static Machine* machine = new Machine;
    return *machine;
}

// Sets that reach handlers, chosen by a byte; any other value keeps the input's set.
const GUID* const kSets[] = {&kKsTestPropertySet, &kKsTestNodeSet,       &kKsTestPinSet,
                             &KSPROPSETID_Pin,    &KSPROPSETID_Topology, &KSPROPSETID_Connection,
                             &KSPROPSETID_Stream, &kKsTestEventSet};

void Property(Machine& m, FuzzReader& input, HANDLE handle, ULONG code) {
    auto request = std::make_unique<InFlight>();
    request->request = input.Bytes(input.Word() % 512);
    request->data = input.Bytes(input.Word() % 1024);
    BYTE set = input.Byte();
    if (request->request.size() >= sizeof(GUID) && set < std::size(kSets))
        std::memcpy(request->request.data(), kSets[set], sizeof(GUID));
    // Event data that names a real event, when there is room for it.
    if (code == IOCTL_KS_ENABLE_EVENT && input.Byte() % 2 &&
        request->data.size() >= sizeof(KSEVENTDATA)) {
        KSEVENTDATA data{};
        data.NotificationType = KSEVENTF_EVENT_HANDLE;
        data.EventHandle.Event = m.event;
        std::memcpy(request->data.data(), &data, sizeof data);
    }
    m.Send(handle, code, std::move(request));
}

void CreatePin(Machine& m, FuzzReader& input) {
    // A valid record, then the input's bytes over part of it and after it.
    auto connect = KsTestSupport::PcmConnect(input.Byte() % 5);
    std::vector<BYTE> record(sizeof connect);
    std::memcpy(record.data(), &connect, sizeof connect);
    size_t at = input.Word() % (record.size() + 1);
    std::vector<BYTE> bytes = input.Bytes(input.Word() % 256);
    record.resize(std::max(record.size(), at + bytes.size()));
    std::copy(bytes.begin(), bytes.end(), record.begin() + static_cast<ptrdiff_t>(at));
    record.resize(input.Byte() % 2 ? record.size() : input.Word() % (record.size() + 1));
    std::u16string name = std::u16string(KSSTRING_Pin) + u'\\';
    std::u16string units((record.size() + 1) / 2, u'\0');
    std::memcpy(units.data(), record.data(), record.size());
    name += units;
    plat::Ref<FILE_OBJECT> filterFile =
        plat::HandleTable::Process().ReferenceAs<FILE_OBJECT>(m.filter);
    NTSTATUS status;
    if (PFILE_OBJECT pin = NtSim::OpenDevice(m.pdo, name, &status, filterFile.Get()))
        NtSim::CloseDevice(pin);
}

void StreamHeaders(Machine& m, FuzzReader& input) {
    bool render = input.Byte() % 2;
    auto request = std::make_unique<InFlight>();
    request->data = input.Bytes(input.Word() % 512);
    // Headers whose data lies in the registered scratch memory, where the input asks for it.
    for (size_t at = 0; at + sizeof(KSSTREAM_HEADER) <= request->data.size();
         at += sizeof(KSSTREAM_HEADER)) {
        if (input.Byte() % 2 == 0)
            continue;
        KSSTREAM_HEADER header;
        std::memcpy(&header, request->data.data() + at, sizeof header);
        ULONG offset = input.Word() % kScratchBytes;
        header.Size = sizeof header;
        header.Data = m.scratch + offset;
        header.FrameExtent %= kScratchBytes - offset + 1;
        std::memcpy(request->data.data() + at, &header, sizeof header);
    }
    m.Send(m.pins[render ? 0 : 1], render ? IOCTL_KS_WRITE_STREAM : IOCTL_KS_READ_STREAM,
           std::move(request));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VX_REGISTRY_FILE", "", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const BYTE* data, size_t size) {
    Machine& m = TheMachine();
    FuzzReader input(data, size);
    HANDLE targets[] = {m.control, m.filter, m.pins[0], m.pins[1]};
    switch (input.Byte() % 5) {
    case 0:
        Property(m, input, targets[input.Byte() % 4], IOCTL_KS_PROPERTY);
        break;
    case 1:
        Property(m, input, targets[input.Byte() % 4], IOCTL_KS_ENABLE_EVENT);
        break;
    case 2:
        Property(m, input, targets[input.Byte() % 4], IOCTL_KS_DISABLE_EVENT);
        break;
    case 3:
        CreatePin(m, input);
        break;
    default:
        StreamHeaders(m, input);
        break;
    }
    NtSim::Advance(std::chrono::milliseconds(1));
    std::erase_if(m.inFlight,
                  [](const std::unique_ptr<InFlight>& request) { return request->Done(); });
    if (++m.inputs % 256 == 0)
        m.Reopen();
    return 0;
}
