// Clocks: a clock object opened on a pin's file object (KSSTRING_Clock), which a client gives a
// pin as its master clock, and the IKsReferenceClock through which the pin's driver reads it.
// The layer's clocks all follow the virtual clock's interrupt time.
#pragma once

#include "platform/ks/KsFileContext.h"

namespace ks {

// The public part of a clock: no driver sees it; the layer needs the header only.
struct KsClockObject {
    ULONG flags;
};

class Clock : public Node<KsClockObject>, public FileContext {
public:
    static NTSTATUS Create(Pin& pin, PIRP irp, PFILE_OBJECT file, const BYTE* record,
                           size_t length);
    Clock(Device& device, PFILE_OBJECT file, ULONG flags);

protected:
    void Teardown(PIRP irp) override;
    void Destroy() override;
};

// A reference clock over a clock's file object (referenced for the interface's life); null when
// pool runs out.
PIKSREFERENCECLOCK CreateReferenceClock(PFILE_OBJECT clock);

} // namespace ks
