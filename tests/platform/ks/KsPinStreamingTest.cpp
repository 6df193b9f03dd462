// Pins on the stepped clock: creation checks, state walks, processing rules, the frame queue and
// stream pointers, cancellation, reset, data formats, the reference clock and intersection.
#include "platform/base/UserMemory.h"
#include "platform/ks/client/KsStreamClient.h"
#include "tests/platform/ks/KsFixture.h"

#include <gmock/gmock.h>

#include <array>
#include <optional>

namespace {

using KsTestSupport::KsTest;
using KsTestSupport::MakeRequest;
using KsTestSupport::PcmConnect;
using KsTestSupport::Request;
using testing::ElementsAre;

// Runs pins from both ends: a `KsStreamClient` submits frames and sets states as a user-mode
// client, while the tests read the driver's records in `state` or take stream pointers on
// `state->pins` themselves. `Connect` must come before any frame or state change. `AdvanceMs`
// moves the stepped clock, so device periods can be counted exactly: 1 ms of this format is 192
// bytes, or two frames. `Done` hands over the completions since the last poll, and their tags
// count submissions from 1. Pin 0 takes data, pin 1 captures, pin 2 is a bridge and pin 3 accepts
// any audio.
constexpr ULONG kFrame = 96; // half a millisecond of 16-bit stereo at 48 kHz

class KsPinStreamingTest : public KsTest {
protected:
    void SetUp() override {
        KsTest::SetUp();
        ASSERT_EQ(client.Open(StreamPath()), ERROR_SUCCESS);
    }
    // The client lets go of its handles before the base class unplugs the device and compares the
    // driver faults.
    void TearDown() override {
        client.Close();
        KsTest::TearDown();
    }
    // An ASSERT here returns only from this helper; the calling test goes on.
    void Connect(ULONG pinId) {
        auto c = PcmConnect(pinId);
        ASSERT_EQ(client.Connect(pinId, &c.format, c.format.FormatSize), ERROR_SUCCESS);
    }
    // The PinSetState calls from `from` on, as (to, from) pairs.
    std::vector<std::pair<ULONG, ULONG>> StateCalls(LONG from) const {
        std::vector<std::pair<ULONG, ULONG>> calls;
        // Other calls may be recorded between the state changes, so entries are picked by name and
        // not by position.
        for (LONG i = from; i < state->callCount; ++i)
            if (std::string(state->calls[i].name) == "PinSetState")
                calls.emplace_back(state->calls[i].b, state->calls[i].c);
        return calls;
    }
    // A completion is handed out once, so a test that polls twice must join the two lists itself.
    std::vector<KsStreamClient::Completion> Done() {
        std::vector<KsStreamClient::Completion> done;
        client.Poll(&done);
        return done;
    }
    static std::vector<ULONG> Tags(const std::vector<KsStreamClient::Completion>& done) {
        std::vector<ULONG> tags;
        for (const auto& c : done)
            tags.push_back(c.tag);
        return tags;
    }
    // Raises to DISPATCH_LEVEL for a driver-side call of the test.
    struct AtDispatch {
        // The destructor lowers the level again even when an ASSERT leaves the block early.
        AtDispatch() { KeRaiseIrql(DISPATCH_LEVEL, &old); }
        ~AtDispatch() { KeLowerIrql(old); }
        KIRQL old;
    };

    KsStreamClient client;
    // Submitted memory has to stay valid until its frame completes. As members, the buffers
    // outlive the test body and the client's close in TearDown.
    BYTE frames[8][kFrame]{};
};

TEST_F(KsPinStreamingTest, PinCreationChecksIdInstancesFormatSizeAndRanges) {
    HANDLE filter = client.Filter();
    auto good = PcmConnect(0);
    HANDLE pin = nullptr;
    // This pin stays open to the end of the test, because the "instances used up" row needs pin 0
    // to be taken.
    ASSERT_EQ(KsCreatePin(filter, &good.connect, GENERIC_WRITE, &pin), ERROR_SUCCESS);
    const KsTestCall* format = FindCall("PinSetFormat");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->b, 0u) << "no old format at creation";
    EXPECT_EQ(format->c, good.format.FormatSize) << "the pin's copy is the format's size";

