/*
 * Appends descriptor fields to one growing byte vector. Open returns an offset rather than a
 * pointer, because later appends may move the storage; Close and the patch methods use such
 * offsets to fill in lengths known only afterwards.
 */
#include "sim/tavrin/DescriptorBuilder.h"

#include "platform/usb/UsbEndian.h"

#include <cassert>

namespace TavrinSim {

size_t DescriptorBuilder::Open(UCHAR type) {
    const size_t at = bytes_.size();
    bytes_.push_back(0);
    bytes_.push_back(type);
    return at;
}

size_t DescriptorBuilder::Open(UCHAR type, UCHAR subtype) {
    const size_t at = Open(type);
    bytes_.push_back(subtype);
    return at;
}

// Counts everything appended since Open, so a descriptor must be closed before the next one is
// opened. Opened at 9 and closed at size 13, it gets length 4.
void DescriptorBuilder::Close(size_t at) {
    assert(bytes_.size() - at <= 0xFF);
    bytes_[at] = static_cast<UCHAR>(bytes_.size() - at);
}

DescriptorBuilder& DescriptorBuilder::U8(UCHAR value) {
    bytes_.push_back(value);
    return *this;
}

DescriptorBuilder& DescriptorBuilder::U16(USHORT value) {
    bytes_.resize(bytes_.size() + 2);
    UsbWriteLe16(bytes_.data() + bytes_.size() - 2, value);
    return *this;
}

DescriptorBuilder& DescriptorBuilder::U24(ULONG value) {
    bytes_.resize(bytes_.size() + 3);
    UsbWriteLe24(bytes_.data() + bytes_.size() - 3, value);
    return *this;
}

DescriptorBuilder& DescriptorBuilder::U32(ULONG value) {
    bytes_.resize(bytes_.size() + 4);
    UsbWriteLe32(bytes_.data() + bytes_.size() - 4, value);
    return *this;
}

void DescriptorBuilder::PatchU8(size_t at, UCHAR value) {
    // at() throws when the offset lies beyond the bytes written.
    bytes_.at(at) = value;
}

void DescriptorBuilder::PatchU16(size_t at, USHORT value) {
    // Checking the second byte covers both, as the write below goes through a raw pointer.
    bytes_.at(at + 1); // in range
    UsbWriteLe16(bytes_.data() + at, value);
}

} // namespace TavrinSim
