// The host's calls on the recording fake: buffer creation and its refusals, the queries whose
// kernel request fails, sample rates and clock sources, start without callbacks or without
// events, the driver's name and version, and the control panel.
#include "platform/base/HandleTable.h"
#include "platform/base/RegistryProcess.h"
#include "platform/base/UserMemory.h"
#include "platform/user32/Windows.h"
#include "platform/win32/Events.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Shell.h"
#include "sim/service/ClientService.h"
#include "tests/asio/FakeAsioDevice.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace LumenoTest {
namespace {

// Calls the driver object directly, as a host would, and judges each call by its return code, the
// driver's own fields and the requests recorded by the fake device. The device's rates and its
// list of failing requests are set before the call under test, and the recording is cleared where
// earlier requests would blur the result. Buffers come first in most stream tests, because
// createBuffers is what gives the driver the host's callbacks; start, stop and rate changes then
// act on them. The driver name and the control panel use the simulated registry, windows and shell
// instead of the device.
class AsioHostCallsTest : public FakeAsioDeviceTest {
protected:
    RecordingHost host;
};

TEST_F(AsioHostCallsTest, CreateBuffersRefusesBadArgumentsBeforeActivatingAnything) {
    ASIOCallbacks noMessage = host.callbacks;
    noMessage.asioMessage = nullptr;
    ASIOCallbacks noSwitch = host.callbacks;
    noSwitch.bufferSwitch = nullptr;
    // One bad call per row. The null array has its own flag so that the count passed along is
    // still that of infos, which leaves the null pointer as the only thing wrong.
    struct Row {
        const char* what;
        std::vector<ASIOBufferInfo> infos;
        bool nullInfos;
        std::int32_t size;
        ASIOCallbacks* callbacks;
    };
    // Input 0 and output 5 are both valid, and 5 is the last output: the row with output 6 is
    // refused for being one past it. Rows that use this list are therefore refused for another
    // argument.
    const std::vector<ASIOBufferInfo> good = {{ASIOTrue, 0, {}}, {ASIOFalse, 5, {}}};
    // In the overflow row, 0x10000000 samples of 4 bytes make 0x40000000 bytes per half and
    // 0x80000000 for both halves, one more than a signed 32-bit integer can hold.
    const Row rows[] = {
        {"a size the kernel driver does not take", good, false, 100, &host.callbacks},
        {"output channel totalOutputs",
         {{ASIOFalse, 0, {}}, {ASIOFalse, 6, {}}},
         false,
         512,
         &host.callbacks},
        {"negative input channel", {{ASIOTrue, -1, {}}}, false, 512, &host.callbacks},
        {"an input listed twice",
         {{ASIOTrue, 1, {}}, {ASIOTrue, 1, {}}},
         false,
         512,
         &host.callbacks},
        {"null infos", good, true, 512, &host.callbacks},
        {"null callbacks", good, false, 512, nullptr},
        {"callbacks without asioMessage", good, false, 512, &noMessage},
        {"callbacks without bufferSwitch", good, false, 512, &noSwitch},
        {"size 0", good, false, 0, &host.callbacks},
        {"size -64", good, false, -64, &host.callbacks},
        {"a size whose block overflows", good, false, 0x10000000, &host.callbacks},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fake.Clear();
        // The rows are const while createBuffers takes a writable array, in which it returns the
        // buffer addresses, so each call gets its own copy.
        std::vector<ASIOBufferInfo> infos = row.infos;
        EXPECT_EQ(driver->createBuffers(row.nullInfos ? nullptr : infos.data(),
                                        static_cast<std::int32_t>(infos.size()), row.size,
                                        row.callbacks),
                  ASE_InvalidParameter);
        EXPECT_EQ(driver->activeInputCount, 0);
        EXPECT_EQ(driver->activeOutputCount, 0);
        // Every slot is checked, not just those below the active counts: a refusal halfway through
        // the list must not leave a block behind that the counts no longer show.
        for (ULONG k = 0; k < kMaxChannels; ++k) {
            EXPECT_EQ(driver->inputBlocks[k], nullptr);
            EXPECT_EQ(driver->outputBlocks[k], nullptr);
        }
        EXPECT_TRUE(AsioRequests(KSPROPERTY_UAASIO_INPUT_BUFFERS).empty());
        EXPECT_TRUE(AsioRequests(KSPROPERTY_UAASIO_OUTPUT_BUFFERS).empty());
        // isActive starts as ASIOTrue, so the ASIOFalse expected below can only come from the
        // driver's answer.
        ASIOChannelInfo info{0, ASIOTrue, ASIOTrue, 0, 0, {}};
        ASSERT_EQ(driver->getChannelInfo(&info), ASE_OK);
        EXPECT_EQ(info.isActive, ASIOFalse);
    }
}

TEST_F(AsioHostCallsTest, CreateBuffersHandsTheBlocksToTheKernelAndASecondCallReleasesTheFirst) {
    // The channels are neither sorted nor grouped by direction, so a driver that matched blocks to
    // entries by position instead of by channel would be caught.
    ASIOBufferInfo infos[] = {{ASIOFalse, 4, {}}, {ASIOTrue, 1, {}}, {ASIOFalse, 0, {}}};
    ASSERT_EQ(driver->createBuffers(infos, 3, 256, &host.callbacks), ASE_OK);
    const std::vector<Request> outputs = AsioRequests(KSPROPERTY_UAASIO_OUTPUT_BUFFERS);
    ASSERT_EQ(outputs.size(), 1u);
    const auto list = outputs[0].DataAt<UaAsioBufferList>(0);
    // 256 samples of 4 bytes each.
    EXPECT_EQ(list.BytesPerHalf, 1024u);
    // The kernel's list has two entries per channel, at channel * 2 + half: output 4 fills entries
    // 8 and 9, and input 1 starts at entry 2 of the input list.
    EXPECT_EQ(list.Buffers[8], reinterpret_cast<ULONG_PTR>(infos[0].buffers[0]));
    EXPECT_EQ(list.Buffers[9], reinterpret_cast<ULONG_PTR>(infos[0].buffers[1]));
    // Both halves lie in one block, the second directly after the 1024 bytes of the first.
    EXPECT_EQ(static_cast<BYTE*>(infos[0].buffers[1]) - static_cast<BYTE*>(infos[0].buffers[0]),
              1024);
    EXPECT_EQ(list.Buffers[0], reinterpret_cast<ULONG_PTR>(infos[2].buffers[0]));
    EXPECT_EQ(list.Buffers[2], 0u); // output 1 is not active
    const auto inputList =
        AsioRequests(KSPROPERTY_UAASIO_INPUT_BUFFERS)[0].DataAt<UaAsioBufferList>(0);
    EXPECT_EQ(inputList.Buffers[2], reinterpret_cast<ULONG_PTR>(infos[1].buffers[0]));
    EXPECT_EQ(inputList.Buffers[0], 0u);
    // The first sample of each half must be zero when the host receives it.
    for (const ASIOBufferInfo& info : infos)
        for (void* half : info.buffers)
            EXPECT_EQ(*static_cast<std::int32_t*>(half), 0);
    ASIOChannelInfo channel{4, ASIOFalse, 0, 0, 0, {}};
    ASSERT_EQ(driver->getChannelInfo(&channel), ASE_OK);
    EXPECT_EQ(channel.isActive, ASIOTrue);
    EXPECT_EQ(channel.type, ASIOSTInt32LSB);
    EXPECT_STREQ(channel.name, "Out 5");

    // Drops the first creation's requests, so that the positions found below belong to the second
    // call alone.
    fake.Clear();
    ASIOBufferInfo again[] = {{ASIOFalse, 1, {}}};
    ASSERT_EQ(driver->createBuffers(again, 1, 512, &host.callbacks), ASE_OK);
    // The first buffers were taken back from the kernel driver before the new ones were sent.
    const std::vector<Request> all = fake.Requests();
    // Gives the place of the first request with this id in the driver's ASIO property set, or -1
    // when there is none. The set is compared too, since ids are unique only within a set.
    auto position = [&](ULONG id) {
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].Set() == KSPROPSETID_UsbAudioAsio && all[i].Id() == id)
                return static_cast<long>(i);
        return -1L;
    };
    // Without this check a missing clear request would pass the comparison below, because its -1
    // is less than any position found.
    ASSERT_GE(position(KSPROPERTY_UAASIO_OUTPUT_BUFFERS_CLEAR), 0);
    EXPECT_LT(position(KSPROPERTY_UAASIO_OUTPUT_BUFFERS_CLEAR),
              position(KSPROPERTY_UAASIO_OUTPUT_BUFFERS));
    EXPECT_EQ(driver->activeOutputCount, 1);
    EXPECT_EQ(driver->activeInputCount, 0);
    // The block slots are not indexed by channel number: output 1 is the active channel here, yet
    // slot 1 is empty.
    EXPECT_EQ(driver->outputBlocks[1], nullptr);
    EXPECT_EQ(driver->outputBlocks[2], nullptr);
    // Output 4 was active after the first call and is not in the second list, so the new set
    // replaces the old one instead of adding to it.
    channel.channel = 4;
    ASSERT_EQ(driver->getChannelInfo(&channel), ASE_OK);
    EXPECT_EQ(channel.isActive, ASIOFalse);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

