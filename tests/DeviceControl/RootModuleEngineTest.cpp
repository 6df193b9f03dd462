// The engine end to end against the stand-in library, with the real "application" center drained
// on the test thread as the UI would, and the watch thread's pauses on a gated virtual clock.
#include "DeviceControl/GeneratedCode/Engine/Inc/RootModuleEngine.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/ParamDefaults.h"
#include "platform/base/RegistryProcess.h"
#include "platform/win32/Threads.h"
#include "tests/DeviceControl/EngineTestSupport.h"
#include "tests/DeviceControl/NotificationRecorder.h"
#include "tests/outside/PellicorTestSupport.h"

#include <filesystem>
#include <thread>
#include <unistd.h>

namespace engine::test {
namespace {

using pellicor::test::Bool;
using pellicor::test::Double;
using pellicor::test::InfoBlock;
using pellicor::test::Int;
using pellicor::test::TasksSettle;
using pellicor::test::Text;
using VX::ParamValue;
using VX::RCPtr;
using VX::Variant;

constexpr std::int32_t F = 0;
constexpr std::int32_t kMarker = 5000;
// Queries of one polled watch cycle (at 0, 250, ..., 1,500 ms) and its 250 ms pauses.
constexpr std::size_t kPolledQueries = 7;
constexpr std::size_t kPolledPauses = 6;

class RootModuleEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ResetProcessRegistry();
        ASSERT_TRUE(sim.IsLoaded());
    }
    void TearDown() override {
        engine = nullptr;
        recorder = nullptr;
        plat::SetModuleAbsent(u"Pellicor.dll", false);
    }

    void AddDevice(const char* identity, bool watched) {
        ASSERT_EQ(sim->AddDevice(identity, F), 0);
        std::vector<BYTE> info = InfoBlock(watched);
        ASSERT_EQ(sim->SetInfo(identity, info.data()), 0);
    }
    // Initializes the engine and waits until everything the device sent is reported.
    void Start() {
        ASSERT_EQ(engine->Initialize(F), 0);
        Sync();
    }
    // Waits until the device's marker value, sent after everything before it, is reported;
    // then forgets what was recorded, or only the marker.
    void Sync(bool clear = true) {
        Variant one = Int(1);
        ASSERT_EQ(sim->SetValue("dev-1", kMarker, &one, 1), 0);
        ASSERT_TRUE(recorder->DrainUntil([&] { return !recorder->ValuesOf(kMarker).empty(); }));
        if (clear)
            recorder->records.clear();
        else
            recorder->records.pop_back();
    }
    void Unplug() {
        ASSERT_EQ(sim->SetPlugged("dev-1", 0), 0);
        sim.Settle();
    }

    WatchClock clock;
    pellicor::test::StandIn sim;
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    RCPtr<LRootModuleEngine> engine = LRootModuleEngine::Create();
};

TEST_F(RootModuleEngineTest, WithoutTheLibraryTheDefaultsArePublishedAndNothingConnects) {
    sim.Release();
    plat::SetModuleAbsent(u"Pellicor.dll", true);
    ASSERT_EQ(engine->Initialize(F), 0);
    recorder->Drain();
    ASSERT_EQ(recorder->records.size(), 1u);
    auto values = recorder->Values();
    ASSERT_EQ(values.size(), kDeviceParamCount);
    for (std::uint32_t i = 0; i < kDeviceParamCount; ++i) {
        EXPECT_EQ(values[i].first, F + static_cast<std::int32_t>(i));
        EXPECT_EQ(values[i].second, GetDeviceParamDefault(i)) << i;
    }
    EXPECT_EQ(engine->SetParamValue(Descriptor(F + 2), Int(512)), E_FAIL);
    Variant value;
    EXPECT_EQ(engine->GetParamValue(Descriptor(-10), value), 0);
    EXPECT_EQ(value, Text("Tavrin Audio"));
    EXPECT_EQ(engine->GetParamValue(Descriptor(-244), value), E_FAIL);
    EXPECT_EQ(engine->GetParamValue(Descriptor(F + 4), value), 0);
    EXPECT_EQ(value, Double(44100));
    VX::Array<Variant> remote;
    remote.AppendItem(Int(9));
    EXPECT_LT(engine->GetRemoteDevices(remote), 0);
    EXPECT_EQ(remote.GetCount(), 1u);
    EXPECT_LT(engine->SetRemoteDevicePolling(true), 0);
    recorder->Drain();
    EXPECT_EQ(recorder->ConnectionStates(), std::vector<int>{});
}

