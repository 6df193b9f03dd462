// A device that serves a configuration descriptor exactly as given, however malformed, with a
// well-formed device descriptor of the Tavrin's IDs in front: the variant through which the
// descriptor fuzz target and tests reach the driver's configuration code over the bus. It takes
// every standard and class request, sends no isochronous or bulk IN data and swallows OUT data.
#pragma once

#include "sim/usb/UsbDevice.h"

#include <vector>

namespace TavrinSim {

class RawDescriptorDevice final : public UsbSim::UsbDevice {
public:
    RawDescriptorDevice(std::vector<UCHAR> configuration, bool highSpeed);

    void Attach(UsbSim::UsbDeviceSite*) override {}
    bool IsHighSpeed() const override { return highSpeed_; }
    const std::vector<UCHAR>& DeviceDescriptor() const override { return device_; }
    const std::vector<UCHAR>* Configuration(UCHAR value) const override;
    UsbSim::UsbControlResult Control(const UsbSim::UsbSetup& setup, UCHAR* data,
                                     const UsbSim::UsbBusTime& at) override;
    void StartOfFrame(const UsbSim::UsbBusTime&) override {}
    UsbSim::UsbPacketResult IsoOut(UCHAR, const UCHAR*, ULONG length,
                                   const UsbSim::UsbBusTime&) override {
        return {USBD_STATUS_SUCCESS, length};
    }
    UsbSim::UsbPacketResult IsoIn(UCHAR, UCHAR*, ULONG, const UsbSim::UsbBusTime&) override {
        return {USBD_STATUS_SUCCESS, 0};
    }
    UsbSim::UsbTransferResult BulkOut(UCHAR, const UCHAR*, ULONG length,
                                      const UsbSim::UsbBusTime&) override {
        return {UsbSim::UsbAnswer::Ack, USBD_STATUS_SUCCESS, length};
    }
    UsbSim::UsbTransferResult BulkIn(UCHAR, UCHAR*, ULONG, const UsbSim::UsbBusTime&) override {
        return {UsbSim::UsbAnswer::NoAnswer, USBD_STATUS_SUCCESS, 0};
    }

private:
    std::vector<UCHAR> configuration_;
    std::vector<UCHAR> device_;
    bool highSpeed_;
};

} // namespace TavrinSim