    struct Case {
        const char* what;
        ULONG pinId;
        GUID major;
        GUID sub;
        ULONG formatSize;
        DWORD error;
    };
    // 82 bytes are a 64-byte KSDATAFORMAT and an 18-byte WAVEFORMATEX; 32 is therefore less than
    // the format header alone. Pin 1 serves the format rows, as it still has an instance free.
    const Case cases[] = {
        {"pin id beyond the filter's", 9, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM, 82,
         ERROR_INVALID_PARAMETER},
        {"instances used up", 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM, 82,
         ERROR_GEN_FAILURE},
        {"a bridge takes no instance", 2, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_ANALOG, 82,
         ERROR_GEN_FAILURE},
        {"format below a KSDATAFORMAT", 1, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM, 32,
         ERROR_INVALID_PARAMETER},
        {"a format the ranges do not offer", 1, KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI,
         82, ERROR_NO_MATCH},
        {"a wildcard range takes any audio", 3, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_MIDI,
         82, ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto connect = PcmConnect(c.pinId);
        connect.format.MajorFormat = c.major;
        connect.format.SubFormat = c.sub;
        connect.format.FormatSize = c.formatSize;
        HANDLE other = nullptr;
        EXPECT_EQ(KsCreatePin(filter, &connect.connect, GENERIC_WRITE, &other), c.error);
        if (c.error == ERROR_SUCCESS) {
            // Closed at once so that the accepted pin does not stay open for the rest of the test.
            EXPECT_TRUE(CloseHandle(other));
        }
    }

    // A format that claims more bytes than the request carries, sent as a raw create.
    plat::Ref<FILE_OBJECT> filterFile =
        plat::HandleTable::Process().ReferenceAs<FILE_OBJECT>(filter);
    auto connect = PcmConnect(1);
    // The bytes after the KSPIN_CONNECT are what the record really carries, and the claim is 2
    // more. `KsCreatePin` gets no length and has to rely on `FormatSize`, so only a raw create can
    // send the two at odds.
    connect.format.FormatSize = sizeof connect - sizeof(KSPIN_CONNECT) + 2;
    std::u16string name = std::u16string(KSSTRING_Pin) + u'\\';
    // The record goes into the name as raw bytes. The explicit length is needed because the record
    // contains zeros, which would otherwise end the string; it counts char16_t units, hence the
    // division.
    name.append(reinterpret_cast<const char16_t*>(&connect), sizeof connect / sizeof(char16_t));
    NTSTATUS status = STATUS_SUCCESS;
    // The filter's file object is passed along, as a pin is created relative to its filter.
    EXPECT_EQ(NtSim::OpenDevice(pdo, name, &status, filterFile.Get()), nullptr);
    EXPECT_EQ(status, STATUS_INVALID_PARAMETER);

    {
        // The filter must be opened inside this scope to count as a 32-bit client's; the block
        // ends the scope before the first pin is closed.
        KsSim::ScopedClient32Bit client32;
        HANDLE filter32 = Open(StreamPath());
        ASSERT_NE(filter32, INVALID_HANDLE_VALUE);
        auto connect32 = PcmConnect(1);
        HANDLE pin32 = nullptr;
        EXPECT_EQ(KsCreatePin(filter32, &connect32.connect, GENERIC_READ, &pin32),
                  ERROR_NOT_SUPPORTED)
            << "a connection record carries a handle of the process's width";
        EXPECT_TRUE(CloseHandle(filter32));
    }
    EXPECT_TRUE(CloseHandle(pin));
}

TEST_F(KsPinStreamingTest, StopToRunIsThreeStepsAndARefusalStopsTheWalk) {
    Connect(0);
    LONG from = state->callCount;
    // A jump over several states is walked one state at a time, and each step reports the state it
    // leaves.
    EXPECT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    EXPECT_THAT(StateCalls(from),
                ElementsAre(std::pair<ULONG, ULONG>{KSSTATE_ACQUIRE, KSSTATE_STOP},
                            std::pair<ULONG, ULONG>{KSSTATE_PAUSE, KSSTATE_ACQUIRE},
                            std::pair<ULONG, ULONG>{KSSTATE_RUN, KSSTATE_PAUSE}));
    from = state->callCount;
    EXPECT_EQ(client.SetState(KSSTATE_STOP), ERROR_SUCCESS);
    EXPECT_THAT(StateCalls(from),
                ElementsAre(std::pair<ULONG, ULONG>{KSSTATE_PAUSE, KSSTATE_RUN},
                            std::pair<ULONG, ULONG>{KSSTATE_ACQUIRE, KSSTATE_PAUSE},
                            std::pair<ULONG, ULONG>{KSSTATE_STOP, KSSTATE_ACQUIRE}));

    // The step from STOP to ACQUIRE succeeds and the one to PAUSE is refused. The pin stays in
    // ACQUIRE, the last state reached, and is not taken back to STOP.
    state->refuseState = KSSTATE_PAUSE;
    EXPECT_EQ(client.SetState(KSSTATE_RUN), ERROR_GEN_FAILURE);
    // Starts as a wrong answer, so a GetState that wrote nothing would be noticed.
    KSSTATE now = KSSTATE_RUN;
    EXPECT_EQ(client.GetState(&now), ERROR_SUCCESS);
    EXPECT_EQ(now, KSSTATE_ACQUIRE);
    // KSSTATE ends at RUN, which is 3, so 7 names no state.
    KSSTATE bad = static_cast<KSSTATE>(7);
    EXPECT_EQ(client.SetState(bad), ERROR_INVALID_PARAMETER);
}

TEST_F(KsPinStreamingTest, ProcessRunsOnlyInRunAndNotOnArrivalWithDoNotInitiate) {
    Connect(0);
    ULONG tag;
    // A stopped pin accepts the frame and keeps it queued.
    ASSERT_EQ(client.Submit(frames[0], kFrame, kFrame, &tag), ERROR_SUCCESS);
    EXPECT_EQ(state->processCalls[0], 0) << "stopped";
    EXPECT_EQ(client.SetState(KSSTATE_PAUSE), ERROR_SUCCESS);
    EXPECT_EQ(state->processCalls[0], 0) << "this pin processes in RUN only";
    EXPECT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    EXPECT_EQ(state->processCalls[0], 1) << "the waiting frame, once running";
    ASSERT_EQ(client.Submit(frames[1], kFrame, kFrame, &tag), ERROR_SUCCESS);
    EXPECT_EQ(state->processCalls[0], 2) << "arrival, on the submitting thread";
    EXPECT_EQ(state->processIrql, DISPATCH_LEVEL);

    // Uses a filter of its own, so the running pin 0 is left alone.
    KsStreamClient capture;
    ASSERT_EQ(capture.Open(StreamPath()), ERROR_SUCCESS);
    auto c = PcmConnect(1);
    ASSERT_EQ(capture.Connect(1, &c.format, c.format.FormatSize), ERROR_SUCCESS);
    ASSERT_EQ(capture.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    // Periods are not tied to this frame, so the test compares with a count taken just before
    // instead of a fixed number.
    LONG before = state->processCalls[1];
    ASSERT_EQ(capture.Submit(frames[2], kFrame, 0, &tag), ERROR_SUCCESS);
    EXPECT_EQ(state->processCalls[1], before) << "arrival does not initiate processing";
    // 2 ms are two device periods, enough for one to ask for processing and to fill the 96-byte
    // frame.
    AdvanceMs(2);
    EXPECT_GT(state->processCalls[1], before) << "the device's period asks for it";
    std::vector<KsStreamClient::Completion> done;
    capture.Poll(&done);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].dataUsed, kFrame);

