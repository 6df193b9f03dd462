// The audio topology on the booted machine: one filter factory per endpoint of the stream
// configuration, named, categorised and registered; rebuilds reuse factories; a rebuild asked at
// DISPATCH_LEVEL is deferred and blocks pin creation until it has run.
#include "driver/EndpointDescription.h"
#include "driver/EndpointNames.h"
#include "platform/ks/client/KsStreamClient.h"
#include "platform/nt/RtlRegistry.h"
#include "tests/driver/audio/AudioFixture.h"

namespace {

using AudioTest::AudioFixture;
using AudioTest::EndpointLayout;

// One endpoint as a test expects it. Rows are matched to the enabled factories by position, so a
// list must follow the order in which the topology holds its endpoints.
struct Expected {
    std::u16string name;
    ULONG first;
    ULONG count;
    UCHAR primary;
    UCHAR capture;
    // Compared through the pointer, GUID by GUID, so it must not be null in an expected row.
    const GUID* category;
};

class TopologyTest : public AudioFixture {
protected:
    // Checks the enabled factories against the list, in order and without extras. A failed ASSERT
    // leaves only this helper, so the calling test goes on with its next statement.
    void ExpectEndpoints(const std::vector<Expected>& expected) {
        const std::vector<AudioFilterFactory*> enabled = EnabledFactories();
        // Equal sizes are required first, because the loop indexes both lists with the same i.
        ASSERT_EQ(enabled.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const EndpointDescription& d = enabled[i]->Description();
            // Copying each char16_t into a char keeps the name readable only because the expected
            // names are plain ASCII.
            SCOPED_TRACE(std::string(expected[i].name.begin(), expected[i].name.end()));
            EXPECT_EQ(std::u16string(d.name), expected[i].name);
            EXPECT_EQ(d.firstChannel, expected[i].first);
            EXPECT_EQ(d.channelCount, expected[i].count);
            EXPECT_EQ(d.primary, expected[i].primary);
            EXPECT_EQ(d.capture, expected[i].capture);
            ASSERT_NE(d.category, nullptr);
            EXPECT_EQ(*d.category, *expected[i].category);
            // Both bounds are 48000 for every layout used here, so the rate is not part of
            // Expected.
            EXPECT_EQ(d.lowestRate, 48000u);
            EXPECT_EQ(d.highestRate, 48000u);
        }
    }
};

const GUID& Line12() {
    return *LinePairCategory(0);
}
const GUID& Line34() {
    return *LinePairCategory(1);
}

TEST_F(TopologyTest, ProductHasTwoStereoOutputsAndAPrimaryMultichannelOutput) {
    Boot();
    // The multichannel endpoint overlaps the stereo ones: channels 0-1 and 2-3 are each offered as
    // a pair, and all four again as the one primary endpoint.
    ExpectEndpoints({
        {u"Harlex Tavrin Audio Out 1-2", 0, 2, 0, 0, &Line12()},
        {u"Harlex Tavrin Audio Out 3-4", 2, 2, 0, 0, &Line34()},
        {u"Harlex Tavrin Audio Multi Out", 0, 4, 1, 0, MultichannelCategory()},
    });
    // The second string is the name in upper case without spaces and hyphens: "Audio Out 1-2" ends
    // as "AUDIOOUT12". Building each pair from its arguments turns the literals into pointers,
    // which gives the three pairs one type despite their different lengths.
    for (const auto& [name, reference] :
         {std::pair{u"Harlex Tavrin Audio Out 1-2", u"HARLEXTAVRINAUDIOOUT12"},
          std::pair{u"Harlex Tavrin Audio Out 3-4", u"HARLEXTAVRINAUDIOOUT34"},
          std::pair{u"Harlex Tavrin Audio Multi Out", u"HARLEXTAVRINAUDIOMULTIOUT"}}) {
        AudioFilterFactory* factory = FactoryNamed(name);
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(InterfaceValue(factory, u"CLSID"), u"{17CCA71B-ECD7-11D0-B908-00A0C9223196}");
        EXPECT_EQ(InterfaceValue(factory, u"FriendlyName"), name);
        EXPECT_FALSE(FilterPath(reference).empty()) << "no enabled interface for " << factory;
        // The same reference must also be found when the render category is named explicitly.
        EXPECT_FALSE(FilterPath(reference, KSCATEGORY_RENDER).empty());
    }
}

TEST_F(TopologyTest, MediaCategoryNamesAreRegistered) {
    Boot();
    plat::RegistryStore& registry = plat::ProcessRegistry();
    plat::RegKey root;
    ASSERT_EQ(registry.OpenKey(nullptr, MachineSim::kMediaCategoriesKey, plat::RegistryView::Native,
                               root),
              plat::RegResult::Ok);
    // Samples of the table; the key count below covers its length. The last two GUIDs also differ
    // in their second group (255C and 2550), so varying the first group alone would not find them.
    const std::pair<const char16_t*, const char16_t*> samples[] = {
        {u"{6E7982E0-055C-4684-808A-6E481F5FA041}", u"Multichannel"},
        {u"{6E7982EF-055C-4684-808A-6E481F5FA041}", u"Line 15/16"},
        {u"{6E7982E9-055C-4684-808A-6E481F5FA041}", u"ADAT (2)"},
        {u"{6E7982EB-255C-4684-808A-6E481F5FA041}", u"Input"},
        {u"{6E7982E5-2550-4684-808A-6E481F5FA041}", u"Line In"},
    };
    plat::RegistryKeyInfo info;
    ASSERT_EQ(registry.QueryInfo(root, info), plat::RegResult::Ok);
    // Equality catches a category left out as well as a key too many.
    EXPECT_EQ(info.subKeys, MediaCategoryCount);
    for (const auto& [guid, name] : samples) {
        plat::RegKey key;
        ASSERT_EQ(registry.OpenKey(root, guid, plat::RegistryView::Native, key),
                  plat::RegResult::Ok);
        plat::RegistryValue value;
        ASSERT_EQ(registry.QueryValue(key, u"Name", value), plat::RegResult::Ok);
        EXPECT_EQ(value.type, REG_SZ);
        // The stored string includes its terminating null, which has to be appended as a
        // character. "Input" thus becomes 6 units, or 12 bytes.
        const std::u16string text = std::u16string(name) + u'\0';
        EXPECT_EQ(value.data.size(), text.size() * 2);
        EXPECT_EQ(std::memcmp(value.data.data(), text.data(), value.data.size()), 0);
        ASSERT_EQ(registry.QueryValue(key, u"Display", value), plat::RegResult::Ok);
        EXPECT_EQ(value.type, REG_DWORD);
        EXPECT_EQ(value.data, std::vector<BYTE>(4, 0));
    }
}

TEST_F(TopologyTest, TestLayoutsGiveTheirEndpoints) {
    struct Case {
        const char* label;
        ULONG outputs;
        ULONG inputs;
        std::vector<std::u16string> groups;
        std::vector<Expected> endpoints;
    };
    // Given to the layout for its named groups and expected back on those endpoints in place of
    // the line-pair category.
    const GUID* group = &MediaCategories[19].guid;
    // Channels are taken in pairs from 0, outputs before inputs, and a direction with more than
    // two channels also gets a multichannel endpoint. Three outputs give 0-1, then 2 alone, then
    // all three. When a name would be too long its first word goes: the 12-character group would
    // make 32 characters, and without "Harlex " it has 25.
    const Case cases[] = {
        // Not primary: the device's first audio count is 4.
        {"two outputs", 2, 0, {}, {{u"Harlex Tavrin Audio Out 1-2", 0, 2, 0, 0, &Line12()}}},
        {"three outputs",
         3,
         0,
         {},
         {{u"Harlex Tavrin Audio Out 1-2", 0, 2, 0, 0, &Line12()},
          {u"Harlex Tavrin Audio Out 3", 2, 1, 0, 0, &Line34()},
          {u"Harlex Tavrin Audio Multi Out", 0, 3, 1, 0, MultichannelCategory()}}},
        // The one channel left of an odd count is named as one channel, on either side.
        {"one output, three inputs",
         1,
         3,
         {},
         {{u"Harlex Tavrin Audio Out 1", 0, 1, 0, 0, &Line12()},
          {u"Harlex Tavrin Audio In 1-2", 0, 2, 0, 1, &Line12()},
          {u"Harlex Tavrin Audio In 3", 2, 1, 0, 1, &Line34()},
          {u"Harlex Tavrin Audio Multi In", 0, 3, 0, 1, MultichannelCategory()}}},
        // "Harlex Tavrin Audio " and 11 characters: 31, which fits; 12 do not.
        {"groups of 31 and 32 characters",
         4,
         0,
         {u"Main Outs A", u"Reamp Outs B"},
         {{u"Harlex Tavrin Audio Main Outs A", 0, 2, 0, 0, group},
          {u"Tavrin Audio Reamp Outs B", 2, 2, 0, 0, group},
          {u"Harlex Tavrin Audio Multi Out", 0, 4, 1, 0, MultichannelCategory()}}},
        {"inputs",
         2,
         4,
         {},
         {{u"Harlex Tavrin Audio Out 1-2", 0, 2, 0, 0, &Line12()},
          {u"Harlex Tavrin Audio In 1-2", 0, 2, 0, 1, &Line12()},
          {u"Harlex Tavrin Audio In 3-4", 2, 2, 0, 1, &Line34()},
          {u"Harlex Tavrin Audio Multi In", 0, 4, 0, 1, MultichannelCategory()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The options keep a pointer to this object's config, so it is declared outside the
        // options and outlives the shutdown at the end of the pass.
        EndpointLayout layout(7, c.outputs, c.inputs);
        // The group sizes are fixed at two and two, so a case with group names needs four outputs
        // and two names.
        if (!c.groups.empty())
            layout.SetOutputGroups(c.groups, {2, 2}, group);
        MachineSim::MachineOptions options;
        options.streamLayout = &layout.config;
        if (c.inputs > 0)
            options.device = TavrinSim::TavrinConfig::WithCapture(3, 2, 2);
        Boot(options);
        ExpectEndpoints(c.endpoints);
        // Each case boots its own machine, so this one has to be shut down before the next pass.
        // An empty string means that the shutdown had nothing to report.
        EXPECT_EQ(ShutDown(), "");
    }
}

TEST_F(TopologyTest, RebuildsReuseTheirFactories) {
    EndpointLayout four(5, 4);
    EndpointLayout two(6, 2);
    MachineSim::MachineOptions options;
    options.streamLayout = &four.config;
    Boot(options);
    // Holds the factory pointers themselves. Comparing later lists with it proves that the same
    // objects are reused in the same order, which equal names would not show.
    const std::vector<AudioFilterFactory*> first = AudioFactories();
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(Context()->BuildTopology(), STATUS_SUCCESS);
    EXPECT_EQ(AudioFactories(), first);
    EXPECT_EQ(EnabledFactories(), first);

    // Power cycles with another layout: what disappears is disabled, and comes back.
    SetTestStreamLayout(&two.config);
    ASSERT_EQ(machine->SetPower(PowerDeviceD3), STATUS_SUCCESS);
    ASSERT_EQ(machine->SetPower(PowerDeviceD0), STATUS_SUCCESS);
    machine->Settle(20);
    // The full list still has all three factories, while only the stereo pair at index 0 is
    // enabled, since two outputs give neither a second pair nor a multichannel endpoint.
    EXPECT_EQ(AudioFactories(), first);
    EXPECT_EQ(EnabledFactories(), std::vector<AudioFilterFactory*>{first[0]});
    EXPECT_TRUE(FilterPath(u"HARLEXTAVRINAUDIOOUT34").empty());

    SetTestStreamLayout(&four.config);
    ASSERT_EQ(machine->SetPower(PowerDeviceD3), STATUS_SUCCESS);
    ASSERT_EQ(machine->SetPower(PowerDeviceD0), STATUS_SUCCESS);
    machine->Settle(20);
    EXPECT_EQ(AudioFactories(), first);
    EXPECT_EQ(EnabledFactories(), first);
    EXPECT_FALSE(FilterPath(u"HARLEXTAVRINAUDIOOUT34").empty());
}

TEST_F(TopologyTest, ARebuildAtDispatchLevelWaitsForItsWorkItemAndBlocksPins) {
    Boot();
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    // Success here means only that the request was accepted. EXPECT is used because an ASSERT that
    // failed would return before KeLowerIrql and leave the thread at DISPATCH_LEVEL.
    EXPECT_EQ(Context()->BuildTopology(), STATUS_SUCCESS);
    KeLowerIrql(old);
    EXPECT_TRUE(Context()->IsTopologyPending());

    KsStreamClient client;
    // Opening the filter and intersecting formats work while the rebuild is pending; only the
    // pin's creation is refused.
    ASSERT_EQ(client.Open(FilterPath(u"HARLEXTAVRINAUDIOOUT12")), ERROR_SUCCESS);
    std::vector<BYTE> format;
    KSDATARANGE_AUDIO range{};
    // The size in the header must cover the whole audio range, including the channel, bit and rate
    // fields behind the common part.
    range.DataRange = {{{sizeof range, 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
                         KSDATAFORMAT_SPECIFIER_WAVEFORMATEX}}};
    range.MaximumChannels = 2;
    range.MinimumBitsPerSample = 16;
    range.MaximumBitsPerSample = 16;
    range.MinimumSampleFrequency = 48000;
    range.MaximumSampleFrequency = 48000;
    // The format comes from the filter itself, so the refusal that follows cannot be blamed on it.
    // The same bytes connect once the rebuild has run.
    ASSERT_EQ(client.Intersect(0, &range, sizeof range, &format), ERROR_SUCCESS);
    EXPECT_NE(client.Connect(0, format.data(), static_cast<ULONG>(format.size())), ERROR_SUCCESS);

    // Lets the deferred work item run, which ends the pending state and with it the block on pins.
    machine->Settle();
    EXPECT_FALSE(Context()->IsTopologyPending());
    EXPECT_EQ(client.Connect(0, format.data(), static_cast<ULONG>(format.size())), ERROR_SUCCESS);
    client.Close();
}

} // namespace
