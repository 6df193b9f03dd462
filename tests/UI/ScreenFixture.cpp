/*
 * Runs the application inside a test process, with a scripted device library, a recording renderer
 * and a drive C mapped to the test's own folder. The constructor builds the factory and
 * application, Start runs the startup, UseSkin parses and selects a skin, and Show creates the
 * window that Find and the mouse methods work on. Mouse input is written to the shared services
 * first and then passed to the window, so both agree on pointer and buttons. Idle carries device
 * deliveries and idle work through, and IdleUntil repeats it until a condition holds.
 */
#include "tests/UI/ScreenFixture.h"

#include "DeviceControl/GeneratedCode/Engine/Inc/RootModuleEngine.h"
#include "VXFramework/Application/ApplicationBaseWin.h"
#include "VXFramework/Application/ResourceModule.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "platform/base/RegistryProcess.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace ui::test {

using VX::RCPtr;
using Text = VX::StringT<WCHAR, char>;

namespace {

// A folder of the build tree for the running test alone.
std::filesystem::path TestFolder() {
    // Null when no test is running, hence the fallback name.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "rig";
    // Names of parameterized tests contain slashes, which would nest folders:
    // "Rates/Panel.Shows/0" becomes "Rates_Panel.Shows_0".
    for (char& c : name)
        if (c == '/')
            c = '_';
    return std::filesystem::path(VX_UI_TEST_OUTPUT) / name;
}

} // namespace

ScreenFixture::ScreenFixture(const Options& options) : root(TestFolder()) {
    // Clears what an aborted run may have left, so that each test begins with an empty drive.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    // Drive C holds the data folders, the settings files in them and anything written at its root.
    plat::SetDriveRoot(u'C', root.string());
    plat::ResetProcessRegistry();
    EXPECT_TRUE(sim.IsLoaded());
    if (options.device && sim.IsLoaded()) {
        EXPECT_EQ(sim->AddDevice("dev-1", 0), 0);
        const std::vector<BYTE> info = pellicor::test::InfoBlock(false);
        EXPECT_EQ(sim->SetInfo("dev-1", info.data()), 0);
    }

    // As the program's start: the factory named after the product, the resources of this
    // program's module, the English tables.
    VX::SetResourceModule(GetModuleHandleW(nullptr));
    VX::LNotificationCenterManager::Restart();
    factory = VX::LControlFactory::Create(u"Tavrin Control Panel");
    EXPECT_EQ(VX::LoadResourceTables(*factory, u"::", 9), S_OK);
    app = LApplication::Create(factory, factory->GetFrameworkStringTable(),
                               Text(options.commandLine.c_str()));
    VX::ApplicationPointer() = RCPtr<VX::LFrameworkApp>(app.Get());
}

ScreenFixture::~ScreenFixture() {
    if (app) {
        // The window leaves the application before the shutdown, and the references are dropped
        // only after it.
        if (window)
            app->RemoveRootWindow(window);
        app->Shutdown();
    }
    window = nullptr;
    VX::ApplicationPointer() = nullptr;
    app = nullptr;
    renderer = nullptr;
    factory = nullptr;
    plat::SetDriveRoot(u'C', "");
    std::error_code ignored;
    // This overload reports a failed delete through the error code; an exception leaving a
    // destructor would end the whole test run.
    std::filesystem::remove_all(root, ignored);
}

HRESULT ScreenFixture::Start() {
    return app->RunApplicationStartup();
}

void ScreenFixture::UseSkin(const std::string& document) {
    factory->PrepareSkinParse();
    EXPECT_EQ(factory->ParseXML(reinterpret_cast<const BYTE*>(document.data()),
                                static_cast<ULONG>(document.size())),
              S_OK)
        << factory->GetLastErrorText().ToNarrow().c_str();
    // The skin just parsed is taken to be the last one: with three skins after the parse, index 2
    // is selected.
    EXPECT_EQ(app->SetSkin(factory->GetSkinCount() - 1), S_OK);
}

RCPtr<VX::LControl> ScreenFixture::Show(const char16_t* name) {
    renderer = VX::test::RecordingRenderer::Create();
    window = VX::LRootWindow::Create(renderer, &services);
    app->AddRootWindow(window);
    EXPECT_EQ(window->CreateRootControl(name), S_OK);
    return window->GetRootControl();
}

void ScreenFixture::Idle() {
    // A test may have let the library go (sim.Release()) to start without it. The engine's
    // delivery thread posts what the stand-in handed it; a delivery may ask the device for more,
    // so the two are waited for until a round brings no new batch.
    if (sim.Module()) {
        RCPtr<LRootModuleEngine> engine = LApplication::GetRootModuleEngine();
        for (;;) {
            sim.Settle();
            // Counted before the wait: 3 batches here and 4 after it mean another round, 4 and 4
            // end the loop.
            const std::size_t batches = sim.log.Count("deliver ");
            if (engine)
                engine->WaitForDeliveries();
            sim.Settle();
            if (sim.log.Count("deliver ") == batches)
                break;
        }
    }
    // The limit is tested after the call, so DoIdleWork runs at most three times, with true only
    // for the first.
    for (LONG pass = 0; app->DoIdleWork(pass == 0) && pass < 2; ++pass) {
    }
}

bool ScreenFixture::IdleUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        Idle();
        // Tested before the deadline, so the condition is tried at least once and a slow last
        // round still counts.
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
}

RCPtr<VX::LControl> ScreenFixture::Find(const std::string& path) const {
    RCPtr<VX::LControl> control = window ? window->GetRootControl() : nullptr;
    // An empty path gives the root, a missing child ends the walk with null. For "panel/button"
    // the pieces are 0 to 5 and 6 to 12; start then becomes 13, past the size of 12.
    for (size_t start = 0; control && start < path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        control = control->FindChild(Text(path.substr(start, end - start).c_str()));
        start = end + 1;
    }
    return control;
}

VX::PointT<LONG> ScreenFixture::Centre(const RCPtr<VX::LControl>& control) {
    const VX::PointT<double> position = control->GetPositionInRoot();
    const VX::RectT<double>& rect = control->GetRect();
    // Fractions are cut off: x 10 with width 25 gives 22.
    return {static_cast<LONG>(position.x + rect.width / 2),
            static_cast<LONG>(position.y + rect.height / 2)};
}

void ScreenFixture::Move(const VX::PointT<LONG>& point) {
    services.pointer = point;
    window->OnMouseMove(point, 0);
}

void ScreenFixture::Press(const VX::PointT<LONG>& point) {
    if (!(services.pointer == point))
        Move(point);
    services.buttons |= 1;
    window->OnMouseButton(0, 1, 0, point);
}

void ScreenFixture::Release(const VX::PointT<LONG>& point) {
    if (!(services.pointer == point))
        Move(point);
    services.buttons &= ~1u;
    window->OnMouseButton(1, 1, 0, point);
}

void ScreenFixture::Click(const RCPtr<VX::LControl>& control) {
    ASSERT_TRUE(control);
    ASSERT_TRUE(window);
    // Taken once, so the release lands where the press did even if the press moves the control.
    const VX::PointT<LONG> point = Centre(control);
    Press(point);
    Release(point);
}

} // namespace ui::test