    // A pin without PROCESS_IN_RUN_STATE_ONLY processes in PAUSE.
    KsStreamClient wildcard;
    ASSERT_EQ(wildcard.Open(StreamPath()), ERROR_SUCCESS);
    ASSERT_EQ(wildcard.Connect(3, &c.format, c.format.FormatSize), ERROR_SUCCESS);
    ASSERT_EQ(wildcard.SetState(KSSTATE_PAUSE), ERROR_SUCCESS);
    ASSERT_EQ(wildcard.Submit(frames[3], kFrame, kFrame, &tag), ERROR_SUCCESS);
    // The pin is only in PAUSE, and the arrival alone starts the call.
    EXPECT_EQ(state->processCalls[3], 1);
}

TEST_F(KsPinStreamingTest, AnAttemptDuringAProcessCallRunsItOnceMore) {
    Connect(0);
    // Makes the process routine ask for processing while it is itself running. The request is
    // remembered and leads to a second call.
    state->attemptDuringProcess = 1;
    ULONG tag;
    for (int f = 0; f < 3; ++f)
        ASSERT_EQ(client.Submit(frames[f], kFrame, kFrame, &tag), ERROR_SUCCESS);
    // Entering RUN processes once; that call takes one frame and asks again from inside.
    ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    EXPECT_EQ(state->processCalls[0], 2);
    // One clone for each queued frame: the first call takes one frame, the repeat takes the other
    // two.
    EXPECT_EQ(state->clonesMade, 3);
}

