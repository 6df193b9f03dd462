// The root module and its parameter cache: what a received value does to the cache and what is
// reported, sets in cache-only and connected mode (published at once, echo not reported again, a
// refused value replaced by the device's), and the cache's qualified entries.
#include "DeviceControl/GeneratedCode/Engine/Inc/RootModule.h"
#include "platform/base/RegistryProcess.h"
#include "tests/DeviceControl/EngineTestSupport.h"
#include "tests/outside/PellicorTestSupport.h"

namespace engine::test {
namespace {

using pellicor::test::Bool;
using pellicor::test::Double;
using pellicor::test::Int;
using pellicor::test::Text;
using VX::ParamDescriptor;
using VX::ParamValue;
using VX::RCPtr;
using VX::Variant;

constexpr std::int32_t F = 0;
// An ID outside the device that marks the end of what the device sent before it.
constexpr std::int32_t kMarker = 5000;

using Published = std::vector<std::pair<std::int32_t, Variant>>;

// A list of elements [value, ID, qualifier].
VX::ParamValues Values(std::vector<ParamValue> values) {
    VX::ParamValues list;
    list.SetValues(values.data(), static_cast<ULONG>(values.size()));
    return list;
}

// Counts the device-ready calls that reach the root.
class CountingRoot : public LRootModule {
public:
    CountingRoot() : LRootModule(false) { CreateDeviceModule(); }
    void OnDeviceReady() override {
        ++ready;
        LRootModule::OnDeviceReady();
    }
    std::atomic<int> ready{0};
};

class RootModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ResetProcessRegistry();
        ASSERT_TRUE(sim.IsLoaded());
        sim->AddDevice("dev-1", F);
        ASSERT_EQ(comm->Initialize(), 0);
        root->Attach(&Report, this, cache, comm, F);
        ASSERT_EQ(root->ConnectDevice(Text("dev-1")), 0);
        Sync();
        Clear();
    }
    void TearDown() override { root->Detach(); }

    static void Report(void* context, const VX::IArray<ParamValue>& values) {
        auto* self = static_cast<RootModuleTest*>(context);
        std::lock_guard lock(self->m_lock);
        for (ULONG i = 0; i < values.GetCount(); ++i)
            self->m_published.push_back(values.GetAt(i));
        self->m_changed.notify_all();
    }
    // Waits until the root has taken in everything the device sent so far (the marker it sends
    // last is reported), then forgets the marker.
    void Sync() {
        ASSERT_EQ(sim->SetValue("dev-1", kMarker, &static_cast<const Variant&>(Int(1)), 1), 0);
        std::unique_lock lock(m_lock);
        ASSERT_TRUE(m_changed.wait_for(lock, std::chrono::seconds(5), [&] {
            return !m_published.empty() && m_published.back().id == kMarker;
        }));
        m_published.pop_back();
    }
    void Clear() {
        std::lock_guard lock(m_lock);
        m_published.clear();
    }
    // What was reported, as (ID, value) pairs; qualifiers must be empty.
    Published Reported() {
        std::lock_guard lock(m_lock);
        Published pairs;
        for (const ParamValue& p : m_published) {
            EXPECT_EQ(p.key.GetType(), VX::VariantType::Empty) << p.id;
            pairs.emplace_back(p.id, p.value);
        }
        return pairs;
    }
    Variant Cached(std::int32_t id) {
        Variant value;
        EXPECT_EQ(root->GetParamValue(Descriptor(id), value), 0);
        return value;
    }

    pellicor::test::StandIn sim;
    RCPtr<LDeviceCommunicationInterface> comm = LDeviceCommunicationInterface::Create();
    RCPtr<LParamCache> cache = LParamCache::Create(11);
    RCPtr<CountingRoot> root{new CountingRoot()};

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<ParamValue> m_published;
};

