// A filter factory: the layer's side of a KSFILTERFACTORY. It offers one filter descriptor under
// a reference string (its create item) and one device interface per category, and lists the
// filters opened from it. The device owns it; its filters keep it (and its device) alive.
#pragma once

#include "platform/ks/KsBag.h"
#include "platform/ks/KsObject.h"

#include <string_view>

namespace ks {

class Factory : public Node<KSFILTERFACTORY> {
public:
    // A factory of the device for the descriptor, listed as the device's newest child. Device
    // mutex held. staticIndex is the descriptor's place among the device descriptor's filters,
    // or -1 for a factory the driver created.
    static NTSTATUS Create(Device& device, const KSFILTER_DESCRIPTOR& descriptor,
                           PCWSTR referenceString, ULONG createItemFlags, LONG staticIndex,
                           Factory** factory);
    // Frees the bag, the links and the factory (no filter left; unlisted).
    void Destroy();

    NTSTATUS SetDeviceClassesState(bool enable);
    PUNICODE_STRING SymbolicLink() { return linkCount ? &links[0] : nullptr; }
    bool Matches(std::u16string_view referenceString) const;

    // Filters, oldest first (device mutex held).
    PKSFILTER FirstFilter();
    PKSFILTER NextFilter(PKSFILTER filter);

    OwnedLink<Factory> sibling; // the device's factories
    LIST_ENTRY filters;         // Filter::sibling
    ULONG filterCount = 0;
    ULONG createItemFlags;
    LONG staticIndex;
    bool orphaned = false;
    Bag bag;
    ULONG linkCount = 0;
    UNICODE_STRING* links = nullptr; // in the factory's block
    PWSTR reference = nullptr;       // in the factory's block

    Factory(ULONG flags, LONG index) : createItemFlags(flags), staticIndex(index) {
        sibling.owner = this;
    }
};

} // namespace ks