TEST_F(KsPinStreamingTest, FramesCompleteInSubmissionOrderWhileClonesAreDeletedOutOfOrder) {
    Connect(0);
    state->holdBackClones = 1;
    ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    for (int f = 0; f < 6; ++f) {
        // Each frame starts at a different value (0, 31, 62 and so on), so swapped or repeated
        // frames would fail the final comparison.
        for (ULONG i = 0; i < kFrame; ++i)
            frames[f][i] = static_cast<BYTE>(f * 31 + i);
        ULONG tag;
        // Frame `f` gets tag `f + 1` and time `1000 + f`, which is why the check below expects
        // `999 + tag`: tag 1 carries 1000.
        ASSERT_EQ(client.Submit(frames[f], kFrame, kFrame, &tag, 1000 + f, 0), ERROR_SUCCESS);
    }
    AdvanceMs(1);
    // The device took two frames in the first millisecond: the older waits for the newer.
    std::vector<KsStreamClient::Completion> done = Done();
    EXPECT_THAT(Tags(done), ElementsAre(1u, 2u));
    // The four frames left need 2 ms at two frames per ms; the rest is slack for the clones held
    // back.
    AdvanceMs(4);
    std::vector<KsStreamClient::Completion> rest = Done();
    done.insert(done.end(), rest.begin(), rest.end());
    EXPECT_THAT(Tags(done), ElementsAre(1u, 2u, 3u, 4u, 5u, 6u));
    EXPECT_EQ(client.OutOfOrder(), 0u);
    for (const auto& c : done) {
        EXPECT_EQ(c.status, STATUS_SUCCESS);
        EXPECT_EQ(c.dataUsed, kFrame);
        EXPECT_EQ(c.presentationTime, static_cast<LONGLONG>(999 + c.tag)) << "kept as sent";
    }
    // An ASSERT, so the comparison below reads no further than what was logged: 6 frames of 96
    // bytes, 576 in all.
    ASSERT_EQ(state->rendered, 6 * kFrame);
    EXPECT_EQ(std::memcmp(state->renderLog, frames, 6 * kFrame), 0);
}

