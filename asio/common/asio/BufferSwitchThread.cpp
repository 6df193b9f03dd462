// The buffer-switch thread: it waits for the kernel driver's half events, calls the host's
// buffer switch for the half just completed, reports the half as filled and turns the kernel
// driver's pending status into host messages. The scheduler module and the timer resolution are
// shared by every such thread of the process, under one process-wide mutex.
#include "asio/common/asio/LumenoDriver.h"
#include "asio/common/asio/VendorRecords.h"
#include "platform/win32/Avrt.h"
#include "platform/win32/Events.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Threads.h"
#include "platform/win32/Time.h"
#include "platform/win32/Waits.h"

#include <mutex>

namespace {

using SetCharacteristics = HANDLE (*)(LPCSTR taskName, LPDWORD taskIndex);
using RevertCharacteristics = BOOL (*)(HANDLE avrtHandle);
using SetPriority = BOOL (*)(HANDLE avrtHandle, AVRT_PRIORITY priority);

// The MMCSS task priority the thread asks for.
constexpr AVRT_PRIORITY kTaskPriority = static_cast<AVRT_PRIORITY>(2);

// The scheduler module and its entry points.
struct SchedulerModule {
    HMODULE module = nullptr;
    SetCharacteristics setCharacteristics = nullptr;
    RevertCharacteristics revertCharacteristics = nullptr;
    SetPriority setPriority = nullptr;
};

// What the process's buffer-switch threads share.
struct SchedulerTable {
    std::mutex lock;
    SchedulerModule loaded;
    ULONG threads = 0;
};

SchedulerTable& Scheduler() {
    static SchedulerTable table;
    return table;
}

// Registers a starting thread: loads the module for the first that finds none, raises the timer
// resolution for the first thread of the process. The entry points stay valid while it counts.
SchedulerModule Join() {
    SchedulerTable& table = Scheduler();
    std::lock_guard guard(table.lock);
    SchedulerModule& m = table.loaded;
    if (!m.module) {
        m.module = LoadLibraryA("avrt.dll");
        if (m.module) {
            m.setCharacteristics = reinterpret_cast<SetCharacteristics>(
                GetProcAddress(m.module, "AvSetMmThreadCharacteristicsA"));
            m.revertCharacteristics = reinterpret_cast<RevertCharacteristics>(
                GetProcAddress(m.module, "AvRevertMmThreadCharacteristics"));
            m.setPriority =
                reinterpret_cast<SetPriority>(GetProcAddress(m.module, "AvSetMmThreadPriority"));
        }
    }
    if (table.threads++ == 0)
        timeBeginPeriod(1);
    return m;
}

void Leave() {
    SchedulerTable& table = Scheduler();
    std::lock_guard guard(table.lock);
    if (--table.threads != 0)
        return;
    if (table.loaded.module)
        FreeLibrary(table.loaded.module);
    table.loaded = {};
    timeEndPeriod(1);
}

void SplitHiLo(ULONG64 value, std::uint32_t& hi, std::uint32_t& lo) {
    hi = static_cast<std::uint32_t>(value >> 32);
    lo = static_cast<std::uint32_t>(value);
}

} // namespace

DWORD LumenoDriver::BufferSwitchThreadMain(LPVOID self) {
    static_cast<LumenoDriver*>(self)->RunBufferSwitchThread();
    return 0;
}

void LumenoDriver::RunBufferSwitchThread() {
    const SchedulerModule scheduler = Join();
    HANDLE task = nullptr;
    if (scheduler.module) {
        DWORD taskIndex = 0;
        if (scheduler.setCharacteristics)
            task = scheduler.setCharacteristics("Pro Audio", &taskIndex);
        if (task && scheduler.setPriority)
            scheduler.setPriority(task, kTaskPriority);
    } else {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    }

    UaAsioPosition position{};
    if (KsGetAsioPosition(currentInterface, &position))
        kernelPosition = position.SamplePosition;
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    wakeTime = counter.QuadPart;
    threadReady = true;

    for (;;) {
        const DWORD woke = WaitForMultipleObjects(2, halfEvents, FALSE, INFINITE);
        // A wait that fails would fail again at once: the thread ends instead of spinning.
        if (woke != WAIT_OBJECT_0 && woke != WAIT_OBJECT_0 + 1)
            break;
        if (threadStop)
            break;
        if (!running)
            continue;
        const ULONG k = woke - WAIT_OBJECT_0;
        currentHalf = k;
        if (k != expectedEvent &&
            WaitForSingleObject(halfEvents[expectedEvent], 0) == WAIT_OBJECT_0) {
            // Both halves are pending: the expected one first, this one at the next wait.
            SetEvent(halfEvents[k]);
            currentHalf = expectedEvent;
        }
        expectedEvent = currentHalf == 0 ? 1 : 0;
        if (KsGetAsioPosition(currentInterface, &position))
            kernelPosition = position.SamplePosition;
        QueryPerformanceCounter(&counter);
        wakeTime = counter.QuadPart;
        // The kernel driver sets event k as it moves into half k: the host processes the other.
        OnHalfBufferDone(currentHalf == 0 ? 1 : 0);
    }

    if (task && scheduler.revertCharacteristics)
        scheduler.revertCharacteristics(task);
    Leave();
}