TEST_F(RootModuleEngineTest, OnlyTheFirstDeviceFoundIsConnected) {
    AddDevice("dev-1", false);
    AddDevice("dev-2", false);
    ASSERT_EQ(engine->Initialize(F), 0);
    ASSERT_TRUE(recorder->DrainUntil([&] { return !recorder->ConnectionStates().empty(); }));
    EXPECT_EQ(recorder->ConnectionStates(), std::vector<int>{3});
    EXPECT_EQ(sim.log.Count("XCTL_ConnectDevice(dev-1) -> 0"), 1u);
    EXPECT_EQ(sim.log.Count("XCTL_ConnectDevice(dev-2)"), 0u);
    Sync();
    Variant rate;
    EXPECT_EQ(engine->GetParamValue(Descriptor(F + 4), rate), 0);
    EXPECT_EQ(rate, Double(48000));
    EXPECT_EQ(clock.Pauses(), 0u); // no watched device, no polling: no watch thread
}

// A set reaches the device and is reported once; the change request the engine accepts does the
// same; -244 is read from the device.
TEST_F(RootModuleEngineTest, SetsReachTheDeviceAndArePublishedOnce) {
    AddDevice("dev-1", false);
    Start();
    EXPECT_EQ(engine->SetParamValue(Descriptor(F + 2), Int(512)), 0);
    Sync(false);
    EXPECT_EQ(sim.log.Count("XCTL_SetParamValue(dev-1, 2, int32 512) -> 0"), 1u);
    EXPECT_EQ(recorder->ValuesOf(F + 2), std::vector<Variant>{Int(512)});

    VX::GetApplicationNotificationCenter()->PostNamedNotification(
        u"NID_PARAM_MODULE_CHANGE_REQ", ParamPair::Create(Descriptor(F + 6), Int(1)));
    recorder->Drain();
    EXPECT_EQ(sim.log.Count("XCTL_SetParamValue(dev-1, 6, int32 1) -> 0"), 1u);
    Sync();

    Variant latencies;
    EXPECT_EQ(engine->GetParamValue(Descriptor(-244), latencies), 0);
    std::size_t size = 0;
    latencies.GetData(size);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(sim.log.Count("XCTL_GetParamValue(dev-1, -244) -> 0"), 1u);
}

