// The standard USB descriptors (device, configuration, interface, endpoint and the common head
// of every descriptor), their type codes and the request codes of the default control pipe.
// The records are packed as they travel on the wire; their multi-byte fields are little-endian,
// which this platform reads natively (platform/usb/UsbEndian.h has accessors for raw bytes).
#pragma once

#include "platform/base/Types.h"
#include "platform/usb/UsbEndian.h"

// bDescriptorType of the standard descriptors.
constexpr UCHAR USB_DEVICE_DESCRIPTOR_TYPE = 0x01;
constexpr UCHAR USB_CONFIGURATION_DESCRIPTOR_TYPE = 0x02;
constexpr UCHAR USB_STRING_DESCRIPTOR_TYPE = 0x03;
constexpr UCHAR USB_INTERFACE_DESCRIPTOR_TYPE = 0x04;
constexpr UCHAR USB_ENDPOINT_DESCRIPTOR_TYPE = 0x05;
constexpr UCHAR USB_INTERFACE_ASSOCIATION_DESCRIPTOR_TYPE = 0x0B;

// bmAttributes of an endpoint: transfer type (bits 0-1), synchronisation (bits 2-3) and usage
// (bits 4-5) of an isochronous endpoint.
constexpr UCHAR USB_ENDPOINT_TYPE_MASK = 0x03;
constexpr UCHAR USB_ENDPOINT_TYPE_CONTROL = 0x00;
constexpr UCHAR USB_ENDPOINT_TYPE_ISOCHRONOUS = 0x01;
constexpr UCHAR USB_ENDPOINT_TYPE_BULK = 0x02;
constexpr UCHAR USB_ENDPOINT_TYPE_INTERRUPT = 0x03;
constexpr UCHAR USB_ENDPOINT_SYNC_MASK = 0x0C;
constexpr UCHAR USB_ENDPOINT_SYNC_ASYNCHRONOUS = 0x04;
constexpr UCHAR USB_ENDPOINT_SYNC_ADAPTIVE = 0x08;
constexpr UCHAR USB_ENDPOINT_SYNC_SYNCHRONOUS = 0x0C;
constexpr UCHAR USB_ENDPOINT_USAGE_MASK = 0x30;
constexpr UCHAR USB_ENDPOINT_USAGE_FEEDBACK = 0x10;
constexpr UCHAR USB_ENDPOINT_USAGE_IMPLICIT_FEEDBACK = 0x20;

// bEndpointAddress: bit 7 is the direction (set for IN), bits 0-3 the endpoint number.
constexpr UCHAR USB_ENDPOINT_DIRECTION_MASK = 0x80;
constexpr UCHAR USB_ENDPOINT_ADDRESS_MASK = 0x0F;
constexpr bool USB_ENDPOINT_DIRECTION_IN(UCHAR address) {
    return (address & USB_ENDPOINT_DIRECTION_MASK) != 0;
}
constexpr bool USB_ENDPOINT_DIRECTION_OUT(UCHAR address) {
    return (address & USB_ENDPOINT_DIRECTION_MASK) == 0;
}

// bmRequestType of a setup packet: direction (bit 7), type (bits 5-6) and recipient (bits 0-4).
constexpr UCHAR BMREQUEST_HOST_TO_DEVICE = 0x00;
constexpr UCHAR BMREQUEST_DEVICE_TO_HOST = 0x80;
constexpr UCHAR BMREQUEST_TYPE_MASK = 0x60;
constexpr UCHAR BMREQUEST_STANDARD = 0x00;
constexpr UCHAR BMREQUEST_CLASS = 0x20;
constexpr UCHAR BMREQUEST_VENDOR = 0x40;
constexpr UCHAR BMREQUEST_RECIPIENT_MASK = 0x1F;
constexpr UCHAR BMREQUEST_TO_DEVICE = 0x00;
constexpr UCHAR BMREQUEST_TO_INTERFACE = 0x01;
constexpr UCHAR BMREQUEST_TO_ENDPOINT = 0x02;

