// The negative parameter IDs with a meaning of their own.
#pragma once

#include <cstdint>

constexpr std::int32_t kDeviceReadyParamID = -2;
constexpr std::int32_t kSyncTokenParamID = -4;
constexpr std::int32_t kDeviceNameParamID = -8;
constexpr std::int32_t kManufacturerParamID = -9;
constexpr std::int32_t kProductNameParamID = -10;
// The ASIO driver's monitoring parameters, -242 .. -240.
constexpr std::int32_t kFirstMonitoringParamID = -242;
constexpr std::int32_t kLastMonitoringParamID = -240;
