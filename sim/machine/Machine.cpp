/*
 * Runs a simulated machine from boot to shutdown on top of the kernel and USB simulations. Boot
 * installs process-wide settings and test hooks, seeds the registry, registers the driver and then
 * plugs the devices, because plugging enumerates and starts a device at once. Requests made
 * afterwards go to the first device and settle before they return. Shutdown removes the devices,
 * drops the bus and clears the hooks, so that the next machine in the process does not inherit
 * them.
 */
#include "sim/machine/Machine.h"

#include "driver/KsDeviceContext.h"
#include "driver/TestHooks.h"
#include "platform/base/RegistryProcess.h"
#include "platform/base/Utf16.h"
#include "sim/machine/AudioEndpointStore.h"

#include <chrono>

namespace MachineSim {

namespace {

void SetDword(const plat::RegKey& key, std::u16string_view name, DWORD value) {
    plat::ProcessRegistry().SetValue(key, name, REG_DWORD, &value, sizeof value);
}

// Asks the kernel for its current mode, not the options, so Settle follows the clock really in
// force.
bool Stepped() {
    return NtSim::GetClockMode() == NtSim::ClockMode::Stepped;
}

} // namespace

Machine::Machine(MachineOptions options) : options_(std::move(options)) {}

// The pool report is lost here; call Shutdown directly to see it.
Machine::~Machine() {
    if (!shutDown_)
        Shutdown();
}

void Machine::Seed() {
    plat::RegistryStore& registry = plat::ProcessRegistry();
    plat::RegKey key;
    registry.CreateKey(nullptr, kCommonKey, plat::RegistryView::Native, 0, key);
    plat::RegKey service;
    if (registry.CreateKey(nullptr, kServiceKey, plat::RegistryView::Native, 0, service) ==
        plat::RegResult::Ok) {
        SetDword(service, u"Type", 1);         // a kernel driver
        SetDword(service, u"Start", 3);        // started on demand, by Plug and Play
        SetDword(service, u"ErrorControl", 1); // a failure is logged and the boot goes on
    }
    plat::RegKey categories;
    registry.CreateKey(nullptr, kMediaCategoriesKey, plat::RegistryView::Native, 0, categories);
    for (const char16_t* tree : {u"\\Render", u"\\Capture"}) {
        plat::RegKey endpoints;
        registry.CreateKey(nullptr, std::u16string(kAudioEndpointsKey) + tree,
                           plat::RegistryView::Native, 0, endpoints);
    }
    // Runs last, so the hook finds the machine's keys in place and can replace their values.
    if (options_.seed)
        options_.seed();
}

void Machine::InstallDriver() {
    for (const char16_t* id : kDriverHardwareIds)
        NtSim::RegisterDriverModule(id, kServiceName, kDriverModule);
}

bool Machine::Boot() {
    NtSim::SetClockMode(options_.clock);
    NtSim::SetOsVersion(options_.os);
    NtSim::SetSystemRoutineAbsent(u"RtlIsNtDdiVersionAvailable", !options_.ddiRoutine);
    SetTestStreamLayout(options_.streamLayout);
    SetTestMidiLayout(options_.midiLayout);
    SetTestProductRecord(options_.productRecord);
    SetTestTransportMode(options_.transportMode);
    SetTestClockSources(options_.clockSources);
    Seed();
    InstallDriver();
    bus_ = std::make_unique<UsbSim::UsbBus>(options_.firstFrame);
    if (options_.clock == NtSim::ClockMode::RealTime)
        bus_->SetPunctualFrameClock(options_.punctualFrameClockNs);
    // Set after the seeding and the creation of the bus, so that the faults fall on the plug-in
    // and what follows it.
    if (options_.poolFaults)
        NtSim::SetPoolFaultPlanForEveryTag(*options_.poolFaults);
    bool started = PlugDevice(options_.device);
    for (size_t i = 0; i < options_.moreDevices.size(); ++i) {
        const MoreDevice& more = options_.moreDevices[i];
        // The layout hook is one per process, so a device's own layout is swapped in just before
        // its plug-in. The Settle below lets the start finish before the machine's layout comes
        // back.
        if (more.streamLayout)
            SetTestStreamLayout(more.streamLayout);
        moreDevices_.push_back(std::make_shared<TavrinSim::TavrinDevice>(more.device));
        // With the default port 3, further devices sit at ports 4, 5 and so on.
        morePdos_.push_back(
            bus_->Plug(moreDevices_.back(), options_.port + 1 + static_cast<ULONG>(i)));
        Settle();
        SetTestStreamLayout(options_.streamLayout);
        started = started && morePdos_.back() != nullptr &&
                  NtSim::GetDeviceState(morePdos_.back()) == NtSim::DeviceState::Started;
    }
    if (options_.poolFaults)
        NtSim::SetPoolFaultPlanForEveryTag(NtSim::FaultPlan::Never());
    return started;
}

// Shared by Boot and Replug. It replaces device_ and pdo_, and succeeds when the device is started
// and the driver has attached a KS device to it.
bool Machine::PlugDevice(const TavrinSim::TavrinConfig& config) {
    device_ = std::make_shared<TavrinSim::TavrinDevice>(config);
    // The bus enumerates at once: the driver is loaded, the device added and started.
    pdo_ = bus_->Plug(device_, options_.port);
    if (pdo_ != nullptr && options_.timing)
        bus_->SetTiming(options_.port, *options_.timing);
    Settle();
    return pdo_ != nullptr && NtSim::GetDeviceState(pdo_) == NtSim::DeviceState::Started &&
           KsDevice() != nullptr;
}

// Runs once; a later call just returns the current report. The order matters: devices are removed
// while the bus still exists, and the report comes after everything the machine holds is released,
// so what it lists was left behind.
std::string Machine::Shutdown() {
    if (shutDown_)
        return NtSim::PoolReport();
    shutDown_ = true;
    // A device without a function driver, or one already removed by an earlier request, gets no
    // second removal.
    for (PDEVICE_OBJECT pdo : morePdos_)
        if (pdo != nullptr && NtSim::FunctionDriver(pdo) != nullptr &&
            NtSim::GetDeviceState(pdo) != NtSim::DeviceState::Removed)
            NtSim::RemoveDevice(pdo);
    if (pdo_ != nullptr && NtSim::FunctionDriver(pdo_) != nullptr &&
        NtSim::GetDeviceState(pdo_) != NtSim::DeviceState::Removed)
        NtSim::RemoveDevice(pdo_);
    Settle();
    bus_.reset();
    pdo_ = nullptr;
    device_.reset();
    morePdos_.clear();
    moreDevices_.clear();
    Settle();
    NtSim::ClearDriverRegistrations();
    SetTestStreamLayout(nullptr);
    SetTestMidiLayout(nullptr);
    SetTestProductRecord(nullptr);
    SetTestTransportMode(0);
    SetTestClockSources(nullptr);
    NtSim::ClearPoolFaultPlans();
    NtSim::ResetOsVersion();
    return NtSim::PoolReport();
}

// Returns the request's own status, taken before settling. It acts on pdo_, which is null between
// Unplug and Replug.
NTSTATUS Machine::Pnp(UCHAR minorFunction, NtSim::Irql irql) {
    const NTSTATUS status = NtSim::SendPnp(pdo_, minorFunction, irql);
    Settle();
    return status;
}

NTSTATUS Machine::SetPower(DEVICE_POWER_STATE state, NtSim::Irql irql) {
    const NTSTATUS status = NtSim::SetDevicePower(pdo_, state, irql);
    Settle();
    return status;
}

void Machine::Unplug() {
    bus_->Unplug(options_.port);
    // Cleared so that KsDevice and Context return null from here on. device_ stays, so Tavrin()
    // still gives the unplugged device until Replug replaces it.
    pdo_ = nullptr;
    Settle();
}

bool Machine::Replug(std::optional<TavrinSim::TavrinConfig> device) {
    return PlugDevice(device ? *device : options_.device);
}

void Machine::Settle(ULONG ms) {
    // In real time the sleep comes first, so that work falling due during it is also waited for.
    // Stepped mode runs ready work first, so that timers it sets count from the present time
    // before the clock moves.
    if (!Stepped()) {
        if (ms != 0)
            NtSim::Advance(std::chrono::milliseconds(ms));
        NtSim::RunUntilIdle();
        return;
    }
    NtSim::RunUntilIdle();
    if (ms != 0)
        NtSim::Advance(std::chrono::milliseconds(ms));
}

bool Machine::SettleUntil(const std::function<bool()>& done, ULONG maxMs) {
    Settle();
    // The condition is tested before the limit: with maxMs 2 it is tested at 0, 1 and 2 ms, and
    // with 0 just once.
    for (ULONG ms = 0; !done(); ++ms) {
        if (ms == maxMs)
            return false;
        Settle(1);
    }
    return true;
}

PKSDEVICE Machine::KsDevice() const {
    if (pdo_ == nullptr || NtSim::FunctionDriver(pdo_) == nullptr)
        return nullptr;
    PDEVICE_OBJECT top = IoGetAttachedDevice(pdo_);
    // When the top of the stack is the PDO itself, no driver has attached a device above it.
    return top != pdo_ ? KsGetDeviceForDeviceObject(top) : nullptr;
}

KsDeviceContext* Machine::Context() const {
    PKSDEVICE device = KsDevice();
    return device != nullptr ? static_cast<KsDeviceContext*>(device->Context) : nullptr;
}

std::u16string Machine::ControlPath() const {
    const std::vector<std::u16string> paths = ControlPaths();
    return paths.empty() ? std::u16string() : paths.front();
}

std::vector<std::u16string> Machine::ControlPaths() const {
    return InterfacePaths(KSCATEGORY_TOPOLOGY, kControlReference);
}

std::vector<std::u16string> InterfacePaths(const GUID& category, const std::u16string& reference) {
    // The backslash is part of the suffix, so a reference that is merely the tail of a longer one
    // does not match.
    const std::u16string suffix = u"\\" + reference;
    std::vector<std::u16string> paths;
    for (const std::u16string& link : NtSim::EnabledDeviceInterfaces(category)) {
        // The size test comes first because the subtraction would wrap for a link shorter than the
        // suffix.
        if (link.size() > suffix.size() &&
            plat::Utf16EqualNoCase(link.substr(link.size() - suffix.size()), suffix))
            paths.push_back(u"\\\\?\\" + link.substr(4));
    }
    return paths;
}

std::u16string InterfacePath(const GUID& category, const std::u16string& reference) {
    const std::vector<std::u16string> paths = InterfacePaths(category, reference);
    return paths.empty() ? std::u16string() : paths.front();
}

bool Machine::DriverLoaded() const {
    return NtSim::DriverLoaded(kServiceName);
}

} // namespace MachineSim
