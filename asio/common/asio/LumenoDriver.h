// LumenoDriver: the ASIO driver object that a host creates through the module's class factory.
//
// Model: one object aggregates up to four device interfaces, each the control filter of one
// device, held in an InterfaceSlot with its own handle and its own binding of the device-control
// client library. Construction discovers the interfaces (the client library finds the devices,
// the registry maps each to its control filter's path), opens them, agrees one sample rate and
// numbers the channels of all open interfaces into one driver-wide map (at most 20 per direction
// and interface, 80 per direction in all). The object talks to the kernel driver only by the
// property wrappers below; every streaming control goes to the current interface, while buffer
// sizes, rates and buffer lists go to every open interface.
//
// Threads: the host's threads call the IASIO methods; a device-event thread waits for the kernel
// driver's removal or stop of the device and closes the interfaces; the request worker runs
// posted client-library calls; the client library calls back on its own thread with device-ready
// reports, which reopen a closed interface. `lock` serialises closing and reopening interfaces
// with the callback's view of the object; `streamLock` serialises start, stop and the buffers
// between the host's threads and the device-event thread, which stops a running stream itself.
// Destruction first marks the object closing, stops the request worker and ends the device-event
// thread, sends monitoring off while the devices are still connected, then disconnects them, so
// that no callback, device event or queued request reaches an object being torn down.
#pragma once

#include "DeviceControl/GeneratedCode/Engine/Inc/PellicorInterface.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/SpecialParamIDs.h"
#include "asio/common/asio/Asio.h"
#include "asio/common/asio/AsyncRequestWorker.h"
#include "asio/common/asio/ComObjectBase.h"
#include "asio/common/asio/KernelDeviceHandle.h"
#include "asio/common/asio/PositionHandOver.h"
#include "driver/UsbAudioProtocol.h"
#include "platform/win32/Sync.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

// The module's one class, also the interface identifier a host asks the object for.
inline constexpr CLSID CLSID_Lumeno = UsbAudioCommonGuid;

constexpr ULONG kMaxInterfaces = 4;
constexpr ULONG kMaxChannels = 80;                         // per direction, all interfaces
constexpr ULONG kMaxInterfaceChannels = UaAsioMaxChannels; // per direction and interface
constexpr ULONG kLastPathSize = 260;
constexpr LONG kMaxSampleRateRounds = 100;
// How long stop waits for the buffer-switch thread to end.
constexpr DWORD kStopWaitMs = 1000;

// Parameters of the client library that the driver reports or sends.
constexpr std::int32_t PARAM_ID_DEVICE_READY = kDeviceReadyParamID;
constexpr std::int32_t PARAM_ID_MONITOR_ENABLE = -240;   // bool: monitoring on
constexpr std::int32_t PARAM_ID_MONITOR_OVERRIDE = -241; // bool: the host controls monitoring
constexpr std::int32_t PARAM_ID_MONITOR_GAINS = -242;    // the 24-byte gain record, by reference
static_assert(PARAM_ID_MONITOR_GAINS == kFirstMonitoringParamID &&
              PARAM_ID_MONITOR_ENABLE == kLastMonitoringParamID);

// Host messages of the vendor extensions.
constexpr std::int32_t kVendorMessageDeviceEvent = 207;

// The message of a failed init.
inline constexpr char kNoHardwareMessage[] = "No hardware was found.";

struct InterfaceSlot {
    KernelDeviceHandle handle;
    // The handle is open and the interface takes part.
    std::atomic<BOOL> isOpen{FALSE};
    UaDeviceInfo info{};
    char lastPath[kLastPathSize] = {};
    // The device's identity as the client library reported it.
    VX::Variant device;
    // This slot's own binding of the client library.
    std::optional<VX::PellicorInterface> client;
    // ConnectDevice succeeded; the device is disconnected at destruction.
    bool connected = false;
    // The interface's channels in the driver-wide map (its counts, limited).
    ULONG mappedInputs = 0;
    ULONG mappedOutputs = 0;
};

class LumenoDriver final : public DelegatingInterface<IASIO>, public ComObjectBase {
public:
    explicit LumenoDriver(IUnknown* outer);
    ~LumenoDriver() override;