TEST_F(KsPinStreamingTest, CapturedFramesCarryDataUsedTheClocksTimesAndStatus) {
    Connect(1);
    // The clock has to be set before the pin leaves STOP; a running pin refuses it.
    ASSERT_EQ(client.UseOwnClock(), ERROR_SUCCESS);
    ULONG tag;
    for (int f = 0; f < 4; ++f)
        ASSERT_EQ(client.Submit(frames[f], kFrame, 0, &tag), ERROR_SUCCESS);
    // Read before the change to RUN, as the device's periods are counted from here.
    LONGLONG start = NtSim::Now();
    ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    // Four frames take two periods, so 3 ms leave one to spare.
    AdvanceMs(3);
    std::vector<KsStreamClient::Completion> done = Done();
    ASSERT_EQ(done.size(), 4u);
    // Times are in units of 100 ns, so 10'000 is 1 ms. Frames 0 and 1 are due at `start + 10'000`,
    // frames 2 and 3 at `start + 20'000`.
    for (size_t i = 0; i < done.size(); ++i) {
        EXPECT_EQ(done[i].tag, i + 1);
        EXPECT_EQ(done[i].status, STATUS_SUCCESS);
        EXPECT_EQ(done[i].dataUsed, kFrame);
        EXPECT_EQ(done[i].optionsFlags, KSSTREAM_HEADER_OPTIONSF_TIMEVALID);
        // Two frames per 1-ms period, stamped with the virtual clock when filled.
        EXPECT_EQ(done[i].presentationTime, start + static_cast<LONGLONG>(1 + i / 2) * 10'000);
    }
    // `i` runs over the whole stream, so a gap or repeat between frames is caught: byte 100 is
    // byte 4 of frame 1.
    for (ULONG i = 0; i < 4 * kFrame; ++i)
        ASSERT_EQ(frames[i / kFrame][i % kFrame], KsTestCaptureByte(i)) << "byte " << i;
}

TEST_F(KsPinStreamingTest, TheReferenceClockFollowsTheVirtualClockAndOnlyAStoppedPinTakesOne) {
    Connect(1);
    PKSPIN pin = state->pins[1];
    PIKSREFERENCECLOCK clock = nullptr;
    // Without a clock the call fails and leaves the pointer null, so a driver must check the
    // status before using it.
    EXPECT_EQ(KsPinGetReferenceClockInterface(pin, &clock), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(clock, nullptr);
    ASSERT_EQ(client.UseOwnClock(), ERROR_SUCCESS);
    ASSERT_EQ(KsPinGetReferenceClockInterface(pin, &clock), STATUS_SUCCESS);
    LONGLONG before = clock->GetTime();
    EXPECT_EQ(before, NtSim::Now());
    AdvanceMs(5);
    // 5 ms are 50'000 units of 100 ns.
    EXPECT_EQ(clock->GetTime() - before, 50'000);
    // The getter hands out a reference, which the caller must give back.
    clock->Release();

    ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    EXPECT_EQ(client.UseOwnClock(), ERROR_BAD_COMMAND) << "a running pin keeps its clock";
}

TEST_F(KsPinStreamingTest, TheLeadingEdgeAndClonesWalkTheQueue) {
    Connect(0); // stopped: nothing processes, the test walks the queue itself
    PKSPIN pin = state->pins[0];
    ULONG tag;
    ASSERT_EQ(client.Submit(frames[0], kFrame, kFrame, &tag), ERROR_SUCCESS);
    // The frame has room for 96 bytes but only 40 hold data; on an input pin `Remaining` counts
    // the 40.
    ASSERT_EQ(client.Submit(frames[1], kFrame, 40, &tag), ERROR_SUCCESS);
    {
        AtDispatch dispatch;
        // The pointer is asked for locked, because its data may only be touched while its frame is
        // locked.
        PKSSTREAM_POINTER leading =
            KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
        ASSERT_NE(leading, nullptr);
        EXPECT_EQ(leading->Offset, &leading->OffsetIn) << "an input pin";
        EXPECT_EQ(leading->OffsetIn.Data, frames[0]);
        EXPECT_EQ(leading->OffsetIn.Remaining, kFrame);
        PKSSTREAM_POINTER clone = nullptr;
        // Asks for 24 bytes of context behind the clone, which must arrive zeroed.
        ASSERT_EQ(KsStreamPointerClone(leading, nullptr, 24, &clone), STATUS_SUCCESS);
        ASSERT_NE(clone->Context, nullptr);
        EXPECT_EQ(std::memcmp(clone->Context, std::array<BYTE, 24>{}.data(), 24), 0);
        EXPECT_EQ(KsPinGetFirstCloneStreamPointer(pin), clone);
        EXPECT_EQ(KsStreamPointerGetNextClone(clone), nullptr);

        // 90 of 96 bytes are used, so 6 remain and the pointer stays on the frame.
        EXPECT_EQ(KsStreamPointerAdvanceOffsets(leading, 90, 0, 0), STATUS_SUCCESS);
        EXPECT_EQ(leading->OffsetIn.Remaining, 6u);
        // At the frame's end the leading edge moves on; the second frame has 40 bytes.
        EXPECT_EQ(KsStreamPointerAdvanceOffsets(leading, 100, 0, 0), STATUS_SUCCESS);
        // Only 6 bytes were left when 100 were asked for. The excess of 94 is dropped and not
        // taken from the second frame, which starts with its full 40.
        EXPECT_EQ(leading->OffsetIn.Data, frames[1]);
        EXPECT_EQ(leading->OffsetIn.Remaining, 40u);
        // The pointer leaves the last frame, and with nothing queued behind it there is no frame
        // to stand on. From here the pin has no leading edge.
        EXPECT_EQ(KsStreamPointerAdvance(leading), STATUS_DEVICE_NOT_READY);
        EXPECT_EQ(KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED), nullptr);
        // A clone stays on its frame whatever it consumes.
        EXPECT_EQ(KsStreamPointerAdvanceOffsets(clone, kFrame, 0, 0), STATUS_SUCCESS);
        EXPECT_EQ(clone->OffsetIn.Remaining, 0u);
        EXPECT_EQ(clone->StreamHeader->Data, frames[0]);
    }
    // The first frame waits for its clone; the second, passed and unheld, waits for the first.
    EXPECT_TRUE(Done().empty());
    {
        AtDispatch dispatch;
        // The clone is found again through the pin, whose list holds it until it is deleted.
        PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin);
        // The status must be set before the delete: the clone is the last hold on the frame, so
        // deleting it completes the frame with whatever status it has.
        KsStreamPointerSetStatusCode(clone, STATUS_DEVICE_NOT_CONNECTED);
        KsStreamPointerDelete(clone);
    }
    std::vector<KsStreamClient::Completion> done = Done();
    // The second frame had no hold of its own left, so one delete completes both, in the order
    // sent.
    EXPECT_THAT(Tags(done), ElementsAre(1u, 2u));
    EXPECT_EQ(done[0].status, STATUS_DEVICE_NOT_CONNECTED) << "as the driver set it";
    EXPECT_EQ(done[1].status, STATUS_SUCCESS);
}

TEST_F(KsPinStreamingTest, AFrameCancelledUnderTheLockedLeadingEdgeLeavesOnceUnlocked) {
    Connect(0);
    PKSPIN pin = state->pins[0];
    ULONG tag;
    ASSERT_EQ(client.Submit(frames[0], kFrame, kFrame, &tag), ERROR_SUCCESS);
    ASSERT_EQ(client.Submit(frames[1], kFrame, kFrame, &tag), ERROR_SUCCESS);
    // Declared outside the block because the frame is meant to stay locked after the level is
    // lowered, while the client cancels it.
    PKSSTREAM_POINTER leading;
    {
        AtDispatch dispatch;
        leading = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
        ASSERT_NE(leading, nullptr);
    }
    EXPECT_EQ(client.Cancel(1), ERROR_SUCCESS);
    EXPECT_TRUE(Done().empty()) << "the locked frame stays";
    {
        AtDispatch dispatch;
        EXPECT_EQ(KsStreamPointerLock(leading), STATUS_DEVICE_NOT_READY) << "cancelled";
        // Only 10 of 96 bytes are used, yet the pointer moves to the second frame: the unlock
        // gives up the last hold on the cancelled frame, which then leaves the queue.
        EXPECT_EQ(KsStreamPointerAdvanceOffsetsAndUnlock(leading, 10, 0), STATUS_SUCCESS);
        EXPECT_EQ(leading->OffsetIn.Data, frames[1]);
    }
    std::vector<KsStreamClient::Completion> done = Done();
    // The second frame is now the leading edge and has not been processed, so it does not
    // complete.
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, STATUS_CANCELLED);
}

