// The ASIO driver's threads, also run under ThreadSanitizer: the request worker, a handle
// released under a request in flight, and the path caches asked from several threads at once.
#include "asio/common/asio/InterfaceRegistry.h"
#include "platform/base/HandleTable.h"
#include "platform/base/RegistryProcess.h"
#include "platform/win32/Events.h"
#include "platform/win32/Threads.h"
#include "platform/win32/Waits.h"
#include "sim/service/ClientService.h"
#include "tests/asio/KsPropertyFake.h"
#include "tests/asio/LumenoTestSupport.h"

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace LumenoTest {
namespace {

using namespace std::chrono_literals;

// A gate that requests of the worker wait at until the test opens it.
struct Gate {
    std::promise<void> entered;
    std::promise<void> opener;
    std::shared_future<void> open{opener.get_future().share()};
    std::atomic<bool> passed{false}; // the request went through the opened gate and returns
};

Gate* currentGate = nullptr;

LONG WaitAtGate(ULONG64, ULONG64, ULONG64, ULONG64) {
    currentGate->entered.set_value();
    currentGate->open.wait();
    currentGate->passed = true;
    return 0;
}

// What requests did and on which thread.
std::mutex recordLock;
std::vector<ULONG64> ranInOrder;
std::vector<std::thread::id> ranOn;

LONG Record(ULONG64 value, ULONG64 result, ULONG64, ULONG64) {
    std::lock_guard guard(recordLock);
    ranInOrder.push_back(value);
    ranOn.push_back(std::this_thread::get_id());
    return static_cast<LONG>(result);
}

// Answers 1, so that a poster can tell that it ran at once.
LONG SignalDone(ULONG64 promise, ULONG64, ULONG64, ULONG64) {
    reinterpret_cast<std::promise<void>*>(static_cast<ULONG_PTR>(promise))->set_value();
    return 1;
}

// Waits until everything posted before has run (the worker runs requests in posting order). A
// post that finds no free entry yet runs at once and proves nothing: it is tried again.
void Drain(AsyncRequestWorker& worker) {
    for (;;) {
        std::promise<void> done;
        const LONG posted = worker.Post(&SignalDone, reinterpret_cast<ULONG_PTR>(&done), 0, 0, 0);
        if (posted == 0) {
            ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
            return;
        }
        ASSERT_EQ(posted, 1);
        std::this_thread::yield();
    }
}

class AsyncRequestWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard guard(recordLock);
        ranInOrder.clear();
        ranOn.clear();
        currentGate = &gate;
    }
    void TearDown() override { currentGate = nullptr; }

    Gate gate;
};

TEST_F(AsyncRequestWorkerTest, PostWithoutThreadIsDropped) {
    AsyncRequestWorker worker;
    EXPECT_EQ(worker.Post(&Record, 1, 0, 0, 0), AsyncRequestWorker::kNotRunning);
    ASSERT_TRUE(worker.Start());
    worker.Stop();
    EXPECT_EQ(worker.Post(&Record, 2, 0, 0, 0), AsyncRequestWorker::kNotRunning);
    EXPECT_TRUE(ranInOrder.empty());
}

TEST_F(AsyncRequestWorkerTest, HeldWorkerRunsPendingOldestFirstAndTheSeventeenthAtOnce) {
    AsyncRequestWorker worker;
    ASSERT_TRUE(worker.Start());
    ASSERT_EQ(worker.Post(&WaitAtGate, 0, 0, 0, 0), 0);
    gate.entered.get_future().wait();
    // The held request keeps its entry: 15 more fill the rest.
    for (ULONG64 i = 1; i <= AsyncRequestWorker::kCapacity - 1; ++i)
        ASSERT_EQ(worker.Post(&Record, i, 0, 0, 0), 0);
    {
        std::lock_guard guard(recordLock);
        EXPECT_TRUE(ranInOrder.empty());
    }
    EXPECT_EQ(worker.Post(&Record, 100, 42, 0, 0), 42); // no free entry: runs here
    {
        std::lock_guard guard(recordLock);
        ASSERT_EQ(ranInOrder.size(), 1u);
        EXPECT_EQ(ranInOrder[0], 100u);
        EXPECT_EQ(ranOn[0], std::this_thread::get_id());
    }
    gate.opener.set_value();
    Drain(worker);
    std::lock_guard guard(recordLock);
    ASSERT_EQ(ranInOrder.size(), AsyncRequestWorker::kCapacity);
    for (ULONG64 i = 1; i < AsyncRequestWorker::kCapacity; ++i) {
        EXPECT_EQ(ranInOrder[i], i);
        EXPECT_NE(ranOn[i], std::this_thread::get_id());
    }
}

