// The screen tests' rig: the control panel's own application object (LApplication) with the
// program's control factory and its shipped resources (string tables, skin, icon, cursors,
// version block), the device-control engine on the scripted stand-in client library
// ("Pellicor.dll", one device "dev-1" at first parameter ID 0 unless asked otherwise), and a root
// window on headless window services holding a top-level control of the skin.
//
// Each rig starts from a fresh registry and data folders of its own (settings files included),
// starts GDI+ first and shuts it down last, as the program does (so that the skin's images load
// and image-only parts are hit where they are opaque), and holds the engine's watch thread at its
// cycle pauses (`clock`: WaitPaused, Step). Use:
//
//   ScreenFixture screens;                  // application made, device plugged, nothing started
//   screens.Start();                        // start-up: classes, skin, engine connected
//   screens.Show();                         // "mainControl" in a window (or Show(u"other"))
//   screens.Idle();                         // the device's batches posted, then idle passes
//   screens.Find("viewDevice/labelAttachedState")->GetText();
//   screens.Click(screens.Find("viewDevice/panelDriverStandardProperties/panelBufferSize/"
//                              "buttonInc"));
//   screens.Press(p); screens.Move(q); screens.Release(q);   // a drag, in window coordinates
//   screens.sim.log.Count("XCTL_SetParamValue(dev-1, 2, int32 544) -> 0");
//
// UseSkin(document) makes a test's skin document current (after Start, before Show). The
// stand-in is reached through `sim` (its control API and call log) for changes the device makes
// (sim->SetValue(..., 1), sim->SetPlugged, sim->ScriptRemote, sim->FailEntry). Message boxes are
// the platform's record (platform/win32/MessageBox.h); ShellExecuteW only records in tests.
#pragma once

#include "UI/Application.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/Control.h"
#include "tests/DeviceControl/EngineTestSupport.h"
#include "tests/outside/PellicorTestSupport.h"
#include "tests/support/HeadlessWindowServices.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/RenderKit.h"

#include <filesystem>
#include <functional>
#include <string>

namespace ui::test {

class ScreenFixture {
public:
    struct Options {
        // The device at first parameter ID 0 ("dev-1"), plugged before start-up.
        bool device = true;
        // The process's command line as the application keeps it.
        std::u16string commandLine = u"Tavrin.exe";
    };

    ScreenFixture() : ScreenFixture(Options()) {}
    explicit ScreenFixture(const Options& options);
    ~ScreenFixture();
    ScreenFixture(const ScreenFixture&) = delete;
    ScreenFixture& operator=(const ScreenFixture&) = delete;

    // The application's start-up (RunApplicationStartup): its result.
    HRESULT Start();
    // Loads a skin document after the shipped ones and makes it the current skin.
    void UseSkin(const std::string& document);
    // A root window (the application's first) holding the current skin's top-level control of
    // that name, laid out in a client area of 400 x 300; the control, or null.
    VX::RCPtr<VX::LControl> Show(const char16_t* name = u"mainControl");

    // Waits until the stand-in (while this rig holds it) has delivered every batch and the
    // engine's delivery thread has posted them all, then runs one idle period of the application
    // (up to three passes, as the message loop's idle handler).
    void Idle();
    // Idle periods until the condition holds; false when it still does not after 5 s.
    bool IdleUntil(const std::function<bool()>& condition);

    // A control by its names from the root control, separated by "/"; null when one is missing.
    VX::RCPtr<VX::LControl> Find(const std::string& path) const;
    // The left button through the window's input entry points at a window point (a move there
    // first when the pointer is elsewhere), and a move with the buttons held as they are. Events
    // carry the modifier bits the OS window computes: none here, since a held button is not one
    // of them (it shows in the button state; MK_LBUTTON's bit would read as Ctrl).
    void Press(const VX::PointT<LONG>& point);
    void Release(const VX::PointT<LONG>& point);
    void Move(const VX::PointT<LONG>& point);
    // A left click (press and release) at the centre of the control.
    void Click(const VX::RCPtr<VX::LControl>& control);
    // The centre of the control in window coordinates.
    static VX::PointT<LONG> Centre(const VX::RCPtr<VX::LControl>& control);

    // The folder holding this rig's data folders and drive C.
    const std::filesystem::path& Root() const { return root; }

    VX::test::GdiplusSession gdiplus;
    engine::test::WatchClock clock;
    pellicor::test::StandIn sim;
    VX::test::HeadlessWindowServices services;
    VX::RCPtr<VX::LControlFactory> factory;
    VX::RCPtr<LApplication> app;
    VX::RCPtr<VX::test::RecordingRenderer> renderer;
    VX::RCPtr<VX::LRootWindow> window;

private:
    std::filesystem::path root;
};

} // namespace ui::test
