/*
 * Serves clock objects opened on a pin, and a reference-counted time interface over a clock's file
 * object. Create checks the record behind the object name, builds the clock in pool and hangs it
 * on the file's FsContext; Teardown completes held requests and drops the reference, and Destroy
 * gives the memory back. Times come from the interrupt time, so the interface holds the file
 * object without reading it.
 */
#include "platform/ks/KsClock.h"

#include "platform/ks/KsDevice.h"
#include "platform/ks/KsPin.h"
#include "platform/ks/KsPool.h"

#include <atomic>

namespace ks {

namespace {

class ReferenceClock final : public IKsReferenceClock {
public:
    explicit ReferenceClock(PFILE_OBJECT clock) : clock_(clock) { ObReferenceObject(clock); }

    LONG QueryInterface(const GUID&, PVOID* object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // The last release copies the file object out first, because clock_ is gone once the
    // destructor has run and the pool is freed. The dereference balances the one taken in the
    // constructor.
    ULONG Release() override {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (!left) {
            PFILE_OBJECT clock = clock_;
            this->~ReferenceClock();
            ExFreePoolWithTag(this, kClockTag);
            ObDereferenceObject(clock);
        }
        return left;
    }
    LONGLONG GetTime() override { return static_cast<LONGLONG>(KeQueryInterruptTime()); }
    LONGLONG GetPhysicalTime() override { return GetTime(); }
    // Both results come from one reading, so the pair matches exactly; systemTime may be null.
    LONGLONG GetCorrelatedTime(PLONGLONG systemTime) override {
        LONGLONG time = GetTime();
        if (systemTime)
            *systemTime = time;
        return time;
    }
    LONGLONG GetCorrelatedPhysicalTime(PLONGLONG systemTime) override {
        return GetCorrelatedTime(systemTime);
    }
    NTSTATUS GetResolution(PVOID resolution) override {
        // KSRESOLUTION {Granularity, Error}, both in 100-ns units.
        LONGLONG value[2] = {1, 0};
        std::memcpy(resolution, value, sizeof value);
        return STATUS_SUCCESS;
    }
    NTSTATUS GetState(KSSTATE* state) override {
        *state = KSSTATE_RUN;
        return STATUS_SUCCESS;
    }

private:
    ~ReferenceClock() = default;

    std::atomic<ULONG> refs_{1};
    PFILE_OBJECT clock_;
};

} // namespace

Clock* AsClock(Header* header) {
    return ObjectOf<Clock, KsClockObject>(header, Kind::Clock);
}

Clock::Clock(Device& device, PFILE_OBJECT file, ULONG flags) : FileContext(header, file) {
    header = Header{Kind::Clock, 0, &device};
    pub.flags = flags;
}

NTSTATUS Clock::Create(Pin& pin, PIRP irp, PFILE_OBJECT file, const BYTE* record, size_t length) {
    if (IoIs32bitProcess(irp))
        return STATUS_NOT_SUPPORTED;
    KSCLOCK_CREATE create;
    if (length < sizeof create)
        return STATUS_INVALID_PARAMETER;
    // The record lies inside the file name with no promise of alignment, so it is copied rather
    // than read in place.
    std::memcpy(&create, record, sizeof create);
    Device& device = *pin.header.device;
    Clock* clock = PoolNew<Clock>(kClockTag, sizeof(Clock), device, file, create.CreateFlags);
    if (!clock)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The clock keeps its device alive; Destroy gives this reference back.
    device.AddRef();
    file->FsContext = &clock->header;
    return STATUS_SUCCESS;
}

void Clock::Teardown(PIRP) {
    CompleteHeldRequests("clock");
    Release();
}

// The device is fetched before the pool holding the header is freed, and released last.
void Clock::Destroy() {
    Device& device = *header.device;
    PoolDelete(this, kClockTag);
    device.Release();
}

PIKSREFERENCECLOCK CreateReferenceClock(PFILE_OBJECT clock) {
    return PoolNew<ReferenceClock>(kClockTag, sizeof(ReferenceClock), clock);
}

} // namespace ks

NTSTATUS KsPinGetReferenceClockInterface(PKSPIN pin, PIKSREFERENCECLOCK* interface) {
    ks::Pin* object = ks::AsPin(ks::HeaderOf(pin));
    if (!interface)
        return STATUS_INVALID_PARAMETER;
    *interface = nullptr;
    return object ? object->GetReferenceClock(interface) : STATUS_INVALID_PARAMETER;
}