TEST_F(AsioHostCallsTest, AnObjectWhoseVersionCheckFailedSaysWhyAndStillFreesTheHostsBuffers) {
    // The flag in a failing entry names the property set: true for the ASIO set, false for the
    // device set. The entry has to be in place before the new object is built, since its version
    // check has already failed by the time init is called.
    device.failing.insert({false, KSPROPERTY_UADEVICE_VERSION});
    driverRef.reset();
    driver = nullptr;
    DriverRef failed;
    ASSERT_TRUE(failed);
    ASSERT_FALSE(failed->interfacesFound);
    EXPECT_EQ(failed->init(nullptr), ASIOFalse);
    // The message and its terminator are written, nothing beyond them.
    const char expected[] = "No hardware was found.";
    // Eight spare bytes follow the message. Its 22 characters and terminator take 23 bytes, so
    // bytes 23 to 30 must keep their 'x'.
    char text[sizeof(expected) + 8];
    std::memset(text, 'x', sizeof(text));
    failed->getErrorMessage(text);
    EXPECT_STREQ(text, expected);
    for (size_t i = sizeof(expected); i < sizeof(text); ++i)
        EXPECT_EQ(text[i], 'x') << i;

    // A host that creates buffers in spite of init's answer: they go with the object.
    ASIOBufferInfo infos[] = {{ASIOTrue, 0, {}}, {ASIOFalse, 1, {}}};
    ASSERT_EQ(failed->createBuffers(infos, 2, 512, &host.callbacks), ASE_OK);
    // The addresses are copied out while the object is alive, to be looked up again after it is
    // gone.
    const void* blocks[] = {infos[0].buffers[0], infos[1].buffers[0]};
    // Shows that the addresses count as user memory now; without this the false expected after the
    // release would prove nothing.
    for (const void* block : blocks)
        ASSERT_TRUE(plat::IsUserRange(block, 1));
    // No disposeBuffers comes before this, so the release of the object alone has to free the
    // blocks.
    failed.Reset();
    for (const void* block : blocks)
        EXPECT_FALSE(plat::IsUserRange(block, 1));
}

