// A driver object that discovered one device whose control filter is the recording fake, and the
// fake's script for it: a device with a few channels at 48 kHz whose ASIO answers a test changes
// (refused output-ready reports, a status word, failing requests). The host's callbacks record
// the messages and buffer switches they receive.
#pragma once

#include "tests/asio/KsPropertyFake.h"
#include "tests/asio/LumenoTestSupport.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace LumenoTest {

inline constexpr char kFakePath[] = "\\\\?\\fake#asio#control";

// What the scripted device answers; tests change it between calls.
struct FakeDeviceState {
    std::mutex lock;
    ULONG inputs = 4;
    ULONG outputs = 6;
    ULONG rate = 48000;
    ULONG bufferSize = 512;
    std::set<ULONG> legalSizes{64, 128, 256, 512, 1024, 2048, 4096};
    std::set<ULONG> rates{48000};
    bool outputReadyRefused = false;
    ULONG status = 0; // returned by the status read
    ULONG syncState = 1;
    ULONG64 position = 0;
    // Requests (set, id) that fail.
    std::set<std::pair<bool, ULONG>> failing; // (ASIO set, id)
    UaDeviceInfo info{};
};

// A host that records what reaches it.
class RecordingHost {
public:
    RecordingHost();
    ~RecordingHost();
    ASIOCallbacks callbacks{};

    std::vector<std::pair<std::int32_t, std::int32_t>> Messages(); // (selector, value)
    void ClearMessages();
    std::vector<std::int32_t> Switches();
    // The time-info flags each time-info switch saw.
    std::vector<std::uint32_t> TimeFlags();
    // Waits (bounded) until n switches arrived; false on the time-out.
    bool WaitSwitches(size_t n);
    // Runs inside switch number n (from 0) on the driver's thread, before it returns.
    std::function<void(size_t n)> onSwitch;
    // Runs inside every host message but kAsioSupportsTimeInfo, on the sender's thread, after
    // the message is recorded.
    std::function<void(std::int32_t selector)> onMessage;
    // What the host answers per selector (default: 1 for kAsioSupportsTimeInfo... see .cpp).
    std::atomic<std::int32_t> bufferSizeChangeAnswer{1};
    std::atomic<std::int32_t> timeInfoAnswer{0};

private:
    static RecordingHost* s_current;
    static void BufferSwitch(std::int32_t index, ASIOBool);
    static void RateChanged(ASIOSampleRate);
    static std::int32_t Message(std::int32_t selector, std::int32_t value, void*, double*);
    static ASIOTime* SwitchTimeInfo(ASIOTime* time, std::int32_t index, ASIOBool);

    void Record(std::int32_t index, const ASIOTime* time);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<std::int32_t, std::int32_t>> m_messages;
    std::vector<std::int32_t> m_switches;
    std::vector<std::uint32_t> m_timeFlags;
};

class FakeAsioDeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Releases the driver object, if any, and makes a new one that discovered the device.
    void NewDriver();

    // The requests of the ASIO set with this id since the last Clear.
    std::vector<Request> AsioRequests(ULONG id) const;
    // Messages the stand-in logged for XCTL_SetParamValue since the last log clear.
    std::vector<std::string> SentParams() const {
        return standIn.log.Matching("XCTL_SetParamValue");
    }

    pellicor::test::StandIn standIn;
    KsPropertyFake fake;
    FakeDeviceState device;
    std::optional<DriverRef> driverRef;
    LumenoDriver* driver = nullptr;
};

} // namespace LumenoTest
