// The control filter's device property set through the user-mode face: every item on a started
// and on a stopped device, the minimum sizes, sample-rate changes and their event, the
// notification event of a handle, the mixer matrix's addressing, INFO on a device with inputs and
// the clock-source request.
#include "driver/ControlFilter.h"
#include "driver/TestHooks.h"
#include "tests/driver/MachineFixture.h"
#include "tests/driver/device/DeviceLayouts.h"

#include <cstring>
#include <optional>
#include <vector>

namespace {

using MachineTest::DeviceLayout;
using MachineTest::MachineFixture;

constexpr ULONG kGet = KSPROPERTY_TYPE_GET;
constexpr ULONG kSet = KSPROPERTY_TYPE_SET;
constexpr BYTE kSentinel = 0xA5;
constexpr ULONG kSentinelWord = 0xA5A5A5A5;
constexpr ULONG kNotifyHandle = 0xFFFFFFFF; // stands for a fresh event handle
constexpr LONGLONG kUnity = 0x100000000;

class ControlFilterDeviceSetTest : public MachineFixture {
protected:
    void SetUp() override {
        MachineFixture::SetUp();
        Boot();
        control = OpenControl();
        ASSERT_NE(control, INVALID_HANDLE_VALUE) << GetLastError();
    }
    void TearDown() override {
        for (HANDLE event : events)
            CloseHandle(event);
        MachineFixture::TearDown();
    }
    HANDLE NewEvent(BOOL manual = FALSE) {
        HANDLE event = CreateEventW(nullptr, manual, FALSE, nullptr);
        events.push_back(event);
        return event;
    }
    static DWORD RegisterNotify(HANDLE handle, HANDLE event) {
        UaNotifyEvent record{};
        record.Handle64 = reinterpret_cast<ULONG_PTR>(event);
        return Set(handle, KSPROPERTY_UADEVICE_NOTIFY_EVENT, record);
    }
    void StopDevice() {
        ASSERT_EQ(machine->QueryStop(), STATUS_SUCCESS);
        ASSERT_EQ(machine->Stop(), STATUS_SUCCESS);
        ASSERT_FALSE(Context()->IsDeviceStarted());
    }
    // The device's routing matrix cells of a block, through the property.
    static std::vector<LONGLONG> Cells(HANDLE handle, ULONG row, ULONG rows, ULONG column,
                                       ULONG columns) {
        auto record = std::make_unique<UaMixerMatrix>();
        *record = {row, rows, column, columns, {}};
        EXPECT_EQ(Get(handle, KSPROPERTY_UADEVICE_MIXER_MATRIX, *record), ERROR_SUCCESS);
        std::vector<LONGLONG> cells;
        for (ULONG r = row; r < row + rows; ++r)
            for (ULONG c = column; c < column + columns; ++c)
                cells.push_back(record->Cells[r][c]);
        return cells;
    }