    // IASIO (the IUnknown operations come from the bases).
    ASIOBool init(void* systemHandle) override;
    void getDriverName(char* name) override;
    std::int32_t getDriverVersion() override;
    void getErrorMessage(char* text) override;
    ASIOError start() override;
    ASIOError stop() override;
    ASIOError getChannels(std::int32_t* inputs, std::int32_t* outputs) override;
    ASIOError getLatencies(std::int32_t* input, std::int32_t* output) override;
    ASIOError getBufferSize(std::int32_t* minimum, std::int32_t* maximum, std::int32_t* preferred,
                            std::int32_t* granularity) override;
    ASIOError canSampleRate(ASIOSampleRate rate) override;
    ASIOError getSampleRate(ASIOSampleRate* rate) override;
    ASIOError setSampleRate(ASIOSampleRate rate) override;
    ASIOError getClockSources(ASIOClockSource* clocks, std::int32_t* count) override;
    ASIOError setClockSource(std::int32_t reference) override;
    ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* timeStamp) override;
    ASIOError getChannelInfo(ASIOChannelInfo* info) override;
    ASIOError createBuffers(ASIOBufferInfo* infos, std::int32_t count, std::int32_t bufferSize,
                            ASIOCallbacks* callbacks) override;
    ASIOError disposeBuffers() override;
    ASIOError controlPanel() override;
    ASIOError future(std::int32_t selector, void* argument) override;
    ASIOError outputReady() override;

    // The object behind the non-delegating IUnknown that CreateLumenoDriver gives.
    static LumenoDriver* FromUnknown(IUnknown* unknown) {
        return static_cast<LumenoDriver*>(static_cast<ComObjectBase*>(unknown));
    }
    IASIO* Asio() { return this; }

    // Kernel property wrappers: each sends one request on the slot's handle and answers whether
    // it succeeded (false without a request for a slot whose handle is closed, or an index of 4
    // or more). Commands send the u32 1. Data of a get-request is valid only on true.
    bool KsGetDeviceInfo(ULONG slot, UaDeviceInfo* info);
    bool KsGetDeviceVersion(ULONG slot, UaDeviceVersion* version);
    bool KsSetDeviceSampleRate(ULONG slot, ULONG rate);
    bool KsGetDeviceSampleRate(ULONG slot, ULONG* rate);
    bool KsSetDeviceBufferSize(ULONG slot, ULONG frames);
    bool KsGetDeviceBufferSize(ULONG slot, ULONG* frames);
    bool KsSetDeviceNotifyEvent(ULONG slot, HANDLE event);
    bool KsClearDeviceNotifyEvent(ULONG slot);
    bool KsGetDeviceSyncState(ULONG slot, ULONG* state);
    bool KsGetSampleRateState(ULONG slot, UaSampleRateState* state);
    bool KsGetSampleRateEntry(ULONG slot, ULONG index, UaSampleRateEntry* entry);
    bool KsGetAsioClockSources(ULONG slot, UaClockSources* sources);
    // Sends the record with the wanted source in the index field at offset 4.
    bool KsSetAsioClockSources(ULONG slot, const UaClockSources* sources);
    // The buffer lists in the build's own pointer width, and in a given one.
    bool KsSetAsioInputBuffers(ULONG slot, const UaAsioBufferList* list) {
        return KsSetAsioBuffers(slot, KSPROPERTY_UAASIO_INPUT_BUFFERS, list);
    }
    bool KsSetAsioOutputBuffers(ULONG slot, const UaAsioBufferList* list) {
        return KsSetAsioBuffers(slot, KSPROPERTY_UAASIO_OUTPUT_BUFFERS, list);
    }
    template <class Pointer>
    bool KsSetAsioBuffers(ULONG slot, ULONG id, const UaAsioBufferListT<Pointer>* list) {
        return SendSet(slot, KSPROPSETID_UsbAudioAsio, id, list, sizeof(*list));
    }
    bool KsSetAsioEvents(ULONG slot, HANDLE half0, HANDLE half1);
    bool KsClearAsioEvents(ULONG slot);
    bool KsClearAsioInputBuffers(ULONG slot);
    bool KsClearAsioOutputBuffers(ULONG slot);
    bool KsSetAsioOutputReady(ULONG slot, ULONG half);
    bool KsStartAsio(ULONG slot);
    bool KsStopAsio(ULONG slot);
    bool KsGetAsioStatus(ULONG slot, ULONG* status);
    bool KsGetAsioPosition(ULONG slot, UaAsioPosition* position);
    // By driver-wide channel number: the name narrowed to 8 bits (the low byte of each code unit,
    // at most 31 characters) and NUL-terminated in the caller's 32 bytes, which are cleared
    // first, and the channel's group; on failure the name stays empty and group is not written.
    bool KsGetInputChannelName(LONG channel, char* name, ULONG* group);
    bool KsGetOutputChannelName(LONG channel, char* name, ULONG* group);
    bool KsCanAsioSampleRate(ULONG slot, ULONG rate);
    bool KsGetAsioLatencies(ULONG slot, UaAsioLatencies* latencies);
    bool KsGetAsioBufferSizeRange(ULONG slot, UaAsioBufferSizeRange* range);

    // Interface discovery and closing.
    ULONG EnumerateInterfaces();
    // The driver-wide channel map over the open slots, within the limits; totals count mapped
    // channels.
    void BuildChannelMap();
    bool DiscoverInterfaces();
    // Reopens a filled slot that is closed; true when it opened.
    bool OpenInterface(ULONG slot);
    void CloseInterfaces();
    bool CheckDeviceVersion();

    // The device-event thread.
    bool StartDeviceEventThread();
    void StopDeviceEventThread();

    // Ends the buffer-switch thread that stop told to end: waits up to `wait` ms, then closes its
    // handle and both half events. A thread that is still running (a host call inside its switch,
    // or the caller is that thread) keeps them: it ends at its next wake, and a later call from
    // another thread closes them. True when nothing of a thread is left; the channel blocks left
    // to it are freed then.
    bool EndBufferSwitchThread(DWORD wait);

    // Input monitoring through the client library (ASE_SUCCESS always).
    ASIOError SetMonitorEnable(bool on);
    ASIOError SetMonitorOverride(bool on, bool atOnce);
    void SendMonitorOverride(bool on);
    // A queued request: sent unless one asked for later was sent at once meanwhile.
    void SendQueuedMonitorOverride(bool on, ULONG ask);
    // SendQueuedMonitorOverride as a request of the worker: (driver, on, ask).
    static LONG SendMonitorOverrideRequest(ULONG64 driver, ULONG64 on, ULONG64 ask, ULONG64);

    // The client library's callback: context is the driver object.
    static void ClientCallback(void* context, const VX::Variant* device, const VX::Variant* values);

    // Streaming: one buffer switch of the host for half index, its time-info form, and the
    // output-ready report of a half with the kernel driver's status turned into host messages.
    void OnHalfBufferDone(ULONG index);
    void CallBufferSwitchTimeInfo(ULONG index);
    void PollAsioStatus(ULONG index);
    static ASIOTimeStamp GetSystemTimeNanoseconds();

    // Vendor extensions and input monitoring.
    ASIOError SetInputMonitor(const ASIOInputMonitor& monitor);
    // Gains in dB of one driver-wide input channel, to its interface's device; ASE_InvalidParameter
    // and nothing sent for a channel that the channel map does not hold.
    ASIOError SendMonitorGains(double first, double second, LONG channel);
    // Whether the channel map holds this driver-wide input channel.
    bool IsMappedInput(LONG channel) const { return channel >= 0 && channel < totalInputs; }

    // Fields, in the order of the object's data model.
    LONG maxBufferSize = 0;
    std::atomic<ASIOCallbacks*> hostCallbacks{nullptr};
    ULONG interfaceCount = 0;
    InterfaceSlot slots[kMaxInterfaces];
    LONG totalInputs = 0;
    LONG totalOutputs = 0;
    std::atomic<bool> threadStop{false};
    std::atomic<bool> running{false};
    ULONG lastStatus = 0;
    ULONG currentInterface = 0;
    HANDLE halfEvents[2] = {};
    ULONG64 kernelPosition = 0;
    LONGLONG wakeTime = 0;
    ULONG currentHalf = 0;
    std::atomic<bool> threadReady{false};
    HANDLE bufferSwitchThread = nullptr;
    std::atomic<DWORD> bufferSwitchThreadId{0};
    HANDLE deviceEventThread = nullptr;
    HANDLE deviceEvent = nullptr;
    KernelDeviceHandle* inputHandle[kMaxChannels] = {};
    LONG inputInterface[kMaxChannels] = {};
    KernelDeviceHandle* outputHandle[kMaxChannels] = {};
    LONG outputInterface[kMaxChannels] = {};
    LONG inputLocal[kMaxChannels] = {};
    LONG outputLocal[kMaxChannels] = {};
    double sampleRate = 0.0;
    CRITICAL_SECTION lock;
    UaClockSources clockSources{};
    std::atomic<BOOL> kernelPositionMode{FALSE};
    std::atomic<LONG> vendorStatusValue{0};
    LONG currentClockSource = 0;
    ASIOBool directProcess = ASIOTrue;
    BOOL interfacesFound = FALSE;
    std::atomic<ULONG> outputReadyHalf{0};
    ULONG statusReadCount = 0;
    bool monitorEnabled = false;
    std::atomic<bool> monitorOverride{false}; // the override last sent
    // Under overrideLock: the override last asked for, sent at once or posted to the worker; the
    // number of the last request, and of the last one sent at once.
    std::mutex overrideLock;
    bool monitorOverrideRequested = false;
    ULONG overrideAsks = 0;
    ULONG overrideSentAtOnce = 0;
    std::atomic<bool> vendorMode{false};
    AsyncRequestWorker worker;
    ASIOTime asioTime{};
    // ownSamplePosition with ownSystemTime: samples counted by the driver itself (+bufferSize per
    // buffer switch) and the system time of the switch that counted them, handed to the host's
    // threads as one pair.
    PositionHandOver ownPosition;
    void* inputBlocks[kMaxChannels] = {};
    void* outputBlocks[kMaxChannels] = {};
    // Channel blocks that disposeBuffers let go while the buffer-switch thread had not ended (a
    // host callback that outlasted stop's wait, or a host disposing inside its own switch): the
    // host may still write into them, so they are freed once the thread has ended (streamLock).
    std::vector<void*> blocksLeftToTheThread;
    LONG activeInputs[kMaxChannels] = {};
    LONG activeOutputs[kMaxChannels] = {};
    LONG bufferSize = 0;
    LONG activeInputCount = 0;
    LONG activeOutputCount = 0;
    std::atomic<bool> initialized{false};
    std::atomic<bool> hostUsesOutputReady{false};
    bool timeInfoMode = false;
    char errorMessage[128] = {};
    ULONG expectedEvent = 0;
    std::atomic<bool> deviceEventStop{false};
    std::atomic<DWORD> deviceEventThreadId{0};
    // Destruction has begun (guarded by lock): client callbacks do nothing more.
    bool closing = false;
    // Serialises the status polls of the host's outputReady and of the buffer-switch thread
    // (statusReadCount, lastStatus and the messages they send).
    std::recursive_mutex statusLock;
    // Serialises start, stop, createBuffers and disposeBuffers, on the host's threads and on the
    // device-event thread: the half events, the thread's handle and the channel blocks are
    // created and closed under it, each once.
    std::recursive_mutex streamLock;
    // Time flags and rate that host calls hand to the next time-info switch.
    std::atomic<std::uint32_t> pendingTimeFlags{0};
    std::atomic<double> timeInfoRate{0.0};

