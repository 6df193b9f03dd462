// Device interfaces of a root device: links, states, lists, registry keys, resolution.
#include "platform/base/RegistryProcess.h"
#include "tests/support/KernelFixture.h"

#include <gmock/gmock.h>

namespace {

using NtTest::KernelTest;

// Follows device interfaces of one simulated USB device from registration through enabling, lookup
// and listing to removal, and checks the registry key that belongs to a link. The fixture creates
// the device before each test; Register and SetState wrap the kernel calls so that the tests can
// work with ordinary strings. A link has to be registered before it can be enabled, and it
// resolves only while it is enabled.
constexpr GUID kClass = {
    0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr GUID kOther = {
    0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

class DeviceInterfaceTest : public KernelTest {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the device lives entirely within
        // it.
        KernelTest::SetUp();
        NtSim::RootDevice device;
        device.deviceId = u"USB\\VID_7A51&PID_103B";
        device.hardwareIds = {u"USB\\VID_7A51&PID_103B"};
        device.instanceId = u"5&2A4F&0&3";
        pdo = NtSim::CreateRootDevice(device);
    }
    void TearDown() override {
        // A test that unplugs the device itself sets pdo to null, which keeps it from being
        // unplugged twice.
        if (pdo)
            NtSim::UnplugRootDevice(pdo);
        KernelTest::TearDown();
    }
    // Writes the link only on success. A null reference string is passed on as a null pointer, not
    // as an empty string.
    NTSTATUS Register(const GUID& type, const char16_t* reference, std::u16string* link) {
        UNICODE_STRING r, out{};
        RtlInitUnicodeString(&r, reference);
        NTSTATUS status = IoRegisterDeviceInterface(pdo, &type, reference ? &r : nullptr, &out);
        if (NT_SUCCESS(status)) {
            // Length counts bytes, hence the division by two. The text is copied out before the
            // returned buffer is freed.
            link->assign(out.Buffer, out.Length / 2);
            RtlFreeUnicodeString(&out);
        }
        return status;
    }
    static NTSTATUS SetState(const std::u16string& link, bool enable) {
        // Both lengths are in bytes and leave out the terminator.
        UNICODE_STRING s{static_cast<USHORT>(link.size() * 2), static_cast<USHORT>(link.size() * 2),
                         const_cast<char16_t*>(link.data())};
        return IoSetDeviceInterfaceState(&s, enable);
    }
    PDEVICE_OBJECT pdo = nullptr;
};

// The backslashes of the instance path turn into #, the class GUID is written in lower case, and
// the reference string follows a backslash with its case kept.
constexpr char16_t kLink[] =
    u"\\??\\USB#VID_7A51&PID_103B#5&2A4F&0&3#{6994ad04-93ef-11d0-a3cc-00a0c9223196}"
    u"\\{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}";

TEST_F(DeviceInterfaceTest, ALinkIsMadeFromTheInstancePathClassAndReferenceString) {
    std::u16string link, again, bare;
    ASSERT_EQ(Register(kClass, u"{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}", &link), STATUS_SUCCESS);
    EXPECT_EQ(link, kLink);
    // Registering the same class and reference string again succeeds and gives the same link.
    ASSERT_EQ(Register(kClass, u"{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}", &again), STATUS_SUCCESS);
    EXPECT_EQ(again, link);
    ASSERT_EQ(Register(kOther, nullptr, &bare), STATUS_SUCCESS);
    EXPECT_EQ(bare,
              u"\\??\\USB#VID_7A51&PID_103B#5&2A4F&0&3#{65e8773d-8f56-11d0-a3b9-00a0c9223196}");

    // This device object comes from a driver's IoCreateDevice and not from CreateRootDevice, so it
    // can't carry an interface.
    PDRIVER_OBJECT driver = NtSim::CreateDriver(u"NotAPdo", nullptr);
    PDEVICE_OBJECT fdo;
    IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, 0, &fdo);
    UNICODE_STRING out{};
    EXPECT_EQ(IoRegisterDeviceInterface(fdo, &kClass, nullptr, &out),
              STATUS_INVALID_DEVICE_REQUEST);
    IoDeleteDevice(fdo);
    NtSim::DeleteDriver(driver);
}

TEST_F(DeviceInterfaceTest, StatesListsAndResolutionFollowEnabling) {
    std::u16string link;
    Register(kClass, u"{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}", &link);
    EXPECT_FALSE(NtSim::ResolveDeviceInterface(link)) << "registered, not enabled";
    // Switching off an interface that is not on is an error, while switching it on twice reports
    // that the name exists.
    EXPECT_EQ(SetState(link, false), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(SetState(link, true), STATUS_SUCCESS);
    EXPECT_EQ(SetState(link, true), STATUS_OBJECT_NAME_EXISTS);
    EXPECT_EQ(SetState(u"\\??\\NO#SUCH#LINK", true), STATUS_OBJECT_NAME_NOT_FOUND);

    for (std::u16string path :
         {link, std::u16string(u"\\\\?\\usb#vid_7a51&pid_103b#5&2a4f&0&3#{6994AD04-93EF-11D0-A3CC-"
                               u"00A0C9223196}\\{3c8c7fca-82e5-42cd-aa27-cb085e4312a8}")}) {
        auto resolved = NtSim::ResolveDeviceInterface(path);
        ASSERT_TRUE(resolved) << std::string(path.begin(), path.end());
        EXPECT_EQ(resolved->pdo.Get(), pdo);
        EXPECT_EQ(resolved->referenceString, u"{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}");
    }

    PWSTR list = nullptr;
    ASSERT_EQ(IoGetDeviceInterfaces(&kClass, nullptr, 0, &list), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(list), link);
    // The link's own terminator is at link.size(); the zero after it ends the list.
    EXPECT_EQ(list[link.size() + 1], 0) << "a multi-string";
    ExFreePool(list);
    ASSERT_EQ(IoGetDeviceInterfaces(&kOther, pdo, 0, &list), STATUS_SUCCESS);
    // With no interface of the class, the call still succeeds and returns a list that holds just
    // its end, which has to be freed too.
    EXPECT_EQ(list[0], 0);
    ExFreePool(list);

    NtSim::UnplugRootDevice(pdo);
    pdo = nullptr;
    EXPECT_FALSE(NtSim::ResolveDeviceInterface(link)) << "removal disables the interface";
    // The flag adds interfaces that are not enabled, which is how the registration can still be
    // seen after the unplug.
    ASSERT_EQ(IoGetDeviceInterfaces(&kClass, nullptr, DEVICE_INTERFACE_INCLUDE_NONACTIVE, &list),
              STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(list), link) << "the registration stays";
    ExFreePool(list);
}

TEST_F(DeviceInterfaceTest, TheInterfaceKeyHoldsDeviceParameters) {
    std::u16string link;
    Register(kClass, u"Wave", &link);
    UNICODE_STRING s{static_cast<USHORT>(link.size() * 2), static_cast<USHORT>(link.size() * 2),
                     link.data()};
    HANDLE key = nullptr;
    ASSERT_EQ(IoOpenDeviceInterfaceRegistryKey(&s, KEY_WRITE, &key), STATUS_SUCCESS);
    const char16_t name[] = u"Harlex Tavrin Audio Out 1-2";
    UNICODE_STRING valueName = RTL_CONSTANT_STRING(u"FriendlyName");
    // The size includes the terminator: 27 characters and a zero make 56 bytes, the size read back
    // below.
    EXPECT_EQ(ZwSetValueKey(key, &valueName, 0, REG_SZ, const_cast<char16_t*>(name), sizeof name),
              STATUS_SUCCESS);
    ZwClose(key);
    plat::RegKey parameters;
    ASSERT_EQ(plat::ProcessRegistry().OpenKey(
                  nullptr,
                  u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\DeviceClasses\\"
                  u"{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\##?#USB#VID_7A51&PID_103B#5&2A4F&0&3#"
                  u"{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\#Wave\\Device Parameters",
                  plat::RegistryView::Native, parameters),
              plat::RegResult::Ok);
    plat::RegistryValue value;
    ASSERT_EQ(plat::ProcessRegistry().QueryValue(parameters, u"FriendlyName", value),
              plat::RegResult::Ok);
    EXPECT_EQ(value.data.size(), sizeof name);
}

} // namespace