    HANDLE control = INVALID_HANDLE_VALUE;
    std::vector<HANDLE> events;
};

// One item of the set: its request and data sizes, the value a set sends, and per device state
// the status and (at a byte offset of the data) the value a get answers.
struct Row {
    const char* name;
    ULONG id;
    ULONG flags;
    ULONG dataSize;
    ULONG requestSize;
    ULONG setValue;
    NTSTATUS started;
    std::optional<ULONG> startedValue;
    NTSTATUS stopped;
    std::optional<ULONG> stoppedValue;
    ULONG valueOffset = 0;
};

constexpr NTSTATUS kOk = STATUS_SUCCESS;
constexpr NTSTATUS kFail = STATUS_UNSUCCESSFUL;
constexpr ULONG kHead = sizeof(KSPROPERTY);
constexpr ULONG kIndexed = sizeof(UaIndexRequest);

const Row kRows[] = {
    {"INFO", KSPROPERTY_UADEVICE_INFO, kGet, 344, kHead, 0, kOk, 4, kOk, 4, 4},
    {"VERSION", KSPROPERTY_UADEVICE_VERSION, kGet, 36, kHead, 0, kOk, 3503, kFail, {}, 12},
    {"STREAMING", KSPROPERTY_UADEVICE_STREAMING, kGet, 4, kHead, 0, kOk, 0, kOk, 0},
    {"RESERVED11", KSPROPERTY_UADEVICE_RESERVED11, kSet, 4, kHead, 0x00050001, kOk, {}, kFail, {}},
    {"SYNC_STATE", KSPROPERTY_UADEVICE_SYNC_STATE, kGet, 4, kHead, 0, kOk, 1, kOk, 1},
    {"SAMPLE_RATE get", KSPROPERTY_UADEVICE_SAMPLE_RATE, kGet, 4, kHead, 0, kOk, 48000, kOk, 48000},
    {"SAMPLE_RATE set", KSPROPERTY_UADEVICE_SAMPLE_RATE, kSet, 4, kHead, 48000, kOk, {}, kFail, {}},
    {"BUFFER_SIZE get", KSPROPERTY_UADEVICE_BUFFER_SIZE, kGet, 4, kHead, 0, kOk, 512, kOk, 512},
    // A stopped device has no legal sizes.
    {"BUFFER_SIZE set", KSPROPERTY_UADEVICE_BUFFER_SIZE, kSet, 4, kHead, 512, kOk, {}, kFail, {}},
    {"NOTIFY_EVENT",
     KSPROPERTY_UADEVICE_NOTIFY_EVENT,
     kSet,
     8,
     kHead,
     kNotifyHandle,
     kOk,
     {},
     kOk,
     {}},
    {"NOTIFY_EVENT_CLEAR",
     KSPROPERTY_UADEVICE_NOTIFY_EVENT_CLEAR,
     kSet,
     4,
     kHead,
     0,
     kOk,
     {},
     kOk,
     {}},
    {"HOST_MODE", KSPROPERTY_UADEVICE_HOST_MODE, kSet, 4, kHead, 1, kOk, {}, kOk, {}},
    {"CLOCK_SOURCE get",
     KSPROPERTY_UADEVICE_CLOCK_SOURCE,
     kGet,
     12,
     kHead,
     0,
     kOk,
     1,
     kFail,
     {},
     4},
    // The one source is selected already.
    {"CLOCK_SOURCE set",
     KSPROPERTY_UADEVICE_CLOCK_SOURCE,
     kSet,
     12,
     kHead,
     0,
     kFail,
     {},
     kFail,
     {}},
    {"CLOCK_SOURCE_INFO",
     KSPROPERTY_UADEVICE_CLOCK_SOURCE_INFO,
     kGet,
     16,
     kIndexed,
     0,
     kOk,
     0,
     kFail,
     {}},
    {"SAMPLE_RATE_STATE",
     KSPROPERTY_UADEVICE_SAMPLE_RATE_STATE,
     kGet,
     16,
     kHead,
     0,
     kOk,
     0xFFFFFFFF,
     kFail,
     {},
     12},
    {"SAMPLE_RATE_ENTRY",
     KSPROPERTY_UADEVICE_SAMPLE_RATE_ENTRY,
     kGet,
     12,
     kIndexed,
     0,
     kOk,
     48000,
     kFail,
     {},
     8},
    {"RESERVED16", KSPROPERTY_UADEVICE_RESERVED16, kSet, 4, kHead, 44100, kFail, {}, kFail, {}},
    {"FLAG17", KSPROPERTY_UADEVICE_FLAG17, kGet, 4, kHead, 0, kOk, 0, kOk, 0},
    {"HIGH_SPEED", KSPROPERTY_UADEVICE_HIGH_SPEED, kGet, 4, kHead, 0, kOk, 0, kOk, 0},
    {"RESERVED19", KSPROPERTY_UADEVICE_RESERVED19, kGet, 1024, kHead, 0, kOk, 0, kFail, {}, 1020},
    {"RESERVED20", KSPROPERTY_UADEVICE_RESERVED20, kGet, 4, kHead, 0, kOk, 0, kOk, 0},
    {"MIXER_MATRIX get",
     KSPROPERTY_UADEVICE_MIXER_MATRIX,
     kGet,
     32784,
     kHead,
     0,
     kOk,
     {},
     kFail,
     {}},
    {"MIXER_MATRIX set",
     KSPROPERTY_UADEVICE_MIXER_MATRIX,
     kSet,
     32784,
     kHead,
     0,
     kOk,
     {},
     kFail,
     {}},
    {"INPUT_PEAKS", KSPROPERTY_UADEVICE_INPUT_PEAKS, kGet, 256, kHead, 0, kOk, 0, kFail, {}, 252},
    {"OUTPUT_PEAKS", KSPROPERTY_UADEVICE_OUTPUT_PEAKS, kGet, 256, kHead, 0, kOk, 0, kFail, {}, 252},
    {"KEEP_STREAMING get",
     KSPROPERTY_UADEVICE_KEEP_STREAMING,
     kGet,
     4,
     kHead,
     0,
     kOk,
     0,
     kFail,
     {}},
    {"KEEP_STREAMING set",
     KSPROPERTY_UADEVICE_KEEP_STREAMING,
     kSet,
     4,
     kHead,
     0,
     kOk,
     {},
     kFail,
     {}},
};

TEST_F(ControlFilterDeviceSetTest, EveryItemOnAStartedAndAStoppedDevice) {
    for (bool started : {true, false}) {
        if (!started)
            StopDevice();
        for (const Row& row : kRows) {
            SCOPED_TRACE(testing::Message() << row.name << (started ? " started" : " stopped"));
            std::vector<BYTE> data(row.dataSize, kSentinel);
            if (row.flags == kSet) {
                // A mixer record addresses no cell: row count 0.
                std::fill(data.begin(), data.end(), 0);
                ULONG value = row.setValue;
                if (value == kNotifyHandle)
                    value = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(NewEvent()));
                std::memcpy(data.data(), &value, sizeof value);
            } else if (row.id == KSPROPERTY_UADEVICE_MIXER_MATRIX) {
                std::fill(data.begin(), data.begin() + 16, 0);
            }
            DWORD bytes = 0;
            const DWORD error = Property(control, row.id, row.flags, data.data(), row.dataSize, 0,
                                         row.requestSize, &bytes);
            const NTSTATUS expected = started ? row.started : row.stopped;
            EXPECT_EQ(error, ErrorOf(expected));
            const std::optional<ULONG> value = started ? row.startedValue : row.stoppedValue;
            if (value && error == ERROR_SUCCESS) {
                ULONG got;
                std::memcpy(&got, data.data() + row.valueOffset, sizeof got);
                EXPECT_EQ(got, *value);
                EXPECT_EQ(bytes, row.dataSize);
            }
        }
    }
}

