/*
 * Sets up the per-device context and links the open filters with the product device and the
 * stream-client managers. Add creates the object, gives it to the KS object bag, publishes it as
 * the device's Context and only then initialises it; GetDeviceContext finds it there. Reports from
 * the product device and the audio clients arrive in the On... methods and leave as KS events to
 * the open control filters, or start a topology rebuild, a rate selection or an endpoint-format
 * update. The count of open filters drives the all-closed event and decides whether
 * RemoveFactories may free create items.
 */
#include "driver/KsDeviceContext.h"

#include "driver/ControlFilter.h"
#include "driver/usb/UsbTransport.h"

#include <cstring>

namespace {

// The OS versions GetOsVersion tries, newest first; none available: 5.0.
constexpr ULONG kOsVersions[] = {NTDDI_WIN8,  NTDDI_WIN7, NTDDI_VISTASP1,
                                 NTDDI_VISTA, NTDDI_WS03, NTDDI_WINXP};
constexpr ULONG kOldestOsVersion = 0x05000000;
// Reads of the configuration and the rate index before a snapshot gives up.
constexpr int kSnapshotAttempts = 64;

// Appends `text` to the NUL-terminated buffer of `capacity` characters, cutting what does not fit.
void Append(WCHAR* buffer, ULONG capacity, const WCHAR* text) {
    // The search stops at capacity, so a buffer without a NUL is neither overrun nor changed.
    ULONG length = 0;
    while (length < capacity && buffer[length] != 0)
        ++length;
    // One place stays reserved for the NUL: with capacity 8 and 5 characters present, "abcd" adds
    // only "ab" and the NUL goes to index 7.
    for (ULONG i = 0; text[i] != 0 && length + 1 < capacity; ++i)
        buffer[length++] = text[i];
    if (length < capacity)
        buffer[length] = 0;
}

} // namespace

// Null also comes back before Add has set the Context, so callers must check the result.
KsDeviceContext* GetDeviceContext(PVOID ksObject) {
    PKSDEVICE device = ksObject != nullptr ? KsGetDevice(ksObject) : nullptr;
    return device != nullptr ? static_cast<KsDeviceContext*>(device->Context) : nullptr;
}

bool KsDeviceContext::OsVersionAvailable(ULONG version) {
    return IsNtDdiVersionAvailable(version);
}

KsDeviceContext::KsDeviceContext(PKSDEVICE device) : device(device) {
    // A notification event stays set until it is cleared, so it releases every waiter and not just
    // one.
    KeInitializeEvent(&filtersClosed, NotificationEvent, FALSE);
    IoInitializeRemoveLock(&removeLock, RemoveLockTag, 0, 1000);
    KeInitializeMutex(&powerMutex, 0);
}

// Also runs on a partly initialised context, where the later members are still null. The client
// managers go before the product device because they were built on engines that belong to its
// runtime.
KsDeviceContext::~KsDeviceContext() {
    if (hardwareId != nullptr)
        ExFreePoolWithTag(hardwareId, DeviceWorkTag);
    if (shortHardwareId != nullptr)
        ExFreePoolWithTag(shortHardwareId, DeviceWorkTag);
    delete audioClients;
    delete midiClients;
    delete product;
}

