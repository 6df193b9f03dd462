// Allocations that fail while the engine takes a configuration, and what Shutdown gives back.
#include "tests/driver/engine/EngineTestSupport.h"

using namespace EngineTest;

namespace {

class EngineFailureInjectionTest : public EngineFixture {};

// SetStreamConfig allocates, in this order: the run tables of the host mix ring and the playback
// ring, the matrix cells and row pointers, the input and the output peak table (driver heap), and
// the ring blocks ("XiMw").
TEST_F(EngineFailureInjectionTest, FailedAllocationsLeaveTheConfigurationInPlace) {
    enum Missing { Matrix, InputPeaks, OutputPeaks, Rings };
    struct Case {
        const char* name;
        ULONG tag;
        NtSim::FaultPlan plan;
        HRESULT status;
        Missing missing;
    };
    const Case cases[] = {
        {"matrix cells", KernelHeapTag, NtSim::FaultPlan::Nth(3), E_OUTOFMEMORY, Matrix},
        {"matrix rows", KernelHeapTag, NtSim::FaultPlan::Nth(4), E_OUTOFMEMORY, Matrix},
        {"input peaks", KernelHeapTag, NtSim::FaultPlan::Nth(5), E_OUTOFMEMORY, InputPeaks},
        {"output peaks", KernelHeapTag, NtSim::FaultPlan::Nth(6), E_OUTOFMEMORY, OutputPeaks},
        {"ring blocks", EngineRingTag, NtSim::FaultPlan::Always(), IsoStreamEngine::RingFailed,
         Rings},
        {"ring run table", KernelHeapTag, NtSim::FaultPlan::Nth(1), IsoStreamEngine::RingFailed,
         Rings},
    };
    const DeviceLayout product = ProductLayout();
    for (const Case& c : cases) {
        FakeRuntime freshRuntime;
        IsoStreamEngine fresh(&freshRuntime);
        RecordingEngineListener freshListener;
        fresh.SetListener(&freshListener);
        StreamConfig config = product.Config(4);
        {
            NtSim::ScopedPoolFault fault(c.tag, c.plan);
            EXPECT_EQ(fresh.SetStreamConfig(&config), c.status) << c.name;
        }
        StreamConfig taken;
        fresh.GetStreamConfig(&taken);
        EXPECT_EQ(taken.generation, 4) << c.name;
        EXPECT_EQ(freshListener.configs, std::vector<LONG>{4}) << c.name;
        EXPECT_EQ(freshRuntime.configs, std::vector<LONG>{4}) << c.name;
        EXPECT_EQ(fresh.GetRateIndex(nullptr, nullptr), 48000u) << c.name;

        // Without a playback ring the matrix has no columns either.
        const bool noMatrix = c.missing == Matrix || c.missing == Rings;
        Gain cell = 0;
        EXPECT_EQ(fresh.GetMatrixRow(0, 0, 1, &cell), noMatrix ? E_INVALIDARG : S_OK) << c.name;
        ULONG peaks[8];
        ULONG count = 8;
        fresh.GetInputPeaks(peaks, &count);
        EXPECT_EQ(count, c.missing == InputPeaks ? 0u : 4u) << c.name;
        count = 8;
        fresh.GetOutputPeaks(peaks, &count);
        EXPECT_EQ(count, c.missing == OutputPeaks ? 0u : 4u) << c.name;
        void* buffer = nullptr;
        AtDispatch([&] { fresh.SubmitPlaybackTransfer(1, 48, 0, &buffer, false, 0, 48); });
        EXPECT_EQ(buffer == nullptr, c.missing == Rings) << c.name;
    }
}

TEST_F(EngineFailureInjectionTest, ShutdownGivesBackEveryBlock) {
    const NtSim::PoolTagStats heap = NtSim::PoolStats(KernelHeapTag);
    const DeviceLayout layouts[] = {ProductLayout(), DuplexLayout()};
    LONG generation = 1;
    for (const DeviceLayout& device : layouts)
        ASSERT_EQ(Configure(device, generation++), S_OK);
    ULONG peaks[8];
    ULONG count = 8;
    engine.GetInputPeaks(peaks, &count);
    EXPECT_GT(NtSim::PoolStats(EngineRingTag).liveBlocks, 0u);
    engine.Shutdown();
    EXPECT_EQ(NtSim::PoolStats(EngineRingTag).liveBlocks, 0u);
    EXPECT_EQ(NtSim::PoolStats(KernelHeapTag).liveBlocks, heap.liveBlocks);
    // Nothing is left to use: transfers get null, cycles serve nobody.
    void* buffer = nullptr;
    AtDispatch([&] { engine.SubmitPlaybackTransfer(1, 48, 0, &buffer, false, 0, 48); });
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(AtDispatch([&] { return engine.ProcessCycle(0, nullptr, 48, 0, 48, 0); }), -1);
}

} // namespace