// Kernel streaming refuses a request or data buffer below the item's minimum before any handler
// runs; the minimums are the table's.
TEST_F(ControlFilterDeviceSetTest, RequestsBelowTheMinimumSizesAreRefused) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        std::vector<BYTE> data(row.dataSize, 0);
        EXPECT_EQ(
            Property(control, row.id, row.flags, data.data(), row.dataSize - 1, 0, row.requestSize),
            ErrorOf(STATUS_BUFFER_TOO_SMALL));
        if (row.requestSize > kHead) {
            EXPECT_EQ(Property(control, row.id, row.flags, data.data(), row.dataSize, 0,
                               row.requestSize - 4),
                      ErrorOf(STATUS_INVALID_PARAMETER));
        }
    }
    // The items that do not exist.
    ULONG value = 0;
    for (ULONG id : {3u, 6u, 25u})
        EXPECT_EQ(Get(control, id, value), ErrorOf(STATUS_NOT_FOUND)) << id;
}

TEST_F(ControlFilterDeviceSetTest, IndexedItemsAnswerTheirEntryAndRefuseOthers) {
    UaSampleRateEntry entry{};
    ASSERT_EQ(GetAt(control, KSPROPERTY_UADEVICE_SAMPLE_RATE_ENTRY, 0, entry), ERROR_SUCCESS);
    EXPECT_EQ(entry.Generation, 0u);
    EXPECT_EQ(entry.Index, 0u);
    EXPECT_EQ(entry.Rate, 48000u);
    EXPECT_EQ(GetAt(control, KSPROPERTY_UADEVICE_SAMPLE_RATE_ENTRY, 1, entry), ErrorOf(kFail));
    UaClockSourceInfo info{};
    EXPECT_EQ(GetAt(control, KSPROPERTY_UADEVICE_CLOCK_SOURCE_INFO, 1, info), ErrorOf(kFail));

    // One rate, nothing streaming: not locked (exactly one supported rate counts from two on).
    UaSampleRateState state{};
    ASSERT_EQ(Get(control, KSPROPERTY_UADEVICE_SAMPLE_RATE_STATE, state), ERROR_SUCCESS);
    EXPECT_EQ(state.Generation, 0u);
    EXPECT_EQ(state.RateCount, 1u);
    EXPECT_EQ(state.SelectedIndex, 0u);
    EXPECT_EQ(state.LockedIndex, 0xFFFFFFFFu);
}

