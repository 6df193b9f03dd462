// The driver object's end on the simulated machine, with the module loaded as a host loads it:
// the devices disconnected first, the client library released once and unloaded, every handle
// closed, nothing left in the kernel's pool, and the module free to unload.
#include "asio/common/asio/Asio.h"
#include "platform/base/HandleTable.h"
#include "platform/com/Unknown.h"
#include "platform/win32/Modules.h"
#include "tests/asio/LumenoMachineFixture.h"

#include <gmock/gmock.h>

namespace LumenoTest {
namespace {

using ::testing::ElementsAre;

class DestructionTest : public LumenoMachineTest {
protected:
    void SetUp() override {
        LumenoMachineTest::SetUp();
        BootWith();
        AddDevice(1, Path());
        AddDevice(2, Path());
        AddDevice(3, u"\\\\?\\no#such#interface");
        handlesBefore = plat::HandleTable::Process().Count();
        filtersBefore = Context()->OpenFilters();
    }

    // The lines of the client library's log since `from` that name a device or the library.
    std::vector<std::string> LibraryLines(size_t from) const {
        std::vector<std::string> lines = standIn.log.Lines();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(from));
        std::erase_if(lines, [](const std::string& line) {
            return line.rfind("deliver", 0) == 0; // the library's own deliveries
        });
        return lines;
    }

    size_t handlesBefore = 0;
    LONG filtersBefore = 0;
};

TEST_F(DestructionTest, AHostsLastReleaseDisconnectsReleasesAndUnloads) {
    HMODULE module = LoadLibraryW(u"Lumeno.dll");
    ASSERT_NE(module, nullptr);
    auto getClassObject =
        reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    auto canUnloadNow =
        reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnloadNow);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(CLSID_Lumeno, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    IASIO* asio = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, CLSID_Lumeno, reinterpret_cast<void**>(&asio)),
              S_OK);
    ASSERT_EQ(asio->init(nullptr), ASIOTrue);
    EXPECT_EQ(Context()->OpenFilters(), filtersBefore + 2);
    standIn.Settle();
    // From here on only the driver's bindings hold the library.
    standIn.Release();
    const size_t from = standIn.log.Lines().size();

    EXPECT_EQ(asio->Release(), 0u);
    EXPECT_THAT(LibraryLines(from), ElementsAre("XCTL_DisconnectDevice(dev-1) -> 0",
                                                "XCTL_DisconnectDevice(dev-2) -> 0",
                                                "XCTL_DisconnectDevice(dev-3) -> 0",
                                                "XCTL_ReleaseAll() -> 0", "unload Pellicor"));
    EXPECT_EQ(plat::HandleTable::Process().Count(), handlesBefore);
    machine->Settle();
    EXPECT_EQ(Context()->OpenFilters(), filtersBefore);
    EXPECT_EQ(canUnloadNow(), S_OK);
    factory->Release();
    FreeLibrary(module);
    // The machine's shutdown in TearDown reports the pool: nothing of the filters is left.
}

TEST_F(DestructionTest, MonitoringLeftOnIsSentOffWhileTheDevicesAreStillConnected) {
    LumenoDriver& d = Create();
    ASSERT_EQ(d.Asio()->init(nullptr), ASIOTrue);
    d.SetMonitorEnable(true);
    d.SetMonitorOverride(true, true);
    standIn.Settle();
    const size_t from = standIn.log.Lines().size();
    driver.reset();
    // The override first, at once, then monitoring, to every filled slot; each is taken, since
    // the library takes no set for a device that is no longer connected. Then the disconnects.
    EXPECT_THAT(LibraryLines(from),
                ElementsAre("XCTL_SetParamValue(dev-1, -241, bool false) -> 0",
                            "XCTL_SetParamValue(dev-2, -241, bool false) -> 0",
                            "XCTL_SetParamValue(dev-3, -241, bool false) -> 0",
                            "XCTL_SetParamValue(dev-1, -240, bool false) -> 0",
                            "XCTL_SetParamValue(dev-2, -240, bool false) -> 0",
                            "XCTL_SetParamValue(dev-3, -240, bool false) -> 0",
                            "XCTL_DisconnectDevice(dev-1) -> 0",
                            "XCTL_DisconnectDevice(dev-2) -> 0",
                            "XCTL_DisconnectDevice(dev-3) -> 0", "XCTL_ReleaseAll() -> 0"));
    EXPECT_EQ(plat::HandleTable::Process().Count(), handlesBefore);
}

} // namespace
} // namespace LumenoTest