private:
    IUnknown* ControllingUnknown() const override { return Controller(); }
    IUnknown* FindInterface(REFIID iid) override;

    void InitInterfaceSlots();
    void ReleaseInterfaceSlots();

    static DWORD BufferSwitchThreadMain(LPVOID self);
    void RunBufferSwitchThread();
    ULONG64 WakeTimeNanoseconds() const;
    void SendStatusMessages(ULONG status);
    ASIOError FutureVendor(std::int32_t selector, void* argument);

    static DWORD DeviceEventThreadMain(LPVOID self);
    void RunDeviceEventThread();
    void OnClientValues(const VX::Variant& device, const VX::Variant& values);
    // A bool parameter through every filled slot's binding, for the slot's device, whether the
    // slot is open or not; the client library's answers are not looked at.
    void SendToEverySlot(std::int32_t id, bool on);

    // The request of a wrapper: the header filled, then KsPropertyCall on the slot's handle.
    bool Send(ULONG slot, const GUID& set, ULONG id, ULONG flags, void* data, ULONG size);
    bool SendIndexed(ULONG slot, const GUID& set, ULONG id, ULONG index, void* data, ULONG size);
    bool SendSet(ULONG slot, const GUID& set, ULONG id, const void* data, ULONG size);
    bool SendCommand(ULONG slot, ULONG id);
    bool GetChannelName(ULONG id, KernelDeviceHandle* const* handles, const LONG* locals,
                        LONG channel, char* name, ULONG* group);
};

// The class table's creation function: a new driver object as its non-delegating IUnknown, null
// when it could not be allocated; result is left alone.
IUnknown* CreateLumenoDriver(IUnknown* outer, HRESULT* result);

// A zero-filled block for one channel's two halves, registered as memory of the process so that
// the kernel driver can map it; FreeChannelBlock takes it back.
void* AllocateChannelBlock(size_t bytes);
void FreeChannelBlock(void* block);