// Nothing has failed on this driver, so its message is empty and exactly one byte may be written.
TEST_F(AsioHostCallsTest, AnEmptyErrorMessageWritesItsTerminatorOnly) {
    char text[4] = {'x', 'x', 'x', 'x'};
    driver->getErrorMessage(text);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(std::string(text + 1, 3), "xxx");
}

TEST_F(AsioHostCallsTest, TimeInfoIsUsedOnlyWhenTheHostAsksAndOffersTheCallback) {
    ASIOBufferInfo infos[] = {{ASIOFalse, 0, {}}};
    ASSERT_EQ(driver->createBuffers(infos, 1, 512, &host.callbacks), ASE_OK);
    EXPECT_FALSE(driver->timeInfoMode);
    // The mode is decided anew by each createBuffers call, so the host's changed answer takes
    // effect with the next one.
    host.timeInfoAnswer = 1;
    ASSERT_EQ(driver->createBuffers(infos, 1, 512, &host.callbacks), ASE_OK);
    EXPECT_TRUE(driver->timeInfoMode);
    EXPECT_EQ(driver->asioTime.timeInfo.flags, 7u);
    EXPECT_EQ(driver->asioTime.timeInfo.sampleRate, 48000.0);
    EXPECT_EQ(driver->asioTime.timeCode.flags, 3u);
    // The host still answers 1 here, but without a bufferSwitchTimeInfo to call the driver has to
    // fall back to the plain switch.
    ASIOCallbacks noTimeInfo = host.callbacks;
    noTimeInfo.bufferSwitchTimeInfo = nullptr;
    ASSERT_EQ(driver->createBuffers(infos, 1, 512, &noTimeInfo), ASE_OK);
    EXPECT_FALSE(driver->timeInfoMode);
    driver->disposeBuffers();
}