TEST_F(KsPinStreamingTest, AnOutputFrameCountsWhatItsPointerWroteAndEmptyFramesPassAtOnce) {
    Connect(1);
    PKSPIN pin = state->pins[1];
    ULONG tag;
    // There is nothing to fill in an empty frame, so the leading edge does not stop at it. It
    // still keeps its place among the completions.
    ASSERT_EQ(client.Submit(nullptr, 0, 0, &tag), ERROR_SUCCESS) << "an empty frame";
    ASSERT_EQ(client.Submit(frames[0], kFrame, 0, &tag), ERROR_SUCCESS);
    {
        AtDispatch dispatch;
        PKSSTREAM_POINTER leading =
            KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
        ASSERT_NE(leading, nullptr);
        EXPECT_EQ(leading->OffsetOut.Data, frames[0]) << "the empty frame was passed over";
        std::memset(leading->OffsetOut.Data, 0x5A, 10);
        // The arguments are input bytes, output bytes and eject. With eject set the frame is left
        // after 10 of its 96 bytes, and as no other frame waits the status is
        // STATUS_DEVICE_NOT_READY.
        EXPECT_EQ(KsStreamPointerAdvanceOffsets(leading, 0, 10, 1), STATUS_DEVICE_NOT_READY);
    }
    std::vector<KsStreamClient::Completion> done = Done();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].dataUsed, 0u);
    EXPECT_EQ(done[1].dataUsed, 10u) << "ejected after 10 bytes";
}

