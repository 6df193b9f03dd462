// The IASIO methods that ask or change the device's settings: name and version, latencies and
// buffer sizes, sample rates and clock sources, sample position and channel information.
#include "asio/common/asio/InterfaceRegistry.h"
#include "asio/common/asio/LumenoDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// "DriverName" keeps at most this many characters, so that " ASIO" and the NUL fit in 32 bytes.
constexpr size_t kDriverNameKept = 26;
constexpr char kDriverNameSuffix[] = " ASIO";

// Composes the host-visible name from the 32-bit registry view. A 30-character value is cut to 26,
// and with the 5-character suffix and the NUL it fills exactly 32 bytes. A missing or non-text
// value gives false and leaves out untouched.
bool ReadDriverName(char (&out)[kPathBufferSize]) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCommonKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS)
        return false;
    char value[kRegistryPathLimit] = {};
    DWORD type = REG_NONE;
    DWORD size = sizeof(value) - 1; // fewer than 260 bytes
    const LONG read =
        RegQueryValueExA(key, "DriverName", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ)
        return false;
    // The value may be stored without a NUL, so the search for its end stops after the bytes that
    // were read.
    const size_t length = std::min(strnlen(value, size), kDriverNameKept);
    std::memcpy(out, value, length);
    // The size of the suffix array includes its NUL, so this copy also terminates the name.
    std::memcpy(out + length, kDriverNameSuffix, sizeof(kDriverNameSuffix));
    return true;
}

// PathCache serves here for a name instead of a path. Once a lookup has succeeded, a later change
// in the registry is not seen by this process.
PathCache& DriverNameCache() {
    static PathCache cache;
    return cache;
}

// A rate the kernel driver can be asked for: a whole number of Hz in 32 bits after truncation.
bool RateInRange(ASIOSampleRate rate) {
    // This has to hold before a rate is cast to ULONG, because converting a floating-point value
    // outside the target's range is undefined. 44100.5 passes and later becomes 44100;
    // 4294967296.0, which is 2 to the 32nd, is the first value refused at the top.
    return std::isfinite(rate) && rate >= 0.0 && rate < 4294967296.0;
}

// ASIO passes 64-bit counts as two 32-bit halves. For example, 0x100000005 gives hi 1 and lo 5.
void SplitHiLo(ULONG64 value, std::uint32_t& hi, std::uint32_t& lo) {
    hi = static_cast<std::uint32_t>(value >> 32);
    lo = static_cast<std::uint32_t>(value);
}

} // namespace

void LumenoDriver::getDriverName(char* name) {
    const char* composed = DriverNameCache().Get(&ReadDriverName);
    if (!name)
        return;
    // When no name could be composed, the host still gets a valid, empty string.
    name[0] = '\0';
    if (composed)
        std::memcpy(name, composed, std::strlen(composed) + 1); // at most 31 characters
}

std::int32_t LumenoDriver::getDriverVersion() {
    UaDeviceVersion version{};
    if (!KsGetDeviceVersion(currentInterface, &version))
        return 0;
    // Only the fourth part of the driver version reaches the host. A failed query gives 0, which
    // the host cannot tell from a fourth part that is 0.
    return static_cast<std::int32_t>(version.Driver[3]);
}

// The host may pass null for a value it does not want. Nothing is written until the query has
// succeeded, so the host's variables keep their contents on an error.
ASIOError LumenoDriver::getLatencies(std::int32_t* input, std::int32_t* output) {
    if (!slots[currentInterface].isOpen)
        return ASE_HWMalfunction;
    UaAsioLatencies latencies{};
    if (!KsGetAsioLatencies(currentInterface, &latencies))
        return ASE_HWMalfunction;
    if (input)
        *input = static_cast<std::int32_t>(latencies.Input);
    if (output)
        *output = static_cast<std::int32_t>(latencies.Output);
    return ASE_OK;
}

ASIOError LumenoDriver::getBufferSize(std::int32_t* minimum, std::int32_t* maximum,
                                      std::int32_t* preferred, std::int32_t* granularity) {
    if (!slots[currentInterface].isOpen)
        return ASE_HWMalfunction;
    UaAsioBufferSizeRange range{};
    if (!KsGetAsioBufferSizeRange(currentInterface, &range))
        return ASE_HWMalfunction;
    if (minimum)
        *minimum = static_cast<std::int32_t>(range.Minimum);
    if (maximum)
        *maximum = static_cast<std::int32_t>(range.Maximum);
    if (preferred)
        *preferred = static_cast<std::int32_t>(range.Preferred);
    if (granularity)
        *granularity = static_cast<std::int32_t>(range.Granularity);
    return ASE_OK;
}

// All open interfaces run at one rate, so a single refusal decides the answer. With no interface
// open nobody has been asked, and the answer is ASE_NoClock as well.
ASIOError LumenoDriver::canSampleRate(ASIOSampleRate rate) {
    if (!RateInRange(rate))
        return ASE_NoClock;
    const ULONG hz = static_cast<ULONG>(rate);
    bool asked = false;
    for (ULONG i = 0; i < interfaceCount; ++i) {
        if (!slots[i].isOpen)
            continue;
        asked = true;
        if (!KsCanAsioSampleRate(i, hz))
            return ASE_NoClock;
    }
    return asked ? ASE_OK : ASE_NoClock;
}