TEST_F(AsioHostCallsTest, FailedQueriesAreMalfunctionsAndLeaveTheOutputs) {
    std::int32_t a = -7, b = -7, c = -7, d = -7;
    ASSERT_EQ(driver->getLatencies(&a, &b), ASE_OK);
    // The latency reported to the host is the buffer size of 512 plus the part the device adds, 30
    // for input and 40 for output.
    EXPECT_EQ(a, 512 + 30);
    EXPECT_EQ(b, 512 + 40);
    ASSERT_EQ(driver->getBufferSize(&a, &b, &c, &d), ASE_OK);
    EXPECT_EQ(std::vector<std::int32_t>({a, b, c, d}),
              std::vector<std::int32_t>({64, 4096, 512, 0}));
    device.failing = {{true, KSPROPERTY_UAASIO_LATENCIES},
                      {true, KSPROPERTY_UAASIO_BUFFER_SIZE_RANGE}};
    // The successful calls above overwrote all four, so the marker value is set again to show that
    // a failing call writes none of them.
    a = b = c = d = -7;
    EXPECT_EQ(driver->getLatencies(&a, &b), ASE_HWMalfunction);
    EXPECT_EQ(driver->getBufferSize(&a, &b, &c, &d), ASE_HWMalfunction);
    EXPECT_EQ(std::vector<std::int32_t>({a, b, c, d}), std::vector<std::int32_t>({-7, -7, -7, -7}));
    device.failing = {{false, KSPROPERTY_UADEVICE_VERSION}};
    EXPECT_EQ(driver->getDriverVersion(), 0);
    device.failing.clear();
    // The version is asked for again after a failure: the 0 answered before is not kept.
    EXPECT_EQ(driver->getDriverVersion(), 3503);
}

// Converting a double to a 32-bit integer is undefined in C++ when the value does not fit, so such
// rates have to be sorted out before a request is built. NaN needs care, as every ordered
// comparison with it is false.
TEST_F(AsioHostCallsTest, SampleRatesOutsideThirtyTwoBitsAreRefusedWithoutARequest) {
    device.rates = {44100, 48000};
    struct Row {
        double rate;
        ASIOError expected;
        bool asked;
    };
    // 4294967296 is 2 to the power of 32, the first value a ULONG cannot hold. 96000 fits and is
    // asked about, but the device's list lacks it, so the same error comes back after a request.
    const Row rows[] = {
        {48000.0, ASE_OK, true},
        {48000.9, ASE_OK, true}, // truncated
        {96000.0, ASE_NoClock, true},
        {std::nan(""), ASE_NoClock, false},
        {-1.0, ASE_NoClock, false},
        {1e12, ASE_NoClock, false},
        {4294967296.0, ASE_NoClock, false},
        {std::numeric_limits<double>::infinity(), ASE_NoClock, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        fake.Clear();
        EXPECT_EQ(driver->canSampleRate(row.rate), row.expected);
        const std::vector<Request> asked = AsioRequests(KSPROPERTY_UAASIO_CAN_SAMPLE_RATE);
        ASSERT_EQ(asked.size(), row.asked ? 1u : 0u);
        // The cast is made only for rates that were asked about; for the others it would itself be
        // undefined.
        if (row.asked) {
            EXPECT_EQ(asked[0].DataAt<ULONG>(0), static_cast<ULONG>(row.rate));
        }
        EXPECT_EQ(driver->setSampleRate(row.rate), row.expected == ASE_OK ? ASE_OK : ASE_NoClock);
    }
}

TEST_F(AsioHostCallsTest, SetSampleRateStopsAndRestartsARunningStreamAndTellsTheHost) {
    // Static so that the lambda can use it without a capture: only a captureless lambda converts
    // to the plain function pointer in the callbacks.
    static double reported = 0;
    host.callbacks.sampleRateDidChange = [](ASIOSampleRate rate) { reported = rate; };
    device.rates = {44100, 48000};
    driver->running = true; // as after start, without the thread
    ASSERT_EQ(driver->setSampleRate(44100.0), ASE_OK);
    // There is no thread behind the flag, so it is taken back at once and the later rate changes
    // run on a stopped stream.
    driver->running = false;
    EXPECT_EQ(reported, 0.0); // no callbacks yet
    // Asked, stopped, the device's rate set, started again (device-set ids shown + 100).
    std::vector<ULONG> ids;
    for (const Request& r : fake.Requests())
        if (r.Set() == KSPROPSETID_UsbAudioAsio || r.Id() == KSPROPERTY_UADEVICE_SAMPLE_RATE)
            ids.push_back(r.Set() == KSPROPSETID_UsbAudioAsio ? r.Id() : 100 + r.Id());
    // 18 is the query whether the rate is possible, 11 the stop, 104 the device set's rate request
    // (100 + 4) and 10 the start. The device's rate changes only while the stream is stopped.
    EXPECT_THAT(ids, ::testing::ElementsAre(18u, 11u, 104u, 10u));
    EXPECT_EQ(device.rate, 44100u);
    EXPECT_EQ(driver->sampleRate, 44100.0);
    EXPECT_EQ(driver->pendingTimeFlags.load(), kSampleRateChanged);

    ASIOBufferInfo infos[] = {{ASIOFalse, 0, {}}};
    ASSERT_EQ(driver->createBuffers(infos, 1, 512, &host.callbacks), ASE_OK);
    // With buffers created the driver knows the callbacks, and the host is told of the new rate
    // although no stream is running.
    ASSERT_EQ(driver->setSampleRate(48000.0), ASE_OK);
    EXPECT_EQ(reported, 48000.0);
    // The rate is one the device offers, but setting it fails; the host gets the same error as for
    // a rate that is not available.
    device.failing = {{false, KSPROPERTY_UADEVICE_SAMPLE_RATE}};
    EXPECT_EQ(driver->setSampleRate(44100.0), ASE_NoClock);
    driver->disposeBuffers();
}

TEST_F(AsioHostCallsTest, ClockSourceSelection) {
    // No list read yet: nothing to select.
    driver->clockSources.Count = 0;
    EXPECT_EQ(driver->setClockSource(0), ASE_NotPresent);
    ASIOClockSource clocks[4];
    // Room in the array on the way in, number of sources written on the way out.
    std::int32_t count = 4;
    ASSERT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(clocks[0].name, "Internal");
    fake.Clear();
    EXPECT_EQ(driver->setClockSource(0), ASE_OK);
    const std::vector<Request> sets = AsioRequests(KSPROPERTY_UAASIO_CLOCK_SOURCES);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].Flags(), ULONG{KSPROPERTY_TYPE_SET});
    EXPECT_EQ(sets[0].DataAt<ULONG>(4), 0u);
    // Reads the flag and clears it in one step, so that the same flag found at the end can only
    // come from the last selection.
    EXPECT_EQ(driver->pendingTimeFlags.exchange(0), kClockSourceChanged);
    EXPECT_EQ(driver->setClockSource(1), ASE_NotPresent);
    EXPECT_EQ(driver->setClockSource(-1), ASE_NotPresent);
    EXPECT_EQ(driver->setClockSource(std::numeric_limits<std::int32_t>::min()), ASE_NotPresent);
    // A refused selection of source 0 still answers OK and reports the change.
    device.failing = {{true, KSPROPERTY_UAASIO_CLOCK_SOURCES}};
    EXPECT_EQ(driver->setClockSource(0), ASE_OK);
    EXPECT_EQ(driver->pendingTimeFlags.load(), kClockSourceChanged);
}

