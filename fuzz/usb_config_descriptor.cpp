// Arbitrary configuration descriptors into the USBD parse helpers and the configuration request.
// The input lies in a heap block of exactly its size (and the configuration walk gets a block of
// exactly wTotalLength bytes), so any read outside is reported. Checked: every descriptor found
// lies whole within its bounds and has the type asked for, every interface found matches its
// criteria and holds 9 bytes, and the SELECT_CONFIGURATION URB is laid out for the interfaces
// given, within its Length.
#include "fuzz/FuzzCheck.h"
#include "platform/nt/Pool.h"
#include "platform/usb/Usbd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Every descriptor of `type` from the start of `buffer`.
void WalkType(UCHAR* buffer, ULONG size, LONG type) {
    ULONG steps = 0;
    for (PUSB_COMMON_DESCRIPTOR d = USBD_ParseDescriptors(buffer, size, buffer, type); d != nullptr;
         d = USBD_ParseDescriptors(buffer, size, reinterpret_cast<UCHAR*>(d) + d->bLength, type)) {
        auto* at = reinterpret_cast<UCHAR*>(d);
        FUZZ_CHECK(at >= buffer && d->bLength >= 2 && at + d->bLength <= buffer + size);
        FUZZ_CHECK(d->bDescriptorType == type);
        FUZZ_CHECK(++steps <= size / 2);
    }
}

void WalkConfiguration(UCHAR* buffer, const UCHAR* selectors) {
    auto* config = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(buffer);
    const ULONG total = config->wTotalLength;
    const UCHAR* end = buffer + std::max<ULONG>(total, sizeof(USB_CONFIGURATION_DESCRIPTOR));

    std::vector<USBD_INTERFACE_LIST_ENTRY> list;
    for (PUSB_INTERFACE_DESCRIPTOR i =
             USBD_ParseConfigurationDescriptorEx(config, buffer, -1, -1, -1, -1, -1);
         i != nullptr; i = USBD_ParseConfigurationDescriptorEx(
                           config, reinterpret_cast<UCHAR*>(i) + i->bLength, -1, -1, -1, -1, -1)) {
        auto* at = reinterpret_cast<UCHAR*>(i);
        FUZZ_CHECK(i->bLength >= sizeof(USB_INTERFACE_DESCRIPTOR) && at + i->bLength <= end);
        if (list.size() < 64) {
            list.push_back({i, nullptr});
        }
    }

    // A search with criteria taken from the input.
    const LONG criteria[5] = {
        selectors[0] == 0xFF ? -1 : selectors[0] % 8, selectors[1] == 0xFF ? -1 : selectors[1] % 4,
        selectors[2] == 0xFF ? -1 : selectors[2], selectors[3] == 0xFF ? -1 : selectors[3], -1};
    PUSB_INTERFACE_DESCRIPTOR match = USBD_ParseConfigurationDescriptorEx(
        config, buffer, criteria[0], criteria[1], criteria[2], criteria[3], criteria[4]);
    if (match != nullptr) {
        FUZZ_CHECK(criteria[0] == -1 || match->bInterfaceNumber == criteria[0]);
        FUZZ_CHECK(criteria[1] == -1 || match->bAlternateSetting == criteria[1]);
        FUZZ_CHECK(criteria[2] == -1 || match->bInterfaceClass == criteria[2]);
        FUZZ_CHECK(criteria[3] == -1 || match->bInterfaceSubClass == criteria[3]);
    }

    list.push_back({nullptr, nullptr});
    PURB urb = USBD_CreateConfigurationRequestEx(config, list.data());
    if (urb == nullptr) {
        return;
    }
    const auto* begin = reinterpret_cast<const UCHAR*>(urb);
    const auto* record = reinterpret_cast<const UCHAR*>(&urb->UrbSelectConfiguration.Interface);
    FUZZ_CHECK(urb->UrbHeader.Function == URB_FUNCTION_SELECT_CONFIGURATION);
    for (size_t n = 0; list[n].InterfaceDescriptor != nullptr; ++n) {
        const USBD_INTERFACE_INFORMATION* info = list[n].Interface;
        FUZZ_CHECK(reinterpret_cast<const UCHAR*>(info) == record);
        FUZZ_CHECK(info->Length ==
                   GET_USBD_INTERFACE_SIZE(list[n].InterfaceDescriptor->bNumEndpoints));
        FUZZ_CHECK(record + info->Length <= begin + urb->UrbHeader.Length);
        FUZZ_CHECK(info->NumberOfPipes == list[n].InterfaceDescriptor->bNumEndpoints);
        record += info->Length;
    }
    ExFreePool(urb);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0xFFFF) {
        return 0;
    }
    std::unique_ptr<UCHAR[]> input(new UCHAR[size]);
    std::memcpy(input.get(), data, size);
    for (LONG type : {0x02, 0x04, 0x05, 0x24, 0x25, static_cast<LONG>(data[size - 1])}) {
        WalkType(input.get(), static_cast<ULONG>(size), type);
    }

    // The configuration walk needs its 9-byte header and the wTotalLength bytes it announces.
    if (size < sizeof(USB_CONFIGURATION_DESCRIPTOR) + 4) {
        return 0;
    }
    const size_t total = data[2] | data[3] << 8;
    const size_t held = std::max(total, sizeof(USB_CONFIGURATION_DESCRIPTOR));
    if (held > size - 4) {
        return 0;
    }
    std::unique_ptr<UCHAR[]> config(new UCHAR[held]);
    std::memcpy(config.get(), data, held);
    WalkConfiguration(config.get(), data + size - 4);
    return 0;
}
