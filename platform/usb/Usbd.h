// The USBD helpers a client driver calls on its configuration descriptor: finding interface
// descriptors and descriptors of a type, and building the SELECT_CONFIGURATION request.
//
// The walks never leave their bounds: USBD_ParseDescriptors stays within TotalLength bytes of
// DescriptorBuffer, USBD_ParseConfigurationDescriptorEx within the configuration's wTotalLength
// (the buffer must hold the 9-byte header and wTotalLength bytes). A descriptor whose bLength is
// below 2 or runs past the end ends the walk without a result, and so does an interface
// descriptor shorter than its 9 bytes; a start position outside the bounds finds nothing.
#pragma once

#include "platform/usb/Urb.h"

// Pool tag of the URBs that USBD_CreateConfigurationRequestEx allocates (free them with
// ExFreePool).
constexpr ULONG USBD_POOL_TAG = 0x44425355; // "USBD"

// The first interface descriptor at or after StartPosition that matches every criterion that is
// not -1 (number, alternate setting, class, subclass, protocol); null when none does.
PUSB_INTERFACE_DESCRIPTOR
USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                    PVOID StartPosition, LONG InterfaceNumber,
                                    LONG AlternateSetting, LONG InterfaceClass,
                                    LONG InterfaceSubClass, LONG InterfaceProtocol);

// The first descriptor of DescriptorType at or after StartPosition within the TotalLength bytes
// of DescriptorBuffer; null when none. The result is only known to hold its 2-byte head: read its
// fields within its bLength.
PUSB_COMMON_DESCRIPTOR USBD_ParseDescriptors(PVOID DescriptorBuffer, ULONG TotalLength,
                                             PVOID StartPosition, LONG DescriptorType);

// A SELECT_CONFIGURATION URB from non-paged pool for the interfaces of InterfaceList (ended by
// an entry with a null InterfaceDescriptor): one interface record per entry, each sized for its
// descriptor's bNumEndpoints, with the number and alternate setting of the descriptor and every
// pipe's MaximumTransferSize at USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE; each entry's Interface points
// at its record. Null when the pool fails or the URB would not fit its 16-bit Length.
PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY InterfaceList);
