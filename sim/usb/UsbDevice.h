// A device on the simulated bus, as the bus sees it: its descriptors, requests on the default
// control pipe, and the data of its other endpoints transaction by transaction. The bus calls a
// device from one thread at a time (its frame processing, or a submitter inside IofCallDriver
// for a request completed at once); a device calls its site back when IN data arrives from
// outside the bus (an injection by a test), so that the bus polls its pending IN transfers.
#pragma once

#include "platform/usb/Urb.h"

#include <vector>

namespace UsbSim {

struct UsbSetup {
    UCHAR bmRequestType;
    UCHAR bRequest;
    USHORT wValue;
    USHORT wIndex;
    USHORT wLength;

    bool In() const { return (bmRequestType & BMREQUEST_DEVICE_TO_HOST) != 0; }
};

// When a transaction happens: the bus frame number (wrapping at 2^32), the microframe (0 at
// full speed), the count of (micro)frames since the bus began (never wraps) and the virtual time.
struct UsbBusTime {
    ULONG frame = 0;
    UCHAR microframe = 0;
    ULONG64 interval = 0;
    LONGLONG time = 0;
};

enum class UsbAnswer {
    Ack,      // done (IN: `length` bytes written)
    Stall,    // refused: the request fails with USBD_STATUS_STALL_PID
    NoAnswer, // the device never answers: the request stays pending
};

struct UsbControlResult {
    UsbAnswer answer = UsbAnswer::Ack;
    ULONG length = 0;
};

// One isochronous packet: its status and, for IN, the bytes written.
struct UsbPacketResult {
    USBD_STATUS status = USBD_STATUS_SUCCESS;
    ULONG length = 0;
};

// One bulk or interrupt transfer: NoAnswer keeps it pending (the device NAKs), to be tried again
// at a later frame.
struct UsbTransferResult {
    UsbAnswer answer = UsbAnswer::Ack;
    USBD_STATUS status = USBD_STATUS_SUCCESS;
    ULONG length = 0;
};

class UsbDeviceSite {
public:
    // New IN data is ready on the device's bulk or interrupt endpoints.
    virtual void DataReady() = 0;

protected:
    ~UsbDeviceSite() = default;
};

class UsbDevice {
public:
    virtual ~UsbDevice() = default;

    // Plugged into a port (site), or unplugged (null).
    virtual void Attach(UsbDeviceSite* site) = 0;
    virtual bool IsHighSpeed() const = 0;
    // The device's own descriptors: the device descriptor, and the configuration whose
    // bConfigurationValue is `value` (null when none).
    virtual const std::vector<UCHAR>& DeviceDescriptor() const = 0;
    virtual const std::vector<UCHAR>* Configuration(UCHAR value) const = 0;

    // A request on the default control pipe; `data` holds wLength bytes (OUT: the host's, IN:
    // room for the answer).
    virtual UsbControlResult Control(const UsbSetup& setup, UCHAR* data, const UsbBusTime& at) = 0;
    // The start of a (micro)frame in which the bus has packets for the device.
    virtual void StartOfFrame(const UsbBusTime& at) = 0;
    virtual UsbPacketResult IsoOut(UCHAR endpoint, const UCHAR* data, ULONG length,
                                   const UsbBusTime& at) = 0;
    virtual UsbPacketResult IsoIn(UCHAR endpoint, UCHAR* data, ULONG capacity,
                                  const UsbBusTime& at) = 0;
    virtual UsbTransferResult BulkOut(UCHAR endpoint, const UCHAR* data, ULONG length,
                                      const UsbBusTime& at) = 0;
    virtual UsbTransferResult BulkIn(UCHAR endpoint, UCHAR* data, ULONG capacity,
                                     const UsbBusTime& at) = 0;
};

} // namespace UsbSim
