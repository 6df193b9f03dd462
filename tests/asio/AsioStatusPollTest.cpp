// The output-ready report of a half and the kernel driver's status turned into host messages,
// on the recording fake: the message table in its order, vendor mode and status value, a status
// seen twice, a status that cannot be read, and the count of status reads.
#include "asio/common/asio/VendorRecords.h"
#include "tests/asio/FakeAsioDevice.h"

#include <gmock/gmock.h>

namespace LumenoTest {
namespace {

using ::testing::ElementsAreArray;
using Messages = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Drives PollAsioStatus by hand on a driver made to look as if it were streaming, with no thread
// involved. Each poll first reports the finished half to the device; only when that report is
// refused does the driver read the status and turn its bits into host messages. A status is
// compared with the last one seen, so a repeat stays silent, while an accepted report sets the
// remembered status back to 0. The bits sent also depend on the vendor mode and status value that
// the host sets through future.
constexpr std::int32_t kPT02 = FourCharSelector("PT02");
constexpr std::int32_t kPT05 = FourCharSelector("PT05");

class AsioStatusPollTest : public FakeAsioDeviceTest {
protected:
    // A fatal assertion in the base SetUp only returns from that function, so the failure is
    // checked before the driver is touched. Reports are refused from the start, because an
    // accepted one would keep the status from being read.
    void SetUp() override {
        FakeAsioDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        Stream();
        device.outputReadyRefused = true;
    }
    // The object as the buffer-switch thread sees it while streaming.
    void Stream() {
        driver->hostCallbacks = &host.callbacks;
        driver->running = true;
    }
    // Undoes Stream before the base class takes the driver down, so that it is not left marked as
    // running with a stream that was never started. The driver can be null when SetUp failed.
    void TearDown() override {
        if (driver) {
            driver->running = false;
            driver->hostCallbacks = nullptr;
        }
        FakeAsioDeviceTest::TearDown();
    }
    // Runs one poll with the given status and returns just the messages of that poll, as selector
    // and value pairs in the order sent.
    Messages PollWith(ULONG status) {
        {
            // The lock covers only the change of status and is released before the poll, in which
            // the driver calls into the device.
            std::lock_guard guard(device.lock);
            device.status = status;
        }
        host.ClearMessages();
        driver->PollAsioStatus(0);
        return host.Messages();
    }