TEST_F(AsioHostCallsTest, StartNeedsCallbacksAndEvents) {
    // Before createBuffers there are no callbacks to call, so start is refused before any thread
    // is made.
    EXPECT_EQ(driver->start(), ASE_NotPresent);
    EXPECT_EQ(driver->bufferSwitchThread, nullptr);
    ASIOBufferInfo infos[] = {{ASIOFalse, 0, {}}};
    ASSERT_EQ(driver->createBuffers(infos, 1, 512, &host.callbacks), ASE_OK);

    // A handle table with no room left: no events, no thread, a clean refusal.
    std::vector<HANDLE> filler;
    // Takes handles until the table refuses one, which makes the failure independent of the
    // table's size.
    for (;;) {
        HANDLE h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!h)
            break;
        filler.push_back(h);
    }
    ASSERT_FALSE(filler.empty());
    CloseHandle(filler.back()); // room for one event, not for two
    filler.pop_back();
    fake.Clear();
    // The first event can be created and the second cannot. The first has to be closed again and
    // its field set back to null, which the checks below verify.
    EXPECT_EQ(driver->start(), ASE_HWMalfunction);
    for (HANDLE h : filler)
        CloseHandle(h);
    EXPECT_EQ(driver->halfEvents[0], nullptr);
    EXPECT_EQ(driver->halfEvents[1], nullptr);
    EXPECT_EQ(driver->bufferSwitchThread, nullptr);
    EXPECT_FALSE(driver->running);
    EXPECT_TRUE(AsioRequests(KSPROPERTY_UAASIO_START).empty());

    // The refusal left the buffers and callbacks in place, so the same object starts as soon as
    // handles are free again.
    ASSERT_EQ(driver->start(), ASE_OK);
    EXPECT_TRUE(driver->running);
    HANDLE first = driver->bufferSwitchThread;
    ASSERT_NE(first, nullptr);
    // A second start ends the first stream and its thread before it starts again.
    fake.Clear();
    ASSERT_EQ(driver->start(), ASE_OK);
    const std::vector<Request> stops = AsioRequests(KSPROPERTY_UAASIO_STOP);
    // Exactly one stop, sent by the second start itself; the stop call below comes after this list
    // was taken.
    EXPECT_EQ(stops.size(), 1u);
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->bufferSwitchThread, nullptr);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
}

