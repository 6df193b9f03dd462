// future(): the published optional selectors and the vendor selectors (diagnostics, monitoring
// gains, the special host mode), and input monitoring through the client library.
#include "asio/common/asio/LumenoDriver.h"
#include "asio/common/asio/VendorRecords.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Selectors are settled in two stages: future() answers the standard and diagnostic ones, and
// passes the rest to FutureVendor, which turns unknown codes away before it sets vendorMode.
// Simple arguments are copied in or out by value, while the PT01 and PT08 requests are used in
// place because they carry answers back. Both ways of setting gains, kAsioSetInputMonitor and
// Gd01, end in SendMonitorGains, which turns a driver channel into an interface slot and that
// interface's own channel number.
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kMonitorOff = -200.0; // dB
constexpr double kUnityGainQ13 = 8192.0;
constexpr double kUnityGainMonitor = 536870912.0; // 0x20000000

// The device-information record that PT01 points into: one per process, so that the pointers it
// hands out stay valid until the next PT01.
struct SharedDeviceInfo {
    std::mutex lock;
    UaDeviceInfo info{};
};

SharedDeviceInfo& DeviceInfoBuffer() {
    static SharedDeviceInfo shared;
    return shared;
}

// Copies the bytes, so the host's pointer need not be aligned for T. T must be trivially copyable,
// and callers rule out null first.
template <class T>
T ReadArgument(const void* argument) {
    T value;
    std::memcpy(&value, argument, sizeof(T));
    return value;
}

std::int32_t ReadInt(const void* argument) {
    return ReadArgument<std::int32_t>(argument);
}

} // namespace

ASIOError LumenoDriver::future(std::int32_t selector, void* argument) {
    switch (selector) {
    case kAsioEnableTimeCodeRead:
    case kAsioDisableTimeCodeRead:
        // ASIO gives future() its own success code, ASE_SUCCESS; a host testing for it would take
        // ASE_OK as a failure.
        return ASE_SUCCESS;
    case kAsioSetInputMonitor:
        if (!argument)
            return ASE_InvalidParameter;
        return SetInputMonitor(ReadArgument<ASIOInputMonitor>(argument));
    case kAsioTransport:
    case kAsioSetInputGain:
    case kAsioGetInputMeter:
    case kAsioSetOutputGain:
    case kAsioGetOutputMeter:
        return ASE_NotPresent;
    case kAsioCanInputMonitor:
    case kAsioCanTimeInfo:
    case kAsioCanTimeCode:
        return ASE_SUCCESS;
    case kSelectorDg01: {
        if (!argument)
            return ASE_InvalidParameter;
        // The copy and the reset share one lock, so two callers cannot both be given the same
        // count.
        std::lock_guard guard(statusLock);
        std::memcpy(argument, &statusReadCount, sizeof(ULONG));
        statusReadCount = 0;
        return ASE_SUCCESS;
    }
    case kSelectorDg02: {
        if (!argument)
            return ASE_InvalidParameter;
        SyncStatusRecord record{};
        record.rate = static_cast<std::int32_t>(sampleRate);
        ULONG deviceRate = 0;
        // If the device does not answer, the driver's own rate fills this field too, so the two
        // rates read equal.
        record.deviceRate = KsGetDeviceSampleRate(currentInterface, &deviceRate)
                                ? static_cast<std::int32_t>(deviceRate)
                                : record.rate;
        record.clockSource = currentClockSource;
        ULONG state = 1;
        // The && binds before the ?:, so locked is 0 only when the query succeeds with state 0 or
        // 2. Any other state, or a failed query, gives 1.
        record.locked =
            KsGetDeviceSyncState(currentInterface, &state) && (state == 0 || state == 2) ? 0 : 1;
        std::memcpy(argument, &record, sizeof(record));
        return ASE_SUCCESS;
    }
    case kSelectorDg03:
        kernelPositionMode = TRUE;
        return ASE_SUCCESS;
    default:
        return FutureVendor(selector, argument);
    }
}