TEST_F(ControlFilterDeviceSetTest, ASampleRateSetEndsWithTheDeviceEventWhateverItsResult) {
    EnabledEvent changed;
    ASSERT_TRUE(EnableEvent(control, KSEVENTSETID_UsbAudioDevice, changed));
    events.push_back(changed.event);
    ASSERT_FALSE(Signalled(changed.event));

    EXPECT_EQ(Set(control, KSPROPERTY_UADEVICE_SAMPLE_RATE, 44100u), ErrorOf(kFail));
    EXPECT_TRUE(Signalled(changed.event)) << "a refused rate";
    EXPECT_EQ(Set(control, KSPROPERTY_UADEVICE_SAMPLE_RATE, 48000u), ERROR_SUCCESS);
    EXPECT_TRUE(Signalled(changed.event)) << "the device's own rate";
    EXPECT_EQ(AsioClientChannel::GlobalSampleRate(), 48000u);
    ULONG rate = 0;
    ASSERT_EQ(Get(control, KSPROPERTY_UADEVICE_SAMPLE_RATE, rate), ERROR_SUCCESS);
    EXPECT_EQ(rate, 48000u);

    // Not started: refused before anything is asked, and no event.
    StopDevice();
    Signalled(changed.event);
    EXPECT_EQ(Set(control, KSPROPERTY_UADEVICE_SAMPLE_RATE, 48000u), ErrorOf(kFail));
    EXPECT_FALSE(Signalled(changed.event));
}