    RecordingHost host;
};

struct StatusRow {
    const char* what;
    bool vendorMode;
    std::int32_t statusValue; // PT05's value, when vendorMode
    ULONG status;
    // The host's answer to the size message (4). On 0 the driver adds a reset message (3) directly
    // after it, ahead of the one that bit 0x20 brings.
    std::int32_t bufferSizeAnswer;
    Messages expected;
};

TEST_F(AsioStatusPollTest, MessagesFollowTheTableInItsOrder) {
    // 0x30 is 0x10, the size change, plus 0x20, the reset. 0xCF is every other bit of the byte: it
    // sends nothing without vendor mode, 208 and 209 with it, and with status value 1 also 201,
    // 204, 205 and 206.
    const StatusRow rows[] = {
        {"size change taken", false, 0, 0x30, 1, {{4, 512}, {3, 0}}},
        {"size change refused asks a reset", false, 0, 0x30, 0, {{4, 512}, {3, 0}, {3, 0}}},
        {"reset alone", false, 0, 0x20, 1, {{3, 0}}},
        {"sync and engine bits without vendor mode", false, 0, 0xCF, 1, {}},
        {"vendor mode with status value 0", true, 0, 0xCF, 1, {{208, 0}, {209, 0}}},
        {"vendor mode with status value 1",
         true,
         1,
         0xFF,
         1,
         {{4, 512}, {3, 0}, {208, 0}, {209, 0}, {201, 0}, {204, 0}, {205, 0}, {206, 0}}},
        {"one engine bit", true, 1, 0x04, 1, {{205, 0}}},
    };
    for (const StatusRow& row : rows) {
        SCOPED_TRACE(row.what);
        NewDriver(); // a fresh object per row: vendor mode is never cleared
        // The new object has neither callbacks nor a running flag, so both are set again.
        Stream();
        if (row.vendorMode) {
            EXPECT_EQ(driver->future(kPT02, nullptr), ASE_SUCCESS);
            std::int32_t value = row.statusValue;
            EXPECT_EQ(driver->future(kPT05, &value), ASE_SUCCESS);
        }
        host.bufferSizeChangeAnswer = row.bufferSizeAnswer;
        EXPECT_THAT(PollWith(row.status), ElementsAreArray(row.expected));
        driver->running = false;
    }
}

TEST_F(AsioStatusPollTest, PreferredSizeIsZeroWhenTheRangeCannotBeRead) {
    device.failing.insert({true, KSPROPERTY_UAASIO_BUFFER_SIZE_RANGE});
    // The size message still goes out; only its value falls back from 512 to 0.
    EXPECT_THAT(PollWith(0x10), ElementsAreArray(Messages{{4, 0}}));
}

TEST_F(AsioStatusPollTest, SameStatusTwiceSendsOnceUntilAReportIsAccepted) {
    EXPECT_THAT(PollWith(0x20), ElementsAreArray(Messages{{3, 0}}));
    EXPECT_TRUE(PollWith(0x20).empty());
    // The whole value is compared, not single bits: 0x30 differs from 0x20, so the reset is sent
    // again although its bit was already set.
    EXPECT_THAT(PollWith(0x30), ElementsAreArray(Messages{{4, 512}, {3, 0}}));
    device.outputReadyRefused = false;
    EXPECT_TRUE(PollWith(0x20).empty()); // accepted: no status read
    EXPECT_EQ(driver->lastStatus, 0u);
    device.outputReadyRefused = true;
    // The same 0x20 is sent once more, because the accepted report set the last status back to 0.
    EXPECT_THAT(PollWith(0x20), ElementsAreArray(Messages{{3, 0}}));
}

TEST_F(AsioStatusPollTest, FailedStatusReadSendsNothingAndChangesNothing) {
    EXPECT_THAT(PollWith(0x20), ElementsAreArray(Messages{{3, 0}}));
    device.failing.insert({true, KSPROPERTY_UAASIO_STATUS});
    // 0x10 would bring a size message if it were read. The last status stays 0x20, so the next
    // poll with 0x20 is a repeat and stays silent.
    EXPECT_TRUE(PollWith(0x10).empty());
    EXPECT_EQ(driver->lastStatus, 0x20u);
    device.failing.clear();
    EXPECT_TRUE(PollWith(0x20).empty()); // still the status last seen
}

TEST_F(AsioStatusPollTest, ReportsTheHalfOnlyWhileRunningAndDg01CountsRefusals) {
    device.outputReadyRefused = false;
    driver->PollAsioStatus(0);
    driver->PollAsioStatus(1);
    driver->PollAsioStatus(7); // any index other than 0 is half 1
    const std::vector<Request> reports = AsioRequests(KSPROPERTY_UAASIO_OUTPUT_READY);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].DataAt<ULONG>(0), 0u);
    EXPECT_EQ(reports[1].DataAt<ULONG>(0), 1u);
    EXPECT_EQ(reports[2].DataAt<ULONG>(0), 1u);
    EXPECT_TRUE(AsioRequests(KSPROPERTY_UAASIO_STATUS).empty());

    // Starts at a value the counter does not have, so the 0 below must have been written by the
    // call.
    ULONG reads = 99;
    ASSERT_EQ(driver->future(kSelectorDg01, &reads), ASE_SUCCESS);
    EXPECT_EQ(reads, 0u);
    device.outputReadyRefused = true;
    // Three refused reports make three status reads. The count is of reads, so a status that
    // repeats and sends no message is counted as well.
    for (int i = 0; i < 3; ++i)
        driver->PollAsioStatus(0);
    ASSERT_EQ(driver->future(kSelectorDg01, &reads), ASE_SUCCESS);
    EXPECT_EQ(reads, 3u);
    // Asking for the count also sets it back, so a second question straight after answers 0.
    ASSERT_EQ(driver->future(kSelectorDg01, &reads), ASE_SUCCESS);
    EXPECT_EQ(reads, 0u);
    EXPECT_EQ(driver->future(kSelectorDg01, nullptr), ASE_InvalidParameter);

    fake.Clear();
    // Once the stream has stopped, a poll does not even send the output-ready report.
    driver->running = false;
    driver->PollAsioStatus(0);
    EXPECT_TRUE(fake.Requests().empty());
}

} // namespace
} // namespace LumenoTest