TEST_F(KsPinStreamingTest, ACancelledFrameRunsItsClonesCallbackAndCompletesCancelled) {
    Connect(0);
    // With no bytes consumed the clones are not released by the device, so all three frames are
    // still in flight when the cancel comes.
    state->bytesPerMs = 0; // the device holds every clone
    ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    ULONG tags[3];
    for (int f = 0; f < 3; ++f)
        ASSERT_EQ(client.Submit(frames[f], kFrame, kFrame, &tags[f]), ERROR_SUCCESS);
    // The pin runs, so each frame was processed and cloned as it arrived.
    ASSERT_EQ(state->clonesMade, 3);
    EXPECT_EQ(client.Cancel(tags[0]), ERROR_SUCCESS);
    // The driver must drop its clone in the callback, or the cancelled frame would stay held and
    // not complete.
    EXPECT_EQ(state->cancelCallbacks, 1);
    std::vector<KsStreamClient::Completion> done = Done();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, STATUS_CANCELLED);

    // Cancelling everything in flight completes it all, in order.
    EXPECT_TRUE(CancelIoEx(client.Pin(), nullptr));
    // The counter is cumulative: one from the first cancel and two from this one.
    EXPECT_EQ(state->cancelCallbacks, 3);
    done = Done();
    EXPECT_THAT(Tags(done), ElementsAre(tags[1], tags[2]));
    // Everything has completed, so there is nothing to cancel and the call reports failure.
    EXPECT_FALSE(CancelIoEx(client.Pin(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
}

TEST_F(KsPinStreamingTest, StopAndResetCompleteWhatWaitsAndResetRefusesFramesUntilItEnds) {
    Connect(0);
    ULONG tag;
    ASSERT_EQ(client.Submit(frames[0], kFrame, kFrame, &tag), ERROR_SUCCESS);
    // The pin passes through ACQUIRE, where this pin does not process, so the frame is still
    // waiting when the stop completes it.
    ASSERT_EQ(client.SetState(KSSTATE_ACQUIRE), ERROR_SUCCESS);
    ASSERT_EQ(client.SetState(KSSTATE_STOP), ERROR_SUCCESS);
    std::vector<KsStreamClient::Completion> done = Done();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].status, STATUS_CANCELLED) << "never processed";

    ASSERT_EQ(client.Submit(frames[1], kFrame, kFrame, &tag), ERROR_SUCCESS);
    KSRESET reset = KSRESET_BEGIN;
    DWORD bytes;
    // Between BEGIN and END the pin takes no frames. BEGIN also completes the frame already
    // queued.
    EXPECT_TRUE(DeviceIoControl(client.Pin(), IOCTL_KS_RESET_STATE, &reset, sizeof reset, nullptr,
                                0, &bytes, nullptr));
    EXPECT_NE(FindCall("PinReset"), nullptr);
    EXPECT_EQ(Done().size(), 1u);
    EXPECT_EQ(client.Submit(frames[2], kFrame, kFrame, &tag), ERROR_NOT_READY);
    reset = KSRESET_END;
    EXPECT_TRUE(DeviceIoControl(client.Pin(), IOCTL_KS_RESET_STATE, &reset, sizeof reset, nullptr,
                                0, &bytes, nullptr));
    // The same frame that was refused during the reset is accepted, so END restores the queue.
    EXPECT_EQ(client.Submit(frames[2], kFrame, kFrame, &tag), ERROR_SUCCESS);
}