TEST_F(AsyncRequestWorkerTest, StopWaitsForTheRequestItRuns) {
    auto worker = std::make_unique<AsyncRequestWorker>();
    ASSERT_TRUE(worker->Start());
    ASSERT_EQ(worker->Post(&WaitAtGate, 0, 0, 0, 0), 0);
    ASSERT_EQ(worker->Post(&Record, 1, 0, 0, 0), 0); // still pending when Stop comes
    gate.entered.get_future().wait();
    std::atomic<bool> stopped{false};
    std::atomic<bool> passedWhenStopped{false};
    std::thread stopper([&] {
        worker->Stop();
        passedWhenStopped = gate.passed.load();
        stopped = true;
    });
    // The gate opens only once Stop has begun, so that the pending request finds it stopping.
    while (!worker->IsStopping())
        std::this_thread::yield();
    EXPECT_FALSE(stopped.load()); // the held request is still running on its entry
    gate.opener.set_value();
    stopper.join();
    EXPECT_TRUE(passedWhenStopped.load()); // Stop returned only after the request had
    worker.reset();                        // nothing left to free twice
    std::lock_guard guard(recordLock);
    EXPECT_TRUE(ranInOrder.empty()); // a pending request is dropped by Stop
}

// A driver whose one filled slot cannot be opened: the worker runs, the client library receives.
class MonitorOverrideTest : public AsyncRequestWorkerTest {
protected:
    void SetUp() override {
        AsyncRequestWorkerTest::SetUp();
        plat::ResetProcessRegistry();
        ASSERT_TRUE(standIn.IsLoaded());
        const ServiceSim::DeviceInfoBlock info = ServiceSim::MakeDeviceInfo(1);
        ASSERT_EQ(standIn->AddDevice("dev-1", 0), 0);
        ASSERT_EQ(standIn->SetInfo("dev-1", info.data()), 0);
        ASSERT_TRUE(ServiceSim::RecordInstance(info, u"\\\\?\\no#such#interface"));
        driver.emplace();
        ASSERT_EQ((*driver)->interfaceCount, 1u);
        ASSERT_FALSE((*driver)->slots[0].isOpen);
        standIn.Settle();
        standIn.log.Clear();
    }
    void TearDown() override {
        driver.reset();
        AsyncRequestWorkerTest::TearDown();
    }

    pellicor::test::StandIn standIn;
    std::optional<DriverRef> driver;
};

TEST_F(MonitorOverrideTest, OverrideOnThenOffPostedQuicklyEndsOff) {
    LumenoDriver& d = **driver;
    ASSERT_EQ(d.worker.Post(&WaitAtGate, 0, 0, 0, 0), 0);
    gate.entered.get_future().wait();
    EXPECT_EQ(d.SetMonitorOverride(true, false), ASE_SUCCESS);
    EXPECT_EQ(d.SetMonitorOverride(false, false), ASE_SUCCESS);
    EXPECT_EQ(standIn.log.Count("XCTL_SetParamValue"), 0u); // both wait behind the held one
    gate.opener.set_value();
    Drain(d.worker);
    const std::vector<std::string> sent = standIn.log.Matching("XCTL_SetParamValue");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "XCTL_SetParamValue(dev-1, -241, bool true) -> 0");
    EXPECT_EQ(sent[1], "XCTL_SetParamValue(dev-1, -241, bool false) -> 0");
    EXPECT_FALSE(d.monitorOverride.load());
}

