// What a MIDI filter answers through its handle: the synthesizer properties of its nodes, the
// synthesizer clock, data intersection of its pins, and the formats its pins accept.
#include "driver/MidiFilter.h"
#include "driver/MidiPinBase.h"
#include "driver/TimeHelpers.h"
#include "tests/driver/midipins/MidiPinFixture.h"

#include <gtest/gtest.h>

namespace {

using MidiPinTest::MidiPinFixture;

// Sends property requests to the nodes and pins of a booted MIDI filter and compares the answers
// and error codes, calling the driver's handlers directly where the exact NTSTATUS matters. SetUp
// boots the machine before it opens the product's filter, and TearDown closes that handle before
// the fixture takes the machine down. Caps and Intersect build the requests that several checks
// share. The tests work on the one `filter` member, so a test that boots another layout has to
// close it, mark it invalid and open it again.
class MidiFilterProperties : public MidiPinFixture {
protected:
    void SetUp() override {
        MidiPinFixture::SetUp();
        Boot();
        filter = Open(MidiPinTest::kProductReference);
        ASSERT_NE(filter, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, and after a test that stopped between closing
        // the filter and opening the next, so there may be no handle to close.
        if (filter != INVALID_HANDLE_VALUE)
            CloseHandle(filter);
        MidiPinFixture::TearDown();
    }
    // Gives INVALID_HANDLE_VALUE both for an unknown reference and for a failed open. The caller
    // owns the handle.
    static HANDLE Open(const char16_t* reference) {
        const std::u16string path = FactoryPath(reference);
        if (path.empty())
            return INVALID_HANDLE_VALUE;
        return CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    }
    static DWORD Caps(HANDLE handle, ULONG node, SYNTHCAPS* caps) {
        KSNODEPROPERTY request = NodeRequest(KSPROPSETID_Synth, KSPROPERTY_SYNTH_CAPS, node);
        return Request(handle, &request, sizeof request, caps, sizeof *caps);
    }
    // A data intersection of the pin with one caller range.
    DWORD Intersect(ULONG pinId, const KSDATARANGE& range, void* data, ULONG length, DWORD* bytes) {
        // The three parts must follow one another without gaps, as the handler reads them from one
        // input buffer: 32 bytes of pin request, 8 of head and 64 of range.
        struct {
            KSP_PIN pin;
            KSMULTIPLE_ITEM head;
            KSDATARANGE range;
        } request{};
        request.pin.Property = {
            {{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET}}};
        request.pin.PinId = pinId;
        // The size counts the head as well as the range, 8 + 64 = 72 bytes, for a list of one
        // range.
        request.head = {sizeof request.head + sizeof range, 1};
        request.range = range;
        return Request(filter, &request, sizeof request, data, length, bytes);
    }

    HANDLE filter = INVALID_HANDLE_VALUE;
};

TEST_F(MidiFilterProperties, SynthCapsNameTheOutputOnNodeZeroAndTheInputElsewhere) {
    SYNTHCAPS caps{};
    ASSERT_EQ(Caps(filter, 1, &caps), ERROR_SUCCESS);
    EXPECT_EQ(caps.Guid, KSSYNTHID_EXTERNAL_MIDI_IN);
    EXPECT_EQ(std::u16string(caps.Description), u"MIDI In ");
    EXPECT_EQ(caps.Flags, SYNTH_PC_EXTERNAL);
    EXPECT_EQ(caps.MaxChannelGroups, 1u);
    EXPECT_EQ(caps.MaxVoices, 0xFFFFFFFFu);
    EXPECT_EQ(caps.MaxAudioChannels, 0xFFFFFFFFu);

    // The same structure is used again, so the output's GUID and text must replace those of the
    // input.
    ASSERT_EQ(Caps(filter, 0, &caps), ERROR_SUCCESS);
    EXPECT_EQ(caps.Guid, KSSYNTHID_EXTERNAL_MIDI_OUT);
    EXPECT_EQ(std::u16string(caps.Description), u"MIDI Out ");
    // The text has nine characters, the blank included, at indices 0 to 8, which puts the
    // terminator at 9.
    EXPECT_EQ(caps.Description[9], 0) << "zero-terminated after the blank";

    EXPECT_NE(Caps(filter, 2, &caps), ERROR_SUCCESS) << "the filter has two nodes";
}

TEST_F(MidiFilterProperties, AnInputOnlyFiltersOneNodeAnswersTheOutputForm) {
    CloseHandle(filter);
    // Marked invalid at once, so that TearDown does not close the old handle a second time if a
    // step before the next open fails.
    filter = INVALID_HANDLE_VALUE;
    EXPECT_EQ(ShutDown(), "");
    // The names, ids, pacing and configuration are static because the configuration holds pointers
    // to them and the machine booted from it is taken down after this function has returned.
    static const WCHAR* names[1] = {u"Lone In"};
    static LONG ids[1] = {0};
    static ULONG pacing[1] = {0};
    static MidiConfig inputOnly{0, 1, names, ids, 0, nullptr, nullptr, pacing};
    MachineSim::MachineOptions options;
    options.midiLayout = &inputOnly;
    Boot(options);
    filter = Open(u"LONEIN");
    ASSERT_NE(filter, INVALID_HANDLE_VALUE);
    SYNTHCAPS caps{};
    // The answer goes by node number, not by the direction of the port. The lone node of an
    // input-only filter is node 0, so it gives the form that node 0 gives on the product's filter.
    ASSERT_EQ(Caps(filter, 0, &caps), ERROR_SUCCESS);
    EXPECT_EQ(caps.Guid, KSSYNTHID_EXTERNAL_MIDI_OUT);
    EXPECT_EQ(std::u16string(caps.Description), u"MIDI Out ");
    EXPECT_NE(Caps(filter, 1, &caps), ERROR_SUCCESS);
}

TEST_F(MidiFilterProperties, PortParametersGrantOneChannelGroup) {
    // The wanted parameters travel in the input buffer right behind the node request, and the
    // granted ones come back in a separate buffer.
    struct {
        KSNODEPROPERTY node;
        SYNTH_PORTPARAMS params;
    } request{NodeRequest(KSPROPSETID_Synth, KSPROPERTY_SYNTH_PORTPARAMETERS, 0), {}};
    struct Case {
        DWORD valid;
        DWORD groups;
        DWORD expectedValid;
    };
    for (const Case& c :
         {Case{SYNTH_PORTPARAMS_CHANNELGROUPS | SYNTH_PORTPARAMS_VOICES, 16,
               SYNTH_PORTPARAMS_CHANNELGROUPS},
          Case{SYNTH_PORTPARAMS_VOICES, 16, 0},
          Case{SYNTH_PORTPARAMS_CHANNELGROUPS, 1, SYNTH_PORTPARAMS_CHANNELGROUPS}}) {
        // In the first case 16 groups and 32 voices are asked for with both flags set. The answer
        // keeps just the channel group flag, lowers the groups to 1 and leaves the 32 voices as
        // they were. Without the group flag, as in the second case, no flag comes back, yet the
        // group count is still 1.
        request.params = {c.valid, 32, c.groups, 2, 44100, 0, 1};
        SYNTH_PORTPARAMS answer{};
        DWORD bytes = 0;
        const DWORD error =
            Request(filter, &request, sizeof request, &answer, sizeof answer, &bytes);
        // Holds for the request of 16 groups too: STATUS_NOT_ALL_ASSIGNED is a success code, so
        // through the handle it cannot be told from a full grant. The direct calls below look at
        // the status itself.
        EXPECT_EQ(error, ERROR_SUCCESS);
        EXPECT_EQ(bytes, sizeof answer);
        EXPECT_EQ(answer.ValidParams, c.expectedValid);
        EXPECT_EQ(answer.ChannelGroups, 1u);
        EXPECT_EQ(answer.Voices, 32u) << "the rest as asked";
        EXPECT_EQ(answer.SampleRate, 44100u);
        EXPECT_EQ(answer.Share, 1u);
    }
    // The status itself: not all assigned only when a count other than 1 was asked for.
    SYNTH_PORTPARAMS answer;
    EXPECT_EQ(MidiFilter::GetSynthPortParameters(
                  {SYNTH_PORTPARAMS_CHANNELGROUPS, 0, 16, 0, 0, 0, 0}, &answer),
              STATUS_NOT_ALL_ASSIGNED);
    // Without the channel group flag the 16 does not count as a request, so nothing was refused.
    EXPECT_EQ(MidiFilter::GetSynthPortParameters({0, 0, 16, 0, 0, 0, 0}, &answer), STATUS_SUCCESS);
    EXPECT_EQ(MidiFilter::GetSynthPortParameters({SYNTH_PORTPARAMS_CHANNELGROUPS, 0, 1, 0, 0, 0, 0},
                                                 &answer),
              STATUS_SUCCESS);
}

TEST_F(MidiFilterProperties, ChannelGroupsAndTheClocks) {
    KSNODEPROPERTY groups = NodeRequest(KSPROPSETID_Synth, KSPROPERTY_SYNTH_CHANNELGROUPS, 1);
    // Starts at a value other than the expected 1, so an answer that was never written would show.
    ULONG count = 7;
    ASSERT_EQ(Request(filter, &groups, sizeof groups, &count, sizeof count), ERROR_SUCCESS);
    EXPECT_EQ(count, 1u);
    groups = NodeRequest(KSPROPSETID_Synth, KSPROPERTY_SYNTH_CHANNELGROUPS, 1, KSPROPERTY_TYPE_SET);
    // A set to 4 is accepted without an error, although the filter reports one group.
    count = 4;
    EXPECT_EQ(Request(filter, &groups, sizeof groups, &count, sizeof count), ERROR_SUCCESS);

    machine->Settle(3);
    KSNODEPROPERTY latency = NodeRequest(KSPROPSETID_Synth, KSPROPERTY_SYNTH_LATENCYCLOCK, 0);
    ULONG64 time = 0;
    // The clock is read between two samples of the performance counter, so its value has to lie
    // between them once the fixed lead is added. This needs no assumption about how long the
    // request takes.
    const ULONG64 before = PerfCounterNow100ns();
    ASSERT_EQ(Request(filter, &latency, sizeof latency, &time, sizeof time), ERROR_SUCCESS);
    const ULONG64 after = PerfCounterNow100ns();
    // Times are in units of 100 ns, so the latency clock runs 40000 units, or 4 ms, ahead of the
    // performance counter.
    EXPECT_GE(time, before + 40000);
    EXPECT_LE(time, after + 40000);

    struct {
        KSPROPERTY property;
        ULONG64 pad;
    } master{{{{KSPROPSETID_SynthClock, KSPROPERTY_SYNTH_MASTERCLOCK, KSPROPERTY_TYPE_GET}}}, 0};
    ASSERT_EQ(Request(filter, &master, sizeof master, &time, sizeof time), ERROR_SUCCESS);
    // The master clock has no such lead: asked after the second sample, it lies between that
    // sample and the present time.
    EXPECT_GE(time, after);
    EXPECT_LE(time, PerfCounterNow100ns());
    master.property.Flags = KSPROPERTY_TYPE_SET;
    EXPECT_EQ(Request(filter, &master, sizeof master, &time, sizeof time), ERROR_SUCCESS);
}

TEST_F(MidiFilterProperties, IntersectionCopiesTheCallersRange) {
    KSDATARANGE range = MidiPinTest::MusicFormat(KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
    range.Flags = 0x5A; // header fields are copied as they stand
    DWORD bytes = 0;
    // An empty buffer asks for the size: the call reports 64 bytes along with ERROR_MORE_DATA.
    EXPECT_EQ(Intersect(MidiPinTest::kCapturePin, range, nullptr, 0, &bytes), ERROR_MORE_DATA);
    EXPECT_EQ(bytes, 64u);
    BYTE small[40];
    // A buffer that is present but shorter than the 64 bytes gets a different error from the size
    // query, so callers can tell the two apart.
    EXPECT_EQ(Intersect(MidiPinTest::kCapturePin, range, small, sizeof small, &bytes),
              ERROR_INSUFFICIENT_BUFFER);
    KSDATAFORMAT format{};
    ASSERT_EQ(Intersect(MidiPinTest::kCapturePin, range, &format, sizeof format, &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(bytes, 64u);
    // Compares the whole 64 bytes, so the odd Flags value must come back too and not a header
    // built afresh.
    EXPECT_EQ(std::memcmp(&format, &range, sizeof format), 0);

    // Wildcards reach the pin's handler with a range that is neither music nor unspecified.
    KSDATARANGE foreign = range;
    foreign.MajorFormat = KSDATAFORMAT_TYPE_WILDCARD;
    foreign.Specifier = KSDATAFORMAT_SPECIFIER_WILDCARD;
    EXPECT_EQ(Intersect(MidiPinTest::kCapturePin, foreign, &format, sizeof format, &bytes),
              ERROR_INVALID_PARAMETER);
}

TEST_F(MidiFilterProperties, PinsTakeMidiOrDirectMusicFormatsOnly) {
    struct Case {
        GUID major;
        GUID sub;
        NTSTATUS expected;
    };
    // Both GUIDs have to fit. The third case has the music major type but the subformat of the
    // bridge pins, and is refused just like audio.
    for (const Case& c :
         {Case{KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI, STATUS_SUCCESS},
          Case{KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC, STATUS_SUCCESS},
          Case{KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI_BUS, STATUS_NO_MATCH},
          Case{KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM, STATUS_NO_MATCH}}) {
        KSDATAFORMAT format = MidiPinTest::MusicFormat(c.sub);
        format.MajorFormat = c.major;
        // Only the connection format is filled in and the other arguments are null, so the handler
        // has to decide from that format alone. If it came to read more of the pin, this call
        // would need more set up.
        KSPIN pin{};
        pin.ConnectionFormat = &format;
        EXPECT_EQ(MidiPinBase::DispatchSetDataFormat(&pin, nullptr, nullptr, nullptr, nullptr),
                  c.expected);
    }
    // Through the handle: each render pin connects with its own format, not the other's.
    KsStreamClient client;
    // The client opens the filter for itself, next to the handle that SetUp opened.
    ASSERT_EQ(client.Open(FactoryPath(MidiPinTest::kProductReference)), ERROR_SUCCESS);
    KSDATAFORMAT dmusic = MidiPinTest::MusicFormat(KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
    // The refused connect must leave the client usable, as the next line connects the other render
    // pin through it with the same format.
    EXPECT_NE(client.Connect(MidiPinTest::kMusicRenderPin, &dmusic, sizeof dmusic), ERROR_SUCCESS);
    EXPECT_EQ(client.Connect(MidiPinTest::kDirectMusicRenderPin, &dmusic, sizeof dmusic),
              ERROR_SUCCESS);
    // Closed here so that the pin and the client's filter are gone before TearDown takes the
    // machine down.
    client.Close();
}

} // namespace
