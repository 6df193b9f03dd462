// The ASIO driver interface as a host and a driver share it: the IASIO object interface, the
// records a host hands to a driver and receives from it, the result codes, the callbacks a host
// offers, and the selectors of future() and of the host's message callback. A host loads the
// driver's COM server module, creates the driver object asking for the driver's class identifier
// as the interface identifier, and calls these methods on its own threads.
//
// Every `long` of the published interface is a 32-bit signed value here (int32_t), so that the
// records have the same layout on every platform of one pointer width; the pointer-sized fields
// (buffer pointers, callbacks) follow the build.
#pragma once

#include "platform/com/Unknown.h"

#include <cstdint>

using ASIOError = std::int32_t;
using ASIOBool = std::int32_t;
using ASIOSampleRate = double;
using ASIOSampleType = std::int32_t;

constexpr ASIOBool ASIOFalse = 0;
constexpr ASIOBool ASIOTrue = 1;

// Result codes.
constexpr ASIOError ASE_OK = 0;
constexpr ASIOError ASE_SUCCESS = 0x3F4847A0; // success of future()
constexpr ASIOError ASE_NotPresent = -1000;
constexpr ASIOError ASE_HWMalfunction = -999;
constexpr ASIOError ASE_InvalidParameter = -998;
constexpr ASIOError ASE_InvalidMode = -997;
constexpr ASIOError ASE_SPNotAdvancing = -996;
constexpr ASIOError ASE_NoClock = -995;
constexpr ASIOError ASE_NoMemory = -994;

// Sample types; this driver's channels are all 32-bit little-endian integers.
constexpr ASIOSampleType ASIOSTInt32LSB = 18;

// A 64-bit sample count or time in two 32-bit words, high word first.
struct ASIOSamples {
    std::uint32_t hi;
    std::uint32_t lo;
};
// A system time in nanoseconds, as two 32-bit words.
struct ASIOTimeStamp {
    std::uint32_t hi;
    std::uint32_t lo;
};

struct ASIOClockSource {
    std::int32_t index;
    std::int32_t associatedChannel;
    std::int32_t associatedGroup;
    ASIOBool isCurrentSource;
    char name[32];
};

struct ASIOChannelInfo {
    std::int32_t channel; // in
    ASIOBool isInput;     // in
    ASIOBool isActive;
    std::int32_t channelGroup;
    ASIOSampleType type;
    char name[32];
};

struct ASIOBufferInfo {
    ASIOBool isInput;        // in
    std::int32_t channelNum; // in
    void* buffers[2];        // out: the two halves of the channel's buffer
};

// Flags of AsioTimeInfo.
constexpr std::uint32_t kSystemTimeValid = 1;
constexpr std::uint32_t kSamplePositionValid = 2;
constexpr std::uint32_t kSampleRateValid = 4;
constexpr std::uint32_t kSpeedValid = 8;
constexpr std::uint32_t kSampleRateChanged = 0x10;
constexpr std::uint32_t kClockSourceChanged = 0x20;

struct AsioTimeInfo {
    double speed;
    ASIOTimeStamp systemTime;
    ASIOSamples samplePosition;
    ASIOSampleRate sampleRate;
    std::uint32_t flags;
    char reserved[12];
};

// Flags of ASIOTimeCode.
constexpr std::uint32_t kTcValid = 1;
constexpr std::uint32_t kTcRunning = 2;

struct ASIOTimeCode {
    double speed;
    ASIOSamples timeCodeSamples;
    std::uint32_t flags;
    char future[64];
};

struct ASIOTime {
    std::int32_t reserved[4];
    AsioTimeInfo timeInfo;
    ASIOTimeCode timeCode;
};