TEST_F(MonitorOverrideTest, ReadyReportsDuringDestructionNeverReachTheObject) {
    // The library delivers device-ready reports on its own thread while the object goes.
    std::atomic<bool> done{false};
    std::atomic<bool> released{false};
    std::atomic<int> reportsAfter{0};
    std::thread reporter([&] {
        const VX::Variant ready = BoolValue(true);
        while (!done.load()) {
            standIn->SetValue("dev-1", PARAM_ID_DEVICE_READY, &ready, 1);
            if (released.load())
                ++reportsAfter;
            std::this_thread::sleep_for(20us);
        }
    });
    while (standIn.log.Count("deliver dev-1") < 10)
        std::this_thread::yield();
    const size_t deliveredBefore = standIn.log.Count("deliver dev-1");
    driver.reset();
    released = true;
    while (reportsAfter.load() < 100)
        std::this_thread::yield();
    done = true;
    reporter.join();
    standIn.Settle();
    // Reports reached the object's callback until it disconnected, and none after (ASan shows a
    // callback into the freed object).
    EXPECT_GE(deliveredBefore, 10u);
    EXPECT_EQ(standIn.log.Count("XCTL_DisconnectDevice(dev-1)"), 1u);
}

// A buffer-switch thread as the streaming code runs it: it waits on the two half events until
// told to stop.
std::atomic<bool> switchThreadEnded{false};
DWORD WaitOnHalfEvents(LPVOID context) {
    auto* d = static_cast<LumenoDriver*>(context);
    while (!d->threadStop.load())
        WaitForMultipleObjects(2, d->halfEvents, FALSE, INFINITE);
    switchThreadEnded = true;
    return 0;
}

TEST(LumenoStopTest, StopEndsTheThreadAndClosesTheEventsWhetherOrNotTheInterfaceIsOpen) {
    pellicor::test::StandIn standIn;
    ASSERT_TRUE(standIn.IsLoaded());
    KsPropertyFake fake;
    fake.AddPath("\\\\?\\fake#control");
    DriverRef driver;
    LumenoDriver& d = *driver;
    const size_t handlesBefore = plat::HandleTable::Process().Count();
    for (bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        if (open) {
            ASSERT_TRUE(d.slots[0].handle.Open("\\\\?\\fake#control"));
            d.slots[0].isOpen = TRUE;
        } else {
            d.slots[0].isOpen = FALSE;
            d.slots[0].handle.Release();
        }
        fake.Clear();
        d.threadStop = false;
        switchThreadEnded = false;
        for (HANDLE& event : d.halfEvents)
            event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        d.bufferSwitchThread = CreateThread(nullptr, 0, &WaitOnHalfEvents, &d, 0, nullptr);
        ASSERT_NE(d.bufferSwitchThread, nullptr);
        std::this_thread::sleep_for(2ms); // let it wait

        EXPECT_EQ(d.stop(), open ? ASE_OK : ASE_HWMalfunction);
        EXPECT_TRUE(switchThreadEnded.load()); // ended before the events went
        EXPECT_EQ(d.halfEvents[0], nullptr);
        EXPECT_EQ(d.halfEvents[1], nullptr);
        EXPECT_EQ(d.bufferSwitchThread, nullptr);
        EXPECT_FALSE(d.running.load());
        // The kernel requests only on an open interface: stop, then the events cleared.
        std::vector<ULONG> ids;
        for (const Request& request : fake.Requests())
            ids.push_back(request.Id());
        const std::vector<ULONG> expected = {KSPROPERTY_UAASIO_STOP,
                                             KSPROPERTY_UAASIO_EVENTS_CLEAR};
        EXPECT_EQ(ids, open ? expected : std::vector<ULONG>());
    }
    EXPECT_EQ(plat::HandleTable::Process().Count(), handlesBefore);
}

TEST(KernelDeviceHandleTest, ReleaseDuringARequestClosesWhenTheRequestReturns) {
    KsPropertyFake fake;
    fake.AddPath("\\\\?\\fake#control");
    KernelDeviceHandle handle;
    const size_t before = plat::HandleTable::Process().Count();
    ASSERT_TRUE(handle.Open("\\\\?\\fake#control"));
    EXPECT_EQ(plat::HandleTable::Process().Count(), before + 1);
    fake.HoldNext();
    std::atomic<int> result{-1};
    std::thread request([&] {
        KSPROPERTY header{};
        ULONG value = 0;
        result = KsPropertyCall(handle, &header, sizeof(header), &value, sizeof(value)) ? 1 : 0;
    });
    fake.WaitHeld();
    handle.Release();
    // Still open for the request in flight.
    EXPECT_TRUE(handle.IsOpen());
    EXPECT_EQ(plat::HandleTable::Process().Count(), before + 1);
    fake.ReleaseHeld();
    request.join();
    EXPECT_EQ(result.load(), 0); // the released request reports failure
    EXPECT_FALSE(handle.IsOpen());
    EXPECT_EQ(handle.UseCount(), 0);
    EXPECT_EQ(plat::HandleTable::Process().Count(), before);
}

