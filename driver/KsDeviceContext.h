// The context of one kernel-streaming device: everything the driver keeps per device, and its
// answers to Plug and Play and power.
//
// Model. The context lives in the KSDEVICE's object bag. It owns the product device (with its
// runtime, engines and transport), the audio and MIDI stream-client managers, the remove lock
// that every deferred work item, armed timer and USB request holds, and the lists of open
// control, audio and MIDI filters. It tracks the Plug and Play state (with the state before),
// turns the device's and the audio client manager's reports into the control filter's events and
// topology rebuilds, and answers for the filters whether anything streams. Every filter, pin and
// factory finds it as the Context of its KSDEVICE (GetDeviceContext).
//
// Threads: dispatch routines and work items run at PASSIVE_LEVEL; listener reports may come at
// DISPATCH_LEVEL. Power transitions hold the power mutex; the state words are atomic.
#pragma once

#include "driver/ControlFilterList.h"
#include "driver/KsFilterBase.h"
#include "driver/KsObject.h"
#include "driver/ProductDevice.h"
#include "driver/UsbAudioDeviceListener.h"
#include "driver/engine/AudioClientManager.h"
#include "driver/midi/MidiClientManager.h"
#include "driver/runtime/IDeviceContext.h"
#include "platform/ks/Ks.h"

#include <atomic>

class AudioFilterFactory;
class ControlFilter;
class KsDeviceContext;
struct EndpointDescription;

constexpr ULONG DeviceWorkTag = PoolTag("VxDe");
constexpr ULONG RemoveLockTag = PoolTag("EDXV");
constexpr ULONG ShortHardwareIdChars = 21;
constexpr ULONG UnknownOsVersion = 0xFFFFFFFF;

// The device context of the device that owns a KS object (device, factory, filter or pin); null
// when the device has none.
KsDeviceContext* GetDeviceContext(PVOID ksObject);

// The common registry key, in the kernel's form.
inline constexpr WCHAR CommonKeyRoot[] = u"\\Registry\\Machine\\";
inline constexpr WCHAR CommonKeyDrivers[] = u"Software\\Ostrum\\Audio\\Drivers";
inline constexpr WCHAR CommonKeyGuid[] = u"{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}";

