// future() on the recording fake: input monitoring as the device receives it (the gain record's
// bytes in the client library's log), the vendor selectors' records, and the refusals of bad
// inputs and null arguments.
#include "asio/common/asio/VendorRecords.h"
#include "sim/service/ClientService.h"
#include "tests/asio/FakeAsioDevice.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace LumenoTest {
namespace {

using ::testing::ElementsAre;

// The array reference takes exactly four characters and the terminating zero, so a code of another
// length does not compile.
constexpr std::int32_t Selector(const char (&code)[5]) {
    return FourCharSelector(code);
}

// What a gain of zero becomes in decibels, the logarithm of 0.
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// The gain record of a logged "-242" line: "XCTL_SetParamValue(dev-1, -242, ref[24] <hex>) -> 0".
struct SentGains {
    double first = 0;
    double second = 0;
    ULONG channel = 0;
    // Starts with all bits set, so the zero the tests expect here must have come from the logged
    // bytes.
    ULONG unused = 0xFFFFFFFF;
};

// Gives nothing for a line without the marker or with fewer than 48 characters after it, which
// lets Gains() pass the whole log through it.
std::optional<SentGains> ParseGains(const std::string& line) {
    const std::string marker = ", -242, ref[24] ";
    const size_t at = line.find(marker);
    if (at == std::string::npos)
        return std::nullopt;
    // substr stops at the end of the line, so a record cut short shows up as fewer than 48
    // characters, the two hex digits for each of 24 bytes.
    const std::string hex = line.substr(at + marker.size(), 48);
    if (hex.size() != 48)
        return std::nullopt;
    BYTE bytes[24];
    for (size_t i = 0; i < 24; ++i)
        bytes[i] = static_cast<BYTE>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    SentGains gains;
    // The layout is two doubles at offsets 0 and 8, then two 32-bit values at 16 and 20. Copying
    // avoids reading doubles from a byte array that need not be aligned for them.
    std::memcpy(&gains.first, bytes, 8);
    std::memcpy(&gains.second, bytes + 8, 8);
    std::memcpy(&gains.channel, bytes + 16, 4);
    std::memcpy(&gains.unused, bytes + 20, 4);
    return gains;
}

// Equal dB values, minus infinity included.
void ExpectDb(double actual, double expected, double tolerance) {
    // The difference of two equal infinities is NaN, which lies within no tolerance, so an
    // infinite expectation is compared for equality.
    if (std::isinf(expected))
        EXPECT_EQ(actual, expected);
    else
        EXPECT_NEAR(actual, expected, tolerance);
}

class AsioFutureTest : public FakeAsioDeviceTest {
protected:
    // Keeps the order of the log and drops other calls, so the tests can match the n-th entry with
    // the n-th gain request since the log was last cleared.
    std::vector<SentGains> Gains() const {
        std::vector<SentGains> all;
        for (const std::string& line : SentParams())
            if (auto gains = ParseGains(line))
                all.push_back(*gains);
        return all;
    }
    // Waits (bounded) until a state the worker thread reaches holds.
    template <typename Condition>
    static bool WaitFor(Condition condition) {
        // 2000 checks with 5 ms between them give a state about ten seconds to appear; a condition
        // that already holds returns without sleeping.
        for (int i = 0; i < 2000; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Waits (bounded) until the stand-in logged a line.
    bool WaitForLine(const std::string& line) {
        // Fetches the log anew at each check, because the worker thread may add to it meanwhile.
        // The whole line must match, its result included.
        return WaitFor([&] {
            const std::vector<std::string> sent = SentParams();
            return std::find(sent.begin(), sent.end(), line) != sent.end();
        });
    }
};

// One request and the two decibel values it must produce; the tolerance plays no part where the
// expected value is infinite.
struct MonitorRow {
    const char* what;
    ASIOInputMonitor monitor;
    double first;
    double second;
    double tolerance;
};

TEST_F(AsioFutureTest, InputMonitorSendsConstantPowerGainsAfterSwitchingMonitoringOn) {
    // The pan, the last field, runs from 0 to 0x7FFFFFFF as an angle from 0 to 90 degrees; the
    // gain 0x20000000 is 1.0. The first side gets gain times cosine, the second gain times sine.
    // At the centre with gain 2 that is 2 x 0.7071 = 1.4142, or 3.0103 dB. At full pan the cosine
    // of the rounded right angle is about 6.1e-17 instead of 0, hence -324.26 dB and not minus
    // infinity. Off is sent as -200 dB on both sides.
    const MonitorRow rows[] = {
        {"0 dB at the first side", {1, 0, 0x20000000, ASIOTrue, 0}, 0.0, kMinusInfinity, 1e-12},
        {"0 dB at the second side", {1, 0, 0x20000000, ASIOTrue, 0x7FFFFFFF}, -324.26, 0.0, 0.01},
        {"centre at twice the gain",
         {1, 0, 0x40000000, ASIOTrue, 0x3FFFFFFF},
         3.0103,
         3.0103,
         1e-4},
        {"state off", {1, 0, 0x20000000, ASIOFalse, 0}, -200.0, -200.0, 0.0},
        {"state other than ASIOTrue is off", {1, 0, 0x20000000, 2, 0}, -200.0, -200.0, 0.0},
    };
    for (const MonitorRow& row : rows) {
        SCOPED_TRACE(row.what);
        // future() takes a pointer to writable memory, and the rows are const.
        ASIOInputMonitor monitor = row.monitor;
        ASSERT_EQ(driver->future(kAsioSetInputMonitor, &monitor), ASE_SUCCESS);
    }
    const std::vector<std::string> sent = SentParams();
    // Stops here on a short log, since the next checks index its first two lines.
    ASSERT_GE(sent.size(), 2u);
    // Monitoring and the host's control of it are switched on once, before the first gains.
    EXPECT_EQ(sent[0], "XCTL_SetParamValue(dev-1, -240, bool true) -> 0");
    EXPECT_EQ(sent[1], "XCTL_SetParamValue(dev-1, -241, bool true) -> 0");
    const std::vector<SentGains> gains = Gains();
    // Must hold before the loop below, which uses the same index for the gains and the rows.
    ASSERT_EQ(gains.size(), std::size(rows));
    // Two switches and five gain records make seven lines: the later requests did not switch
    // monitoring on again.
    EXPECT_EQ(sent.size(), 2 + std::size(rows));
    for (size_t i = 0; i < gains.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        ExpectDb(gains[i].first, rows[i].first, rows[i].tolerance);
        ExpectDb(gains[i].second, rows[i].second, rows[i].tolerance);
        EXPECT_EQ(gains[i].channel, 1u); // activated input 1 before createBuffers is channel 1
        EXPECT_EQ(gains[i].unused, 0u);
    }
}

// After createBuffers the monitor's input counts the activated inputs in the order they were
// passed, not the device's channels: with 3 and 2 activated, input 0 is channel 3.
TEST_F(AsioFutureTest, InputMonitorFollowsTheActivatedInputsAndRefusesOthers) {
    RecordingHost host;
    ASIOBufferInfo infos[] = {{ASIOTrue, 3, {}}, {ASIOTrue, 2, {}}, {ASIOFalse, 0, {}}};
    ASSERT_EQ(driver->createBuffers(infos, 3, 512, &host.callbacks), ASE_OK);
    // Drops whatever was logged so far, so that the checks see just the monitoring calls.
    standIn.log.Clear();

    ASIOInputMonitor monitor{0, 0, 0x20000000, ASIOTrue, 0};
    ASSERT_EQ(driver->future(kAsioSetInputMonitor, &monitor), ASE_SUCCESS);
    monitor.input = -1; // every activated input
    ASSERT_EQ(driver->future(kAsioSetInputMonitor, &monitor), ASE_SUCCESS);
    std::vector<ULONG> channels;
    for (const SentGains& g : Gains())
        channels.push_back(g.channel);
    // The first 3 is from input 0; the 3 and 2 after it are from input -1, in activation order.
    EXPECT_THAT(channels, ElementsAre(3u, 3u, 2u));

    standIn.log.Clear();
    // Starts right below -1, the one negative value with a meaning, and includes the lowest
    // integer.
    for (std::int32_t input : {-2, 80, 1000, std::numeric_limits<std::int32_t>::min()}) {
        monitor.input = input;
        EXPECT_EQ(driver->future(kAsioSetInputMonitor, &monitor), ASE_InvalidParameter) << input;
    }
    EXPECT_TRUE(SentParams().empty());
    // Ends the use of the host's callbacks while the local host still exists.
    driver->disposeBuffers();
}

TEST_F(AsioFutureTest, MonitoringAnInputTheChannelMapDoesNotHoldChangesNoDevice) {
    // Four inputs with 3 and 2 activated: index 5 still holds channel 5, which does not exist.
    RecordingHost host;
    ASIOBufferInfo infos[] = {{ASIOTrue, 3, {}}, {ASIOTrue, 2, {}}};
    ASSERT_EQ(driver->createBuffers(infos, 2, 512, &host.callbacks), ASE_OK);
    standIn.log.Clear();
    ASIOInputMonitor monitor{5, 0, 0x20000000, ASIOTrue, 0};
    EXPECT_EQ(driver->future(kAsioSetInputMonitor, &monitor), ASE_InvalidParameter);
    // The same index through the vendor's selector, which must refuse it as well; 8192 is a gain
    // of 1.0.
    InputGainsRecord gains{5, 8192, 8192};
    EXPECT_EQ(driver->future(kSelectorGd01, &gains), ASE_InvalidParameter);
    EXPECT_TRUE(SentParams().empty());
    // A refused request must leave the driver's own flags alone too, or it would believe
    // monitoring is on when the device was never told.
    EXPECT_FALSE(driver->monitorEnabled);
    EXPECT_FALSE(driver->monitorOverride);
    driver->disposeBuffers();

    // A device without inputs, as the product is: no monitoring call reaches it.
    device.info.InputChannels = 0;
    // The changed input count is seen by a driver made after the change, so the old one is
    // replaced.
    NewDriver();
    ASSERT_EQ(driver->totalInputs, 0);
    // With no inputs even -1 is refused rather than succeeding with nothing to do.
    for (std::int32_t input : {0, 1, -1}) {
        monitor.input = input;
        EXPECT_EQ(driver->future(kAsioSetInputMonitor, &monitor), ASE_InvalidParameter) << input;
    }
    gains.input = 0;
    EXPECT_EQ(driver->future(kSelectorGd01, &gains), ASE_InvalidParameter);
    EXPECT_TRUE(SentParams().empty());
}

// The gains are fixed point with 13 fraction bits: 8192 is 1.0 or 0 dB, 16384 is 2.0 or 6.0206 dB,
// and 0 is minus infinity. No buffers are created here, so input 2 is channel 2.
TEST_F(AsioFutureTest, Gd01SendsQ13GainsAndGd02EndsWithTheLastOverride) {
    InputGainsRecord gains{2, 8192, 8192};
    ASSERT_EQ(driver->future(kSelectorGd01, &gains), ASE_SUCCESS);
    gains = {2, 0, 16384};
    ASSERT_EQ(driver->future(kSelectorGd01, &gains), ASE_SUCCESS);
    const std::vector<SentGains> sent = Gains();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, 0.0);
    EXPECT_EQ(sent[0].second, 0.0);
    EXPECT_EQ(sent[0].channel, 2u);
    // The sides change places on the way: the record's last field, 16384, arrives as the first
    // gain and its middle field, 0, as the second.
    EXPECT_NEAR(sent[1].first, 6.0206, 1e-4);
    EXPECT_EQ(sent[1].second, kMinusInfinity);
    gains.input = 80;
    EXPECT_EQ(driver->future(kSelectorGd01, &gains), ASE_InvalidParameter);
    EXPECT_TRUE(driver->vendorMode);

    std::int32_t on = 1;
    std::int32_t off = 0;
    // The two requests follow each other without a wait and a worker thread passes them on, so the
    // test waits for the final "false" and does not ask for a logged "true".
    ASSERT_EQ(driver->future(kSelectorGd02, &on), ASE_SUCCESS);
    ASSERT_EQ(driver->future(kSelectorGd02, &off), ASE_SUCCESS);
    ASSERT_TRUE(WaitForLine("XCTL_SetParamValue(dev-1, -241, bool false) -> 0"));
    // The flag is stored once the call has returned, after the device has logged it.
    EXPECT_TRUE(WaitFor([&] { return !driver->monitorOverride; }));

    ASSERT_EQ(driver->future(Selector("PT09"), &on), ASE_SUCCESS);
    // Checked without waiting: the flag must be set by the time the call returns.
    EXPECT_TRUE(driver->monitorEnabled);
}

TEST_F(AsioFutureTest, PT01WritesTheOutValueThenFillsABufferOfFortyBytes) {
    BYTE buffer[64];
    // A fill pattern that shows which bytes the driver wrote.
    std::memset(buffer, 0xEE, sizeof(buffer));
    DeviceInfoRequest request{};
    request.buffer = reinterpret_cast<ULONG_PTR>(buffer);
    // One byte short of the record: the out value is written all the same, but the buffer stays
    // untouched.
    request.size = 39;
    EXPECT_EQ(driver->future(kSelectorPT01, &request), ASE_NoMemory);
    EXPECT_EQ(request.outValue, 1u);
    EXPECT_EQ(buffer[0], 0xEE);

    request.size = 40;
    // Cleared so that the 1 below must come from the second call.
    request.outValue = 0;
    ASSERT_EQ(driver->future(kSelectorPT01, &request), ASE_SUCCESS);
    EXPECT_EQ(request.outValue, 1u);
    DeviceInfoResult result;
    std::memcpy(&result, buffer, sizeof(result));
    EXPECT_EQ(result.valueAt12, 1u);
    EXPECT_EQ(result.valueAt16, 0x217u);
    EXPECT_EQ(result.valueAt340, 0x60u);
    // The name and the stream id lists are addresses held as integers; the 40 bytes do not contain
    // the text or the lists themselves.
    EXPECT_STREQ(reinterpret_cast<const char*>(result.name), "Tavrin");
    EXPECT_EQ(reinterpret_cast<const ULONG*>(result.inputStreamIds)[5], 105u);
    EXPECT_EQ(reinterpret_cast<const ULONG*>(result.outputStreamIds)[35], 235u);
    EXPECT_EQ(buffer[40], 0xEE); // nothing beyond the record

    request.buffer = 0;
    EXPECT_EQ(driver->future(kSelectorPT01, &request), ASE_InvalidParameter);
    EXPECT_EQ(driver->future(kSelectorPT01, nullptr), ASE_InvalidParameter);
    // The request still has the null buffer that was just refused as a bad parameter. The
    // different error shows that the device is asked before the buffer is looked at.
    device.failing.insert({false, KSPROPERTY_UADEVICE_INFO});
    EXPECT_EQ(driver->future(kSelectorPT01, &request), ASE_NotPresent);
}

TEST_F(AsioFutureTest, PT08AnswersTheNameOrTheSizeItNeeds) {
    char name[16] = "xxxxxxxxxxxxxxx";
    // A null buffer together with size 0 asks for the size needed: four characters and the
    // terminator make 5. Just one of the two being zero is a bad parameter, as the later calls
    // show.
    ChannelNameRequest request{2, 1, 0, 0}; // input 2: "In 3"
    EXPECT_EQ(driver->future(Selector("PT08"), &request), ASE_NoMemory);
    EXPECT_EQ(request.size, 5u);
    request.buffer = reinterpret_cast<ULONG_PTR>(name);
    // The size is still the 5 that the first call stored, exactly enough.
    ASSERT_EQ(driver->future(Selector("PT08"), &request), ASE_SUCCESS);
    EXPECT_STREQ(name, "In 3");
    EXPECT_EQ(name[5], 'x');

    request.size = 0;
    EXPECT_EQ(driver->future(Selector("PT08"), &request), ASE_InvalidParameter);
    // One byte too few for the terminator; the needed size is reported again.
    request.size = 4;
    EXPECT_EQ(driver->future(Selector("PT08"), &request), ASE_NoMemory);
    EXPECT_EQ(request.size, 5u);
    request = {5, 0, reinterpret_cast<ULONG_PTR>(name), 16}; // output 5 exists, 6 does not
    ASSERT_EQ(driver->future(Selector("PT08"), &request), ASE_SUCCESS);
    EXPECT_STREQ(name, "Out 6");
    request.channel = 6;
    EXPECT_EQ(driver->future(Selector("PT08"), &request), ASE_InvalidParameter);
    request = {0, 1, 0, 16};
    EXPECT_EQ(driver->future(Selector("PT08"), &request), ASE_InvalidParameter);
}

TEST_F(AsioFutureTest, DiagnosticsAndTheVendorValue) {
    std::int32_t value = 7;
    ASSERT_EQ(driver->future(Selector("PT05"), &value), ASE_SUCCESS);
    // Cleared so that the 7 can only come back from the driver.
    value = 0;
    ASSERT_EQ(driver->future(Selector("PT06"), &value), ASE_SUCCESS);
    EXPECT_EQ(value, 7);

    SyncStatusRecord sync{};
    ASSERT_EQ(driver->future(kSelectorDg02, &sync), ASE_SUCCESS);
    EXPECT_EQ(sync.rate, 48000);
    EXPECT_EQ(sync.deviceRate, 48000);
    EXPECT_EQ(sync.clockSource, 0);
    EXPECT_EQ(sync.locked, 1);
    // Both 0 and 2 read as not locked, so the state is not a flag for which any nonzero value
    // would do.
    for (ULONG state : {0u, 2u}) {
        device.syncState = state;
        ASSERT_EQ(driver->future(kSelectorDg02, &sync), ASE_SUCCESS);
        EXPECT_EQ(sync.locked, 0) << state;
    }
    // The state was last 2, which reads as not locked; a query that fails counts as locked
    // instead.
    device.failing = {{false, KSPROPERTY_UADEVICE_SYNC_STATE},
                      {false, KSPROPERTY_UADEVICE_SAMPLE_RATE}};
    sync.deviceRate = 0;
    ASSERT_EQ(driver->future(kSelectorDg02, &sync), ASE_SUCCESS);
    EXPECT_EQ(sync.locked, 1);
    EXPECT_EQ(sync.deviceRate, 48000); // the driver's own rate in place of the device's

    // Dg03: sample positions and times come from the kernel driver.
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    // Needs more than 32 bits, so it shows the split into halves: 1 in the high one and 0x200 in
    // the low one.
    device.position = 0x1'0000'0200;
    // Until Dg03 is sent, the position stays zero although the device already has one.
    ASSERT_EQ(driver->getSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(position.hi, 0u);
    EXPECT_EQ(position.lo, 0u);
    ASSERT_EQ(driver->future(kSelectorDg03, nullptr), ASE_SUCCESS);
    ASSERT_EQ(driver->getSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(position.hi, 1u);
    EXPECT_EQ(position.lo, 0x200u);
    EXPECT_EQ(stamp.lo, 123456789u);
}

TEST_F(AsioFutureTest, SelectorTable) {
    struct Row {
        std::int32_t selector;
        ASIOError withArgument;
        ASIOError withNull;
    };
    // ':' follows '9' in ASCII, so "PT0:" lies just past the last digit. The zeroed argument is a
    // valid request for some selectors, such as input 0 with monitoring off, and a bad parameter
    // for PT03, PT04 and PT07.
    const Row rows[] = {
        {kAsioEnableTimeCodeRead, ASE_SUCCESS, ASE_SUCCESS},
        {kAsioDisableTimeCodeRead, ASE_SUCCESS, ASE_SUCCESS},
        {kAsioSetInputMonitor, ASE_SUCCESS, ASE_InvalidParameter},
        {kAsioTransport, ASE_NotPresent, ASE_NotPresent},
        {kAsioSetInputGain, ASE_NotPresent, ASE_NotPresent},
        {kAsioGetInputMeter, ASE_NotPresent, ASE_NotPresent},
        {kAsioSetOutputGain, ASE_NotPresent, ASE_NotPresent},
        {kAsioGetOutputMeter, ASE_NotPresent, ASE_NotPresent},
        {kAsioCanInputMonitor, ASE_SUCCESS, ASE_SUCCESS},
        {kAsioCanTimeInfo, ASE_SUCCESS, ASE_SUCCESS},
        {kAsioCanTimeCode, ASE_SUCCESS, ASE_SUCCESS},
        {0, ASE_NotPresent, ASE_NotPresent},
        {12, ASE_NotPresent, ASE_NotPresent},
        {Selector("Dg04"), ASE_NotPresent, ASE_NotPresent},
        {Selector("PT00"), ASE_NotPresent, ASE_NotPresent},
        {Selector("PT0:"), ASE_NotPresent, ASE_NotPresent},
        {kSelectorDg01, ASE_SUCCESS, ASE_InvalidParameter},
        {kSelectorDg02, ASE_SUCCESS, ASE_InvalidParameter},
        {kSelectorDg03, ASE_SUCCESS, ASE_SUCCESS},
        {kSelectorGd01, ASE_SUCCESS, ASE_InvalidParameter},
        {kSelectorGd02, ASE_SUCCESS, ASE_InvalidParameter},
        {Selector("PT02"), ASE_SUCCESS, ASE_SUCCESS},
        {Selector("PT03"), ASE_InvalidParameter, ASE_InvalidParameter},
        {Selector("PT04"), ASE_InvalidParameter, ASE_InvalidParameter},
        {Selector("PT05"), ASE_SUCCESS, ASE_InvalidParameter},
        {Selector("PT06"), ASE_SUCCESS, ASE_InvalidParameter},
        {Selector("PT07"), ASE_InvalidParameter, ASE_InvalidParameter},
        {Selector("PT09"), ASE_SUCCESS, ASE_InvalidParameter},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.selector);
        // Made anew for each row, so nothing a selector writes reaches the next one, and aligned
        // for records with 64-bit fields.
        alignas(8) BYTE argument[64] = {}; // zeroes: input 0, gains 0, values 0
        EXPECT_EQ(driver->future(row.selector, argument), row.withArgument);
        EXPECT_EQ(driver->future(row.selector, nullptr), row.withNull);
    }
}

TEST_F(AsioFutureTest, OnlyVendorSelectorsSetVendorMode) {
    for (std::int32_t selector : {1, 3, 9, 11, 99, kSelectorDg01, kSelectorDg02, kSelectorDg03}) {
        alignas(8) BYTE argument[64] = {};
        driver->future(selector, argument);
    }
    EXPECT_FALSE(driver->vendorMode);
    // The call is refused for its null argument and still sets the mode: recognising the selector
    // is enough.
    EXPECT_EQ(driver->future(Selector("PT07"), nullptr), ASE_InvalidParameter);
    EXPECT_TRUE(driver->vendorMode);
}

// Two devices aggregated (4 inputs each): a driver-wide input of the second goes to the second
// device, named by its own channel number there; one of the first stays with the first.
TEST_F(AsioFutureTest, MonitoringGainsOfTheSecondDevicesInputsGoToTheSecondDevice) {
    const ServiceSim::DeviceInfoBlock block = ServiceSim::MakeDeviceInfo(2);
    ASSERT_EQ(standIn->AddDevice("dev-2", 0), 0);
    ASSERT_EQ(standIn->SetInfo("dev-2", block.data()), 0);
    const char path[] = "\\\\?\\fake#asio#control2";
    ASSERT_TRUE(ServiceSim::RecordInstance(block, u"\\\\?\\fake#asio#control2"));
    fake.AddPath(path);
    // The second device is picked up by a driver created after it was registered; 4 and 4 inputs
    // make 8.
    NewDriver();
    ASSERT_EQ(driver->interfaceCount, 2u);
    ASSERT_EQ(driver->totalInputs, 8);
    RecordingHost host;
    // Activated: driver-wide input 1 (the first device's 1), then 6 (the second's 2).
    ASIOBufferInfo infos[] = {{ASIOTrue, 1, {}}, {ASIOTrue, 6, {}}};
    ASSERT_EQ(driver->createBuffers(infos, 2, 512, &host.callbacks), ASE_OK);
    standIn.log.Clear();
    // Input 1 is the second activated one, driver-wide 6. Less the first device's 4 inputs that is
    // channel 2 of the second device. The monitor's input 0 is driver-wide 1 and stays channel 1
    // of the first.
    InputGainsRecord gains{1, 8192, 8192};
    ASSERT_EQ(driver->future(kSelectorGd01, &gains), ASE_SUCCESS);
    ASIOInputMonitor monitor{0, 0, 0x20000000, ASIOTrue, 0};
    ASSERT_EQ(driver->future(kAsioSetInputMonitor, &monitor), ASE_SUCCESS);
    std::vector<std::pair<std::string, ULONG>> sent; // (device, channel)
    for (const std::string& line : SentParams()) {
        // The device name follows the opening bracket and is five characters long, as in "dev-2".
        if (auto g = ParseGains(line))
            sent.emplace_back(line.substr(std::string("XCTL_SetParamValue(").size(), 5),
                              g->channel);
    }
    EXPECT_THAT(sent, ElementsAre(std::pair<std::string, ULONG>{"dev-2", 2},
                                  std::pair<std::string, ULONG>{"dev-1", 1}));
    driver->disposeBuffers();
}

} // namespace
} // namespace LumenoTest