TEST(KernelDeviceHandleTest, RequestsFromManyThreadsAroundOneRelease) {
    KsPropertyFake fake;
    fake.AddPath("\\\\?\\fake#control");
    const size_t before = plat::HandleTable::Process().Count();
    KernelDeviceHandle handle;
    ASSERT_TRUE(handle.Open("\\\\?\\fake#control"));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < 200; ++i) {
                KSPROPERTY header{};
                ULONG value = 0;
                KsPropertyCall(handle, &header, sizeof(header), &value, sizeof(value));
            }
        });
    go = true;
    std::this_thread::sleep_for(1ms);
    handle.Release();
    for (std::thread& thread : threads)
        thread.join();
    // Whoever finished last closed it, exactly once.
    EXPECT_FALSE(handle.IsOpen());
    EXPECT_EQ(handle.UseCount(), 0);
    EXPECT_EQ(plat::HandleTable::Process().Count(), before);
}

// Counts the lookups that ran.
std::atomic<int> lookups{0};
bool CountedLookup(char (&out)[kPathBufferSize]) {
    ++lookups;
    std::this_thread::sleep_for(1ms); // long enough for the other threads to arrive
    return ReadCommonPath(0, "DeviceInterfaceLib", out);
}

TEST(PathCacheTest, FailedLookupIsRetriedAndASuccessCachedOnce) {
    plat::ResetProcessRegistry();
    PathCache cache;
    EXPECT_EQ(cache.Get(&CountedLookup), nullptr);
    EXPECT_EQ(cache.Get(&CountedLookup), nullptr);
    EXPECT_EQ(lookups.load(), 2);
    ServiceSim::InstallerValues values;
    values.softwarePath = u"C:\\Tavrin";
    ASSERT_TRUE(ServiceSim::SeedInstallerValues(values));
    lookups = 0;
    std::vector<std::thread> threads;
    std::vector<const char*> seen(8);
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] { seen[t] = cache.Get(&CountedLookup); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(lookups.load(), 1);
    for (const char* path : seen) {
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path, seen[0]);
    }
    EXPECT_STREQ(seen[0], "C:\\Tavrin\\Pellicor.dll");
    // Once cached, the registry is not read again.
    values.softwarePath = u"D:\\Elsewhere";
    ASSERT_TRUE(ServiceSim::SeedInstallerValues(values));
    EXPECT_STREQ(cache.Get(&CountedLookup), "C:\\Tavrin\\Pellicor.dll");
    EXPECT_EQ(lookups.load(), 1);
    plat::ResetProcessRegistry();
}

TEST(PathCacheTest, TheDriversPathsFromSeveralThreads) {
    plat::ResetProcessRegistry();
    ASSERT_TRUE(ServiceSim::SeedInstallerValues());
    std::vector<std::thread> threads;
    std::vector<const char*> library(6);
    std::vector<const char*> panel(6);
    for (size_t t = 0; t < library.size(); ++t)
        threads.emplace_back([&, t] {
            library[t] = GetDeviceInterfaceLibPath();
            panel[t] = GetControlPanelAppPath();
        });
    for (std::thread& thread : threads)
        thread.join();
    for (size_t t = 0; t < library.size(); ++t) {
        EXPECT_EQ(library[t], library[0]);
        EXPECT_EQ(panel[t], panel[0]);
    }
    ASSERT_NE(library[0], nullptr);
    ASSERT_NE(panel[0], nullptr);
    EXPECT_STREQ(library[0], "C:\\Program Files\\Ostrum\\Tavrin\\Pellicor.dll");
    EXPECT_STREQ(panel[0], "C:\\Program Files\\Ostrum\\Tavrin\\Tavrin.exe");
    plat::ResetProcessRegistry();
}

} // namespace
} // namespace LumenoTest
