// The records of the driver's vendor selectors of future() and the monitoring gain record sent to
// the device, in the layouts of both pointer widths (the build uses its own).
#pragma once

#include "platform/base/Types.h"

#include <cstddef>
#include <cstdint>

// A selector from its four characters, the first in the most significant byte.
constexpr std::int32_t FourCharSelector(const char (&code)[5]) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(code[0]) << 24 | static_cast<std::uint32_t>(code[1]) << 16 |
        static_cast<std::uint32_t>(code[2]) << 8 | static_cast<std::uint32_t>(code[3]));
}

constexpr std::int32_t kSelectorDg01 = FourCharSelector("Dg01"); // status reads, then reset
constexpr std::int32_t kSelectorDg02 = FourCharSelector("Dg02"); // sync status
constexpr std::int32_t kSelectorDg03 = FourCharSelector("Dg03"); // kernel sample positions
constexpr std::int32_t kSelectorGd01 = FourCharSelector("Gd01"); // gains of one input
constexpr std::int32_t kSelectorGd02 = FourCharSelector("Gd02"); // monitor override on/off
constexpr std::int32_t kSelectorPT01 = FourCharSelector("PT01");
constexpr std::int32_t kSelectorPT09 = FourCharSelector("PT09");
static_assert(kSelectorDg01 == 0x44673031 && kSelectorGd02 == 0x47643032 &&
              kSelectorPT01 == 0x50543031 && kSelectorPT09 == 0x50543039);

// Host messages of the vendor mode.
constexpr std::int32_t kVendorMessageEngine[4] = {201, 204, 205, 206}; // status bits 0x01-0x08
constexpr std::int32_t kVendorMessageSyncState2 = 208;                 // status bit 0x40
constexpr std::int32_t kVendorMessageSyncState0 = 209;                 // status bit 0x80

// The gains of one monitored input, in dB, sent by reference as one parameter value.
struct MonitorGainRecord {
    double first;
    double second;
    ULONG channel; // within its interface
    ULONG unused;  // always 0
};
static_assert(sizeof(MonitorGainRecord) == 24 && offsetof(MonitorGainRecord, channel) == 16);

// Dg02's answer.
struct SyncStatusRecord {
    std::int32_t rate;
    std::int32_t deviceRate;
    std::int32_t clockSource;
    std::int32_t locked;
};

// Gd01's argument: gains in Q13 (8192 = 0 dB).
struct InputGainsRecord {
    ULONG input;
    std::uint16_t second;
    std::uint16_t first;
};
static_assert(sizeof(InputGainsRecord) == 8);

// PT01's argument and the device information it writes into the caller's buffer.
template <class Pointer>
struct DeviceInfoRequestT {
    ULONG unused;
    Pointer buffer;
    ULONG size;
    ULONG outValue;
};
template <class Pointer>
struct DeviceInfoResultT {
    ULONG valueAt12;
    ULONG valueAt16;
    Pointer name;
    Pointer inputStreamIds;
    Pointer outputStreamIds;
    ULONG valueAt340;
};
static_assert(sizeof(DeviceInfoRequestT<ULONG64>) == 24 &&
              offsetof(DeviceInfoRequestT<ULONG64>, buffer) == 8 &&
              offsetof(DeviceInfoRequestT<ULONG64>, size) == 16 &&
              offsetof(DeviceInfoRequestT<ULONG64>, outValue) == 20);
static_assert(sizeof(DeviceInfoRequestT<ULONG>) == 16 &&
              offsetof(DeviceInfoRequestT<ULONG>, buffer) == 4 &&
              offsetof(DeviceInfoRequestT<ULONG>, size) == 8 &&
              offsetof(DeviceInfoRequestT<ULONG>, outValue) == 12);
static_assert(sizeof(DeviceInfoResultT<ULONG64>) == 40 &&
              offsetof(DeviceInfoResultT<ULONG64>, name) == 8 &&
              offsetof(DeviceInfoResultT<ULONG64>, valueAt340) == 32);
static_assert(sizeof(DeviceInfoResultT<ULONG>) == 24 &&
              offsetof(DeviceInfoResultT<ULONG>, valueAt340) == 20);

// PT08's argument: a channel's name into the caller's buffer.
template <class Pointer>
struct ChannelNameRequestT {
    ULONG channel;
    ULONG isInput;
    Pointer buffer;
    ULONG size;
};
static_assert(sizeof(ChannelNameRequestT<ULONG64>) == 24 &&
              offsetof(ChannelNameRequestT<ULONG64>, buffer) == 8 &&
              offsetof(ChannelNameRequestT<ULONG64>, size) == 16);
static_assert(sizeof(ChannelNameRequestT<ULONG>) == 16 &&
              offsetof(ChannelNameRequestT<ULONG>, size) == 12);

using DeviceInfoRequest = DeviceInfoRequestT<ULONG_PTR>;
using DeviceInfoResult = DeviceInfoResultT<ULONG_PTR>;
using ChannelNameRequest = ChannelNameRequestT<ULONG_PTR>;
