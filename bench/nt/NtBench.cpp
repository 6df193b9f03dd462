// The kernel layer's costs on the driver's hot paths, in ns per operation: an uncontended
// in-stack queued spin-lock pair, a pool allocation and free with its accounting, an IRP's round
// trip to a lower driver that completes it at once, and the wake-up of a user-mode thread by
// KeSetEvent on its event (median and 99th percentile of the latency, as counters).
#include "platform/nt/Kernel.h"
#include "platform/nt/Sim.h"
#include "platform/win32/Events.h"
#include "platform/win32/Waits.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

void InStackQueuedSpinLockPair(benchmark::State& state) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    for (auto _ : state) {
        KLOCK_QUEUE_HANDLE handle;
        KeAcquireInStackQueuedSpinLock(&lock, &handle);
        benchmark::DoNotOptimize(&handle);
        KeReleaseInStackQueuedSpinLock(&handle);
    }
}
BENCHMARK(InStackQueuedSpinLockPair);

void PoolAllocateFree(benchmark::State& state) {
    constexpr ULONG kTag = PoolTag("Bnch");
    const auto bytes = static_cast<SIZE_T>(state.range(0));
    // Calls into the layer's shared library are never optimized away. (DoNotOptimize on the
    // block's variable is miscompiled by g++ 12 under AddressSanitizer at -O1.)
    for (auto _ : state)
        ExFreePoolWithTag(ExAllocatePoolWithTag(NonPagedPool, bytes, kTag), kTag);
}
BENCHMARK(PoolAllocateFree)->Arg(64)->Arg(4096);

NTSTATUS CompleteAtOnce(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

NTSTATUS KeepIrp(PDEVICE_OBJECT, PIRP, PVOID) {
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void IrpRoundTrip(benchmark::State& state) {
    PDRIVER_OBJECT driver =
        NtSim::CreateDriver(u"BenchLower", [](PDRIVER_OBJECT d, PUNICODE_STRING) {
            d->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = CompleteAtOnce;
            return STATUS_SUCCESS;
        });
    PDEVICE_OBJECT lower;
    IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, 0, &lower);
    const bool reuse = state.range(0) != 0;
    PIRP irp = reuse ? IoAllocateIrp(lower->StackSize, 0) : nullptr;
    for (auto _ : state) {
        if (reuse)
            IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
        else
            irp = IoAllocateIrp(lower->StackSize, 0);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        IoSetCompletionRoutine(irp, KeepIrp, nullptr, 1, 1, 1);
        benchmark::DoNotOptimize(IoCallDriver(lower, irp));
        if (!reuse)
            IoFreeIrp(irp);
    }
    if (reuse)
        IoFreeIrp(irp);
    IoDeleteDevice(lower);
    NtSim::DeleteDriver(driver);
}
BENCHMARK(IrpRoundTrip)->ArgName("reused")->Arg(1)->Arg(0);

void UserThreadWakeByKeSetEvent(benchmark::State& state) {
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    PVOID event = nullptr;
    ObReferenceObjectByHandle(wake, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &event,
                              nullptr);
    std::atomic<bool> stop{false};
    std::atomic<std::chrono::steady_clock::rep> setAt{0};
    std::vector<double> latencies;
    latencies.reserve(1 << 16);
    std::thread waiter([&] {
        for (;;) {
            WaitForSingleObject(wake, INFINITE);
            auto now = std::chrono::steady_clock::now().time_since_epoch().count();
            if (stop)
                break;
            latencies.push_back(static_cast<double>(now - setAt.load()));
            SetEvent(done);
        }
    });
    for (auto _ : state) {
        setAt = std::chrono::steady_clock::now().time_since_epoch().count();
        KeSetEvent(static_cast<PKEVENT>(event), IO_SOUND_INCREMENT, 0);
        WaitForSingleObject(done, INFINITE);
    }
    stop = true;
    KeSetEvent(static_cast<PKEVENT>(event), IO_NO_INCREMENT, 0);
    waiter.join();
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        constexpr double kNsPerTick =
            1e9 * std::chrono::steady_clock::period::num / std::chrono::steady_clock::period::den;
        state.counters["median_ns"] = latencies[latencies.size() / 2] * kNsPerTick;
        state.counters["p99_ns"] = latencies[latencies.size() * 99 / 100] * kNsPerTick;
    }
    ObDereferenceObject(event);
    CloseHandle(wake);
    CloseHandle(done);
}
BENCHMARK(UserThreadWakeByKeSetEvent)->UseRealTime();

} // namespace
