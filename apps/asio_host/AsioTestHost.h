// The ASIO test host: boots the simulated machine in real time with the registry and the client
// library's stand-in seeded for the product, loads the ASIO driver module by name, creates the
// driver through its class factory and runs it as an ASIO host would (init, the queries, buffers
// for every channel, start, streaming, stop, dispose, release). Its buffer switch writes the
// output pattern (HostPattern.h) without allocating or locking, measures the wake-up latency of
// each switch from the kernel's setting of the half event, and the device's OUT log is checked
// against what it wrote. With loopback the device's inputs carry its first outputs back, and the
// host finds each output frame in its inputs: the round trip it measures over the clean switches
// (RoundTripMeter.h) is printed beside the latencies the driver reports. The program and the
// integration tests share it.
#pragma once

#include "apps/asio_host/GlitchAttribution.h"
#include "apps/asio_host/RoundTripMeter.h"
#include "asio/common/asio/Asio.h"
#include "platform/base/WakeJournal.h"

#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace AsioHost {

struct Options {
    double seconds = 10.0;
    std::int32_t bufferSize = 0; // 0: the driver's preferred size
    bool timeInfo = false;       // answer kAsioSupportsTimeInfo and take bufferSwitchTimeInfo
    int load = 0;                // busy threads spinning beside the stream
    // The device's inputs return its first two outputs after a fixed delay; the round trip is
    // measured.
    bool loopback = false;
};

struct Report {
    // Setup.
    std::string module;
    double seconds = 0;
    int load = 0;
    std::string memory; // whether the process's memory was locked (plat::LockProcessMemory)
    std::int32_t bufferSize = 0;
    double sampleRate = 0;
    // Driver.
    std::string driverName;
    std::int32_t driverVersion = 0;
    std::int32_t inputs = 0;
    std::int32_t outputs = 0;
    std::int32_t inputLatency = 0;
    std::int32_t outputLatency = 0;
    // The scheduling each thread of interest got (role, "real-time (priority P)" or "normal").
    std::vector<std::pair<std::string, std::string>> threads;
    // Switches; the expected count is the halves the device clock ran from start to stop.
    std::uint64_t switches = 0;
    std::uint64_t expectedSwitches = 0;
    bool alternated = false;
    // Wake-up latency in microseconds (of the switches measured).
    std::uint64_t measured = 0;
    double latencyMedian = 0;
    double latencyP99 = 0;
    double latencyMax = 0;
    std::uint64_t lateHalves = 0;
    std::uint64_t missedHalves = 0;
    // Host messages by selector.
    std::map<std::int32_t, std::uint64_t> messages;
    // Data.
    std::uint64_t framesVerified = 0;
    std::uint32_t channelsVerified = 0;
    std::uint64_t mismatchedFrames = 0;
    std::uint64_t tornRuns = 0; // runs of mismatched frames
    std::uint64_t discontinuities = 0;
    std::uint64_t silentFramesAfterStart = 0;
    std::uint64_t dropouts = 0; // runs of them
    // Each discontinuity, dropout, torn run and missed half by cause (GlitchCause), with the
    // largest late wake named for the kernel's, the hardware's and the processors' stalls; and the
    // late wakes of the machine's threads and of the processor probe.
    std::array<std::uint64_t, kGlitchCauses> glitchCauses = {};
    std::array<LONGLONG, kGlitchCauses> glitchLargest = {};
    std::vector<std::pair<std::string, plat::WakeTotals>> lateWakes;
    // The timeline of each unexplained glitch (GlitchTimeline.h), the first few of them.
    std::vector<std::string> unexplainedTimelines;
    // Round trip (with loopback): the device's own delay, and what the host measured over the
    // clean switches (RoundTripMeter.h).
    bool loopback = false;
    std::uint32_t deviceDelay = 0;
    RoundTripMeter::Result roundTrip;
    // The first IASIO call that did not answer what the host expected, or another failure.
    std::string failure;

    // The exit code's rule: every call as expected, a full half verified, no mismatch, alternating
    // indices, no discontinuity or dropout in what the device played, no half the kernel completed
    // without its switch, and the switches within one of the halves the device clock ran. Late
    // switches that the stream absorbed are reported, not failed.
    bool Passed() const;
    std::string FailureReason() const;
    // "key: value" lines, stable for scripts.
    void Print(std::ostream& out) const;
    // The glitches by cause and the late wakes of the machine's threads.
    void PrintAttribution(std::ostream& out) const;
};

// Runs the whole session; the report says how it went.
Report Run(const Options& options);

} // namespace AsioHost
