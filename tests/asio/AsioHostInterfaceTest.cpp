// The host's queries and buffer creation against the real driver: sizes, latencies and rates as
// the kernel driver answers them, channel information, buffers created twice, and the driver's
// name and version.
#include "tests/asio/LumenoMachineFixture.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace LumenoTest {
namespace {

class AsioHostInterfaceTest : public LumenoMachineTest {
protected:
    LumenoDriver& Ready() {
        BootWith();
        AddDevice(1, Path());
        ServiceSim::SeedInstallerValues();
        LumenoDriver& d = Create();
        EXPECT_EQ(d.Asio()->init(nullptr), ASIOTrue);
        return d;
    }
    static void Switch(std::int32_t, ASIOBool) {}
    static std::int32_t Message(std::int32_t, std::int32_t, void*, double*) { return 0; }
    ASIOCallbacks callbacks{&Switch, nullptr, &Message, nullptr};
};

TEST_F(AsioHostInterfaceTest, QueriesAnswerWhatTheKernelDriverSays) {
    LumenoDriver& d = Ready();
    IASIO* asio = d.Asio();
    std::int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASSERT_EQ(asio->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    EXPECT_EQ(minimum, 64);
    EXPECT_EQ(maximum, 4096);
    EXPECT_EQ(preferred, 512);
    UaAsioBufferSizeRange range{};
    ASSERT_TRUE(d.KsGetAsioBufferSizeRange(0, &range));
    EXPECT_EQ(granularity, static_cast<std::int32_t>(range.Granularity));

    std::int32_t input = -1, output = -1;
    ASSERT_EQ(asio->getLatencies(&input, &output), ASE_OK);
    UaAsioLatencies latencies{};
    ASSERT_TRUE(d.KsGetAsioLatencies(0, &latencies));
    EXPECT_EQ(input, static_cast<std::int32_t>(latencies.Input));
    EXPECT_EQ(output, static_cast<std::int32_t>(latencies.Output));
    EXPECT_GT(output, 0);

    EXPECT_EQ(asio->canSampleRate(48000.0), ASE_OK);
    for (double refused : {44100.0, std::nan(""), -1.0, 1e12})
        EXPECT_EQ(asio->canSampleRate(refused), ASE_NoClock) << refused;

    char name[32] = {};
    asio->getDriverName(name);
    EXPECT_STREQ(name, "Tavrin ASIO");
    EXPECT_EQ(asio->getDriverVersion(), 3503);
}

TEST_F(AsioHostInterfaceTest, ChannelInformationAndBuffersCreatedTwice) {
    LumenoDriver& d = Ready();
    IASIO* asio = d.Asio();
    EXPECT_EQ(asio->start(), ASE_NotPresent);
    for (std::int32_t c = 0; c < d.totalOutputs; ++c) {
        ASIOChannelInfo info{c, ASIOFalse, ASIOTrue, -1, 0, {}};
        ASSERT_EQ(asio->getChannelInfo(&info), ASE_OK);
        EXPECT_EQ(info.type, ASIOSTInt32LSB);
        EXPECT_EQ(info.isActive, ASIOFalse);
        char kernelName[32] = {};
        ULONG group = 0;
        ASSERT_TRUE(d.KsGetOutputChannelName(c, kernelName, &group));
        EXPECT_STREQ(info.name, kernelName);
        EXPECT_NE(info.name[0], '\0');
    }
    ASIOChannelInfo beyond{d.totalOutputs, ASIOFalse, 0, 0, 0, {}};
    EXPECT_EQ(asio->getChannelInfo(&beyond), ASE_InvalidParameter);

    // A size the kernel driver does not take activates nothing.
    ASIOBufferInfo infos[] = {{ASIOFalse, 0, {}}, {ASIOFalse, 1, {}}};
    EXPECT_EQ(asio->createBuffers(infos, 2, 100, &callbacks), ASE_InvalidParameter);
    EXPECT_EQ(d.activeOutputCount, 0);
    ASSERT_EQ(asio->createBuffers(infos, 2, 256, &callbacks), ASE_OK);
    ASIOChannelInfo info{1, ASIOFalse, 0, 0, 0, {}};
    ASSERT_EQ(asio->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, ASIOTrue);
    // A second call releases the first blocks: the kernel driver must have let them go, or its
    // mappings would outlive them (the shutdown's report shows what is left).
    ASIOBufferInfo again[] = {{ASIOFalse, 3, {}}};
    ASSERT_EQ(asio->createBuffers(again, 1, 512, &callbacks), ASE_OK);
    ASSERT_EQ(asio->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, ASIOFalse);
    ASSERT_EQ(asio->start(), ASE_OK);
    machine->Settle(30);
    EXPECT_EQ(asio->stop(), ASE_OK);
    EXPECT_EQ(asio->disposeBuffers(), ASE_OK);
}

} // namespace
} // namespace LumenoTest
