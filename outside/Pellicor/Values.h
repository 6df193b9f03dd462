// What both backends of the stand-in share about values: the library's results, constructors of
// the values it delivers, and the three monitoring parameters of the ASIO driver, which the
// library itself holds for each device (the device has no such settings).
#pragma once

#include "VXFramework/Utilities/Storage/ParamLists.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

namespace pellicor {

// Results of the library beside 0.
constexpr std::int32_t kBadArgument = -1;
constexpr std::int32_t kUnknownDevice = -2;
constexpr std::int32_t kNotPlugged = -3;
constexpr std::int32_t kRefused = -4;
constexpr std::int32_t kNotConnected = -5;

// The device's parameters by offset from its first ID F.
enum ParamOffset : std::uint32_t {
    kVersionBuild,
    kVersionFirmware,
    kBufferSize,
    kBufferSizeRange,
    kSampleRate,
    kSampleRates,
    kClockSource,
    kClockSources,
    kSyncState,
    kStreaming,
    kKeepStreaming,
    kParamCount
};

// The special IDs both backends answer.
constexpr std::int32_t kDeviceReady = -2;
constexpr std::int32_t kDeviceName = -8;
constexpr std::int32_t kLatencies = -244;

VX::Variant BoolValue(bool value);
VX::Variant IntValue(std::int32_t value);
VX::Variant DoubleValue(double value);
VX::Variant TextValue(const char* text);
VX::Variant BytesValue(const void* bytes, std::size_t size);
VX::Variant ListValue(std::initializer_list<VX::Variant> elements);

// A client's request lists, read whole: false for a list that is empty, malformed or holds a
// negative count.
bool ReadRanges(const VX::ParamRanges& ranges, std::vector<VX::ParamRange>& out);
bool ReadDescriptors(const VX::ParamDescriptors& descriptors, std::vector<VX::ParamValue>& out);

// The monitoring parameters: -240 and -241 (bool) and -242 (a 24-byte block).
bool IsMonitoringId(std::int32_t id);
// Their starting values (false, false, 24 zero bytes) into values.
void StoreMonitoringDefaults(std::map<std::int32_t, VX::Variant>& values);
// A client's set of one of them: 0 with the value to keep in taken (the block's bytes copied,
// since the caller only references them), or kRefused for a value of the wrong type or size.
std::int32_t TakeMonitoringValue(std::int32_t id, const VX::Variant& value, VX::Variant& taken);

} // namespace pellicor