TEST_F(RootModuleTest, ConnectingFillsTheCacheFromTheDevice) {
    EXPECT_EQ(Cached(F + 4), Double(48000));
    EXPECT_EQ(Cached(F + 2), Int(128));
    EXPECT_EQ(sim.log.Count("XCTL_RequestParamRanges(dev-1, [0+11]) -> 0"), 1u);
    EXPECT_EQ(sim.log.Count("XCTL_RequestParamValues(dev-1, [-8]) -> 0"), 1u);
    Variant name;
    EXPECT_EQ(root->GetParamValue(Descriptor(-8), name), 0);
    EXPECT_EQ(name, Text("Tavrin"));
    EXPECT_FALSE(root->IsCacheOnly());
}

// What one received list does: to the cache, to the report, to the device-ready count.
TEST_F(RootModuleTest, ReceivedValuesChangeTheCacheAndAreReportedOnce) {
    struct Case {
        const char* what;
        std::vector<ParamValue> list;
        Published reported;
        std::int32_t cachedId;
        Variant cached;
        int ready;
    };
    const Case cases[] = {
        {"a rate equal to the cached one",
         {{F + 4, Variant(), Double(48000)}},
         {},
         F + 4,
         Double(48000),
         0},
        {"a different rate",
         {{F + 4, Variant(), Double(96000)}, {F + 4, Variant(), Double(96000)}},
         {{F + 4, Double(96000)}},
         F + 4,
         Double(96000),
         0},
        {"device ready, with a qualifier",
         {{-2, Int(3), Bool(true)}},
         {{-2, Bool(true)}},
         F + 9,
         Bool(false),
         1},
        {"device not ready",
         {{-2, Variant(), Bool(false)}},
         {{-2, Bool(false)}},
         F + 9,
         Bool(false),
         0},
        {"an ID just past the device, twice",
         {{F + 11, Variant(), Int(5)}, {F + 11, Variant(), Int(5)}},
         {{F + 11, Int(5)}, {F + 11, Int(5)}},
         F + 10,
         Bool(false),
         0},
        {"an empty streaming value", {{F + 9, Variant(), Variant()}}, {}, F + 9, Bool(false), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        root->ready = 0;
        root->ReceiveParamValues(Values(c.list));
        EXPECT_EQ(Reported(), c.reported);
        EXPECT_EQ(Cached(c.cachedId), c.cached);
        EXPECT_EQ(root->ready, c.ready);
    }
    Variant past;
    EXPECT_EQ(root->GetParamValue(Descriptor(F + 11), past), E_FAIL);
}

TEST_F(RootModuleTest, AnElementThatDoesNotReadIsSkipped) {
    Variant good1, bad, good2;
    ParamValue first{F + 9, Variant(), Bool(true)}, last{F + 10, Variant(), Bool(true)};
    VX::ParamValues one = Values({first}), two = Values({last});
    one.GetElement(0, good1);
    two.GetElement(0, good2);
    Variant pair[2] = {Int(1), Int(2)};
    bad.SetElements(pair, 2);
    Variant elements[3] = {good1, bad, good2};
    VX::ParamValues list;
    list.SetElements(elements, 3);
    root->ReceiveParamValues(list);
    EXPECT_EQ(Reported(), (Published{{F + 9, Bool(true)}, {F + 10, Bool(true)}}));
}

TEST_F(RootModuleTest, CacheOnlySetsChangeTheCacheAlone) {
    root->SetCacheOnly(true);
    sim.log.Clear();
    EXPECT_EQ(root->SetParamValue(Descriptor(F + 2), Int(512)), 0);
    EXPECT_EQ(Reported(), (Published{{F + 2, Int(512)}}));
    EXPECT_EQ(Cached(F + 2), Int(512));
    EXPECT_EQ(sim.log.Count("XCTL_"), 0u);
    EXPECT_EQ(root->SetParamValue(Descriptor(F + 11), Int(1)), -1);
}

// A set is reported at once, before the device answers; the device's echo is reported only
// when it differs; a value the device refuses is replaced by the device's own.
TEST_F(RootModuleTest, SetsArePublishedAtOnceAndCorrectedByTheDevice) {
    struct Case {
        const char* what;
        std::int32_t id;
        Variant value;
        bool accepted;
        Published afterDevice; // reported once the device's answer is in
        Variant cached;
    };
    const Case cases[] = {
        {"taken as is", F + 2, Int(512), true, {}, Int(512)},
        {"taken snapped", F + 2, Int(100), true, {{F + 2, Int(128)}}, Int(128)},
        {"refused rate", F + 4, Double(12345), false, {{F + 4, Double(48000)}}, Double(48000)},
        {"refused clock source", F + 6, Int(9), false, {{F + 6, Int(0)}}, Int(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear();
        int result = root->SetParamValue(Descriptor(c.id), c.value);
        EXPECT_EQ(result >= 0, c.accepted);
        // Reported before the call returned; the device's answer may follow at any time.
        Published reported = Reported();
        ASSERT_FALSE(reported.empty());
        EXPECT_EQ(reported.front(), std::make_pair(c.id, c.value));
        Sync();
        Published expected{{c.id, c.value}};
        expected.insert(expected.end(), c.afterDevice.begin(), c.afterDevice.end());
        EXPECT_EQ(Reported(), expected);
        EXPECT_EQ(Cached(c.id), c.cached);
    }
}

TEST_F(RootModuleTest, NegativeIdsGoStraightToTheDevice) {
    EXPECT_EQ(root->SetParamValue(Descriptor(-8), Text("Studio")), 0);
    EXPECT_EQ(root->SetParamValue(Descriptor(-241), Bool(true)), E_FAIL);
    Variant latencies;
    EXPECT_EQ(root->GetParamValue(Descriptor(-244), latencies), 0);
    std::size_t size = 0;
    latencies.GetData(size);
    EXPECT_EQ(size, 8u);
    // Values outside the device's parameters are reported as they come back, unfiltered.
    Sync();
    EXPECT_EQ(Reported(), (Published{{-8, Text("Studio")}}));
}

TEST(ParamCacheTest, QualifiedEntriesStayOrderedAndReportRepeats) {
    RCPtr<LParamCache> cache = LParamCache::Create(11);
    struct Step {
        Variant key;
        Variant value;
        int result;
    };
    const Step steps[] = {
        {Int(7), Bool(true), 0},  {Int(-1), Bool(true), 0}, {Int(7), Bool(true), 1},
        {Int(7), Bool(false), 0}, {Text("b"), Int(1), 0},   {Text("a"), Int(2), 0},
    };
    for (const Step& s : steps)
        EXPECT_EQ(cache->StoreValue(Descriptor(3, s.key), s.value, true), s.result);
    // The entry is a list ordered by qualifier (the Variant order), each element at offset 3.
    Variant whole;
    ASSERT_EQ(cache->GetValue(Descriptor(3), whole), 0);
    VX::ParamValues list(whole);
    std::vector<Variant> keys;
    Variant value, key;
    std::int32_t id;
    for (ULONG i = 0; list.GetParamValue(i, value, id, key) == 0; ++i) {
        EXPECT_EQ(id, 3);
        keys.push_back(key);
    }
    ASSERT_EQ(keys.size(), 4u);
    for (std::size_t i = 1; i < keys.size(); ++i)
        EXPECT_TRUE(keys[i - 1] < keys[i]) << i;
    EXPECT_EQ(cache->GetValue(Descriptor(3, Int(7)), value), 0);
    EXPECT_EQ(value, Bool(false));
    EXPECT_EQ(cache->GetValue(Descriptor(3, Int(8)), value), 1);
    EXPECT_EQ(value.GetType(), VX::VariantType::Empty);
    // Unqualified entries, and the bounds.
    EXPECT_EQ(cache->StoreValue(Descriptor(10), Int(4), false), 0);
    EXPECT_EQ(cache->StoreValue(Descriptor(10), Int(4), false), 1);
    EXPECT_EQ(cache->StoreValue(Descriptor(11), Int(4), false), -1);
    EXPECT_EQ(cache->StoreValue(Descriptor(-1), Int(4), false), -1);
    EXPECT_EQ(cache->GetValue(Descriptor(11), value), -1);
}

} // namespace
} // namespace engine::test
