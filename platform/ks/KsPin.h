// A pin: the layer's side of a KSPIN, created on a filter's file object with a KSPIN_CONNECT and
// a data format. It owns the connection format, its frame queue and processing, its streaming
// state (walked one step at a time through the driver's SetDeviceState) and the master clock the
// client gave it. It holds its filter open until it closes.
#pragma once

#include "platform/ks/KsBag.h"
#include "platform/ks/KsFileContext.h"
#include "platform/ks/KsProcessing.h"
#include "platform/ks/KsStreamQueue.h"

namespace ks {

class Pin : public Node<KSPIN>, public FileContext {
public:
    // A pin of the filter from a creation record (KSPIN_CONNECT then the format, `length` bytes),
    // for the create request `irp` on `file`.
    static NTSTATUS Create(Filter& filter, PIRP irp, PFILE_OBJECT file, const BYTE* record,
                           size_t length);

    Pin(Filter& filter, PFILE_OBJECT file, ULONG id, const KSPIN_DESCRIPTOR_EX& descriptor);

    Filter& Parent() const { return *filter_; }
    const KSPIN_DESCRIPTOR_EX& Descriptor() const { return *pub.Descriptor; }
    KSSTATE State() const { return __atomic_load_n(&pub.DeviceState, __ATOMIC_ACQUIRE); }

    // Walks the state to `to` (filter control mutex held); stops at the driver's first refusal.
    NTSTATUS SetState(KSSTATE to);
    // A new connection format (`length` bytes of data; control mutex held).
    NTSTATUS SetFormat(const BYTE* format, ULONG length);
    NTSTATUS SetMasterClock(HANDLE clock, KPROCESSOR_MODE mode);
    NTSTATUS GetReferenceClock(PIKSREFERENCECLOCK* interface);
    NTSTATUS Reset(KSRESET reset);
    // IOCTL_KS_WRITE_STREAM and IOCTL_KS_READ_STREAM.
    NTSTATUS Stream(PIRP irp, bool write);

    // Whether a Process call may run now.
    bool MayProcess();

    // The first of the pin descriptor's ranges that the format fits, wildcards included.
    static const KSDATARANGE* MatchingRange(const KSPIN_DESCRIPTOR_EX& descriptor,
                                            const KSDATAFORMAT& format);

    OwnedLink<Pin> sibling; // the filter's pins
    Bag bag;
    Queue queue;
    Processing processing;

protected:
    void Teardown(PIRP irp) override;
    void Destroy() override;

private:
    Filter* filter_;
    KSPIN_LOCK clockLock_;
    PFILE_OBJECT masterClock_ = nullptr;
};

} // namespace ks
