// The machine a host streams on keeps no OUT log that grows with the run: the device records
// each packet for the host's checker and keeps only the last.
#include "apps/asio_host/StreamMachine.h"

#include <gtest/gtest.h>

#include <vector>

namespace AsioHost {
namespace {

TEST(StreamMachineTest, TheDevicesOutLogKeepsOnlyTheLastPacketHoweverLongTheRun) {
    MachineSim::MachineOptions options = StreamMachineOptions();
    EXPECT_EQ(options.clock, NtSim::ClockMode::RealTime);
    EXPECT_GT(options.punctualFrameClockNs, 0);
    // Booted on the stepped clock here; the log is the device's whatever the clock.
    options.clock = NtSim::ClockMode::Stepped;
    options.punctualFrameClockNs = 0;
    MachineSim::Machine machine(options);
    ASSERT_TRUE(machine.Boot());
    TavrinSim::OutLog& log = machine.Tavrin().Log();
    log.Clear();
    const TavrinSim::SampleFormat format{2, 4, 24};
    for (ULONG frame = 0; frame < 100; ++frame) {
        const std::vector<UCHAR> bytes(48 * 8, static_cast<UCHAR>(frame));
        log.Record(frame, 0, 1, 1, frame * 10'000, format, bytes.data(),
                   static_cast<ULONG>(bytes.size()));
    }
    EXPECT_EQ(log.PacketCount(), 100u);
    const std::vector<TavrinSim::OutPacket> kept = log.Packets();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].frame, 99u);
}

} // namespace
} // namespace AsioHost