TEST_F(ControlFilterDeviceSetTest, BufferSizesFollowTheGranularityAndFlagEveryChannel) {
    HANDLE other = OpenControl();
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EnabledEvent changed;
    ASSERT_TRUE(EnableEvent(other, KSEVENTSETID_UsbAudioDevice, changed));
    events.push_back(changed.event);

    // 64 to 4096 frames in steps of 32.
    for (ULONG frames : {63u, 80u, 4097u, 0u})
        EXPECT_EQ(Set(control, KSPROPERTY_UADEVICE_BUFFER_SIZE, frames), ErrorOf(kFail)) << frames;
    EXPECT_FALSE(Signalled(changed.event));
    for (ULONG frames : {64u, 96u, 4096u}) {
        ASSERT_EQ(Set(control, KSPROPERTY_UADEVICE_BUFFER_SIZE, frames), ERROR_SUCCESS) << frames;
        EXPECT_TRUE(Signalled(changed.event)) << frames;
    }
    // Without buffers set through it a handle changes the global size, and every channel of the
    // device is told.
    ULONG size = 0;
    ASSERT_EQ(Get(other, KSPROPERTY_UADEVICE_BUFFER_SIZE, size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(AsioClientChannel::GlobalBufferSize(), 4096u);
    const std::vector<ControlFilter*> filters = OpenControlFilters();
    ASSERT_EQ(filters.size(), 2u);
    for (ControlFilter* filter : filters)
        EXPECT_EQ(filter->Asio().TakeStatus(), AsioClientChannel::StatusBufferSizeChanged);
    // The same size again changes nothing.
    ASSERT_EQ(Set(control, KSPROPERTY_UADEVICE_BUFFER_SIZE, 4096u), ERROR_SUCCESS);
    EXPECT_FALSE(Signalled(changed.event));
    for (ControlFilter* filter : filters)
        EXPECT_EQ(filter->Asio().TakeStatus(), 0u);
}

// One notification event per handle: a second on the same handle fails, another handle has its
// own; both are set when the device stops; a handle closed without clearing leaves no reference.
TEST_F(ControlFilterDeviceSetTest, NotificationEventsPerHandle) {
    HANDLE first = NewEvent(TRUE);
    HANDLE second = NewEvent(TRUE);
    ASSERT_EQ(RegisterNotify(control, first), ERROR_SUCCESS);
    EXPECT_EQ(RegisterNotify(control, second), ErrorOf(kFail));
    HANDLE other = OpenControl();
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    ASSERT_EQ(RegisterNotify(other, second), ERROR_SUCCESS);
    EXPECT_NE(NtSim::KernelReferenceReport(), "");
    EXPECT_FALSE(Signalled(first));
    EXPECT_FALSE(Signalled(second));

    StopDevice();
    EXPECT_TRUE(Signalled(first));
    EXPECT_TRUE(Signalled(second));

    // Cleared, a handle takes another event.
    EXPECT_EQ(Set(control, KSPROPERTY_UADEVICE_NOTIFY_EVENT_CLEAR, 0u), ERROR_SUCCESS);
    EXPECT_EQ(RegisterNotify(control, NewEvent()), ERROR_SUCCESS);
    CloseControl(control);
    CloseControl(other);
    control = INVALID_HANDLE_VALUE;
    EXPECT_EQ(NtSim::KernelReferenceReport(), "") << "an event object still referenced";
}

// The handle is recorded before the event is referenced: after a bad handle the next registration
// fails too, until the clear.
TEST_F(ControlFilterDeviceSetTest, ABadNotificationHandleBlocksTheSlotUntilCleared) {
    UaNotifyEvent bad{};
    bad.Handle64 = 0x12344;
    EXPECT_EQ(Set(control, KSPROPERTY_UADEVICE_NOTIFY_EVENT, bad), ErrorOf(STATUS_INVALID_HANDLE));
    HANDLE event = NewEvent();
    EXPECT_EQ(RegisterNotify(control, event), ErrorOf(kFail));
    EXPECT_EQ(Set(control, KSPROPERTY_UADEVICE_NOTIFY_EVENT_CLEAR, 0u), ERROR_SUCCESS);
    EXPECT_EQ(RegisterNotify(control, event), ERROR_SUCCESS);
}

// A 32-bit client's handle is the record's first four bytes; the rest is not read.
TEST_F(ControlFilterDeviceSetTest, AThirtyTwoBitClientSendsAFourByteHandle) {
    HANDLE client32 = INVALID_HANDLE_VALUE;
    {
        KsSim::ScopedClient32Bit scope;
        client32 = OpenControl();
    }
    ASSERT_NE(client32, INVALID_HANDLE_VALUE);
    HANDLE event = NewEvent(TRUE);
    UaNotifyEvent record{};
    record.Handle32 = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(event));
    std::memset(reinterpret_cast<BYTE*>(&record) + 4, 0xEE, 4);
    ASSERT_EQ(Set(client32, KSPROPERTY_UADEVICE_NOTIFY_EVENT, record), ERROR_SUCCESS);
    StopDevice();
    EXPECT_TRUE(Signalled(event));
}

// Rows 2 to 4, columns 0 to 3 of a device with input rows: exactly those twelve cells are
// written, each at its own place.
TEST_F(ControlFilterDeviceSetTest, AMixerGetFillsExactlyTheCellsAddressed) {
    ASSERT_EQ(ShutDown(), "");
    DeviceLayout layout(3, 8); // 4 host playback rows and 8 input rows, 4 columns
    MachineSim::MachineOptions options;
    options.streamLayout = &layout.config;
    Boot(options);
    control = OpenControl();
    ASSERT_NE(control, INVALID_HANDLE_VALUE);

    auto record = std::make_unique<UaMixerMatrix>();
    std::memset(record.get(), kSentinel, sizeof *record);
    record->FirstRow = 2;
    record->RowCount = 3;
    record->FirstColumn = 0;
    record->ColumnCount = 4;
    ASSERT_EQ(Get(control, KSPROPERTY_UADEVICE_MIXER_MATRIX, *record), ERROR_SUCCESS);
    EXPECT_EQ(record->FirstRow, 2u);
    EXPECT_EQ(record->RowCount, 3u);
    for (ULONG r = 0; r < UaMatrixSize; ++r) {
        for (ULONG c = 0; c < UaMatrixSize; ++c) {
            LONGLONG sentinel;
            std::memset(&sentinel, kSentinel, sizeof sentinel);
            // Host channel r plays on output r at unity; input rows are silent.
            const LONGLONG expected = r >= 2 && r <= 4 && c < 4 ? (r == c ? kUnity : 0) : sentinel;
            ASSERT_EQ(record->Cells[r][c], expected) << "cell " << r << ", " << c;
        }
    }
}

TEST_F(ControlFilterDeviceSetTest, MixerRowsOutsideTheMatrixFailWhileTheOthersAreServed) {
    // The product's matrix: 4 host rows, 4 outputs. Rows 2 to 4: row 4 is outside.
    auto record = std::make_unique<UaMixerMatrix>();
    *record = {2, 3, 1, 2, {}};
    for (ULONG r = 2; r <= 4; ++r)
        for (ULONG c = 1; c <= 2; ++c)
            record->Cells[r][c] = static_cast<LONGLONG>(r * 16 + c) << 28;
    EXPECT_EQ(Set(control, KSPROPERTY_UADEVICE_MIXER_MATRIX, *record), ErrorOf(kFail));
    EXPECT_EQ(Cells(control, 2, 2, 0, 4), (std::vector<LONGLONG>{0, 33LL << 28, 34LL << 28, 0, 0,
                                                                 49LL << 28, 50LL << 28, kUnity}));

    // Blocks that reach past the record's 64 x 64 cells, or wrap, change nothing at all.
    struct Block {
        ULONG row, rows, column, columns;
    };
    for (const Block& b : {Block{0, 0xFFFFFFFF, 0, 4}, Block{0xFFFFFFFF, 2, 0, 4},
                           Block{1, 64, 0, 4}, Block{0, 2, 62, 3}, Block{0, 2, 1, 0xFFFFFFFF}}) {
        SCOPED_TRACE(testing::Message()
                     << b.row << "+" << b.rows << ", " << b.column << "+" << b.columns);
        *record = {b.row, b.rows, b.column, b.columns, {}};
        EXPECT_EQ(Set(control, KSPROPERTY_UADEVICE_MIXER_MATRIX, *record), ErrorOf(kFail));
        EXPECT_EQ(Get(control, KSPROPERTY_UADEVICE_MIXER_MATRIX, *record), ErrorOf(kFail));
    }
    EXPECT_EQ(Cells(control, 0, 4, 0, 4),
              (std::vector<LONGLONG>{kUnity, 0, 0, 0, 0, kUnity, 0, 0, 0, 33LL << 28, 34LL << 28, 0,
                                     0, 49LL << 28, 50LL << 28, kUnity}));
    // No rows: success, nothing touched.
    *record = {60, 0, 60, 4, {}};
    EXPECT_EQ(Set(control, KSPROPERTY_UADEVICE_MIXER_MATRIX, *record), ERROR_SUCCESS);
}

TEST_F(ControlFilterDeviceSetTest, InfoOfADeviceWithFortyInputsListsTheFirstThirtySix) {
    ASSERT_EQ(ShutDown(), "");
    DeviceLayout layout(4, 40);
    MachineSim::MachineOptions options;
    options.streamLayout = &layout.config;
    Boot(options);
    control = OpenControl();
    ASSERT_NE(control, INVALID_HANDLE_VALUE);
    UaDeviceInfo info;
    std::memset(&info, kSentinel, sizeof info);
    ASSERT_EQ(Get(control, KSPROPERTY_UADEVICE_INFO, info), ERROR_SUCCESS);
    EXPECT_EQ(info.InputChannels, 40u);
    EXPECT_EQ(info.OutputChannels, 4u);
    for (ULONG c = 0; c < UaInfoMaxChannels; ++c) {
        EXPECT_EQ(info.InputJackCodes[c], UaJackSpdif) << c;
        EXPECT_EQ(info.OutputJackCodes[c], c < 4 ? UaJackLine : kSentinelWord) << c;
    }
    EXPECT_EQ(info.ProductValueB, 0x60u);
}

// A clock-source request that does not describe the device's clocks changes nothing and fails.
TEST_F(ControlFilterDeviceSetTest, AClockSourceSetWithAnotherFirstWordFails) {
    UaClockSourceState state{};
    ASSERT_EQ(Get(control, KSPROPERTY_UADEVICE_CLOCK_SOURCE, state), ERROR_SUCCESS);
    EXPECT_EQ(state.FirstWord, 0u);
    EXPECT_EQ(state.SourceCount, 1u);
    EXPECT_EQ(state.Selected, 0u);
    const UaClockSourceState other{1, 1, 0};
    EXPECT_EQ(Set(control, KSPROPERTY_UADEVICE_CLOCK_SOURCE, other), ErrorOf(kFail));
    EXPECT_EQ(Device()->SelectedClockSource(), 0u);
}

// A device variant with a second clock: the clock-source state counts both, each has its
// information record (the type code first, 0 for the internal clock), and the second is taken.
TEST_F(ControlFilterDeviceSetTest, ADeviceWithTwoClocksDescribesBothAndTakesTheOther) {
    static const char* const kNames[] = {"Internal", "S/PDIF"};
    static const ULONG kTypes[] = {0, 0x73706466}; // 'spdf'
    static const TestClockSources kClocks = {kNames, 2, kTypes};
    ASSERT_EQ(ShutDown(), "");
    MachineSim::MachineOptions options;
    options.clockSources = &kClocks;
    Boot(options);
    control = OpenControl();
    ASSERT_NE(control, INVALID_HANDLE_VALUE);

    UaClockSourceState state{};
    ASSERT_EQ(Get(control, KSPROPERTY_UADEVICE_CLOCK_SOURCE, state), ERROR_SUCCESS);
    EXPECT_EQ(state.FirstWord, 0u);
    EXPECT_EQ(state.SourceCount, 2u);
    EXPECT_EQ(state.Selected, 0u);
    for (ULONG index : {0u, 1u}) {
        SCOPED_TRACE(index);
        UaClockSourceInfo info{{kSentinelWord, kSentinelWord, kSentinelWord, kSentinelWord}};
        ASSERT_EQ(GetAt(control, KSPROPERTY_UADEVICE_CLOCK_SOURCE_INFO, index, info),
                  ERROR_SUCCESS);
        EXPECT_EQ(info.Words[0], kTypes[index]);
        EXPECT_EQ(info.Words[1] | info.Words[2] | info.Words[3], 0u);
    }
    UaClockSourceInfo beyond{};
    EXPECT_EQ(GetAt(control, KSPROPERTY_UADEVICE_CLOCK_SOURCE_INFO, 2, beyond), ErrorOf(kFail));

    ASSERT_EQ(Set(control, KSPROPERTY_UADEVICE_CLOCK_SOURCE, UaClockSourceState{0, 2, 1}),
              ERROR_SUCCESS);
    EXPECT_EQ(Device()->SelectedClockSource(), 1u);
    ASSERT_EQ(Get(control, KSPROPERTY_UADEVICE_CLOCK_SOURCE, state), ERROR_SUCCESS);
    EXPECT_EQ(state.SourceCount, 2u);
    EXPECT_EQ(state.Selected, 1u);
    EXPECT_EQ(Set(control, KSPROPERTY_UADEVICE_CLOCK_SOURCE, UaClockSourceState{0, 2, 2}),
              ErrorOf(kFail));
    EXPECT_EQ(Device()->SelectedClockSource(), 1u);
}

TEST_F(ControlFilterDeviceSetTest, HighSpeedIsTheTransportsFlag) {
    ASSERT_EQ(ShutDown(), "");
    MachineSim::MachineOptions options;
    options.device = TavrinSim::TavrinConfig::HighSpeed();
    Boot(options);
    control = OpenControl();
    ASSERT_NE(control, INVALID_HANDLE_VALUE);
    ULONG high = 0;
    ASSERT_EQ(Get(control, KSPROPERTY_UADEVICE_HIGH_SPEED, high), ERROR_SUCCESS);
    EXPECT_EQ(high, 1u);
}

// A create that cannot have its context or its list node fails, counting no open filter; the
// next create works.
TEST_F(ControlFilterDeviceSetTest, ACreateWithoutMemoryFailsAndCountsNothing) {
    ASSERT_EQ(Context()->OpenFilters(), 1);
    for (ULONG64 n : {1u, 2u}) {
        SCOPED_TRACE(n);
        {
            NtSim::ScopedPoolFault fault(KernelHeapTag, NtSim::FaultPlan::Nth(n));
            EXPECT_EQ(OpenControl(), INVALID_HANDLE_VALUE);
        }
        EXPECT_EQ(Context()->OpenFilters(), 1);
        HANDLE another = OpenControl();
        ASSERT_NE(another, INVALID_HANDLE_VALUE);
        EXPECT_EQ(Context()->OpenFilters(), 2);
        CloseControl(another);
    }
}

} // namespace