class KsDeviceContext final : public KsObject,
                              public UsbAudioDeviceListener,
                              public AudioClientOwner,
                              public IDeviceContext {
public:
    // Plug and Play states.
    enum PnpState : ULONG {
        NotStarted = 0,
        Started = 1,
        StopPending = 2,
        RemovePending = 3,
        SurpriseRemoved = 4, // not yet acted on
        Stopped = 5,
        SurpriseStopped = 6,
        Removed = 7,
        PoweredDown = 8,
    };

    // The dispatch Add: a new context in the device's bag, initialised. A context whose product
    // device or managers cannot be had fails the add; the bag frees what exists.
    static NTSTATUS Add(PKSDEVICE device);
    ~KsDeviceContext() override;

    // Dispatch members, named as the device dispatch routines.
    NTSTATUS Start(PIRP irp, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST untranslated);
    NTSTATUS PostStart();
    NTSTATUS QueryStop(PIRP irp);
    void CancelStop(PIRP irp);
    void Stop(PIRP irp);
    NTSTATUS QueryRemove(PIRP irp);
    void CancelRemove(PIRP irp);
    // Waits until every holder of the remove lock has released it; the acquire's status.
    NTSTATUS Remove(PIRP irp);
    NTSTATUS QueryCapabilities(PIRP irp, PDEVICE_CAPABILITIES capabilities);
    void SurpriseRemoval(PIRP irp);
    NTSTATUS QueryPower(PIRP irp, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from);
    // Transitions into and out of D0 only; deferred to a work item above PASSIVE_LEVEL or while
    // one is queued.
    void SetPower(PIRP irp, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from);

    // The product device exists and is started.
    bool IsDeviceStarted();
    bool IsTopologyPending() const { return topologyPending.load(); }
    // The NTDDI version of the running system, cached.
    ULONG GetOsVersion();

    // Filter lists: the create and close dispatch of every filter.
    NTSTATUS AddControlFilter(ControlFilter* filter);
    void RemoveControlFilter(ControlFilter* filter);
    NTSTATUS AddAudioFilter(PKSFILTER filter) { return audioFilters.Add(filter); }
    void RemoveAudioFilter(PKSFILTER filter) { audioFilters.Remove(filter); }
    NTSTATUS AddMidiFilter(PKSFILTER filter) { return midiFilters.Add(filter); }
    void RemoveMidiFilter(PKSFILTER filter) { midiFilters.Remove(filter); }
    // A filter opened (the all-closed event clears) or closed (it is set when none is open).
    void ClearFilterEvent();
    void SetFilterEvent();

    // KsGenerateEvents on every open control filter, no data.
    void RaiseEvent(const GUID& eventSet, ULONG eventId);
    void RaiseDeviceEvent();
    void RaiseRequestEvent();
    // Sets the notification event of every open control filter.
    void SignalNotifyEvents();
    bool IsAsioRunning();
    bool IsAudioPinRunning();
    bool IsMidiPinRunning();
    // Whether some open MIDI filter still lists the pin among its capture pins; when one does,
    // `whileListed` (if any) runs on the pin under that filter's lock.
    bool IsAnyMidiPinOf(PKSPIN pin, KsFilterBase::PinVisitor whileListed = nullptr,
                        PVOID context = nullptr);
    // An ASIO channel runs, an audio pin runs or an external clock is selected.
    bool IsRateLocked();
    void SetAsioStatusBits(ULONG bits);
    // Every open control filter's ASIO channel learns the new rate.
    void UpdateAsioBufferSizes(ULONG rate);
    // A consistent view of the stream configuration and the current rate index: both read until
    // their generations agree. False when they do not agree within a bounded number of reads or
    // nothing can be read.
    bool ConfigSnapshot(StreamConfig* config, ULONG* rateIndex);

    // The audio topology, then the MIDI filter factories.
    NTSTATUS BuildFilterFactories();
    // One audio filter factory per endpoint of the current stream configuration: retires the old
    // endpoints, then enables a matching disabled factory or creates one for each. Above
    // PASSIVE_LEVEL it is deferred to a work item, with topology-pending set meanwhile.
    NTSTATUS BuildTopology();
    // Reuses a disabled factory that matches the description, else creates one (under the device
    // mutex).
    NTSTATUS EnableAudioFactory(const EndpointDescription& description);
    // Disables every audio factory that has a context.
    void DisableAudioFactories();
    // The factory's device classes to `enable`; its enabled flag follows on success.
    NTSTATUS SetFactoryState(AudioFilterFactory* factory, BOOLEAN enable);
    // Rewrites the stored formats of this device's endpoints in the system's endpoint store to
    // `rate`; deferred to a work item above PASSIVE_LEVEL.
    NTSTATUS UpdateEndpointFormats(ULONG rate);
    NTSTATUS CreateMidiFactories();
    // Disables every factory's interfaces and, with no filter open, frees their create items.
    void RemoveFactories();

    // UsbAudioDeviceListener
    void OnDeviceChanged(const UaClockSourceState& clockSource, ULONG statusWord,
                         ULONG sampleRate) override;
    void OnTopologyChanged() override;
    void OnStateChanged() override;
    void OnRequestEvent() override;
    void OnStateChangedAgain() override;
    // AudioClientOwner
    void OnClientsChanged(ULONG flag) override;
    void OnClientsRestarted(LONG generation, ULONG rate) override;
    // IDeviceContext
    NTSTATUS AcquireRemoveLock(PVOID tag) override;
    void ReleaseRemoveLock(PVOID tag) override;
    BOOLEAN IsStarted() override { return state.load() == Started; }
    PDEVICE_OBJECT GetFunctionalDeviceObject() override;
    PDEVICE_OBJECT GetPhysicalDeviceObject() override;
    PDEVICE_OBJECT GetLowerDeviceObject() override;

    PKSDEVICE KsDevice() const { return device; }
    ProductDevice* Device() const { return product; }
    AudioClientManager* AudioClients() const { return audioClients; }
    MidiClientManager* MidiClients() const { return midiClients; }
    ULONG State() const { return state.load(); }
    ULONG PreviousState() const { return previousState.load(); }
    // The PnP manager's hardware ID (null when it could not be read) and its first characters.
    const WCHAR* HardwareId() const { return hardwareId; }
    const WCHAR* ShortHardwareId() const { return shortHardwareId; }
    const WCHAR* RegistryPath() const { return registryPath; }
    LONG OpenFilters() const { return openFilters.load(); }
    PKEVENT AllFiltersClosed() { return &filtersClosed; }
    LONG QueuedPowerItems() const { return queuedPowerItems.load(); }

    // Whether the running system offers an NTDDI version (the transport's test).
    static bool OsVersionAvailable(ULONG version);

private:
    struct PowerWork;

    explicit KsDeviceContext(PKSDEVICE device);
    NTSTATUS Initialize();
    void ReadHardwareId();
    void WriteMediaCategoryNames();
    // Step 3 of a rebuild: disables the old endpoints, or keeps the digital outputs of a
    // configuration with a digital-output sub-stream.
    void RetireEndpoints(const StreamConfig& config);
    // The stereo (or group) endpoints of one direction, then its multichannel one.
    void BuildDirection(const StreamConfig& config, bool capture, ULONG firstAudioCount,
                        EndpointDescription& description);
    static void TopologyWorkItem(PDEVICE_OBJECT deviceObject, PVOID context);
    static void UpdateEndpointFormatsWorkItem(PDEVICE_OBJECT deviceObject, PVOID context);
    // Rewrites the endpoints of one endpoint-store tree; the last registry status.
    NTSTATUS UpdateEndpointTree(const WCHAR* tree, ULONG rate, PVOID keyInfo, PWSTR pathBuffer);
    // previous := state; state := next.
    void EnterState(ULONG next);
    void ApplyPowerState(bool up);
    static void PowerWorkItem(PDEVICE_OBJECT deviceObject, PVOID context);

    PKSDEVICE device;
    IO_REMOVE_LOCK removeLock;
    std::atomic<ULONG> previousState{NotStarted};
    std::atomic<ULONG> state{NotStarted};
    KEVENT filtersClosed;
    std::atomic<LONG> openFilters{0};
    std::atomic<bool> topologyPending{false};
    ControlFilterList controlFilters;
    LockedFilterList audioFilters;
    LockedFilterList midiFilters;
    WCHAR* hardwareId = nullptr;      // tag VxDe, NUL-padded
    WCHAR* shortHardwareId = nullptr; // tag VxDe, 22 characters
    std::atomic<ULONG> osVersion{UnknownOsVersion};
    ProductDevice* product = nullptr;
    AudioClientManager* audioClients = nullptr;
    MidiClientManager* midiClients = nullptr;
    std::atomic<LONG> queuedPowerItems{0};
    KMUTEX powerMutex;
    WCHAR registryPath[DeviceKeyPathChars + 1] = {};
};