// Standard requests.
constexpr UCHAR USB_REQUEST_GET_STATUS = 0x00;
constexpr UCHAR USB_REQUEST_CLEAR_FEATURE = 0x01;
constexpr UCHAR USB_REQUEST_SET_FEATURE = 0x03;
constexpr UCHAR USB_REQUEST_SET_ADDRESS = 0x05;
constexpr UCHAR USB_REQUEST_GET_DESCRIPTOR = 0x06;
constexpr UCHAR USB_REQUEST_GET_CONFIGURATION = 0x08;
constexpr UCHAR USB_REQUEST_SET_CONFIGURATION = 0x09;
constexpr UCHAR USB_REQUEST_GET_INTERFACE = 0x0A;
constexpr UCHAR USB_REQUEST_SET_INTERFACE = 0x0B;
constexpr USHORT USB_FEATURE_ENDPOINT_STALL = 0x0000;

#pragma pack(push, 1)

struct USB_COMMON_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
};
using PUSB_COMMON_DESCRIPTOR = USB_COMMON_DESCRIPTOR*;

struct USB_DEVICE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT bcdUSB;
    UCHAR bDeviceClass;
    UCHAR bDeviceSubClass;
    UCHAR bDeviceProtocol;
    UCHAR bMaxPacketSize0;
    USHORT idVendor;
    USHORT idProduct;
    USHORT bcdDevice;
    UCHAR iManufacturer;
    UCHAR iProduct;
    UCHAR iSerialNumber;
    UCHAR bNumConfigurations;
};
using PUSB_DEVICE_DESCRIPTOR = USB_DEVICE_DESCRIPTOR*;

struct USB_CONFIGURATION_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT wTotalLength; // this descriptor and every descriptor of the configuration after it
    UCHAR bNumInterfaces;
    UCHAR bConfigurationValue;
    UCHAR iConfiguration;
    UCHAR bmAttributes;
    UCHAR MaxPower; // in units of 2 mA
};
using PUSB_CONFIGURATION_DESCRIPTOR = USB_CONFIGURATION_DESCRIPTOR*;

struct USB_INTERFACE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bInterfaceNumber;
    UCHAR bAlternateSetting;
    UCHAR bNumEndpoints;
    UCHAR bInterfaceClass;
    UCHAR bInterfaceSubClass;
    UCHAR bInterfaceProtocol;
    UCHAR iInterface;
};
using PUSB_INTERFACE_DESCRIPTOR = USB_INTERFACE_DESCRIPTOR*;

// The 7-byte standard endpoint descriptor. Audio-class 1.0 and MIDI endpoints are 9 bytes long:
// bRefresh and bSynchAddress follow bInterval (USB_AUDIO_ENDPOINT_DESCRIPTOR).
struct USB_ENDPOINT_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bEndpointAddress;
    UCHAR bmAttributes;
    USHORT wMaxPacketSize; // bits 0-10 the size; at high speed bits 11-12 extra transactions
    UCHAR bInterval;
};
using PUSB_ENDPOINT_DESCRIPTOR = USB_ENDPOINT_DESCRIPTOR*;

struct USB_AUDIO_ENDPOINT_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bEndpointAddress;
    UCHAR bmAttributes;
    USHORT wMaxPacketSize;
    UCHAR bInterval;
    UCHAR bRefresh;
    UCHAR bSynchAddress;
};

struct USB_INTERFACE_ASSOCIATION_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bFirstInterface;
    UCHAR bInterfaceCount;
    UCHAR bFunctionClass;
    UCHAR bFunctionSubClass;
    UCHAR bFunctionProtocol;
    UCHAR iFunction;
};

#pragma pack(pop)

static_assert(sizeof(USB_COMMON_DESCRIPTOR) == 2);
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9);
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9);
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7);
static_assert(sizeof(USB_AUDIO_ENDPOINT_DESCRIPTOR) == 9);
static_assert(sizeof(USB_INTERFACE_ASSOCIATION_DESCRIPTOR) == 8);

// The packet size of wMaxPacketSize, without the high-speed transaction bits.
constexpr USHORT UsbMaxPacketBytes(USHORT wMaxPacketSize) {
    return wMaxPacketSize & 0x07FF;
}
