// The kernel property client on the recording fake: what each wrapper sends, the handle's use
// count around a release, the channel-name narrowing, and the bounded reads of getSampleRate and
// getClockSources.
#include "tests/asio/KsPropertyFake.h"
#include "tests/asio/LumenoTestSupport.h"

#include "platform/base/HandleTable.h"

#include <gmock/gmock.h>

#include <functional>

namespace LumenoTest {
namespace {

using ::testing::ElementsAreArray;

// The two sets' GUIDs as they lie in memory.
const std::vector<BYTE> kDeviceSetBytes = {0xF3, 0xC0, 0xA8, 0x55, 0xA0, 0x67, 0xF8, 0x4A,
                                           0x9C, 0x0D, 0xEC, 0x86, 0xAE, 0x3F, 0x67, 0x89};
const std::vector<BYTE> kAsioSetBytes = {0x60, 0x4D, 0x56, 0xEC, 0x9D, 0x87, 0xB9, 0x44,
                                         0x8A, 0xFF, 0x9B, 0x96, 0x56, 0xA8, 0x0B, 0x36};

// The two values a request's Flags() may take in these tests. The script in the wrapper test also
// looks at kGet to decide whether to write a reply.
constexpr ULONG kGet = 1;
constexpr ULONG kSet = 2;
constexpr ULONG kSlot = 2; // wrappers are called on a slot other than 0
// Neither value is a real event; the wrappers only have to carry them. Both need more than 32
// bits, so a handle cut to 32 bits on its way into the request would fail the ULONG64 comparisons
// in the table.
const HANDLE kEvent0 = reinterpret_cast<HANDLE>(ULONG_PTR{0x1234'5678'9ABC});
const HANDLE kEvent1 = reinterpret_cast<HANDLE>(ULONG_PTR{0x0FED'CBA9'8760});

// Members are destroyed in reverse order, so the driver goes first, while the fake's transport is
// still installed for whatever requests or closes its destruction causes.
class KsPropertyClientTest : public ::testing::Test {
protected:
    // Opens the slot's handle directly instead of through the driver's discovery, and sets isOpen
    // by hand to match. The path must be added first, because the fake refuses paths it was not
    // given. The final Clear lets each test count requests from zero.
    void SetUp() override {
        ASSERT_TRUE(standIn.IsLoaded());
        ASSERT_TRUE(driver);
        fake.AddPath("\\\\?\\fake#control");
        ASSERT_TRUE(driver->slots[kSlot].handle.Open("\\\\?\\fake#control"));
        driver->slots[kSlot].isOpen = TRUE;
        fake.Clear();
    }

