// The control filter's USB request set through the user-mode face: a TRANSFER reaches the
// simulated device as one class-interface request with the caller's fields and direction, a get
// returns the device's bytes, and requests with a wrong tag, a length beyond the data buffer or a
// stall fail.
#include "tests/driver/MachineFixture.h"
#include "tests/driver/midiport/ControlSetRequests.h"

#include <array>

namespace {

using namespace MachineTest;

constexpr DWORD kFail = 31; // ERROR_GEN_FAILURE, from STATUS_UNSUCCESSFUL
constexpr UCHAR kClassInterfaceIn = 0xA1;
constexpr UCHAR kClassInterfaceOut = 0x21;

class UsbRequestTest : public MachineFixture {
protected:
    void SetUp() override {
        MachineFixture::SetUp();
        Boot();
        control = OpenControl();
        ASSERT_NE(control, INVALID_HANDLE_VALUE);
        machine->Tavrin().ClearRequests();
    }
    static UaRequestTransfer Request(UCHAR request, USHORT value, USHORT index, ULONG length,
                                     ULONG tag = UaRequestTag) {
        UaRequestTransfer transfer{};
        transfer.Tag = tag;
        transfer.Request = request;
        transfer.Value = value;
        transfer.Index = index;
        transfer.Length = length;
        return transfer;
    }
    // The class-interface requests the device has seen.
    std::vector<TavrinSim::ControlRecord> ClassRequests() {
        std::vector<TavrinSim::ControlRecord> seen;
        for (const TavrinSim::ControlRecord& r : machine->Tavrin().Requests()) {
            if ((r.setup.bmRequestType & 0x7F) == kClassInterfaceOut)
                seen.push_back(r);
        }
        return seen;
    }

    HANDLE control = INVALID_HANDLE_VALUE;
};

// A get travels device-to-host with the caller's bRequest, wValue, wIndex and length, and the
// data buffer returns the device's bytes.
TEST_F(UsbRequestTest, AGetReturnsTheDevicesBytes) {
    machine->Tavrin().Script({kClassInterfaceIn, 0x81, 0x0203, 0x0A01, {1, 2, 3, 4, 5, 6}});
    UaRequestTransfer request = Request(0x81, 0x0203, 0x0A01, 6);
    std::array<BYTE, UaRequestMinData> data;
    data.fill(0xEE);
    ASSERT_EQ(Transfer(control, KSPROPERTY_TYPE_GET, request, data.data(), data.size()),
              ERROR_SUCCESS);
    EXPECT_EQ((std::vector<BYTE>(data.begin(), data.begin() + 7)),
              (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 0xEE}));
    const std::vector<TavrinSim::ControlRecord> seen = ClassRequests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].setup.bmRequestType, kClassInterfaceIn);
    EXPECT_EQ(seen[0].setup.bRequest, 0x81);
    EXPECT_EQ(seen[0].setup.wValue, 0x0203);
    EXPECT_EQ(seen[0].setup.wIndex, 0x0A01);
    EXPECT_EQ(seen[0].setup.wLength, 6);
}

// A set travels host-to-device and carries the caller's bytes; a data buffer larger than the
// minimum serves a longer transfer.
TEST_F(UsbRequestTest, ASetCarriesTheCallersBytes) {
    machine->Tavrin().Script({kClassInterfaceOut, 0x01, 0x0100, 0x0002, {}});
    UaRequestTransfer request = Request(0x01, 0x0100, 0x0002, 200);
    std::vector<BYTE> data(256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<BYTE>(i * 7);
    ASSERT_EQ(Transfer(control, KSPROPERTY_TYPE_SET, request, data.data(), 256), ERROR_SUCCESS);
    const std::vector<TavrinSim::ControlRecord> seen = ClassRequests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].setup.bmRequestType, kClassInterfaceOut);
    EXPECT_EQ(seen[0].setup.bRequest, 0x01);
    EXPECT_EQ(seen[0].setup.wValue, 0x0100);
    EXPECT_EQ(seen[0].setup.wIndex, 0x0002);
    EXPECT_EQ(seen[0].setup.wLength, 200);
    EXPECT_EQ(seen[0].data, std::vector<UCHAR>(data.begin(), data.begin() + 200));
}

// Refused before anything is sent: a tag other than 4096, a length beyond the data buffer, a
// data buffer below the minimum.
TEST_F(UsbRequestTest, BadRequestsSendNothing) {
    std::array<BYTE, UaRequestMinData> data{};
    struct Case {
        const char* name;
        UaRequestTransfer request;
        ULONG dataLength;
        DWORD error;
    };
    const Case cases[] = {
        {"tag 4095", Request(0x81, 0, 0, 4, 4095), UaRequestMinData, kFail},
        {"tag 0", Request(0x81, 0, 0, 4, 0), UaRequestMinData, kFail},
        {"length 129", Request(0x81, 0, 0, 129), UaRequestMinData,
         ErrorOf(STATUS_BUFFER_TOO_SMALL)},
        {"data 127", Request(0x81, 0, 0, 4), UaRequestMinData - 1,
         ErrorOf(STATUS_BUFFER_TOO_SMALL)},
    };
    for (const Case& c : cases) {
        for (ULONG flags : {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET}) {
            UaRequestTransfer request = c.request;
            EXPECT_EQ(Transfer(control, flags, request, data.data(), c.dataLength), c.error)
                << c.name << " flags " << flags;
        }
    }
    EXPECT_TRUE(ClassRequests().empty());
}

// A request the device stalls (scripted or unknown to it) fails, and the device saw it once.
TEST_F(UsbRequestTest, AStalledRequestFails) {
    machine->Tavrin().Script(
        {kClassInterfaceIn, 0x82, 0x0100, 0x0001, {}, UsbSim::UsbAnswer::Stall});
    UaRequestTransfer request = Request(0x82, 0x0100, 0x0001, 2);
    std::array<BYTE, UaRequestMinData> data{};
    EXPECT_NE(Transfer(control, KSPROPERTY_TYPE_GET, request, data.data(), data.size()),
              ERROR_SUCCESS);
    request = Request(0x7E, 0, 0, 2);
    EXPECT_NE(Transfer(control, KSPROPERTY_TYPE_SET, request, data.data(), data.size()),
              ERROR_SUCCESS);
    const std::vector<TavrinSim::ControlRecord> seen = ClassRequests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].answer, UsbSim::UsbAnswer::Stall);
    EXPECT_EQ(seen[1].answer, UsbSim::UsbAnswer::Stall);
}

// The device need not be started.
TEST_F(UsbRequestTest, AStoppedDeviceStillPassesRequests) {
    ASSERT_EQ(machine->QueryStop(), STATUS_SUCCESS);
    ASSERT_EQ(machine->Stop(), STATUS_SUCCESS);
    machine->Tavrin().Script({kClassInterfaceIn, 0x81, 0x0100, 0x0000, {0x42}});
    UaRequestTransfer request = Request(0x81, 0x0100, 0x0000, 1);
    std::array<BYTE, UaRequestMinData> data{};
    ASSERT_EQ(Transfer(control, KSPROPERTY_TYPE_GET, request, data.data(), data.size()),
              ERROR_SUCCESS);
    EXPECT_EQ(data[0], 0x42);
}

} // namespace