void LumenoDriver::OnHalfBufferDone(ULONG index) {
    ASIOCallbacks* host = hostCallbacks.load();
    if (running && host) {
        outputReadyHalf = index;
        const ASIOTimeStamp now = GetSystemTimeNanoseconds();
        const ULONG64 samples = ownPosition.Samples() + static_cast<ULONG64>(bufferSize);
        ownPosition.Publish(samples, now);
        AsioTimeInfo& info = asioTime.timeInfo;
        if (!kernelPositionMode) {
            SplitHiLo(samples, info.samplePosition.hi, info.samplePosition.lo);
            info.systemTime = now;
        } else {
            SplitHiLo(kernelPosition, info.samplePosition.hi, info.samplePosition.lo);
            SplitHiLo(WakeTimeNanoseconds(), info.systemTime.hi, info.systemTime.lo);
        }
        asioTime.timeCode.timeCodeSamples = info.samplePosition;
        if (timeInfoMode)
            CallBufferSwitchTimeInfo(index);
        else
            host->bufferSwitch(static_cast<std::int32_t>(index), directProcess);
    }
    if (!hostUsesOutputReady && running && hostCallbacks.load())
        PollAsioStatus(index);
}

void LumenoDriver::CallBufferSwitchTimeInfo(ULONG index) {
    // A change of rate or clock source is reported to exactly one switch.
    const std::uint32_t changed = pendingTimeFlags.exchange(0);
    asioTime.timeInfo.flags |= changed;
    asioTime.timeInfo.sampleRate = timeInfoRate.load();
    hostCallbacks.load()->bufferSwitchTimeInfo(&asioTime, static_cast<std::int32_t>(index),
                                               directProcess);
    asioTime.timeInfo.flags &= ~(kSampleRateChanged | kClockSourceChanged);
}

void LumenoDriver::PollAsioStatus(ULONG index) {
    const ULONG half = index != 0 ? 1 : 0;
    std::lock_guard guard(statusLock);
    if (!slots[currentInterface].isOpen || !running)
        return;
    if (KsSetAsioOutputReady(currentInterface, half)) {
        lastStatus = 0;
        return;
    }
    ULONG status = 0;
    const bool read = KsGetAsioStatus(currentInterface, &status);
    ++statusReadCount;
    // A status that could not be read changes nothing.
    if (!read || status == lastStatus)
        return;
    SendStatusMessages(status);
    lastStatus = status;
}

void LumenoDriver::SendStatusMessages(ULONG status) {
    ASIOCallbacks* host = hostCallbacks.load();
    if (!host)
        return;
    auto send = [host](std::int32_t selector, std::int32_t value) {
        return host->asioMessage(selector, value, nullptr, nullptr);
    };
    if (status & UaAsioStatusBufferSizeChanged) {
        UaAsioBufferSizeRange range{};
        const std::int32_t preferred = KsGetAsioBufferSizeRange(currentInterface, &range)
                                           ? static_cast<std::int32_t>(range.Preferred)
                                           : 0;
        if (send(kAsioBufferSizeChange, preferred) == 0)
            send(kAsioResetRequest, 0);
    }
    if (status & UaAsioStatusResetNeeded)
        send(kAsioResetRequest, 0);
    if (!vendorMode)
        return;
    if (status & UaAsioStatusSyncState2)
        send(kVendorMessageSyncState2, 0);
    if (status & UaAsioStatusSyncState0)
        send(kVendorMessageSyncState0, 0);
    if (vendorStatusValue == 0)
        return;
    for (ULONG bit = 0; bit < 4; ++bit)
        if (status & (1u << bit))
            send(kVendorMessageEngine[bit], 0);
}

ULONG64 LumenoDriver::WakeTimeNanoseconds() const {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    if (frequency.QuadPart <= 0 || wakeTime < 0)
        return 0;
    const auto counts = static_cast<unsigned __int128>(wakeTime);
    return static_cast<ULONG64>(counts * 1'000'000'000u /
                                static_cast<unsigned __int128>(frequency.QuadPart));
}

ASIOTimeStamp LumenoDriver::GetSystemTimeNanoseconds() {
    const double t = static_cast<double>(timeGetTime()) * 1000000.0;
    const double hi = static_cast<double>(static_cast<std::uint32_t>(t * (1.0 / 4294967296.0)));
    ASIOTimeStamp stamp;
    stamp.hi = static_cast<std::uint32_t>(hi);
    stamp.lo = static_cast<std::uint32_t>(t - hi * 4294967296.0);
    return stamp;
}
