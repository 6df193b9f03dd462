/*
 * Walks a configuration descriptor as a chain of length-prefixed records and builds the URB that
 * selects a configuration. The interface search runs on the type search, restarting it just past
 * each interface descriptor that fails the criteria. The URB builder goes through the interface
 * list twice, first to add up the size and then to fill the records, so the list and its endpoint
 * counts must stay unchanged during the call. The list is also output: its entries end up pointing
 * into the URB and dangle once that is freed.
 */
#include "platform/usb/Usbd.h"

#include "platform/nt/Pool.h"

#include <algorithm>
#include <cstring>

static_assert(USBD_POOL_TAG == PoolTag("USBD"));

PUSB_COMMON_DESCRIPTOR USBD_ParseDescriptors(PVOID DescriptorBuffer, ULONG TotalLength,
                                             PVOID StartPosition, LONG DescriptorType) {
    if (DescriptorBuffer == nullptr || StartPosition == nullptr) {
        return nullptr;
    }
    auto* const begin = static_cast<UCHAR*>(DescriptorBuffer);
    auto* const end = begin + TotalLength;
    auto* at = static_cast<UCHAR*>(StartPosition);
    // A start equal to end is accepted and finds nothing; the interface search passes it after a
    // last descriptor that did not match.
    if (at < begin || at > end) {
        return nullptr;
    }
    while (end - at >= 2) {
        auto* descriptor = reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(at);
        // A bLength of 0 would keep the walk on the same byte forever; one of 10 with 9 bytes left
        // would carry it past end.
        if (descriptor->bLength < 2 || descriptor->bLength > end - at) {
            return nullptr;
        }
        // The type is compared as a LONG, so -1 is no wildcard here and matches nothing.
        if (descriptor->bDescriptorType == DescriptorType) {
            return descriptor;
        }
        at += descriptor->bLength;
    }
    return nullptr;
}

PUSB_INTERFACE_DESCRIPTOR
USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                    PVOID StartPosition, LONG InterfaceNumber,
                                    LONG AlternateSetting, LONG InterfaceClass,
                                    LONG InterfaceSubClass, LONG InterfaceProtocol) {
    if (ConfigurationDescriptor == nullptr) {
        return nullptr;
    }
    const ULONG total = ConfigurationDescriptor->wTotalLength;
    // The byte widens to 0..255 and cannot collide with -1: class 0xFF compares as 255.
    auto matches = [](LONG wanted, UCHAR value) { return wanted == -1 || wanted == value; };
    PVOID at = StartPosition;
    for (;;) {
        PUSB_COMMON_DESCRIPTOR found = USBD_ParseDescriptors(ConfigurationDescriptor, total, at,
                                                             USB_INTERFACE_DESCRIPTOR_TYPE);
        // The type search guarantees just that bLength bytes are in bounds, so this check must
        // precede the field reads below.
        if (found == nullptr || found->bLength < sizeof(USB_INTERFACE_DESCRIPTOR)) {
            return nullptr;
        }
        auto* interface = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(found);
        if (matches(InterfaceNumber, interface->bInterfaceNumber) &&
            matches(AlternateSetting, interface->bAlternateSetting) &&
            matches(InterfaceClass, interface->bInterfaceClass) &&
            matches(InterfaceSubClass, interface->bInterfaceSubClass) &&
            matches(InterfaceProtocol, interface->bInterfaceProtocol)) {
            return interface;
        }
        at = reinterpret_cast<UCHAR*>(found) + found->bLength;
    }
}

PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY InterfaceList) {
    if (ConfigurationDescriptor == nullptr || InterfaceList == nullptr) {
        return nullptr;
    }
    SIZE_T size = offsetof(_URB_SELECT_CONFIGURATION, Interface);
    for (PUSBD_INTERFACE_LIST_ENTRY entry = InterfaceList; entry->InterfaceDescriptor; ++entry) {
        size += GET_USBD_INTERFACE_SIZE(entry->InterfaceDescriptor->bNumEndpoints);
    }
    // Room for the fixed part even without interfaces, so that every field can be read.
    size = std::max(size, sizeof(_URB_SELECT_CONFIGURATION));
    // The bound also covers each record's own 16-bit Length, as every record is part of this sum.
    if (size > MAXUSHORT) {
        return nullptr;
    }
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, size, USBD_POOL_TAG));
    if (urb == nullptr) {
        return nullptr;
    }
    std::memset(static_cast<void*>(urb), 0, size);
    urb->UrbHeader.Length = static_cast<USHORT>(size);
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    // The URB keeps the caller's pointer, not a copy, so the descriptor must outlive its use.
    urb->UrbSelectConfiguration.ConfigurationDescriptor = ConfigurationDescriptor;

    auto* record = reinterpret_cast<UCHAR*>(&urb->UrbSelectConfiguration.Interface);
    for (PUSBD_INTERFACE_LIST_ENTRY entry = InterfaceList; entry->InterfaceDescriptor; ++entry) {
        const USB_INTERFACE_DESCRIPTOR& descriptor = *entry->InterfaceDescriptor;
        auto* info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(record);
        info->Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(descriptor.bNumEndpoints));
        info->InterfaceNumber = descriptor.bInterfaceNumber;
        info->AlternateSetting = descriptor.bAlternateSetting;
        info->NumberOfPipes = descriptor.bNumEndpoints;
        for (ULONG i = 0; i < descriptor.bNumEndpoints; ++i) {
            info->Pipes[i].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
        }
        entry->Interface = info;
        // Records vary in length, so the cursor advances in bytes, by the amount the first pass
        // counted for this entry.
        record += info->Length;
    }
    return urb;
}