// The road of one request: a set is reported at once; the device's answer only when it differs
// (a snapped size, a refused rate replaced by the device's).
TEST_F(RootModuleEngineTest, EachSetIsReportedOnceAndCorrectedByTheDevice) {
    AddDevice("dev-1", false);
    Start();
    struct Case {
        std::int32_t id;
        Variant value;
        std::vector<Variant> reported;
    };
    const Case cases[] = {
        {F + 2, Int(512), {Int(512)}},
        {F + 2, Int(100), {Int(100), Int(128)}},
        {F + 4, Double(777), {Double(777), Double(48000)}},
        {F + 4, Double(96000), {Double(96000)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        engine->SetParamValue(Descriptor(c.id), c.value);
        Sync(false);
        EXPECT_EQ(recorder->ValuesOf(c.id), c.reported);
        recorder->records.clear();
    }
}

TEST_F(RootModuleEngineTest, UnpluggingIsSeenByTheWatchThreadOnlyForAWatchedDevice) {
    for (bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "watched" : "not watched");
        sim->Reset();
        engine = LRootModuleEngine::Create();
        clock.Gate();
        AddDevice("dev-1", watched);
        std::size_t pauses = clock.Pauses();
        Start();
        if (watched) {
            ASSERT_TRUE(clock.WaitPaused(pauses + 1)); // in its first cycle's pause
        }
        Unplug();
        recorder->Drain();
        EXPECT_EQ(recorder->ConnectionStates(), std::vector<int>{});
        if (watched) {
            clock.Step();
            ASSERT_TRUE(clock.WaitPaused(pauses + 2)); // one cycle later
            ASSERT_TRUE(
                recorder->DrainUntil([&] { return !recorder->ConnectionStates().empty(); }));
        } else {
            EXPECT_EQ(clock.Pauses(), pauses);
            EXPECT_LT(engine->SetParamValue(Descriptor(F + 2), Int(256)), 0);
            recorder->Drain();
        }
        EXPECT_EQ(recorder->ConnectionStates(), std::vector<int>{0});
        EXPECT_EQ(engine->SetParamValue(Descriptor(F + 2), Int(256)), E_FAIL);
        engine = nullptr;
        recorder->records.clear();
    }
}

// Polling with nothing changing: eight polled cycles of seven queries each, then exactly one
// single query and its pause; no list change is ever posted.
TEST_F(RootModuleEngineTest, PollingWithNothingChangingPostsNothing) {
    AddDevice("dev-1", false);
    Start();
    sim.log.Clear();
    EXPECT_EQ(engine->SetRemoteDevicePolling(true), 1); // the probe found none
    EXPECT_EQ(engine->SetRemoteDevicePolling(true), 0); // unchanged
    ASSERT_TRUE(clock.WaitPaused(1));
    EXPECT_EQ(sim.log.Count("XCTL_FindRemoteDevices(count=0, mode=0)"), 1 + 8 * kPolledQueries);
    EXPECT_EQ(sim.log.Count("XCTL_FindRemoteDevices(count=0, mode=1)"), 1u);
    EXPECT_EQ(clock.Polls(), 8 * kPolledPauses);
    // The single query comes after the 56 polled ones.
    EXPECT_GT(sim.log.IndexOf("XCTL_FindRemoteDevices(count=0, mode=1)"),
              sim.log.IndexOf("XCTL_FindRemoteDevices(count=0, mode=0)"));
    clock.Step();
    ASSERT_TRUE(clock.WaitPaused(2));
    EXPECT_EQ(sim.log.Count("XCTL_FindRemoteDevices(count=0, mode=0)"), 1 + 16 * kPolledQueries);
    EXPECT_EQ(sim.log.Count("XCTL_FindRemoteDevices(count=0, mode=1)"), 2u);
    recorder->Drain();
    EXPECT_EQ(recorder->Count(u"NID_REMOTE_DEVICE_LIST_CHANGE"), 0u);
    VX::Array<Variant> remote;
    remote.AppendItem(Int(1));
    EXPECT_EQ(engine->GetRemoteDevices(remote), 0);
    EXPECT_EQ(remote.GetCount(), 0u);
}

// Switching polling off lets the watch thread end after its cycle (nothing else keeps it); on
// again reuses the first probe's result and starts it anew, and a changed list is posted.
TEST_F(RootModuleEngineTest, WatchingStopsWhenIdleAndRestarts) {
    AddDevice("dev-1", false);
    Start();
    const LONG idle = engine->GetInternalReferenceCount(); // the change-request registration
    ASSERT_EQ(engine->SetRemoteDevicePolling(true), 1);
    ASSERT_TRUE(clock.WaitPaused(1));
    EXPECT_EQ(engine->GetInternalReferenceCount(), idle + 1); // the watch thread's
    EXPECT_EQ(engine->SetRemoteDevicePolling(false), 0);
    clock.Step();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (engine->GetInternalReferenceCount() != idle && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(engine->GetInternalReferenceCount(), idle);

    // A new probe would now find a device and answer 0.
    const char* one[] = {"remote-1"};
    sim->SetRemoteDefault(0, one, 1);
    EXPECT_EQ(engine->SetRemoteDevicePolling(true), 1);
    ASSERT_TRUE(recorder->DrainUntil([&] { return !recorder->RemoteCounts().empty(); }));
    EXPECT_EQ(recorder->RemoteCounts(), std::vector<unsigned>{1});
    VX::Array<Variant> remote;
    EXPECT_EQ(engine->GetRemoteDevices(remote), 0);
    ASSERT_EQ(remote.GetCount(), 1u);
    EXPECT_EQ(remote.GetAt(0), Text("remote-1"));
}

TEST_F(RootModuleEngineTest, AFailedProbeSwitchesPollingOffAndIsAskedAgain) {
    AddDevice("dev-1", false);
    Start();
    sim->ScriptRemote(-6, nullptr, 0);
    EXPECT_EQ(engine->SetRemoteDevicePolling(true), E_FAIL);
    EXPECT_EQ(clock.Pauses(), 0u);
    EXPECT_EQ(engine->SetRemoteDevicePolling(true), 1);
    ASSERT_TRUE(clock.WaitPaused(1));
}

TEST_F(RootModuleEngineTest, RemoteQueryWithPollingOffFailsWithoutTouchingTheList) {
    AddDevice("dev-1", false);
    Start();
    sim->FailEntry("XCTL_FindRemoteDevices", -9);
    VX::Array<Variant> remote;
    remote.AppendItem(Int(4));
    EXPECT_LT(engine->GetRemoteDevices(remote), 0);
    ASSERT_EQ(remote.GetCount(), 1u);
    EXPECT_EQ(remote.GetAt(0), Int(4));
}

// Up to two values are posted one by one as pairs, more as one list.
TEST_F(RootModuleEngineTest, ReportedValuesArePostedAsPairsOrOneList) {
    for (ULONG n : {0u, 1u, 2u, 3u, 11u}) {
        SCOPED_TRACE(n);
        VX::Array<ParamValue> values;
        for (ULONG i = 0; i < n; ++i)
            values.AppendItem(ParamValue(F + static_cast<std::int32_t>(i), Variant(), Int(i)));
        recorder->records.clear();
        LRootModuleEngine::PostParamValues(engine.Get(), values);
        recorder->Drain();
        EXPECT_EQ(recorder->records.size(), n > 2 ? 1u : n);
        auto posted = recorder->Values();
        ASSERT_EQ(posted.size(), n);
        for (ULONG i = 0; i < n; ++i)
            EXPECT_EQ(posted[i], std::make_pair(F + static_cast<std::int32_t>(i), Int(i)));
    }
}

int ThreadCount() {
    int count = 0;
    for (auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        count += entry.is_directory();
    return count;
}

// Releasing the engine disconnects the device, releases the library and unloads it, in that
// order, and leaves none of the engine's threads behind.
TEST(RootModuleEngineReleaseTest, ReleaseDisconnectsReleasesAndUnloads) {
    plat::ResetProcessRegistry();
    WatchClock clock;
    clock.Open();
    pellicor::test::StandIn sim;
    ASSERT_TRUE(sim.IsLoaded());
    sim->AddDevice("dev-1", F);
    std::vector<BYTE> info = InfoBlock(true);
    sim->SetInfo("dev-1", info.data());
    // A first thread lets a sanitizer start its own background thread before the count, which
    // is taken once that thread has left the task list.
    pid_t helper = 0;
    std::thread([&] { helper = gettid(); }).join();
    const std::string helperTask = "/proc/self/task/" + std::to_string(helper);
    ASSERT_TRUE(TasksSettle([&] { return !std::filesystem::exists(helperTask); }));
    const int threads = ThreadCount();
    const LONG running = plat::RunningThreadCount();
    RCPtr<LRootModuleEngine> engine = LRootModuleEngine::Create();
    ASSERT_EQ(engine->Initialize(F), 0);
    engine->SetRemoteDevicePolling(true);
    sim.Settle();
    sim.Release();
    sim.log.Clear();
    engine = nullptr;
    std::vector<std::string> lines = sim.log.Lines();
    ASSERT_GE(lines.size(), 3u);
    // The root module disconnects, then the device communication once more, then releases.
    long first = sim.log.IndexOf("XCTL_DisconnectDevice(dev-1) -> 0");
    EXPECT_GE(first, 0);
    EXPECT_LT(first, static_cast<long>(lines.size()) - 3);
    EXPECT_EQ(lines[lines.size() - 3].rfind("XCTL_DisconnectDevice(dev-1)", 0), 0u);
    EXPECT_EQ(lines[lines.size() - 2], "XCTL_ReleaseAll() -> 0");
    EXPECT_EQ(lines.back(), "unload Pellicor");
    // Every thread the engine started has returned from its routine when the release returns,
    // and every host thread of the engine and the library goes.
    EXPECT_EQ(plat::RunningThreadCount(), running);
    EXPECT_TRUE(TasksSettle([&] { return ThreadCount() == threads; }));
}

} // namespace
} // namespace engine::test
