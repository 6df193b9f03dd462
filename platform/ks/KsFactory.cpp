/*
 * Builds filter factories and carries out the public calls on them. Create checks the descriptor,
 * settles the reference string, lays the factory out in one pool block, registers an interface per
 * category and only then lists it with the device, so a failure on the way can be undone by
 * Destroy. The public calls resolve their arguments to a Factory through its header, and those
 * that change the device's factories hold the device mutex meanwhile.
 */
#include "platform/ks/KsFactory.h"

#include "platform/base/Utf16.h"
#include "platform/ks/KsDevice.h"
#include "platform/ks/KsFilter.h"
#include "platform/ks/KsPool.h"

#include <string>

namespace ks {

namespace {

// A count of zero excuses a missing array. Pin and node descriptors also carry a stride, which may
// exceed the structure's size but not fall short of it.
bool DescriptorUsable(const KSFILTER_DESCRIPTOR& d) {
    return (!d.PinDescriptorsCount ||
            (d.PinDescriptors && d.PinDescriptorSize >= sizeof(KSPIN_DESCRIPTOR_EX))) &&
           (!d.NodeDescriptorsCount ||
            (d.NodeDescriptors && d.NodeDescriptorSize >= sizeof(KSNODE_DESCRIPTOR))) &&
           (!d.CategoriesCount || d.Categories) && (!d.ConnectionsCount || d.Connections);
}

} // namespace

Factory* AsFactory(Header* header) {
    return ObjectOf<Factory, KSFILTERFACTORY>(header, Kind::Factory);
}

NTSTATUS Factory::Create(Device& device, const KSFILTER_DESCRIPTOR& descriptor,
                         PCWSTR referenceString, ULONG createItemFlags, LONG staticIndex,
                         Factory** result) {
    *result = nullptr;
    if (!DescriptorUsable(descriptor))
        return STATUS_INVALID_PARAMETER;
    std::u16string reference;
    // A string that was passed wins over the descriptor's GUID even when it is empty, and an empty
    // one is then refused below.
    if (referenceString)
        reference = plat::View(referenceString);
    else if (descriptor.ReferenceGuid)
        reference = nt::GuidText(*descriptor.ReferenceGuid, false);
    // The upper limit keeps the text within a UNICODE_STRING, whose lengths are 16-bit byte
    // counts: 0x7FF0 characters take 0xFFE0 bytes, or 0xFFE2 with the terminator.
    if (reference.empty() || reference.size() > 0x7FF0)
        return STATUS_INVALID_PARAMETER;

    ULONG categories = descriptor.CategoriesCount;
    // One block holds the factory, its links and its reference text, so a single free releases all
    // three. With a 200-byte Factory, 16-byte UNICODE_STRINGs, two categories and a four-character
    // reference, the links start at 200, the text at 232, and the block is 242 bytes long.
    size_t linksOffset = (sizeof(Factory) + 7) & ~size_t{7};
    size_t referenceOffset = linksOffset + categories * sizeof(UNICODE_STRING);
    size_t bytes = referenceOffset + (reference.size() + 1) * sizeof(WCHAR);
    Factory* factory = PoolNew<Factory>(kFactoryTag, bytes, createItemFlags, staticIndex);
    if (!factory)
        return STATUS_INSUFFICIENT_RESOURCES;
    BYTE* block = reinterpret_cast<BYTE*>(factory);
    factory->links = reinterpret_cast<UNICODE_STRING*>(block + linksOffset);
    factory->reference = reinterpret_cast<PWSTR>(block + referenceOffset);
    std::memcpy(factory->reference, reference.c_str(), (reference.size() + 1) * sizeof(WCHAR));
    factory->header = Header{Kind::Factory, 0, &device};
    factory->pub = KSFILTERFACTORY{&descriptor, &factory->bag, nullptr};
    InitializeList(factory->filters);

    UNICODE_STRING referenceText;
    RtlInitUnicodeString(&referenceText, factory->reference);
    for (ULONG i = 0; i < categories; ++i) {
        NTSTATUS status =
            IoRegisterDeviceInterface(device.pub.PhysicalDeviceObject, &descriptor.Categories[i],
                                      &referenceText, &factory->links[i]);
        if (!NT_SUCCESS(status)) {
            factory->Destroy();
            return status;
        }
        // Counted only after success, so that Destroy frees just the links that were registered:
        // if the third of three fails, linkCount is 2.
        ++factory->linkCount;
    }
    // Listed last, because Destroy doesn't unlink and the failure path above relies on that.
    device.AddFactory(*factory);
    *result = factory;
    return STATUS_SUCCESS;
}

void Factory::Destroy() {
    // The bag is emptied while the factory's links and public part are still intact.
    bag.FreeAll();
    for (ULONG i = 0; i < linkCount; ++i)
        RtlFreeUnicodeString(&links[i]);
    PoolDelete(this, kFactoryTag);
}

// One failure doesn't stop the loop: if the second of three interfaces fails, the third is still
// switched and the second's status is returned.
NTSTATUS Factory::SetDeviceClassesState(bool enable) {
    NTSTATUS result = STATUS_SUCCESS;
    for (ULONG i = 0; i < linkCount; ++i) {
        NTSTATUS status = IoSetDeviceInterfaceState(&links[i], enable);
        // An interface already in the state asked for is fine.
        if (status == STATUS_OBJECT_NAME_EXISTS ||
            (!enable && status == STATUS_OBJECT_NAME_NOT_FOUND))
            status = STATUS_SUCCESS;
        if (!NT_SUCCESS(status) && NT_SUCCESS(result))
            result = status;
    }
    return result;
}

bool Factory::Matches(std::u16string_view referenceString) const {
    return plat::Utf16EqualNoCase(plat::View(reference), referenceString);
}

PKSFILTER Factory::FirstFilter() {
    return ListEmpty(filters) ? nullptr : &OwnerOf<Filter>(filters.Flink)->pub;
}

// The filter must still be listed, so a walk that removes filters has to fetch the next one first.
PKSFILTER Factory::NextFilter(PKSFILTER filter) {
    LIST_ENTRY* next = AsFilter(HeaderOf(filter))->sibling.entry.Flink;
    return next == &filters ? nullptr : &OwnerOf<Filter>(next)->pub;
}

} // namespace ks

NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT deviceObject, const KSFILTER_DESCRIPTOR* descriptor,
                               PWSTR refString, PVOID, ULONG createItemFlags, PVOID, PVOID,
                               PKSFILTERFACTORY* filterFactory) {
    if (filterFactory)
        *filterFactory = nullptr;
    ks::Device* device = ks::Device::FromDeviceObject(deviceObject);
    if (!device || !descriptor)
        return STATUS_INVALID_PARAMETER;
    device->Acquire();
    ks::Factory* factory = nullptr;
    // Create needs the mutex because it adds to the device's list. The -1 marks a factory that
    // stands for none of the device descriptor's own filters.
    NTSTATUS status =
        ks::Factory::Create(*device, *descriptor, refString, createItemFlags, -1, &factory);
    device->ReleaseMutex();
    if (NT_SUCCESS(status) && filterFactory)
        *filterFactory = &factory->pub;
    return status;
}

NTSTATUS KsFilterFactorySetDeviceClassesState(PKSFILTERFACTORY filterFactory, BOOLEAN newState) {
    ks::Factory* factory = ks::AsFactory(ks::HeaderOf(filterFactory));
    return factory ? factory->SetDeviceClassesState(newState != 0) : STATUS_INVALID_PARAMETER;
}

PUNICODE_STRING KsFilterFactoryGetSymbolicLink(PKSFILTERFACTORY filterFactory) {
    ks::Factory* factory = ks::AsFactory(ks::HeaderOf(filterFactory));
    return factory ? factory->SymbolicLink() : nullptr;
}

NTSTATUS KsFreeObjectCreateItemsByContext(KSDEVICE_HEADER header, PVOID context) {
    ks::Device* device = ks::AsDevice(static_cast<ks::Header*>(header));
    ks::Factory* factory = ks::AsFactory(ks::HeaderOf(context));
    if (!device || !factory)
        return STATUS_INVALID_PARAMETER;
    device->Acquire();
    NTSTATUS status = STATUS_OBJECT_NAME_NOT_FOUND;
    // A factory that is already orphaned, or belongs to another device, counts as not found.
    if (!factory->orphaned && factory->header.device == device) {
        device->Orphan(*factory);
        status = STATUS_SUCCESS;
    }
    // If this is the outermost hold and no filter is open, the factory is destroyed here, so it
    // must not be touched afterwards.
    device->ReleaseMutex();
    return status;
}
