// The engine with its threads racing: the library's callbacks, the UI thread's sets, reads and
// polling toggles, and the watch thread's checks and polls, all at once; then released.
#include "DeviceControl/GeneratedCode/Engine/Inc/RootModuleEngine.h"
#include "platform/base/RegistryProcess.h"
#include "tests/DeviceControl/EngineTestSupport.h"
#include "tests/DeviceControl/NotificationRecorder.h"
#include "tests/outside/PellicorTestSupport.h"

namespace engine::test {
namespace {

using pellicor::test::Bool;
using pellicor::test::Int;
using VX::RCPtr;
using VX::Variant;

constexpr std::int32_t F = 0;
constexpr int kRounds = 300;

// Short real pauses, so that the watch thread keeps cycling without flooding the library.
void ShortSleep(DWORD milliseconds) {
    std::this_thread::sleep_for(std::chrono::microseconds(milliseconds == 1500 ? 2000 : 200));
}

TEST(RootModuleEngineStressTest, CallbacksSetsAndPollingTogglesRace) {
    plat::ResetProcessRegistry();
    EngineSleepFunction previous = SetEngineSleepFunction(&ShortSleep);
    {
        pellicor::test::StandIn sim;
        ASSERT_TRUE(sim.IsLoaded());
        sim->AddDevice("dev-1", F);
        std::vector<BYTE> info = pellicor::test::InfoBlock(true);
        sim->SetInfo("dev-1", info.data());
        const char* remote[] = {"remote-1"};
        sim->SetRemoteDefault(1, remote, 1);
        RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
        RCPtr<LRootModuleEngine> engine = LRootModuleEngine::Create();
        ASSERT_EQ(engine->Initialize(F), 0);

        std::thread device([&] {
            for (int i = 0; i < kRounds; ++i) {
                Variant streaming = Bool(i % 2 == 1);
                sim->SetValue("dev-1", F + 9, &streaming, 1);
            }
        });
        for (int i = 0; i < kRounds; ++i) {
            engine->SetParamValue(Descriptor(F + 2), Int(32 << (i % 6)));
            if (i % 25 == 0)
                engine->SetRemoteDevicePolling(i % 50 == 0);
            Variant value;
            engine->GetParamValue(Descriptor(F + 9), value);
            VX::Array<Variant> devices;
            engine->GetRemoteDevices(devices);
            recorder->Drain();
        }
        device.join();

        // Once the device's last change is in, the engine holds it.
        sim.Settle();
        Variant marker = Int(1);
        sim->SetValue("dev-1", 5000, &marker, 1);
        ASSERT_TRUE(recorder->DrainUntil([&] { return !recorder->ValuesOf(5000).empty(); }));
        Variant streaming;
        EXPECT_EQ(engine->GetParamValue(Descriptor(F + 9), streaming), 0);
        EXPECT_EQ(streaming, Bool((kRounds - 1) % 2 == 1));
        EXPECT_EQ(recorder->ConnectionStates(), std::vector<int>{3});

        sim.Release();
        engine = nullptr;
        EXPECT_EQ(sim.log.Lines().back(), "unload Pellicor");
        EXPECT_TRUE(
            pellicor::test::TasksSettle([] { return pellicor::test::DeliveryThreadCount() == 0; }));
    }
    SetEngineSleepFunction(previous);
}

} // namespace
} // namespace engine::test