// The host's callbacks. bufferSwitch (or bufferSwitchTimeInfo when the host answers
// kAsioSupportsTimeInfo) runs on the driver's real-time thread once per half buffer: the host
// processes half `index` and returns; it must not block. asioMessage may come from any of the
// driver's threads.
struct ASIOCallbacks {
    void (*bufferSwitch)(std::int32_t index, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate rate);
    std::int32_t (*asioMessage)(std::int32_t selector, std::int32_t value, void* message,
                                double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, std::int32_t index, ASIOBool directProcess);
};

// Selectors of the host's asioMessage.
constexpr std::int32_t kAsioSelectorSupported = 1;
constexpr std::int32_t kAsioEngineVersion = 2;
constexpr std::int32_t kAsioResetRequest = 3;
constexpr std::int32_t kAsioBufferSizeChange = 4;
constexpr std::int32_t kAsioResyncRequest = 5;
constexpr std::int32_t kAsioLatenciesChanged = 6;
constexpr std::int32_t kAsioSupportsTimeInfo = 7;
constexpr std::int32_t kAsioSupportsTimeCode = 8;

// Selectors of future().
constexpr std::int32_t kAsioEnableTimeCodeRead = 1;
constexpr std::int32_t kAsioDisableTimeCodeRead = 2;
constexpr std::int32_t kAsioSetInputMonitor = 3;
constexpr std::int32_t kAsioTransport = 4;
constexpr std::int32_t kAsioSetInputGain = 5;
constexpr std::int32_t kAsioGetInputMeter = 6;
constexpr std::int32_t kAsioSetOutputGain = 7;
constexpr std::int32_t kAsioGetOutputMeter = 8;
constexpr std::int32_t kAsioCanInputMonitor = 9;
constexpr std::int32_t kAsioCanTimeInfo = 10;
constexpr std::int32_t kAsioCanTimeCode = 11;

// The argument of kAsioSetInputMonitor.
struct ASIOInputMonitor {
    std::int32_t input; // -1: all inputs
    std::int32_t output;
    std::int32_t gain; // 0x20000000 = 0 dB
    ASIOBool state;
    std::int32_t pan; // 0: first side only, 0x7FFFFFFF: second side only
};

// The driver object's interface; its slots are IUnknown's three and these, in this order.
class IASIO : public IUnknown {
public:
    virtual ASIOBool init(void* systemHandle) = 0;
    virtual void getDriverName(char* name) = 0; // up to 32 bytes with the NUL
    virtual std::int32_t getDriverVersion() = 0;
    virtual void getErrorMessage(char* text) = 0; // up to 128 bytes with the NUL
    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getChannels(std::int32_t* inputs, std::int32_t* outputs) = 0;
    virtual ASIOError getLatencies(std::int32_t* input, std::int32_t* output) = 0;
    virtual ASIOError getBufferSize(std::int32_t* minimum, std::int32_t* maximum,
                                    std::int32_t* preferred, std::int32_t* granularity) = 0;
    virtual ASIOError canSampleRate(ASIOSampleRate rate) = 0;
    virtual ASIOError getSampleRate(ASIOSampleRate* rate) = 0;
    virtual ASIOError setSampleRate(ASIOSampleRate rate) = 0;
    virtual ASIOError getClockSources(ASIOClockSource* clocks, std::int32_t* count) = 0;
    virtual ASIOError setClockSource(std::int32_t reference) = 0;
    virtual ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* timeStamp) = 0;
    virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
    virtual ASIOError createBuffers(ASIOBufferInfo* infos, std::int32_t count,
                                    std::int32_t bufferSize, ASIOCallbacks* callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual ASIOError controlPanel() = 0;
    virtual ASIOError future(std::int32_t selector, void* argument) = 0;
    virtual ASIOError outputReady() = 0;

protected:
    ~IASIO() = default;
};

static_assert(sizeof(ASIOClockSource) == 48 && sizeof(ASIOChannelInfo) == 52);
static_assert(sizeof(ASIOInputMonitor) == 20);
static_assert(sizeof(AsioTimeInfo) == 48 && sizeof(ASIOTimeCode) == 88);
static_assert(sizeof(ASIOTime) == 16 + 48 + 88);
