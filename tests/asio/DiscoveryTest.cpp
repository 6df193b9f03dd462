// Interface discovery against the real driver: the devices of the stand-in client library mapped
// to the control filters of the simulated machine, opened, agreed on one rate and numbered into
// the channel map; what the client library is asked on the way.
#include "tests/asio/LumenoMachineFixture.h"

#include <gmock/gmock.h>

namespace LumenoTest {
namespace {

using ::testing::ElementsAre;

// Adds nothing to the fixture. The tests keep one order: boot the machine, add the devices, then
// create the driver, because discovery already runs while the driver object is created and not
// first in init.
class DiscoveryTest : public LumenoMachineTest {};

TEST_F(DiscoveryTest, TheProductDevice) {
    BootWith();
    AddDevice(1, Path());
    LumenoDriver& d = Create();

    ASSERT_EQ(d.Asio()->init(nullptr), ASIOTrue);
    // Filled with a non-empty text first, so the empty string expected below shows that the call
    // wrote to the buffer.
    char message[128] = "x";
    d.Asio()->getErrorMessage(message);
    EXPECT_STREQ(message, "");
    // Both counts start at -1, so that the 0 inputs expected below can only come from the call.
    std::int32_t inputs = -1;
    std::int32_t outputs = -1;
    EXPECT_EQ(d.Asio()->getChannels(&inputs, &outputs), ASE_OK);
    EXPECT_EQ(inputs, 0);
    EXPECT_EQ(outputs, 4);
    ASIOSampleRate rate = 0;
    EXPECT_EQ(d.Asio()->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(d.sampleRate, 48000.0);
    EXPECT_EQ(d.maxBufferSize, 512);
    EXPECT_EQ(d.interfaceCount, 1u);
    EXPECT_EQ(d.currentInterface, 0u);
    EXPECT_TRUE(d.interfacesFound);
    EXPECT_EQ(d.slots[0].info.OutputChannels, 4u);

    // The notification event is registered: the control filter refuses a second one.
    ASSERT_NE(d.deviceEvent, nullptr);
    HANDLE other = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_FALSE(d.KsSetDeviceNotifyEvent(0, other));
    CloseHandle(other);

    // The client library: the device connected, then both monitoring states sent off.
    standIn.Settle();
    const std::vector<std::string> lines = standIn.log.Lines();
    const long connect = standIn.log.IndexOf("XCTL_ConnectDevice(dev-1)");
    // Must hold before the order check further down: a negative index would let that check pass
    // for any set in the log, connected or not.
    ASSERT_GE(connect, 0);
    EXPECT_THAT(standIn.log.Matching("XCTL_SetParamValue"),
                ElementsAre("XCTL_SetParamValue(dev-1, -241, bool false) -> 0",
                            "XCTL_SetParamValue(dev-1, -240, bool false) -> 0"));
    EXPECT_GT(standIn.log.IndexOf("XCTL_SetParamValue"), connect);
    EXPECT_TRUE(plat::TakeMessageBoxCalls().empty());
}

TEST_F(DiscoveryTest, TheClockSourceOfTheProduct) {
    BootWith();
    AddDevice(1, Path());
    LumenoDriver& d = Create();
    ASSERT_EQ(d.Asio()->init(nullptr), ASIOTrue);
    ASIOClockSource clocks[4] = {};
    // Goes in as the capacity of the array and comes back as the number of entries filled in.
    std::int32_t count = 4;
    EXPECT_EQ(d.Asio()->getClockSources(clocks, &count), ASE_OK);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(clocks[0].name, "Internal");
    EXPECT_EQ(clocks[0].isCurrentSource, ASIOTrue);
    // Discovery read the list too.
    EXPECT_EQ(d.clockSources.Count, 1u);
}

TEST_F(DiscoveryTest, SixDevicesFillFourSlotsEachConnectedAndSentMonitoringOff) {
    BootWith();
    // All six devices name the same filter path, which can be opened more than once. The serials
    // tell them apart in the library's log.
    for (ULONG serial = 1; serial <= 6; ++serial)
        AddDevice(serial, Path());
    LumenoDriver& d = Create();
    ASSERT_EQ(d.Asio()->init(nullptr), ASIOTrue);
    EXPECT_EQ(d.interfaceCount, 4u);
    for (ULONG i = 0; i < 4; ++i)
        EXPECT_TRUE(d.slots[i].isOpen) << i;
    std::int32_t inputs = -1;
    std::int32_t outputs = -1;
    d.Asio()->getChannels(&inputs, &outputs);
    EXPECT_EQ(inputs, 0);
    // Four slots of four outputs each; the fifth and sixth device add nothing.
    EXPECT_EQ(outputs, 16);

    standIn.Settle();
    std::vector<std::string> connects;
    // Keeps the call and its device and drops the result after the closing parenthesis. A line
    // without one would become an empty string, since npos + 1 is 0, and would fail the match.
    for (const std::string& line : standIn.log.Matching("XCTL_ConnectDevice"))
        connects.push_back(line.substr(0, line.find(')') + 1));
    EXPECT_THAT(connects, ElementsAre("XCTL_ConnectDevice(dev-1)", "XCTL_ConnectDevice(dev-2)",
                                      "XCTL_ConnectDevice(dev-3)", "XCTL_ConnectDevice(dev-4)"));
    std::vector<std::string> expected;
    // The id is the outer loop because the driver sends one state to every slot before it starts
    // on the next: -241 to dev-1 to dev-4, then -240 to the same four. Comparing the whole list
    // also shows that dev-5 and dev-6 are sent nothing.
    for (int id : {-241, -240})
        for (ULONG serial = 1; serial <= 4; ++serial)
            expected.push_back("XCTL_SetParamValue(" + Identity(serial) + ", " +
                               std::to_string(id) + ", bool false) -> 0");
    EXPECT_EQ(standIn.log.Matching("XCTL_SetParamValue"), expected);
}

TEST_F(DiscoveryTest, AnUnopenablePathKeepsAClosedSlotThatIsStillConnected) {
    BootWith();
    AddDevice(1, u"\\\\?\\no#such#interface");
    AddDevice(2, Path());
    AddDevice(3, Path());
    LumenoDriver& d = Create();
    ASSERT_EQ(d.Asio()->init(nullptr), ASIOTrue);
    // The slot that could not be opened still counts, so the devices behind it keep slots 1 and 2.
    EXPECT_EQ(d.interfaceCount, 3u);
    EXPECT_FALSE(d.slots[0].isOpen);
    EXPECT_TRUE(d.slots[1].isOpen);
    EXPECT_TRUE(d.slots[2].isOpen);
    // Slot 0 closed: the last open slot carries streaming control.
    EXPECT_EQ(d.currentInterface, 2u);
    std::int32_t inputs = -1;
    std::int32_t outputs = -1;
    d.Asio()->getChannels(&inputs, &outputs);
    EXPECT_EQ(outputs, 8);
    // A closed slot adds no channels to the map: outputs 0 to 3 belong to slot 1 and outputs 4 to
    // 7 to slot 2, which makes the 8 outputs above.
    EXPECT_EQ(d.outputInterface[0], 1);
    EXPECT_EQ(d.outputInterface[4], 2);
    standIn.Settle();
    EXPECT_EQ(standIn.log.Count("XCTL_ConnectDevice(dev-1)"), 1u);
    EXPECT_EQ(standIn.log.Count("XCTL_ConnectDevice"), 3u);
    // Monitoring goes to every filled slot, open or not.
    EXPECT_EQ(standIn.log.Count("XCTL_SetParamValue(dev-1, -241, bool false)"), 1u);
}

TEST_F(DiscoveryTest, TwoInstancesOfOneFilterNumberTheirOutputsInSlotOrder) {
    BootWith();
    AddDevice(1, Path());
    AddDevice(2, Path());
    LumenoDriver& d = Create();
    ASSERT_EQ(d.Asio()->init(nullptr), ASIOTrue);
    ASSERT_EQ(d.totalOutputs, 8);
    for (LONG g = 0; g < 8; ++g) {
        // Each interface has four outputs, so the global number splits into slot and local index.
        // Output 6 is slot 1, local index 2, and its name is "Out 3", as names count from 1 in
        // each interface.
        const LONG slot = g / 4;
        EXPECT_EQ(d.outputInterface[g], slot) << g;
        EXPECT_EQ(d.outputLocal[g], g % 4) << g;
        EXPECT_EQ(d.outputHandle[g], &d.slots[slot].handle) << g;
        // The name is asked of the channel's own interface, by its local index.
        char name[32];
        ULONG group = 99;
        ASSERT_TRUE(d.KsGetOutputChannelName(g, name, &group)) << g;
        EXPECT_EQ(std::string(name), "Out " + std::to_string(g % 4 + 1)) << g;
    }
    // Each open is an instance of its own: two handles, two notification events.
    EXPECT_NE(d.slots[0].handle.Handle(), d.slots[1].handle.Handle());
}

TEST_F(DiscoveryTest, FortyInputsOfOneInterfaceMapTwenty) {
    BootWith({variants.FortyInputs()});
    // Path(0) is the product's own filter; the variant handed to BootWith is reached through
    // Path(1).
    AddDevice(1, Path(1));
    LumenoDriver& d = Create();
    ASSERT_EQ(d.Asio()->init(nullptr), ASIOTrue);
    // The slot keeps the count the device reported; the limit of 20 inputs per interface applies
    // only when the channel map is built.
    EXPECT_EQ(d.slots[0].info.InputChannels, 40u);
    std::int32_t inputs = -1;
    std::int32_t outputs = -1;
    d.Asio()->getChannels(&inputs, &outputs);
    EXPECT_EQ(inputs, 20);
    EXPECT_EQ(outputs, 4);
    EXPECT_EQ(d.inputLocal[19], 19);
    // Input 19 is the last one mapped, so the entry after it stays null.
    EXPECT_EQ(d.inputHandle[20], nullptr);
}

TEST_F(DiscoveryTest, FiveFortyInputInstancesStopAtEightyInputs) {
    BootWith({variants.FortyInputs()});
    for (ULONG serial = 1; serial <= 5; ++serial)
        AddDevice(serial, Path(1));
    LumenoDriver& d = Create();
    ASSERT_EQ(d.Asio()->init(nullptr), ASIOTrue);
    // Four slots of 20 inputs each: exactly the map's 80.
    EXPECT_EQ(d.totalInputs, 80);
    // The last input is 3 * 20 + 19 = 79, so it is local input 19 of slot 3. The fifth device gets
    // no slot.
    EXPECT_EQ(d.inputInterface[79], 3);
    EXPECT_EQ(d.inputLocal[79], 19);
}

TEST_F(DiscoveryTest, ASecondInterfaceRefusingTheRateFailsDiscoveryWithAMessage) {
    BootWith({variants.Without48k()});
    // The order matters: the first device settles on 48000, and the second is then asked for a
    // rate it does not have.
    AddDevice(1, Path(0));
    AddDevice(2, Path(1));
    // A report that the device is ready, which the library delivers on its own thread from the
    // connection on, would open a closed interface again, before or after the check that closes it.
    const VX::Variant notReady = BoolValue(false);
    ASSERT_EQ(standIn->SetValue("dev-2", PARAM_ID_DEVICE_READY, &notReady, 0), 0);
    LumenoDriver& d = Create();
    EXPECT_FALSE(d.interfacesFound);
    // Lets the reports on the library's thread finish, so the slot checked below is in its final
    // state. The refused interface was connected all the same, and only its slot is closed.
    standIn.Settle();
    EXPECT_EQ(standIn.log.Count("XCTL_ConnectDevice(dev-2)"), 1u);
    EXPECT_FALSE(d.slots[1].isOpen);
    // Taken before init is called, so the one box came from creating the driver and not from init.
    const std::vector<plat::MessageBoxCall> boxes = plat::TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].text, u"The ASIO sample rate is not supported by one of the interfaces!\n"
                             u"Please check your sync settings in the Control Panel.");
    EXPECT_EQ(boxes[0].caption, u"Veltro ASIO driver");
    EXPECT_EQ(boxes[0].type, MB_OK);
    // The object outlives the failed discovery. It is init that refuses, and the host reads the
    // reason through getErrorMessage.
    EXPECT_EQ(d.Asio()->init(nullptr), ASIOFalse);
    char message[128] = {};
    d.Asio()->getErrorMessage(message);
    EXPECT_STREQ(message, "No hardware was found.");
}

TEST_F(DiscoveryTest, AnInterfaceWithoutChannelsIsClosedAgainAndNotConnected) {
    BootWith({variants.NoChannels()});
    AddDevice(1, Path(1));
    AddDevice(2, Path(0));
    LumenoDriver& d = Create();
    ASSERT_EQ(d.Asio()->init(nullptr), ASIOTrue);
    // The interface without channels keeps slot 0 and is counted, although its handle is closed
    // again.
    EXPECT_EQ(d.interfaceCount, 2u);
    EXPECT_FALSE(d.slots[0].isOpen);
    EXPECT_FALSE(d.slots[0].handle.IsOpen());
    EXPECT_TRUE(d.slots[1].isOpen);
    EXPECT_EQ(d.currentInterface, 1u);
    EXPECT_EQ(d.totalOutputs, 4);
    EXPECT_EQ(d.outputInterface[0], 1);
    standIn.Settle();
    // Unlike a device whose path cannot be opened, which is still connected, one that opens but
    // has no channels is left out.
    EXPECT_EQ(standIn.log.Count("XCTL_ConnectDevice(dev-1)"), 0u);
    EXPECT_EQ(standIn.log.Count("XCTL_ConnectDevice(dev-2)"), 1u);
}

TEST_F(DiscoveryTest, NoDeviceWithALastPathFindsNoHardware) {
    BootWith();
    // Added to the library directly, without an instance path on record, so the library lists a
    // device that discovery cannot map to an interface. It does not fill a slot, not even a closed
    // one.
    ASSERT_EQ(standIn->AddDevice("dev-unrecorded", 0), 0);
    LumenoDriver& d = Create();
    EXPECT_EQ(d.interfaceCount, 0u);
    EXPECT_EQ(d.Asio()->init(nullptr), ASIOFalse);
    // With no slot filled there is no interface to register a notification event on, and none is
    // kept.
    EXPECT_EQ(d.deviceEvent, nullptr);
}

} // namespace
} // namespace LumenoTest
