// The simulated machine: one process holding the registry as an installer leaves it, a USB bus with
// a Tavrin plugged in, and the kernel with the driver loaded for it through Plug and Play.
//
// Model. Boot seeds the registry (the common key, the driver's service key, then the options'
// seeding hook), registers the driver shared object for the product's hardware IDs, sets the OS
// version, plugs the device variant asked for into a new bus and lets the PnP manager load the
// driver, add and start the device. From then on the machine plays the system's part: Plug and
// Play and power requests in any order and at either IRQL, a surprise unplug and a re-plug, and an
// orderly shutdown (removal, unplug, unload) that ends with the pool report. Everything runs on the
// calling thread or, in real time, on the kernel's own threads; in stepped mode each call returns
// once what it started has run to idle.
#pragma once

#include "platform/ks/Ks.h"
#include "platform/nt/Sim.h"
#include "sim/tavrin/TavrinDevice.h"
#include "sim/usb/UsbBus.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct StreamConfig;
struct MidiConfig;
struct UsbProductRecord;
struct TestClockSources;
class KsDeviceContext;

namespace MachineSim {

// The hardware IDs the driver is registered for: the identity table's three functions and the
// product's own ID.
inline constexpr const char16_t* kDriverHardwareIds[] = {
    u"USB\\VID_7A51&PID_103B", u"USB\\VID_7A51&PID_203B", u"USB\\VID_7A51&PID_003B",
    u"USB\\VID_7A51&PID_1033"};
inline constexpr char16_t kServiceName[] = u"TavrinAudio";
inline constexpr char kDriverModule[] = "driver";
inline constexpr char16_t kCommonKey[] = u"\\Registry\\Machine\\Software\\Ostrum\\Audio\\Drivers\\"
                                         u"{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}";
inline constexpr char16_t kServiceKey[] =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\TavrinAudio";
// The root under which drivers register the names of their media categories.
inline constexpr char16_t kMediaCategoriesKey[] =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories";
// The control filter's reference string.
inline constexpr char16_t kControlReference[] = u"{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}";

// A further device on the bus, with the stream layout its driver configures at its start in
// place of the machine's (null: the machine's). A layout must outlive the machine; a later
// start of the device (after a Plug and Play stop) takes the machine's layout.
struct MoreDevice {
    TavrinSim::TavrinConfig device = TavrinSim::TavrinConfig::Product();
    const StreamConfig* streamLayout = nullptr;
};

struct MachineOptions {
    NtSim::ClockMode clock = NtSim::ClockMode::Stepped;
    TavrinSim::TavrinConfig device = TavrinSim::TavrinConfig::Product();
    ULONG port = 3;
    ULONG firstFrame = 1000;
    std::optional<UsbSim::PortTiming> timing; // the port's timing once plugged
    // 6.2 with RtlIsNtDdiVersionAvailable by default.
    NtSim::OsVersion os{6, 2, 9200, 0};
    bool ddiRoutine = true;
    // A pool fault plan over every tag, in force from the plug-in until the boot has settled.
    std::optional<NtSim::FaultPlan> poolFaults;
    // Layouts the device uses in place of the product's (null: the product's); installed for the
    // machine's lifetime.
    const StreamConfig* streamLayout = nullptr;
    const MidiConfig* midiLayout = nullptr;
    // The transport description in place of the product's (null: the product's), for a stream
    // layout with inputs; installed for the machine's lifetime.
    const UsbProductRecord* productRecord = nullptr;
    // The runtime's transport mode in place of the product's (0: the product's), and clock
    // sources in place of its internal clock alone (null: the product's); installed for the
    // machine's lifetime.
    ULONG transportMode = 0;
    const TestClockSources* clockSources = nullptr;
    // In real time, the bus's frame clock waits actively for the last this many nanoseconds
    // before each frame (UsbBus::SetPunctualFrameClock); 0: the kernel's timers wake it.
    LONGLONG punctualFrameClockNs = 0;
    // Further registry values, seeded after the machine's own keys.
    std::function<void()> seed;
    // Further devices, plugged after the first at the ports that follow its port; they stay on
    // the bus until Shutdown removes them.
    std::vector<MoreDevice> moreDevices;
};

class Machine {
public:
    explicit Machine(MachineOptions options = {});
    // Shuts down when that has not been done.
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Seeds, plugs and boots; true when the device was added and started.
    bool Boot();
    // Removes the device (query and remove), unplugs it, unloads the driver and clears what the
    // machine installed. Returns the kernel's pool report: empty when nothing is left.
    std::string Shutdown();

