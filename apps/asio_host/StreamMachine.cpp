#include "apps/asio_host/StreamMachine.h"

namespace AsioHost {

namespace {

// The frame clock sleeps to this long before each frame and waits the rest actively.
constexpr LONGLONG kFrameClockSpinNs = 300'000;

} // namespace

MachineSim::MachineOptions StreamMachineOptions(MachineSim::MachineOptions base) {
    base.clock = NtSim::ClockMode::RealTime;
    base.punctualFrameClockNs = kFrameClockSpinNs;
    base.device.outLogWindow = 1;
    return base;
}

} // namespace AsioHost