ASIOError LumenoDriver::setSampleRate(ASIOSampleRate rate) {
    // Besides asking the devices, this check ensures that the rate can be cast to ULONG further
    // down.
    if (canSampleRate(rate) != ASE_OK)
        return ASE_NoClock;
    if (!slots[currentInterface].isOpen)
        return ASE_HWMalfunction;
    KsStopAsio(currentInterface); // the buffer-switch thread keeps running
    ASIOError result = ASE_OK;
    for (ULONG i = 0; i < interfaceCount; ++i) {
        if (slots[i].isOpen && !KsSetDeviceSampleRate(i, static_cast<ULONG>(rate))) {
            result = ASE_NoClock;
            break;
        }
    }
    // This method does not write running, so it still tells whether the stream was on before the
    // stop above.
    if (running)
        KsStartAsio(currentInterface);
    sampleRate = rate;
    timeInfoRate = rate;
    // The flag is added with an atomic OR, so a clock-source change that is still pending is not
    // lost.
    pendingTimeFlags.fetch_or(kSampleRateChanged);
    // The pointer is loaded once, so the null test and the call use the same callbacks even if the
    // member changes in between.
    ASIOCallbacks* host = hostCallbacks.load();
    if (host && host->sampleRateDidChange)
        host->sampleRateDidChange(rate);
    return result;
}

ASIOError LumenoDriver::setClockSource(std::int32_t reference) {
    if (reference < 0 || static_cast<ULONG>(reference) >= clockSources.Count)
        return ASE_NotPresent;
    // The request is built in a copy, so the stored list of sources stays as it is whether or not
    // the device accepts. The chosen index travels in the first entry.
    UaClockSources wanted = clockSources;
    wanted.Entries[0].Index = static_cast<ULONG>(reference); // the index field at offset 4
    if (KsSetAsioClockSources(currentInterface, &wanted)) {
        pendingTimeFlags.fetch_or(kClockSourceChanged);
        currentClockSource = reference;
        return ASE_OK;
    }
    // Reference 0 is reported as accepted even when the request fails; currentClockSource then
    // keeps its earlier value.
    if (reference == 0) {
        pendingTimeFlags.fetch_or(kClockSourceChanged);
        return ASE_OK;
    }
    return ASE_NotPresent;
}

// The position comes from the kernel driver in kernelPositionMode and otherwise from the driver's
// own published pair. A failed kernel query falls back to that pair, but a closed interface in
// that mode is an error.
ASIOError LumenoDriver::getSamplePosition(ASIOSamples* position, ASIOTimeStamp* timeStamp) {
    if (!position || !timeStamp)
        return ASE_InvalidParameter;
    if (kernelPositionMode) {
        if (!slots[currentInterface].isOpen)
            return ASE_HWMalfunction;
        UaAsioPosition kernel{};
        if (KsGetAsioPosition(currentInterface, &kernel)) {
            SplitHiLo(kernel.SamplePosition, position->hi, position->lo);
            SplitHiLo(kernel.SystemTimeNs, timeStamp->hi, timeStamp->lo);
            return ASE_OK;
        }
    }
    // Samples and time come from one read, so they belong together. start publishes 0 samples with
    // a zero time, which is the answer until a newer pair is published.
    const PositionHandOver::Pair own = ownPosition.Read();
    SplitHiLo(own.samples, position->hi, position->lo);
    *timeStamp = own.time;
    return ASE_OK;
}

// The host fills in channel and isInput, and the rest is the answer. The channel is a driver-wide
// number, counted across the interfaces in slot order.
ASIOError LumenoDriver::getChannelInfo(ASIOChannelInfo* info) {
    if (!info)
        return ASE_InvalidParameter;
    const bool input = info->isInput != ASIOFalse;
    const LONG total = input ? totalInputs : totalOutputs;
    if (info->channel < 0 || info->channel >= total)
        return ASE_InvalidParameter;
    info->type = ASIOSTInt32LSB;
    info->channelGroup = 0;
    const LONG* active = input ? activeInputs : activeOutputs;
    const LONG activeCount = input ? activeInputCount : activeOutputCount;
    // The search covers only the first activeCount entries. With none active it ends at once and
    // gives ASIOFalse.
    info->isActive = std::find(active, active + activeCount, info->channel) != active + activeCount
                         ? ASIOTrue
                         : ASIOFalse;
    // Starts at 0 so that the group is defined even if the name query sets none; the result of
    // that query does not affect the return value.
    ULONG group = 0;
    if (input)
        KsGetInputChannelName(info->channel, info->name, &group);
    else
        KsGetOutputChannelName(info->channel, info->name, &group);
    info->channelGroup = static_cast<std::int32_t>(group);
    return ASE_OK;
}
