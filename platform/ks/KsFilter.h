// A filter: the layer's side of a KSFILTER, opened from a factory through a file object. It owns
// the control mutex that its pins share, its pins in creation order and their counts per pin id.
//
// Close: the client's last handle and each open pin hold the filter's life; when the handle has
// closed and the last pin with it, the driver's close dispatch runs, the bag is freed and
// requests still held are completed.
#pragma once

#include "platform/ks/KsBag.h"
#include "platform/ks/KsFileContext.h"

#include <string_view>

namespace ks {

class Filter : public Node<KSFILTER>, public FileContext {
public:
    // A filter of the device's live factory for the reference string, opened by the create
    // request `irp` on `file`.
    static NTSTATUS Create(Device& device, PIRP irp, PFILE_OBJECT file,
                           std::u16string_view referenceString);

    Filter(Device& device, Factory& factory, PFILE_OBJECT file);

    const KSFILTER_DESCRIPTOR& Descriptor() const { return *pub.Descriptor; }
    Factory& ParentFactory() const { return *factory_; }

    void AcquireControl();
    void ReleaseControl();

    // Pins (control mutex held). A pin's siblings are the later pins of its id.
    void AddPin(Pin& pin);
    void RemovePin(Pin& pin);
    ULONG PinCount(ULONG pinId) const;
    PKSPIN FirstPin(ULONG pinId);
    PKSPIN FirstPin();
    PKSPIN NextPin(PKSPIN pin);

    // A pin holds the filter's life while it is open.
    void HoldLife() { life_.fetch_add(1, std::memory_order_relaxed); }
    // Releases a hold; the last runs the close (irp: the request that closed the last holder).
    void ReleaseLife(PIRP irp);

    OwnedLink<Filter> sibling; // the factory's filters
    Bag bag;

protected:
    void Teardown(PIRP irp) override { ReleaseLife(irp); }
    void Destroy() override;

private:
    Factory* factory_;
    KMUTEX control_;
    LIST_ENTRY pins_;
    std::atomic<LONG> life_{1};
    ULONG* pinCounts_; // the descriptor's pin count entries, behind the object
};

} // namespace ks