// The selectors that put the driver into vendor mode.
ASIOError LumenoDriver::FutureVendor(std::int32_t selector, void* argument) {
    // The last character sits in the lowest byte, so PT01 to PT09 are consecutive integers and a
    // range test covers them.
    if (selector != kSelectorGd01 && selector != kSelectorGd02 &&
        (selector < kSelectorPT01 || selector > kSelectorPT09))
        return ASE_NotPresent;
    // Set before the argument is looked at, so a known selector that then fails still leaves the
    // driver in vendor mode.
    vendorMode = true;
    // PT01 becomes 1 and PT09 becomes 9; the Gd selectors come out negative and take the default.
    // The cases listed here are answered without an argument.
    switch (selector - kSelectorPT01 + 1) {
    case 2:
        return ASE_SUCCESS;
    case 3:
    case 4:
    case 7:
        return ASE_InvalidParameter;
    default:
        break;
    }
    if (!argument)
        return ASE_InvalidParameter;

    if (selector == kSelectorGd01) {
        const InputGainsRecord gains = ReadArgument<InputGainsRecord>(argument);
        if (gains.input >= kMaxChannels)
            return ASE_InvalidParameter;
        // In Q13, 8192 is a factor of 1 and gives 0 dB; 4096 gives about -6 dB.
        return SendMonitorGains(20.0 * std::log10(gains.first / kUnityGainQ13),
                                20.0 * std::log10(gains.second / kUnityGainQ13),
                                activeInputs[gains.input]);
    }
    if (selector == kSelectorGd02)
        return SetMonitorOverride(ReadInt(argument) != 0, false);
    if (selector == kSelectorPT09)
        return SetMonitorEnable(ReadInt(argument) != 0);
    if (selector == FourCharSelector("PT05")) {
        vendorStatusValue = ReadInt(argument);
        return ASE_SUCCESS;
    }
    if (selector == FourCharSelector("PT06")) {
        const std::int32_t value = vendorStatusValue;
        std::memcpy(argument, &value, sizeof(value));
        return ASE_SUCCESS;
    }

    if (selector == kSelectorPT01) {
        auto* request = static_cast<DeviceInfoRequest*>(argument);
        SharedDeviceInfo& shared = DeviceInfoBuffer();
        std::lock_guard guard(shared.lock);
        // The refill comes before the buffer checks, so even a call refused for its buffer
        // replaces what earlier pointers lead to, and still receives outValue.
        if (!KsGetDeviceInfo(currentInterface, &shared.info))
            return ASE_NotPresent;
        request->outValue = shared.info.One;
        if (!request->buffer)
            return ASE_InvalidParameter;
        if (request->size < sizeof(DeviceInfoResult))
            return ASE_NoMemory;
        DeviceInfoResult result{};
        result.valueAt12 = shared.info.One;
        result.valueAt16 = shared.info.ProductValueA;
        result.name = reinterpret_cast<ULONG_PTR>(shared.info.ProductName);
        result.inputStreamIds = reinterpret_cast<ULONG_PTR>(shared.info.InputJackCodes);
        result.outputStreamIds = reinterpret_cast<ULONG_PTR>(shared.info.OutputJackCodes);
        result.valueAt340 = shared.info.ProductValueB;
        std::memcpy(reinterpret_cast<void*>(request->buffer), &result, sizeof(result));
        return ASE_SUCCESS;
    }

    // PT08: a channel's name, or the size it needs.
    auto* request = static_cast<ChannelNameRequest*>(argument);
    ASIOChannelInfo info{};
    info.channel = static_cast<std::int32_t>(request->channel);
    info.isInput = request->isInput != 0 ? ASIOTrue : ASIOFalse;
    if (getChannelInfo(&info) != ASE_OK)
        return ASE_InvalidParameter;
    // Counts the terminator: a five-letter name needs 6 bytes. The bound keeps the result within
    // the name field.
    const ULONG needed = static_cast<ULONG>(strnlen(info.name, sizeof(info.name) - 1)) + 1;
    if (request->size >= needed) {
        if (!request->buffer)
            return ASE_InvalidParameter;
        std::memcpy(reinterpret_cast<void*>(request->buffer), info.name, needed);
        return ASE_SUCCESS;
    }
    // A null buffer with a small size, or a real buffer with a nonzero size that is too small,
    // gets the needed size back with ASE_NoMemory.
    if (request->buffer && request->size == 0)
        return ASE_InvalidParameter;
    request->size = needed;
    return ASE_NoMemory;
}

ASIOError LumenoDriver::SetInputMonitor(const ASIOInputMonitor& monitor) {
    // -1 is every activated input; other inputs must name an entry of the activated list, whose
    // channel the channel map holds. A call that can reach no input changes no device.
    if (monitor.input != -1 && (monitor.input < 0 || monitor.input >= LONG{kMaxChannels}))
        return ASE_InvalidParameter;
    // The conditional keeps -1 from being used as an index.
    if (monitor.input == -1 ? activeInputCount == 0 : !IsMappedInput(activeInputs[monitor.input]))
        return ASE_InvalidParameter;
    // These two also run when the state is off: monitoring is then silenced by sending -200 dB,
    // not by disabling it.
    SetMonitorEnable(true);
    SetMonitorOverride(true, true);
    double first = kMonitorOff;
    double second = kMonitorOff;
    if (monitor.state == ASIOTrue) {
        // Pan 0 to 2147483647 becomes 0 to a quarter turn. Cosine and sine keep the summed power
        // constant: midway, at unity gain, both sides get about -3 dB.
        const double angle = monitor.pan / 2147483647.0 * kHalfPi;
        const double gain = monitor.gain / kUnityGainMonitor;
        first = 20.0 * std::log10(std::cos(angle) * gain);
        second = 20.0 * std::log10(std::sin(angle) * gain);
    }
    if (monitor.input != -1)
        return SendMonitorGains(first, second, activeInputs[monitor.input]);
    for (LONG a = 0; a < activeInputCount; ++a)
        SendMonitorGains(first, second, activeInputs[a]);
    return ASE_SUCCESS;
}

ASIOError LumenoDriver::SendMonitorGains(double first, double second, LONG channel) {
    // Unmapped entries of the map are zero: they would name slot 0's first input.
    if (!IsMappedInput(channel))
        return ASE_InvalidParameter;
    // Each channel goes to the client of its own interface, so inputs of one call may reach
    // different devices.
    InterfaceSlot& slot = slots[inputInterface[channel]];
    MonitorGainRecord record{first, second, static_cast<ULONG>(inputLocal[channel]), 0};
    VX::Variant value;
    value.m_type = VX::VariantType::ExternalBytes;
    // The variant points at the local record, which must therefore stay alive until SetParamValue
    // returns.
    value.m_data.pointer = &record;
    value.m_size = sizeof(record);
    VX::ParamDescriptor descriptor;
    descriptor.id = PARAM_ID_MONITOR_GAINS;
    slot.client->SetParamValue(&slot.device, &descriptor, &value);
    return ASE_SUCCESS;
}
