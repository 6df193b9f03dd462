// What a USB client driver asks of the bus driver beside URBs: the bus interface (version 1, with
// QueryBusTime and IsDeviceHighSpeed) obtained with IRP_MN_QUERY_INTERFACE, the device's topology
// address, and the internal device-control codes that carry URBs and topology queries.
#pragma once

#include "platform/base/IoControlCodes.h"
#include "platform/nt/PnpTypes.h"
#include "platform/usb/Urb.h"

constexpr ULONG FILE_DEVICE_USB = 0x22;
// Argument1: the URB.
constexpr ULONG IOCTL_INTERNAL_USB_SUBMIT_URB =
    CTL_CODE(FILE_DEVICE_USB, 0, METHOD_NEITHER, FILE_ANY_ACCESS);
// Argument1: the USB_TOPOLOGY_ADDRESS to fill.
constexpr ULONG IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS =
    CTL_CODE(FILE_DEVICE_USB, 271, METHOD_NEITHER, FILE_ANY_ACCESS);
static_assert(IOCTL_INTERNAL_USB_SUBMIT_URB == 0x220003);
static_assert(IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS == 0x22043F);

// {B1A96A13-3DE0-4574-9B01-C08FEAB318D6}
constexpr GUID USB_BUS_INTERFACE_USBDI_GUID = {
    0xB1A96A13, 0x3DE0, 0x4574, {0x9B, 0x01, 0xC0, 0x8F, 0xEA, 0xB3, 0x18, 0xD6}};
constexpr USHORT USB_BUSIF_USBDI_VERSION_0 = 0;
constexpr USHORT USB_BUSIF_USBDI_VERSION_1 = 1;

struct USBD_VERSION_INFORMATION {
    ULONG USBDI_Version;
    ULONG Supported_USB_Version;
};
using PUSBD_VERSION_INFORMATION = USBD_VERSION_INFORMATION*;

using PUSB_BUSIFFN_GETUSBDI_VERSION = void (*)(PVOID busContext,
                                               PUSBD_VERSION_INFORMATION versionInformation,
                                               PULONG hcdCapabilities);
// The bus's current frame number.
using PUSB_BUSIFFN_QUERY_BUS_TIME = NTSTATUS (*)(PVOID busContext, PULONG currentUsbFrame);
using PUSB_BUSIFFN_SUBMIT_ISO_OUT_URB = NTSTATUS (*)(PVOID busContext, PURB urb);
using PUSB_BUSIFFN_QUERY_BUS_INFORMATION = NTSTATUS (*)(PVOID busContext, ULONG level,
                                                        PVOID busInformationBuffer,
                                                        PULONG busInformationBufferLength,
                                                        PULONG busInformationActualLength);
using PUSB_BUSIFFN_IS_DEVICE_HIGH_SPEED = BOOLEAN (*)(PVOID busContext);

// Version 1 of the bus interface: version 0's members, then IsDeviceHighSpeed.
struct USB_BUS_INTERFACE_USBDI_V1 {
    USHORT Size;
    USHORT Version;
    PVOID BusContext;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
    PUSB_BUSIFFN_GETUSBDI_VERSION GetUSBDIVersion;
    PUSB_BUSIFFN_QUERY_BUS_TIME QueryBusTime;
    PUSB_BUSIFFN_SUBMIT_ISO_OUT_URB SubmitIsoOutUrb;
    PUSB_BUSIFFN_QUERY_BUS_INFORMATION QueryBusInformation;
    PUSB_BUSIFFN_IS_DEVICE_HIGH_SPEED IsDeviceHighSpeed;
};
using PUSB_BUS_INTERFACE_USBDI_V1 = USB_BUS_INTERFACE_USBDI_V1*;
static_assert(offsetof(USB_BUS_INTERFACE_USBDI_V1, BusContext) == offsetof(INTERFACE, Context));

// Where the device sits: the host controller's PCI location, the root hub port and the ports of
// the hubs between (0 where there is none).
struct USB_TOPOLOGY_ADDRESS {
    ULONG PciBusNumber;
    ULONG PciDeviceNumber;
    ULONG PciFunctionNumber;
    ULONG Reserved;
    USHORT RootHubPortNumber;
    USHORT HubPortNumber[5];
    USHORT Reserved2;
};
using PUSB_TOPOLOGY_ADDRESS = USB_TOPOLOGY_ADDRESS*;