    // Plug and Play and power requests to the device, at PASSIVE_LEVEL unless asked otherwise.
    NTSTATUS Pnp(UCHAR minorFunction, NtSim::Irql irql = NtSim::Irql::Passive);
    NTSTATUS QueryStop() { return Pnp(IRP_MN_QUERY_STOP_DEVICE); }
    NTSTATUS CancelStop() { return Pnp(IRP_MN_CANCEL_STOP_DEVICE); }
    NTSTATUS Stop() { return Pnp(IRP_MN_STOP_DEVICE); }
    NTSTATUS Start() { return Pnp(IRP_MN_START_DEVICE); }
    NTSTATUS QueryRemove() { return Pnp(IRP_MN_QUERY_REMOVE_DEVICE); }
    NTSTATUS CancelRemove() { return Pnp(IRP_MN_CANCEL_REMOVE_DEVICE); }
    NTSTATUS Remove() { return Pnp(IRP_MN_REMOVE_DEVICE); }
    NTSTATUS SurpriseRemoval(NtSim::Irql irql) { return Pnp(IRP_MN_SURPRISE_REMOVAL, irql); }
    NTSTATUS SetPower(DEVICE_POWER_STATE state, NtSim::Irql irql = NtSim::Irql::Passive);
    // The device leaves the bus as if pulled out (surprise removal, and removal once no handle
    // is open); Replug plugs a new one of the variant given (the machine's by default).
    void Unplug();
    bool Replug(std::optional<TavrinSim::TavrinConfig> device = std::nullopt);

    // Stepped: runs what is runnable, then moves the clock by `ms` (0: not at all) running what
    // falls due. Real time: waits until the kernel is idle, or sleeps.
    void Settle(ULONG ms = 0);
    // Settles a millisecond at a time until `done` holds, for at most `maxMs`; whether it held.
    bool SettleUntil(const std::function<bool()>& done, ULONG maxMs = 5000);

    // The device as the driver sees it (null when it has no KS device or context).
    PKSDEVICE KsDevice() const;
    KsDeviceContext* Context() const;
    // The user-mode path of the control filter's device interface ("" when it is not enabled).
    std::u16string ControlPath() const;
    // The paths of every enabled control filter, the devices' in the order they registered.
    std::vector<std::u16string> ControlPaths() const;
    bool DriverLoaded() const;

    UsbSim::UsbBus& Bus() { return *bus_; }
    TavrinSim::TavrinDevice& Tavrin() { return *device_; }
    PDEVICE_OBJECT Pdo() const { return pdo_; }
    const MachineOptions& Options() const { return options_; }

private:
    void Seed();
    void InstallDriver();
    bool PlugDevice(const TavrinSim::TavrinConfig& config);

    MachineOptions options_;
    std::unique_ptr<UsbSim::UsbBus> bus_;
    std::shared_ptr<TavrinSim::TavrinDevice> device_;
    PDEVICE_OBJECT pdo_ = nullptr;
    std::vector<std::shared_ptr<TavrinSim::TavrinDevice>> moreDevices_;
    std::vector<PDEVICE_OBJECT> morePdos_;
    bool shutDown_ = false;
};

// The user-mode paths of the enabled interfaces of `category` whose reference string is
// `reference` (letters compared without case), in the order they registered.
std::vector<std::u16string> InterfacePaths(const GUID& category, const std::u16string& reference);
// The first of them, "" when there is none.
std::u16string InterfacePath(const GUID& category, const std::u16string& reference);

} // namespace MachineSim
