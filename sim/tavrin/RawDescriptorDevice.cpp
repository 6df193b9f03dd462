/*
 * Builds a device descriptor once, then answers control requests from it and from the caller's
 * configuration bytes, which are kept unaltered.
 */
#include "sim/tavrin/RawDescriptorDevice.h"

#include "sim/tavrin/DescriptorBuilder.h"

#include <algorithm>
#include <cstring>

namespace TavrinSim {

RawDescriptorDevice::RawDescriptorDevice(std::vector<UCHAR> configuration, bool highSpeed)
    : configuration_(std::move(configuration)), highSpeed_(highSpeed) {
    DescriptorBuilder b;
    const size_t at = b.Open(USB_DEVICE_DESCRIPTOR_TYPE);
    b.U16(0x0200).U8(0).U8(0).U8(0).U8(64);
    b.U16(0x7A51).U16(0x103B).U16(0x0100);
    b.U8(0).U8(0).U8(0).U8(1);
    b.Close(at);
    device_ = b.Take();
}

const std::vector<UCHAR>* RawDescriptorDevice::Configuration(UCHAR value) const {
    // The bytes may end before bConfigurationValue at offset 5, so the size test must come before
    // the read; five bytes or fewer match no value.
    const bool matches =
        configuration_.size() > offsetof(USB_CONFIGURATION_DESCRIPTOR, bConfigurationValue) &&
        configuration_[offsetof(USB_CONFIGURATION_DESCRIPTOR, bConfigurationValue)] == value;
    return matches ? &configuration_ : nullptr;
}

UsbSim::UsbControlResult RawDescriptorDevice::Control(const UsbSim::UsbSetup& setup, UCHAR* data,
                                                      const UsbSim::UsbBusTime&) {
    if (!setup.In())
        return {UsbSim::UsbAnswer::Ack, 0};
    const bool descriptor = (setup.bmRequestType & BMREQUEST_TYPE_MASK) == BMREQUEST_STANDARD &&
                            setup.bRequest == USB_REQUEST_GET_DESCRIPTOR;
    const std::vector<UCHAR>* answer = nullptr;
    // The high byte of wValue is the descriptor type. The index in the low byte is ignored, so
    // 0x0200 and 0x0203 get the same bytes.
    if (descriptor && setup.wValue >> 8 == USB_DEVICE_DESCRIPTOR_TYPE)
        answer = &device_;
    else if (descriptor && setup.wValue >> 8 == USB_CONFIGURATION_DESCRIPTOR_TYPE)
        answer = &configuration_;
    if (answer == nullptr) {
        // Other IN requests succeed with zeros, so data must have room for wLength bytes.
        std::memset(data, 0, setup.wLength);
        return {UsbSim::UsbAnswer::Ack, setup.wLength};
    }
    const ULONG length = std::min<ULONG>(setup.wLength, static_cast<ULONG>(answer->size()));
    // An empty configuration gives length 0, and data() may then be null, which memcpy must not
    // receive.
    if (length != 0)
        std::memcpy(data, answer->data(), length);
    return {UsbSim::UsbAnswer::Ack, length};
}

} // namespace TavrinSim
