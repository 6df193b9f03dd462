// The ASIO driver's controlPanel, in the process of a host that loaded the driver's module, raises
// the control panel's window that another process owns: shown and in front there, and nothing
// started.
#include "asio/common/asio/Asio.h"
#include "platform/base/RegistryProcess.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Shell.h"
#include "tests/platform/mfc/Peer.h"

#include <gtest/gtest.h>

namespace {

// {3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}: the driver's class.
constexpr CLSID kLumenoClass = {
    0x3C8C7FCA, 0x82E5, 0x42CD, {0xAA, 0x27, 0xCB, 0x08, 0x5E, 0x43, 0x12, 0xA8}};

TEST(ControlPanelEndToEndTest, TheHostsControlPanelCallRaisesTheWindowOfAnotherProcess) {
    plat::ResetProcessRegistry();
    plat::ClearShellExecutions();
    Peer panel;
    EXPECT_EQ(
        panel.Ask("window {3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}_ControlPanel hidden").substr(0, 7),
        "window ");
    EXPECT_EQ(panel.Ask("state"), "state visible=0 iconic=0 foreground=0 top=1");

    HMODULE module = LoadLibraryW(u"Lumeno.dll");
    ASSERT_NE(module, nullptr);
    auto getClassObject =
        reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    ASSERT_NE(getClassObject, nullptr);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(kLumenoClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    IASIO* asio = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, kLumenoClass, reinterpret_cast<void**>(&asio)),
              S_OK);

    EXPECT_EQ(asio->controlPanel(), ASE_OK);
    EXPECT_EQ(panel.Ask("state"), "state visible=1 iconic=0 foreground=1 top=1");
    EXPECT_TRUE(plat::ShellExecutions().empty()) << "nothing was started";

    asio->Release();
    factory->Release();
    FreeLibrary(module);
}

} // namespace
