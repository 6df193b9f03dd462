/*
 * Opens, locks and closes filters. Create finds the factory and builds the filter under the device
 * mutex, releases it to call the driver's create dispatch, and takes it again to list the filter
 * with its factory. ReleaseLife runs the close once the last holder lets go, and Destroy frees the
 * block when the last reference does. AddPin and RemovePin keep the pin list and the per-id counts
 * in step.
 */
#include "platform/ks/KsFilter.h"

#include "platform/ks/KsDevice.h"
#include "platform/ks/KsFactory.h"
#include "platform/ks/KsPin.h"
#include "platform/ks/KsPool.h"

namespace ks {

Filter* AsFilter(Header* header) {
    return ObjectOf<Filter, KSFILTER>(header, Kind::Filter);
}

Filter::Filter(Device& device, Factory& factory, PFILE_OBJECT file)
    : FileContext(header, file), factory_(&factory) {
    header = Header{Kind::Filter, 0, &device};
    pub = KSFILTER{factory.pub.FilterDescriptor, &bag, nullptr};
    KeInitializeMutex(&control_, 0);
    InitializeList(pins_);
    sibling.owner = this;
    InitializeList(sibling.entry);
    // The counts start behind the object, rounded up to 8 bytes, and Create must size the block by
    // the same formula: an object of 500 bytes puts them at 504, and three pin ids make 516 bytes.
    pinCounts_ = reinterpret_cast<ULONG*>(reinterpret_cast<BYTE*>(this) +
                                          ((sizeof(Filter) + 7) & ~size_t{7}));
    std::memset(pinCounts_, 0, Descriptor().PinDescriptorsCount * sizeof(ULONG));
}

NTSTATUS Filter::Create(Device& device, PIRP irp, PFILE_OBJECT file,
                        std::u16string_view referenceString) {
    device.Acquire();
    Factory* factory = device.FindFactory(referenceString);
    if (!factory) {
        device.ReleaseMutex();
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    size_t bytes = ((sizeof(Filter) + 7) & ~size_t{7}) +
                   factory->pub.FilterDescriptor->PinDescriptorsCount * sizeof(ULONG);
    Filter* filter = PoolNew<Filter>(kFilterTag, bytes, device, *factory, file);
    if (!filter) {
        device.ReleaseMutex();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The count keeps the factory from being destroyed while the filter is made.
    ++factory->filterCount;
    device.AddRef();
    device.ReleaseMutex();

    // Set before the driver's create runs, since KsGetFilterFromIrp finds the filter through
    // FsContext.
    file->FsContext = &filter->header;
    const KSFILTER_DISPATCH* dispatch = filter->Descriptor().Dispatch;
    NTSTATUS status =
        dispatch && dispatch->Create ? dispatch->Create(&filter->pub, irp) : STATUS_SUCCESS;
    device.Acquire();
    if (NT_SUCCESS(status)) {
        InsertTail(factory->filters, filter->sibling.entry);
    } else {
        --factory->filterCount;
    }
    device.ReleaseMutex();
    // A filter its driver refused was never listed, so it is freed here without the close
    // dispatch; FsContext is cleared so that the file object keeps no pointer to the freed block.
    if (!NT_SUCCESS(status)) {
        file->FsContext = nullptr;
        filter->bag.FreeAll();
        PoolDelete(filter, kFilterTag);
        device.Release();
    }
    return status;
}

void Filter::ReleaseLife(PIRP irp) {
    // fetch_sub returns the value before the decrement: with the handle and two pins holding, the
    // releases see 3, 2 and 1, and only the last goes on.
    if (life_.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const KSFILTER_DISPATCH* dispatch = Descriptor().Dispatch;
    if (dispatch && dispatch->Close)
        dispatch->Close(&pub, irp);
    bag.FreeAll();
    CompleteHeldRequests("filter");
    Device& device = *header.device;
    device.Acquire();
    Unlink(sibling.entry);
    --factory_->filterCount;
    device.ReleaseMutex();
    Release();
}

void Filter::Destroy() {
    // Read before PoolDelete, which frees the header holding this pointer.
    Device& device = *header.device;
    PoolDelete(this, kFilterTag);
    device.Release();
}

void Filter::AcquireControl() {
    KeWaitForSingleObject(&control_, Executive, KernelMode, 0, nullptr);
}

void Filter::ReleaseControl() {
    KeReleaseMutex(&control_, 0);
}

void Filter::AddPin(Pin& pin) {
    InsertTail(pins_, pin.sibling.entry);
    ++pinCounts_[pin.pub.Id];
}

void Filter::RemovePin(Pin& pin) {
    Unlink(pin.sibling.entry);
    --pinCounts_[pin.pub.Id];
}

ULONG Filter::PinCount(ULONG pinId) const {
    return pinId < Descriptor().PinDescriptorsCount ? pinCounts_[pinId] : 0;
}

PKSPIN Filter::FirstPin() {
    return ListEmpty(pins_) ? nullptr : &OwnerOf<Pin>(pins_.Flink)->pub;
}

PKSPIN Filter::FirstPin(ULONG pinId) {
    for (PKSPIN pin = FirstPin(); pin; pin = NextPin(pin))
        if (pin->Id == pinId)
            return pin;
    return nullptr;
}

PKSPIN Filter::NextPin(PKSPIN pin) {
    for (LIST_ENTRY* link = AsPin(HeaderOf(pin))->sibling.entry.Flink; link != &pins_;
         link = link->Flink) {
        Pin* next = OwnerOf<Pin>(link);
        if (next->pub.Id == pin->Id)
            return &next->pub;
    }
    return nullptr;
}

} // namespace ks
