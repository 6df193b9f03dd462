// The simulated machine boots the driver: the driver object is loaded for the device's hardware
// ID, the device context reaches the started state, the control filter's interface answers
// through the user-mode face, and an orderly shutdown unloads the driver leaving nothing behind.
#include "tests/driver/MachineFixture.h"

#include <cstring>

namespace {

using MachineTest::MachineFixture;

class MachineBootTest : public MachineFixture {};

TEST_F(MachineBootTest, TheDriverStartsAndTheControlFilterAnswersInfo) {
    Boot();
    EXPECT_TRUE(machine->DriverLoaded());
    EXPECT_EQ(Context()->State(), KsDeviceContext::Started);
    EXPECT_TRUE(Context()->IsDeviceStarted());
    EXPECT_TRUE(Device()->GetRuntime()->IsConfigured());
    EXPECT_EQ(machine->Tavrin().ActiveConfiguration(), 1);
    // Read before OpenControl below, while this test holds no handle to the control filter.
    EXPECT_EQ(Context()->OpenFilters(), 0);
    const std::u16string path = machine->ControlPath();
    ASSERT_FALSE(path.empty()) << "no enabled control-filter interface";

    HANDLE control = OpenControl();
    ASSERT_NE(control, INVALID_HANDLE_VALUE) << GetLastError();
    UaDeviceInfo info;
    // The fill pattern marks what the driver leaves unwritten: a jack code still reading
    // 0xABABABAB after the call was never touched.
    std::memset(&info, 0xAB, sizeof info);
    DWORD bytes = 0;
    ASSERT_EQ(Property(control, KSPROPERTY_UADEVICE_INFO, KSPROPERTY_TYPE_GET, &info, sizeof info,
                       0, sizeof(KSPROPERTY), &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(bytes, sizeof info);
    EXPECT_EQ(info.InputChannels, 0u);
    EXPECT_EQ(info.OutputChannels, 4u);
    EXPECT_EQ(info.ProductId, 0x103Bu);
    EXPECT_EQ(info.One, 1u);
    EXPECT_EQ(info.ProductValueA, 0x217u);
    EXPECT_STREQ(info.ProductName, "Tavrin Audio");
    // Only the entries of existing channels are filled in. With four outputs and no inputs, output
    // 3 reads UaJackLine, output 4 keeps the fill pattern, and so does input 0.
    for (ULONG c = 0; c < UaInfoMaxChannels; ++c) {
        EXPECT_EQ(info.OutputJackCodes[c], c < 4 ? UaJackLine : 0xABABABABu) << "output " << c;
        EXPECT_EQ(info.InputJackCodes[c], 0xABABABABu) << "input " << c;
    }
    EXPECT_EQ(info.ProductValueB, 0x60u);
}

// VERSION: the driver's version, then the firmware's from bcdDevice (format 1: the high nibble
// counts tens).
TEST_F(MachineBootTest, VersionDecodesTheDevicesReleaseNumber) {
    struct Case {
        USHORT bcdDevice;
        ULONG major, minor, build;
    };
    // 0x1234 splits into 1 * 10 + 2 = 12, then 3 and 4. In 0x9F05 the second nibble is above nine
    // and still counts as ones: 9 * 10 + 15 = 105, then 0 and 5.
    for (const Case& c : {Case{0x0100, 1, 0, 0}, Case{0x1234, 12, 3, 4}, Case{0x9F05, 105, 0, 5}}) {
        SCOPED_TRACE(c.bcdDevice);
        MachineSim::MachineOptions options;
        options.device.bcdDevice = c.bcdDevice;
        Boot(options);
        HANDLE control = OpenControl();
        ASSERT_NE(control, INVALID_HANDLE_VALUE);
        UaDeviceVersion version{};
        ASSERT_EQ(Get(control, KSPROPERTY_UADEVICE_VERSION, version), ERROR_SUCCESS);
        // Compared as raw memory, so the order of the fields and the zeros between them count too.
        // The firmware's three numbers sit at indexes 5 to 7.
        const ULONG expected[9] = {7, 0, 0, 3503, 0, c.major, c.minor, c.build, 0};
        EXPECT_EQ(std::memcmp(&version, expected, sizeof expected), 0)
            << version.Firmware[0] << "." << version.Firmware[1] << "." << version.Firmware[2];
        // Each round ends with its own shutdown, so the next release number meets a freshly booted
        // machine.
        EXPECT_EQ(ShutDown(), "");
    }
}

TEST_F(MachineBootTest, AnOrderlyShutdownUnloadsTheDriverAndLeavesNothing) {
    Boot();
    HANDLE control = OpenControl();
    ASSERT_NE(control, INVALID_HANDLE_VALUE);
    ULONG rate = 0;
    ASSERT_EQ(Get(control, KSPROPERTY_UADEVICE_SAMPLE_RATE, rate), ERROR_SUCCESS);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(ShutDown(), "");
    // These checks ask the simulator itself, not the driver's objects, which the shutdown has
    // taken down.
    EXPECT_FALSE(NtSim::DriverLoaded(MachineSim::kServiceName));
    EXPECT_EQ(NtSim::OpenKernelHandles(), 0u);
    EXPECT_EQ(NtSim::KernelReferenceReport(), "");
    EXPECT_EQ(NtSim::Report(), "");
}

} // namespace