// Unlike the failure to create events, a refusal by the kernel comes when the thread already
// exists. Stop must therefore clean up by what exists and not by the running flag, which is false
// here.
TEST_F(AsioHostCallsTest, StartRefusedByTheKernelKeepsTheThreadUntilStop) {
    ASIOBufferInfo infos[] = {{ASIOFalse, 0, {}}};
    ASSERT_EQ(driver->createBuffers(infos, 1, 512, &host.callbacks), ASE_OK);
    device.failing = {{true, KSPROPERTY_UAASIO_START}};
    EXPECT_EQ(driver->start(), ASE_HWMalfunction);
    EXPECT_FALSE(driver->running);
    EXPECT_NE(driver->bufferSwitchThread, nullptr);
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->bufferSwitchThread, nullptr);
    EXPECT_EQ(driver->halfEvents[0], nullptr);
}

TEST_F(AsioHostCallsTest, DriverNameIsLookedUpUntilFoundAndCutToFit) {
    // The name is composed once per process: this is the only test of this program that asks.
    plat::ResetProcessRegistry();
    char name[32];
    std::memset(name, 'x', sizeof(name));
    driver->getDriverName(name);
    EXPECT_STREQ(name, ""); // no value yet: looked up again next time
    ServiceSim::InstallerValues values;
    values.driverName = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"; // 30 characters
    ASSERT_TRUE(ServiceSim::SeedInstallerValues(values));
    driver->getDriverName(name);
    // The buffer holds 31 characters and a terminator. " ASIO" takes 5 of them, so the
    // 30-character name is cut to its first 26 and the suffix stays whole.
    EXPECT_STREQ(name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ ASIO");
    // A null buffer has to be tolerated even when a name is there to be copied.
    driver->getDriverName(nullptr);
}

TEST_F(AsioHostCallsTest, ControlPanelRaisesItsWindowElseStartsTheProgram) {
    // The program's path is cached once found: this is the only test of this program that asks.
    // Neither a window nor a path: nothing happens.
    plat::ResetWindows();
    plat::ResetProcessRegistry();
    plat::ClearShellExecutions();
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    EXPECT_TRUE(plat::ShellExecutions().empty());

    ASSERT_TRUE(ServiceSim::SeedInstallerValues());
    // This window has the title Tavrin but another class, so it must not be taken for the panel:
    // the program is started in spite of it.
    HWND other = plat::AddTopLevelWindow("SomeOtherClass", "Tavrin");
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    const std::vector<plat::ShellExecution> started = plat::ShellExecutions();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].file, "C:\\Program Files\\Ostrum\\Tavrin\\Tavrin.exe");
    EXPECT_EQ(started[0].showCommand, SW_SHOWNORMAL);

    HWND panel = plat::AddTopLevelWindow("{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}_ControlPanel", "");
    plat::ClearShellExecutions();
    EXPECT_EQ(driver->controlPanel(), ASE_OK);
    // The path is known by now, so an empty list shows that an existing window takes precedence
    // over starting the program.
    EXPECT_TRUE(plat::ShellExecutions().empty());
    EXPECT_TRUE(IsWindowVisible(panel));
    EXPECT_EQ(GetForegroundWindow(), panel);
    // The loop checks only the calls it finds and would pass on an empty list; the flag makes sure
    // there was at least one ShowWindow.
    bool shown = false;
    for (const plat::WindowCall& call : plat::WindowCalls())
        if (call.function == "ShowWindow") {
            EXPECT_EQ(call.window, panel);
            EXPECT_EQ(call.argument, SW_SHOW);
            shown = true;
        }
    EXPECT_TRUE(shown);
    EXPECT_FALSE(IsWindowVisible(other));
    // Removes the panel window, so that it is not left behind for a later test.
    plat::ResetWindows();
}

} // namespace
} // namespace LumenoTest