    pellicor::test::StandIn standIn;
    KsPropertyFake fake;
    DriverRef driver;
};

// One wrapper call and the request it must produce. A call that leaves `received` empty, as those
// of the sets and the channel names do, skips the comparison of the returned bytes.
struct WrapperRow {
    const char* name;
    // Calls the wrapper; a get copies what it received into `received`.
    std::function<bool(LumenoDriver&, std::vector<BYTE>& received)> call;
    const std::vector<BYTE>* set;
    ULONG id;
    ULONG flags;
    ULONG headerSize;
    ULONG index; // the u32 after the header of a 32-byte request
    // Compared with the size of the data buffer the fake received and, for a get that fills
    // `received`, with the size of the record type too, so a changed record layout shows up here.
    ULONG dataSize;
    // For a set, the data it sends: a u32 at offset 0 (or the offsets named below).
    std::function<void(const Request&)> checkSent;
};

// Copies the whole object representation, padding included, so that a record can be compared byte
// by byte with the pattern the fake wrote.
template <class T>
std::vector<BYTE> Bytes(const T& value) {
    std::vector<BYTE> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Adapts a wrapper that fills one record; T follows from the wrapper's out parameter. The value
// starts zeroed, so a wrapper that returned true without filling it would fail the pattern check.
template <class T>
std::function<bool(LumenoDriver&, std::vector<BYTE>&)> Get(bool (LumenoDriver::*wrapper)(ULONG,
                                                                                         T*)) {
    return [wrapper](LumenoDriver& d, std::vector<BYTE>& received) {
        T value{};
        const bool done = (d.*wrapper)(kSlot, &value);
        received = Bytes(value);
        return done;
    };
}

// Adapts a wrapper that sends one ULONG. The value is bound when the table is built, and
// `received` stays untouched because there is nothing to hand back.
std::function<bool(LumenoDriver&, std::vector<BYTE>&)>
SetValue(bool (LumenoDriver::*wrapper)(ULONG, ULONG), ULONG value) {
    return [wrapper, value](LumenoDriver& d, std::vector<BYTE>&) {
        return (d.*wrapper)(kSlot, value);
    };
}

// Adapts a wrapper that takes nothing but the slot. Such commands still carry data: their rows
// expect a ULONG of 1.
std::function<bool(LumenoDriver&, std::vector<BYTE>&)>
Command(bool (LumenoDriver::*wrapper)(ULONG)) {
    return [wrapper](LumenoDriver& d, std::vector<BYTE>&) { return (d.*wrapper)(kSlot); };
}

// DataAt gives 0 when the buffer is too short, so for the nonzero values used in the table a
// truncated request fails here as well.
std::function<void(const Request&)> U32At0(ULONG expected) {
    return [expected](const Request& r) { EXPECT_EQ(r.DataAt<ULONG>(0), expected); };
}

// The test calls checkSent for every row, and calling an empty std::function throws, so the gets
// need this function that does nothing.
const std::function<void(const Request&)> kNothingSent = [](const Request&) {};

// Builds the expected requests. The lambdas that send the buffer list capture it by value, since
// the rows outlive this function's local.
std::vector<WrapperRow> WrapperTable() {
    const auto D = &kDeviceSetBytes;
    const auto A = &kAsioSetBytes;
    UaAsioBufferList list{};
    // Gives each buffer an address of its own, so that a shifted or swapped entry is noticed.
    // Entry 0 is 0x1000 and entry 39 is 0x1000 * 40 = 0x28000, which the input row looks for at
    // byte 39 * 8 = 312; BytesPerHalf follows the 40 entries at byte 320.
    for (ULONG i = 0; i < 2 * UaAsioMaxChannels; ++i)
        list.Buffers[i] = 0x1000 * (i + 1);
    list.BytesPerHalf = 2048;
    return {
        {"KsGetDeviceInfo", Get(&LumenoDriver::KsGetDeviceInfo), D, 0, kGet, 24, 0, 344,
         kNothingSent},
        {"KsGetDeviceVersion", Get(&LumenoDriver::KsGetDeviceVersion), D, 1, kGet, 24, 0, 36,
         kNothingSent},
        {"KsSetDeviceSampleRate", SetValue(&LumenoDriver::KsSetDeviceSampleRate, 96000), D, 4, kSet,
         24, 0, 4, U32At0(96000)},
        {"KsGetDeviceSampleRate", Get(&LumenoDriver::KsGetDeviceSampleRate), D, 4, kGet, 24, 0, 4,
         kNothingSent},
        {"KsSetDeviceBufferSize", SetValue(&LumenoDriver::KsSetDeviceBufferSize, 256), D, 5, kSet,
         24, 0, 4, U32At0(256)},
        {"KsGetDeviceBufferSize", Get(&LumenoDriver::KsGetDeviceBufferSize), D, 5, kGet, 24, 0, 4,
         kNothingSent},
        {"KsSetDeviceNotifyEvent",
         [](LumenoDriver& d, std::vector<BYTE>&) {
             return d.KsSetDeviceNotifyEvent(kSlot, kEvent0);
         },
         D, 7, kSet, 24, 0, 8,
         [](const Request& r) {
             EXPECT_EQ(r.DataAt<ULONG64>(0), reinterpret_cast<ULONG_PTR>(kEvent0));
         }},
        {"KsClearDeviceNotifyEvent", Command(&LumenoDriver::KsClearDeviceNotifyEvent), D, 8, kSet,
         24, 0, 4, U32At0(1)},
        {"KsGetDeviceSyncState", Get(&LumenoDriver::KsGetDeviceSyncState), D, 10, kGet, 24, 0, 4,
         kNothingSent},
        {"KsGetSampleRateState", Get(&LumenoDriver::KsGetSampleRateState), D, 14, kGet, 24, 0, 16,
         kNothingSent},
        {"KsGetSampleRateEntry",
         [](LumenoDriver& d, std::vector<BYTE>& received) {
             // The entry index travels in the header, not in the data: 7 must appear as the ULONG
             // at header offset 24, hence the 32-byte header in this row.
             UaSampleRateEntry entry{};
             const bool done = d.KsGetSampleRateEntry(kSlot, 7, &entry);
             received = Bytes(entry);
             return done;
         },
         D, 15, kGet, 32, 7, 12, kNothingSent},
        {"KsGetAsioClockSources", Get(&LumenoDriver::KsGetAsioClockSources), A, 0, kGet, 24, 0, 580,
         kNothingSent},
        {"KsSetAsioClockSources",
         [](LumenoDriver& d, std::vector<BYTE>&) {
             UaClockSources sources{};
             // Set to a value other than 0 so that the check at data offset 4 can tell the
             // caller's record from a zeroed one.
             sources.Entries[0].Index = 3;
             return d.KsSetAsioClockSources(kSlot, &sources);
         },
         A, 0, kSet, 24, 0, 580, [](const Request& r) { EXPECT_EQ(r.DataAt<ULONG>(4), 3u); }},
        {"KsSetAsioInputBuffers",
         [list](LumenoDriver& d, std::vector<BYTE>&) {
             return d.KsSetAsioInputBuffers(kSlot, &list);
         },
         A, 3, kSet, 24, 0, 328,
         [](const Request& r) {
             EXPECT_EQ(r.DataAt<ULONG64>(0), 0x1000u);
             EXPECT_EQ(r.DataAt<ULONG64>(39 * 8), 0x28000u);
             EXPECT_EQ(r.DataAt<ULONG>(320), 2048u);
         }},
        {"KsSetAsioOutputBuffers",
         [list](LumenoDriver& d, std::vector<BYTE>&) {
             return d.KsSetAsioOutputBuffers(kSlot, &list);
         },
         A, 4, kSet, 24, 0, 328, [](const Request& r) { EXPECT_EQ(r.DataAt<ULONG>(320), 2048u); }},
        {"KsSetAsioEvents",
         [](LumenoDriver& d, std::vector<BYTE>&) {
             return d.KsSetAsioEvents(kSlot, kEvent0, kEvent1);
         },
         A, 5, kSet, 24, 0, 16,
         [](const Request& r) {
             EXPECT_EQ(r.DataAt<ULONG64>(0), reinterpret_cast<ULONG_PTR>(kEvent0));
             EXPECT_EQ(r.DataAt<ULONG64>(8), reinterpret_cast<ULONG_PTR>(kEvent1));
         }},
        {"KsClearAsioEvents", Command(&LumenoDriver::KsClearAsioEvents), A, 6, kSet, 24, 0, 4,
         U32At0(1)},
        {"KsClearAsioInputBuffers", Command(&LumenoDriver::KsClearAsioInputBuffers), A, 7, kSet, 24,
         0, 4, U32At0(1)},
        {"KsClearAsioOutputBuffers", Command(&LumenoDriver::KsClearAsioOutputBuffers), A, 8, kSet,
         24, 0, 4, U32At0(1)},
        {"KsSetAsioOutputReady", SetValue(&LumenoDriver::KsSetAsioOutputReady, 1), A, 9, kSet, 24,
         0, 4, U32At0(1)},
        {"KsStartAsio", Command(&LumenoDriver::KsStartAsio), A, 10, kSet, 24, 0, 4, U32At0(1)},
        {"KsStopAsio", Command(&LumenoDriver::KsStopAsio), A, 11, kSet, 24, 0, 4, U32At0(1)},
        {"KsGetAsioStatus", Get(&LumenoDriver::KsGetAsioStatus), A, 12, kGet, 24, 0, 4,
         kNothingSent},
        {"KsGetAsioPosition", Get(&LumenoDriver::KsGetAsioPosition), A, 15, kGet, 24, 0, 16,
         kNothingSent},
        {"KsGetInputChannelName",
         [](LumenoDriver& d, std::vector<BYTE>&) {
             // Takes a driver-wide channel instead of a slot. Input 9 must be translated to the
             // slot's handle and to index 5, which the test maps before it runs the table.
             // `received` stays empty because the wrapper returns a narrowed name, not the
             // record's 132 bytes.
             char name[32];
             ULONG group = 0;
             return d.KsGetInputChannelName(9, name, &group);
         },
         A, 16, kGet, 32, 5, 132, kNothingSent},
        {"KsGetOutputChannelName",
         [](LumenoDriver& d, std::vector<BYTE>&) {
             // As for the input name, but through the output maps: channel 11 becomes index 6.
             // Different numbers on the two sides reveal a wrapper that uses the wrong map.
             char name[32];
             ULONG group = 0;
             return d.KsGetOutputChannelName(11, name, &group);
         },
         A, 17, kGet, 32, 6, 132, kNothingSent},
        {"KsCanAsioSampleRate", SetValue(&LumenoDriver::KsCanAsioSampleRate, 44100), A, 18, kSet,
         24, 0, 4, U32At0(44100)},
        {"KsGetAsioLatencies", Get(&LumenoDriver::KsGetAsioLatencies), A, 19, kGet, 24, 0, 8,
         kNothingSent},
        {"KsGetAsioBufferSizeRange", Get(&LumenoDriver::KsGetAsioBufferSizeRange), A, 20, kGet, 24,
         0, 16, kNothingSent},
    };
}

// Runs the table row by row and compares the single request each wrapper sends with its row:
// handle, header and data going in, then the reply coming back.
TEST_F(KsPropertyClientTest, EveryWrapperSendsItsPropertyOnTheSlotsHandle) {
    // The channel-name rows: driver-wide input 9 and output 11 lie on the slot as its channels 5
    // and 6.
    driver->inputHandle[9] = &driver->slots[kSlot].handle;
    driver->inputLocal[9] = 5;
    driver->outputHandle[11] = &driver->slots[kSlot].handle;
    driver->outputLocal[11] = 6;
    // A get is answered with a pattern of its own, which the wrapper must hand back.
    fake.SetScript([](const Request& r, BYTE* data, ULONG size) {
        // Byte i of the reply is id * 7 + i, cut to 8 bits: for id 10, byte 3 is 73. Within one
        // set the ids give different patterns, so a reply to another property would not match.
        // Sets succeed with their data left alone.
        if (r.Flags() == kGet)
            for (ULONG i = 0; i < size; ++i)
                data[i] = static_cast<BYTE>(r.Id() * 7 + i);
        return true;
    });
    const std::vector<WrapperRow> rows = WrapperTable();
    // Changes together with the table: adding or dropping a row means changing this number too.
    ASSERT_EQ(rows.size(), 29u);
    for (const WrapperRow& row : rows) {
        SCOPED_TRACE(row.name);
        fake.Clear();
        std::vector<BYTE> received;
        EXPECT_TRUE(row.call(*driver, received));
        const std::vector<Request> requests = fake.Requests();
        // Must be an ASSERT, since the next line takes element 0. It also shows that a wrapper
        // neither retries nor sends a second property.
        ASSERT_EQ(requests.size(), 1u);
        const Request& r = requests[0];
        EXPECT_EQ(r.handle, driver->slots[kSlot].handle.Handle());
        // Checked with ASSERT before the set's 16 bytes are cut from the front of the header.
        ASSERT_EQ(r.header.size(), row.headerSize);
        EXPECT_THAT(std::vector<BYTE>(r.header.begin(), r.header.begin() + 16),
                    ElementsAreArray(*row.set));
        EXPECT_EQ(r.Id(), row.id);
        EXPECT_EQ(r.Flags(), row.flags);
        // A 24-byte header ends where the index would begin, and Index() then just gives 0, so the
        // index is compared for 32-byte headers alone.
        if (row.headerSize == 32) {
            EXPECT_EQ(r.Index(), row.index);
        }
        EXPECT_EQ(r.data.size(), row.dataSize);
        row.checkSent(r);
        if (row.flags == kGet && !received.empty()) {
            // The loop below indexes `received` up to dataSize, so the sizes have to agree first.
            ASSERT_EQ(received.size(), row.dataSize);
            for (ULONG i = 0; i < row.dataSize; ++i)
                ASSERT_EQ(received[i], static_cast<BYTE>(row.id * 7 + i)) << "byte " << i;
        }
    }
}

// The same wrapper takes a list with 8-byte or with 4-byte addresses, and the type passed decides
// how much is sent: 40 * 8 + 8 = 328 bytes against 40 * 4 + 4 = 164.
TEST_F(KsPropertyClientTest, BufferListsInBothPointerWidths) {
    UaAsioBufferList64 wide{};
    UaAsioBufferList32 narrow{};
    for (ULONG i = 0; i < 2 * UaAsioMaxChannels; ++i) {
        // The wide addresses lie above 4 GB, so an entry that passed through 32 bits would lose
        // its upper half: entry 7 must arrive at byte 56 as 0x1'0000'0007.
        wide.Buffers[i] = 0x1'0000'0000ull + i;
        narrow.Buffers[i] = 0x100 + i;
    }
    wide.BytesPerHalf = narrow.BytesPerHalf = 512 * 4;
    EXPECT_TRUE(driver->KsSetAsioBuffers(kSlot, KSPROPERTY_UAASIO_INPUT_BUFFERS, &wide));
    EXPECT_TRUE(driver->KsSetAsioBuffers(kSlot, KSPROPERTY_UAASIO_OUTPUT_BUFFERS, &narrow));
    const std::vector<Request> requests = fake.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].data.size(), 328u);
    EXPECT_EQ(requests[0].DataAt<ULONG64>(8 * 7), 0x1'0000'0007ull);
    EXPECT_EQ(requests[0].DataAt<ULONG>(320), 2048u);
    // The four bytes after BytesPerHalf bring the wide list to a multiple of 8 and must go out as
    // zero. The size check above gives this its meaning, since DataAt also returns 0 past the end.
    EXPECT_EQ(requests[0].DataAt<ULONG>(324), 0u);
    EXPECT_EQ(requests[1].data.size(), 164u);
    EXPECT_EQ(requests[1].DataAt<ULONG>(4 * 7), 0x107u);
    EXPECT_EQ(requests[1].DataAt<ULONG>(160), 2048u);
}

// Every refusal has to happen before the transport is reached: the fake would log even a request
// that fails, and the last check wants the log empty.
TEST_F(KsPropertyClientTest, ClosedOrReleasedSlotSendsNothing) {
    UaDeviceInfo info{};
    ULONG rate = 0;
    EXPECT_FALSE(driver->KsGetDeviceInfo(0, &info)); // never opened
    EXPECT_FALSE(driver->KsGetDeviceInfo(kMaxInterfaces, &info));
    // Just the handle is released; isOpen keeps the TRUE from SetUp. The wrappers must therefore
    // refuse because of the handle's own state.
    driver->slots[kSlot].handle.Release();
    EXPECT_FALSE(driver->slots[kSlot].handle.IsOpen());
    EXPECT_FALSE(driver->KsGetDeviceSampleRate(kSlot, &rate));
    EXPECT_FALSE(driver->KsStartAsio(kSlot));
    // Both outputs start with a recognizable value because a refused name read treats them
    // differently: the name becomes an empty string, while the group keeps what it held.
    char name[32] = "stale";
    ULONG group = 77;
    EXPECT_FALSE(driver->KsGetInputChannelName(0, name, &group)); // no channel mapped
    EXPECT_STREQ(name, "");
    EXPECT_EQ(group, 77u);
    EXPECT_TRUE(fake.Requests().empty());
}

// Follows one handle through release, failed opens and reopening. The fake makes an event for each
// successful open, so the process's handle table shows whether the handle was really closed.
TEST_F(KsPropertyClientTest, ReleaseIsOnceAndAFailedOpenLeavesTheHandleClosed) {
    KernelDeviceHandle& handle = driver->slots[kSlot].handle;
    // Taken while the slot's handle from SetUp is open, so this count includes it. One release
    // must lower it by exactly one, and the reopened handle must bring it back.
    const size_t open = plat::HandleTable::Process().Count();
    handle.Release();
    EXPECT_EQ(plat::HandleTable::Process().Count(), open - 1);
    // A second release finds nothing to drop: the use count has to stay at 0 instead of going
    // negative.
    handle.Release();
    EXPECT_EQ(handle.UseCount(), 0);
    EXPECT_FALSE(handle.Open("\\\\?\\nothing#here"));
    EXPECT_FALSE(handle.IsOpen());
    EXPECT_EQ(handle.UseCount(), 0);
    EXPECT_FALSE(handle.Open(std::string(KernelDeviceHandle::kMaxPathLength + 1, 'x').c_str()));
    // Reopening a path that is open drops the old handle.
    ASSERT_TRUE(handle.Open("\\\\?\\fake#control"));
    ASSERT_TRUE(handle.Open("\\\\?\\fake#control"));
    EXPECT_EQ(handle.UseCount(), 1);
    // Two opens made two events. The total is back at its starting value only if the second open
    // closed the first event.
    EXPECT_EQ(plat::HandleTable::Process().Count(), open);
}

// Channel names as the kernel driver gives them and as the wrapper narrows them.
struct NameRow {
    const char* what;
    std::u16string sent; // up to 64 units; shorter ones are zero-filled
    // What the script answers. It writes the record in either case, so the failing row shows that
    // the wrapper ignores data that came with a failure.
    bool succeeds;
    const char* expected;
};

// Reads the same channel with different stored names, and checks the whole 32-byte output and the
// group each time.
TEST_F(KsPropertyClientTest, ChannelNamesAreNarrowedToTheirLowBytes) {
    driver->inputHandle[0] = &driver->slots[kSlot].handle;
    driver->inputLocal[0] = 0;
    // Without a zero unit the only limit left is the caller's 32-byte buffer, which leaves 31
    // characters and the terminator.
    const std::u16string sixtyFour(64, u'n');
    // In the second row 0x0141, 0x00E9 and 0x2041 become 0x41, 0xE9 and 0x41. The third row passes
    // its length of 5 explicitly, because a string built from the pointer alone would end at the
    // embedded zero and never carry "cd".
    const NameRow rows[] = {
        {"plain", u"Line 1", true, "Line 1"},
        {"above 0xFF keeps the low byte", u"\u0141\u00E9\u2041", true, "\x41\xE9\x41"},
        {"stops at the first zero unit", std::u16string(u"ab\0cd", 5), true, "ab"},
        {"64 units without a zero give 31", sixtyFour, true, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
        {"a failed request leaves it empty", u"Line 1", false, ""},
    };
    for (const NameRow& row : rows) {
        SCOPED_TRACE(row.what);
        // Captured by copy: the fake keeps the script until another is set, which is longer than
        // this iteration's reference to the row.
        fake.SetScript([row](const Request&, BYTE* data, ULONG size) {
            UaAsioChannelName record{};
            std::memcpy(record.Name, row.sent.data(),
                        std::min<size_t>(row.sent.size(), 64) * sizeof(WCHAR));
            record.Group = 4;
            std::memcpy(data, &record, std::min<size_t>(size, sizeof(record)));
            return row.succeeds;
        });
        char name[32];
        // The filler makes untouched bytes visible. The loop below expects zeros from the end of
        // the name to the end of the buffer, so the wrapper has to clear the rest, not just
        // terminate the string.
        std::memset(name, '#', sizeof(name));
        ULONG group = 99;
        EXPECT_EQ(driver->KsGetInputChannelName(0, name, &group), row.succeeds);
        EXPECT_STREQ(name, row.expected);
        for (size_t i = std::strlen(row.expected); i < sizeof(name); ++i)
            EXPECT_EQ(name[i], '\0') << "byte " << i;
        // The group is stored on success alone; after a failure the caller's 99 is still there,
        // although the script wrote 4 into the record.
        EXPECT_EQ(group, row.succeeds ? 4u : 99u);
    }
}

// Sample-rate reads: the state names the current entry, which counts only when its generation
// is the state's.
TEST_F(KsPropertyClientTest, SampleRateReadIsBoundedWhileGenerationsDisagree) {
    // getSampleRate takes no slot, so the test points the driver at the slot it opened.
    driver->currentInterface = kSlot;
    struct Row {
        const char* what;
        ULONG entryGeneration; // the state's is 5
        bool entryAnswers;
        ASIOError result;
        size_t requests;
    };
    // A round is two requests, the state and then the entry. Matching generations finish after one
    // round, a lasting mismatch repeats until kMaxSampleRateRounds, and an entry that cannot be
    // read ends the call at once instead of starting another round.
    const Row rows[] = {
        {"generations agree", 5, true, ASE_OK, 2},
        {"generations never agree", 6, true, ASE_NoClock, 2 * kMaxSampleRateRounds},
        {"the entry cannot be read", 5, false, ASE_NoClock, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fake.Clear();
        fake.SetScript([row](const Request& r, BYTE* data, ULONG size) {
            if (r.Id() == KSPROPERTY_UADEVICE_SAMPLE_RATE_STATE) {
                // The state carries generation 5 and names entry 2 as the current one.
                UaSampleRateState state{5, 3, 2, 0xFFFFFFFF};
                std::memcpy(data, &state, std::min<size_t>(size, sizeof(state)));
                return true;
            }
            UaSampleRateEntry entry{row.entryGeneration, r.Index(), 48000};
            std::memcpy(data, &entry, std::min<size_t>(size, sizeof(entry)));
            return row.entryAnswers;
        });
        // Starts at 0, so that the last check can see that no rate reaches the caller along with
        // ASE_NoClock, even though the script's entry holds 48000.
        ASIOSampleRate rate = 0;
        EXPECT_EQ(driver->getSampleRate(&rate), row.result);
        const std::vector<Request> requests = fake.Requests();
        EXPECT_EQ(requests.size(), row.requests);
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[1].Index(), 2u); // the state's current-rate index
        EXPECT_EQ(rate, row.result == ASE_OK ? 48000.0 : 0.0);
    }
}

// Lets the kernel side claim more clock sources than a record can hold, then makes the read fail,
// and checks both the host's array and the list the driver keeps.
TEST_F(KsPropertyClientTest, ClockSourcesAreCappedAtTwelve) {
    driver->currentInterface = kSlot;
    fake.SetScript([](const Request&, BYTE* data, ULONG size) {
        UaClockSources sources{};
        // A count beyond the entries in the record. Followed blindly, it would make the driver
        // read past the end of Entries.
        sources.Count = 40;
        for (ULONG i = 0; i < UaMaxClockSources; ++i) {
            sources.Entries[i].Index = i;
            // Marks the last entry as current, so currentClockSource is right only if the driver
            // looks through all twelve.
            sources.Entries[i].IsCurrent = i == 11;
            std::memset(sources.Entries[i].Name, 'c', sizeof(sources.Entries[i].Name));
        }
        std::memcpy(data, &sources, std::min<size_t>(size, sizeof(sources)));
        return true;
    });
    ASIOClockSource clocks[40] = {};
    // On the way in this is the room in the host's array. At 40 it is larger than twelve, so the
    // cap seen below comes from the driver and not from the host.
    std::int32_t count = 40;
    EXPECT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
    EXPECT_EQ(count, 12);
    EXPECT_EQ(driver->clockSources.Count, 12u);
    EXPECT_EQ(clocks[11].index, 11);
    EXPECT_EQ(clocks[12].index, 0); // nothing beyond the twelve
    EXPECT_EQ(driver->currentClockSource, 11);
    EXPECT_EQ(std::strlen(clocks[11].name), 31u); // an unterminated name is cut

    // A failed read reports the one fallback source and keeps the list read before.
    fake.SetScript([](const Request&, BYTE*, ULONG) { return false; });
    // Set anew, because the previous call left 12, the number of sources it returned, in the same
    // variable.
    count = 5;
    // The failed read is not passed on as an error: the host gets ASE_OK and one current source
    // tied to no channel.
    EXPECT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(clocks[0].associatedChannel, -1);
    EXPECT_EQ(clocks[0].isCurrentSource, ASIOTrue);
    EXPECT_STREQ(clocks[0].name, "See Control Panel");
    EXPECT_EQ(driver->clockSources.Count, 12u);
}

} // namespace
} // namespace LumenoTest