NTSTATUS KsDeviceContext::Add(PKSDEVICE device) {
    auto* context = new KsDeviceContext(device);
    if (context == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    // The object bag may only be changed while the device mutex is held.
    KsAcquireDevice(device);
    const NTSTATUS status = KsAddItemToObjectBag(device->Bag, context, DeleteKsObject);
    KsReleaseDevice(device);
    if (!NT_SUCCESS(status)) {
        // The bag did not take the context, so it is still ours to delete. Once the bag has it, a
        // failed Initialize must not delete it, or it would be freed twice.
        delete context;
        return status;
    }
    device->Context = context;
    return context->Initialize();
}

// Builds the registry path first because the product device takes it, then the product device,
// whose runtime supplies the engines for both managers. An early return leaves the finished
// members to the destructor.
NTSTATUS KsDeviceContext::Initialize() {
    Append(registryPath, DeviceKeyPathChars + 1, CommonKeyRoot);
    Append(registryPath, DeviceKeyPathChars + 1, CommonKeyDrivers);
    Append(registryPath, DeviceKeyPathChars + 1, u"\\");
    Append(registryPath, DeviceKeyPathChars + 1, CommonKeyGuid);

    product = new ProductDevice(this, registryPath);
    if (product == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    product->SetListener(this);
    audioClients = new AudioClientManager(&product->GetRuntime()->Engine());
    if (audioClients == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    audioClients->SetOwner(this);
    midiClients = new MidiClientManager(&product->GetRuntime()->MidiEngine());
    if (midiClients == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;

    // A hardware ID that cannot be read does not fail the add; its pointers just stay null.
    ReadHardwareId();
    if (GetOsVersion() >= NTDDI_VISTA)
        WriteMediaCategoryNames();
    return STATUS_SUCCESS;
}

void KsDeviceContext::ReadHardwareId() {
    PDEVICE_OBJECT pdo = device->PhysicalDeviceObject;
    ULONG length = 0;
    // Asking with an empty buffer yields the needed size in bytes; any answer other than "too
    // small" means there is no ID to fetch.
    if (IoGetDeviceProperty(pdo, DevicePropertyHardwareID, 0, nullptr, &length) !=
        STATUS_BUFFER_TOO_SMALL)
        return;
    // Two extra zeroed characters guarantee termination of the string list whatever the property
    // returns: a 60-byte ID gets 64 bytes.
    const ULONG bytes = length + 2 * sizeof(WCHAR);
    auto* id = static_cast<WCHAR*>(ExAllocatePoolWithTag(NonPagedPool, bytes, DeviceWorkTag));
    if (id == nullptr)
        return;
    std::memset(id, 0, bytes);
    if (!NT_SUCCESS(IoGetDeviceProperty(pdo, DevicePropertyHardwareID, length, id, &length))) {
        ExFreePoolWithTag(id, DeviceWorkTag);
        return;
    }
    // Published only once it is filled. If the short copy cannot be allocated, the full ID is
    // still kept.
    hardwareId = id;
    const ULONG shortBytes = (ShortHardwareIdChars + 1) * sizeof(WCHAR);
    auto* shortId =
        static_cast<WCHAR*>(ExAllocatePoolWithTag(NonPagedPool, shortBytes, DeviceWorkTag));
    if (shortId == nullptr)
        return;
    std::memset(shortId, 0, shortBytes);
    // At most the characters the ID has.
    for (ULONG i = 0; i < ShortHardwareIdChars && id[i] != 0; ++i)
        shortId[i] = id[i];
    shortHardwareId = shortId;
}

// State.

void KsDeviceContext::EnterState(ULONG next) {
    // The exchange yields the state being left: going from Started to StopPending leaves
    // previousState at Started, which CancelStop relies on.
    previousState.store(state.exchange(next));
}

bool KsDeviceContext::IsDeviceStarted() {
    return product != nullptr && product->IsStarted();
}

ULONG KsDeviceContext::GetOsVersion() {
    ULONG version = osVersion.load();
    if (version != UnknownOsVersion)
        return version;
    version = kOldestOsVersion;
    // The list runs from newest to oldest, so the first hit is the highest version offered: on
    // Windows 7 the Windows 8 test fails and NTDDI_WIN7 is taken.
    for (ULONG candidate : kOsVersions) {
        if (OsVersionAvailable(candidate)) {
            version = candidate;
            break;
        }
    }
    osVersion.store(version);
    return version;
}

// Remove lock and device objects.

NTSTATUS KsDeviceContext::AcquireRemoveLock(PVOID tag) {
    return IoAcquireRemoveLock(&removeLock, tag);
}

void KsDeviceContext::ReleaseRemoveLock(PVOID tag) {
    IoReleaseRemoveLock(&removeLock, tag);
}

PDEVICE_OBJECT KsDeviceContext::GetFunctionalDeviceObject() {
    return device->FunctionalDeviceObject;
}

PDEVICE_OBJECT KsDeviceContext::GetPhysicalDeviceObject() {
    return device->PhysicalDeviceObject;
}

PDEVICE_OBJECT KsDeviceContext::GetLowerDeviceObject() {
    return device->NextDeviceObject;
}

// Filters and their events.

NTSTATUS KsDeviceContext::AddControlFilter(ControlFilter* filter) {
    return controlFilters.Add(filter->Filter());
}

void KsDeviceContext::RemoveControlFilter(ControlFilter* filter) {
    controlFilters.Remove(filter->Filter());
}

void KsDeviceContext::ClearFilterEvent() {
    openFilters.fetch_add(1);
    KeClearEvent(&filtersClosed);
}

void KsDeviceContext::SetFilterEvent() {
    // fetch_sub returns the count before the decrement, hence the extra -1: closing one of two
    // filters gives 1 and leaves the event alone, closing the last gives 0 and sets it.
    if (openFilters.fetch_sub(1) - 1 <= 0)
        KeSetEvent(&filtersClosed, IO_NO_INCREMENT, FALSE);
}

namespace {

// Valid only for entries of controlFilters; the audio and MIDI filters are kept in lists of their
// own.
ControlFilter* ControlOf(PKSFILTER filter) {
    return static_cast<ControlFilter*>(filter->Context);
}

} // namespace

void KsDeviceContext::RaiseEvent(const GUID& eventSet, ULONG eventId) {
    controlFilters.ForEach([&](PKSFILTER filter) {
        KsGenerateEvents(filter, &eventSet, eventId, 0, nullptr, nullptr, nullptr);
    });
}

void KsDeviceContext::RaiseDeviceEvent() {
    RaiseEvent(KSEVENTSETID_UsbAudioDevice, KSEVENT_UA_CHANGED);
}

void KsDeviceContext::RaiseRequestEvent() {
    RaiseEvent(KSEVENTSETID_UsbAudioRequest, KSEVENT_UA_CHANGED);
}

void KsDeviceContext::SignalNotifyEvents() {
    controlFilters.ForEach([](PKSFILTER filter) { ControlOf(filter)->SignalNotifyEvent(); });
}

bool KsDeviceContext::IsAsioRunning() {
    return controlFilters.Any(
        [](PKSFILTER filter) { return ControlOf(filter)->Asio().IsRunning(); });
}

bool KsDeviceContext::IsRateLocked() {
    return IsAsioRunning() || IsAudioPinRunning() ||
           (product != nullptr && product->HasExternalClock());
}

void KsDeviceContext::SetAsioStatusBits(ULONG bits) {
    controlFilters.ForEach([bits](PKSFILTER filter) { ControlOf(filter)->Asio().AddStatus(bits); });
}

void KsDeviceContext::UpdateAsioBufferSizes(ULONG rate) {
    controlFilters.ForEach(
        [rate](PKSFILTER filter) { ControlOf(filter)->Asio().OnSampleRateChanged(rate); });
}

bool KsDeviceContext::ConfigSnapshot(StreamConfig* config, ULONG* rateIndex) {
    if (product == nullptr || audioClients == nullptr)
        return false;
    // The configuration and the rate index are read separately, so a change may fall between them.
    // If the configuration carries generation 7 and the index 8, both are read again. After a
    // false return the outputs may hold such a mismatched pair and must not be used.
    for (int attempt = 0; attempt < kSnapshotAttempts; ++attempt) {
        audioClients->GetStreamConfig(config);
        LONG generation = 0;
        *rateIndex = product->GetRateIndex(&generation);
        if (generation == config->generation)
            return true;
    }
    return false;
}

NTSTATUS KsDeviceContext::BuildFilterFactories() {
    // The MIDI factories are created even when the topology fails, but the topology's error is the
    // one reported.
    const NTSTATUS status = BuildTopology();
    const NTSTATUS midi = CreateMidiFactories();
    return NT_SUCCESS(status) ? midi : status;
}

void KsDeviceContext::RemoveFactories() {
    // The device mutex keeps the factory list stable during the walk.
    KsAcquireDevice(device);
    auto header = *static_cast<KSDEVICE_HEADER*>(device->FunctionalDeviceObject->DeviceExtension);
    for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(device);
         factory != nullptr;) {
        // Fetched before the create items are freed, so the walk does not need the factory
        // afterwards.
        PKSFILTERFACTORY next = KsFilterFactoryGetNextSiblingFilterFactory(factory);
        KsFilterFactorySetDeviceClassesState(factory, FALSE);
        // An open filter still depends on its factory, so then the interfaces are only disabled
        // and the create items stay.
        if (openFilters.load() == 0)
            KsFreeObjectCreateItemsByContext(header, factory);
        factory = next;
    }
    KsReleaseDevice(device);
}

// Listener reports.

void KsDeviceContext::OnDeviceChanged(const UaClockSourceState&, ULONG, ULONG) {
    RaiseDeviceEvent();
}

// May be called at DISPATCH_LEVEL, since BuildTopology defers itself to a work item there.
void KsDeviceContext::OnTopologyChanged() {
    BuildTopology();
}

void KsDeviceContext::OnStateChanged() {
    RaiseDeviceEvent();
}

void KsDeviceContext::OnRequestEvent() {
    RaiseRequestEvent();
}

void KsDeviceContext::OnStateChangedAgain() {
    OnStateChanged();
}

// Control filters are told in every case. Only with a zero flag and a global ASIO rate set is that
// rate then looked up in the configuration and selected.
void KsDeviceContext::OnClientsChanged(ULONG flag) {
    RaiseDeviceEvent();
    const ULONG asioRate = AsioClientChannel::GlobalSampleRate();
    if (flag != 0 || asioRate == 0 || audioClients == nullptr)
        return;
    StreamConfig config;
    audioClients->GetStreamConfig(&config);
    for (ULONG i = 0; i < config.rateCount; ++i) {
        // SelectRate takes an index, not a rate: with rates 44100, 48000 and 96000, an ASIO rate
        // of 48000 selects index 1. The index has meaning only within this configuration, so its
        // generation goes along. A rate that is not listed selects nothing.
        if (config.rates[i] == asioRate) {
            LONG generation = config.generation;
            audioClients->SelectRate(&generation, i);
            return;
        }
    }
}

void KsDeviceContext::OnClientsRestarted(LONG, ULONG rate) {
    // The system routine is looked up at PASSIVE_LEVEL only; above it the cached answer stays.
    if (KeGetCurrentIrql() == PASSIVE_LEVEL) {
        // Dropping the cached value forces a new query, and the call below refills the cache for
        // callers above PASSIVE_LEVEL.
        osVersion.store(UnknownOsVersion);
        GetOsVersion();
    }
    UpdateEndpointFormats(rate);
}