TEST_F(KsPinStreamingTest, StreamRequestsAreCheckedBeforeTheyQueue) {
    Connect(0);
    struct Case {
        const char* what;
        ULONG code;
        ULONG size;
        ULONG extent;
        ULONG used;
        bool registered;
        DWORD error;
    };
    // The first three rows register the memory, so their refusal comes from the code, the header
    // size or the data count. The last is a good request whose only fault is the unregistered
    // memory.
    const Case cases[] = {
        {"read from an input pin", IOCTL_KS_READ_STREAM, sizeof(KSSTREAM_HEADER), kFrame, kFrame,
         true, ERROR_INVALID_FUNCTION},
        {"header smaller than a KSSTREAM_HEADER", IOCTL_KS_WRITE_STREAM, 40, kFrame, kFrame, true,
         ERROR_INVALID_PARAMETER},
        {"more data used than the frame holds", IOCTL_KS_WRITE_STREAM, sizeof(KSSTREAM_HEADER),
         kFrame, kFrame + 1, true, ERROR_INVALID_PARAMETER},
        {"data that is not the client's memory", IOCTL_KS_WRITE_STREAM, sizeof(KSSTREAM_HEADER),
         kFrame, kFrame, false, ERROR_NOACCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole structure is always passed, so in the second row only the `Size` field is
        // wrong.
        KSSTREAM_HEADER header{};
        header.Size = c.size;
        header.FrameExtent = c.extent;
        header.DataUsed = c.used;
        header.Data = frames[0];
        // The registration ends with the iteration, so the last row finds `frames[0]` unregistered
        // although earlier rows used it.
        std::optional<plat::ScopedUserMemory> memory;
        if (c.registered)
            memory.emplace(frames[0], kFrame);
        DWORD bytes;
        EXPECT_FALSE(DeviceIoControl(client.Pin(), c.code, nullptr, 0, &header, sizeof header,
                                     &bytes, nullptr));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A request refused after its pages were locked must unlock them again.
    EXPECT_EQ(NtSim::LockedMdlReport(), "");
}

TEST_F(KsPinStreamingTest, DataFormatChangesGoThroughSetDataFormatWithTheOldFormat) {
    Connect(0);
    auto c = PcmConnect(0);
    c.wave.nSamplesPerSec = 44100;
    // Creating the pin has already recorded a PinSetFormat without an old format; searching from
    // here skips it.
    LONG from = state->callCount;
    Request request =
        MakeRequest(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, KSPROPERTY_TYPE_SET);
    // 24 is the size of a KSPROPERTY, so the extra fields of the request are not sent.
    EXPECT_EQ(Property(client.Pin(), request, 24, &c.format, c.format.FormatSize), ERROR_SUCCESS);
    const KsTestCall* call = FindCall("PinSetFormat", from);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->b, 1u) << "with the old format";
    auto music = c;
    music.format.MajorFormat = KSDATAFORMAT_TYPE_MUSIC;
    EXPECT_EQ(Property(client.Pin(), request, 24, &music.format, music.format.FormatSize),
              ERROR_NO_MATCH);

    request.property.Flags = KSPROPERTY_TYPE_GET;
    DWORD bytes = 0;
    // A GET without a buffer is a question about the size: it fails with ERROR_MORE_DATA, and the
    // count returned is used as the length of the second read.
    EXPECT_EQ(Property(client.Pin(), request, 24, nullptr, 0, &bytes), ERROR_MORE_DATA);
    EXPECT_EQ(bytes, c.format.FormatSize);
    decltype(c) read{};
    EXPECT_EQ(Property(client.Pin(), request, 24, &read.format, bytes), ERROR_SUCCESS);
    // The refused music format came after this one, so reading 44100 also shows that the refusal
    // left the pin's format in place.
    EXPECT_EQ(read.wave.nSamplesPerSec, 44100u);
}

TEST_F(KsPinStreamingTest, IntersectionGivesTheSizeRefusesShortBuffersAndForeignRanges) {
    KSDATARANGE_AUDIO range{};
    range.DataRange.FormatSize = sizeof range;
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_WILDCARD;
    range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    range.MaximumChannels = 2;
    std::vector<BYTE> format;
    ASSERT_EQ(client.Intersect(0, &range, sizeof range, &format), ERROR_SUCCESS);
    // 64 bytes of KSDATAFORMAT and 18 of WAVEFORMATEX make 82.
    ASSERT_EQ(format.size(), sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX));
    KSDATAFORMAT head;
    // Copied out because a byte vector gives no promise that the format is aligned for its type.
    std::memcpy(&head, format.data(), sizeof head);
    EXPECT_EQ(head.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);

    // Lays out the request as the property expects it: the pin, then the item header, then the
    // ranges it counts. The pin id stays 0 from the initializer.
    struct {
        KSP_PIN pin;
        KSMULTIPLE_ITEM items;
        KSDATARANGE_AUDIO range;
    } request{};
    request.pin.Property =
        MakeRequest(KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET).property;
    // `Size` covers the item header and the ranges behind it, not the KSP_PIN in front; the count
    // is 1.
    request.items = {sizeof(KSMULTIPLE_ITEM) + sizeof range, 1};
    request.range = range;
    BYTE data[128];
    DWORD bytes = 0;
    // A length of 0 asks for the size and gets ERROR_MORE_DATA with the 82 bytes needed.
    EXPECT_FALSE(DeviceIoControl(client.Filter(), IOCTL_KS_PROPERTY, &request, sizeof request, data,
                                 0, &bytes, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(bytes, sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX));
    // 70 bytes would hold the 64-byte header but not the whole 82. A buffer that is merely too
    // short gets a different error from the size question.
    EXPECT_FALSE(DeviceIoControl(client.Filter(), IOCTL_KS_PROPERTY, &request, sizeof request, data,
                                 70, &bytes, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    request.range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_MUSIC;
    EXPECT_FALSE(DeviceIoControl(client.Filter(), IOCTL_KS_PROPERTY, &request, sizeof request, data,
                                 sizeof data, &bytes, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NO_MATCH);
    // The size is counted from the item header, which sits behind the KSP_PIN, so the size of the
    // whole request runs past its end by a KSP_PIN. The range still names music, yet the error is
    // not ERROR_NO_MATCH: lengths are checked before ranges are compared.
    request.items.Size = sizeof request; // beyond the request
    EXPECT_FALSE(DeviceIoControl(client.Filter(), IOCTL_KS_PROPERTY, &request, sizeof request, data,
                                 sizeof data, &bytes, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
