// The Tavrin program run in the test's process, offscreen, on the simulated machine with the
// driver-backed client library: each test is one scenario of a user and the device, driven from
// the program's own thread (the launcher's watch) through injected input and the machine, each
// step waiting for a state of the screens or the device. ctest runs every test in a process of
// its own (the program's application object is the process's one), with a data folder, registry
// and runtime folder of its own.
#include "VXFramework/Controls/ComboBox.h"
#include "VXFramework/Controls/ListBox.h"
#include "apps/tavrin/ProgramSeed.h"
#include "apps/tavrin/TavrinLauncher.h"
#include "driver/AsioClientChannel.h"
#include "driver/KsDeviceContext.h"
#include "driver/ProductDevice.h"
#include "driver/TestHooks.h"
#include "platform/user32/Testing.h"
#include "platform/user32/User32.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/Shell.h"
#include "sim/machine/Machine.h"
#include "tests/apps/tavrin/EndToEnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

using tavrintest::Scenario;
using tavrintest::TavrinEndToEndTest;

constexpr char kView[] = "viewDevice/";
constexpr char kProperties[] = "viewDevice/panelDriverStandardProperties/";
constexpr char kBuffer[] = "viewDevice/panelDriverStandardProperties/panelBufferSize/";
constexpr char kRates[] = "viewDevice/panelDriverStandardProperties/panelSampleRate/";

std::string In(const char* folder, const char* name) {
    return std::string(folder) + name;
}

bool Shows(Tavrin::Session& s) {
    return s.ShowsDevice();
}

TEST_F(TavrinEndToEndTest, TheScreensShowTheDeviceAndTheRunEndsWithItsPicture) {
    Scenario scenario;
    scenario.Then("the device shown", Shows, [](Tavrin::Session& s) {
        EXPECT_EQ(s.Text(In(kView, "labelProductName")), "Tavrin");
        EXPECT_EQ(s.Text(In(kView, "labelAttachedState")), "Hardware Connected");
        EXPECT_EQ(s.Text(In(kView, "labelStreamingStatus")), "Not Streaming");
        EXPECT_EQ(s.Text(In(kView, "labelVersionNumber")), "7.0.0.3503");
        EXPECT_EQ(s.Text(In(kProperties, "comboBoxClockSource")), "Internal");
        // [64, 4096, 32]: linear mode, the slider and its buttons, at the driver's 512.
        ASSERT_TRUE(s.Find(In(kBuffer, "slider")));
        EXPECT_TRUE(s.Find(In(kBuffer, "slider"))->IsVisible(true));
        EXPECT_TRUE(s.Find(In(kBuffer, "buttonInc"))->IsVisible(true));
        EXPECT_FALSE(s.Find(In(kBuffer, "comboBoxBuffer"))->IsVisible(true));
        EXPECT_EQ(s.Text(In(kBuffer, "labelValue")), "512");
    });
    const Tavrin::RunResult result = Run(scenario);
    EXPECT_TRUE(scenario.Done()) << "never reached: " << scenario.Pending();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(Line(result, "backend"), "offscreen");
    EXPECT_EQ(Line(result, "window class"), "{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}_ControlPanel");
    // The main control's text, which names the window once it is the root control.
    EXPECT_EQ(Line(result, "window caption"), "Harlex Tavrin");
    EXPECT_EQ(Line(result, "window size"), "297 x 207"); // the frame around 295 x 185
    EXPECT_EQ(Line(result, "renderer type"), "1");
    EXPECT_EQ(Line(result, "attached"), "Hardware Connected");
    EXPECT_EQ(Line(result, "version"), "7.0.0.3503");
    EXPECT_EQ(Line(result, "buffer size"), "512 (device 512)");
    EXPECT_EQ(Line(result, "sample rate").substr(Line(result, "sample rate").find('(')),
              "(device 48000)");
    EXPECT_EQ(Line(result, "png"), options.png);
    EXPECT_TRUE(IsPng(options.png, 295, 185)); // the whole main control
    // Both from the program's start; the device is shown on a later frame than the first.
    const double first = std::strtod(Line(result, "first frame ms").c_str(), nullptr);
    const double shown = std::strtod(Line(result, "device shown ms").c_str(), nullptr);
    EXPECT_GT(first, 0);
    EXPECT_GE(shown, first);
    EXPECT_EQ(Line(result, "exit code"), "1");
    EXPECT_EQ(result.poolReport, "");
}

TEST_F(TavrinEndToEndTest, ThePlusButtonSetsTheDriversBufferSizeOnce) {
    Scenario scenario;
    scenario.Then("the device shown", Shows,
                  [](Tavrin::Session& s) { ASSERT_TRUE(s.Click(In(kBuffer, "buttonInc"))); });
    scenario.Then("544 shown and set", [](Tavrin::Session& s) {
        return s.BufferSizeShown() == "544" && s.device.BufferSize() == 544u;
    });
    // The latencies follow the new size.
    scenario.Then("the latencies of 544", [](Tavrin::Session& s) {
        const auto latencies = s.device.Latencies();
        return latencies &&
               s.Text(In(kProperties, "labelInputLatency")) == std::to_string(latencies->first) &&
               s.Text(In(kProperties, "labelOutputLatency")) == std::to_string(latencies->second) &&
               s.Text(In(kProperties, "labelRoundTripLatency")) ==
                   std::to_string(latencies->first + latencies->second);
    });
    const Tavrin::RunResult result = Run(scenario);
    EXPECT_TRUE(scenario.Done()) << "never reached: " << scenario.Pending();
    EXPECT_EQ(BufferSizeSets(), 1u) << Log();
    EXPECT_EQ(Line(result, "buffer size"), "544 (device 544)");
    EXPECT_EQ(result.exitCode, 1);
}

// A drag of the slider's thumb sends one request, for the size where the drag ended. The press,
// each move and the release come on ticks of their own, as a user's would.
TEST_F(TavrinEndToEndTest, ASliderDragSetsTheFinalSizeOnce) {
    POINT at{};
    Scenario scenario;
    scenario.Then("the device shown", Shows, [&at](Tavrin::Session& s) {
        const RECT thumb = RectInWindow(s, In(kBuffer, "slider/thumb"));
        ASSERT_GT(thumb.right, thumb.left);
        at = POINT{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
        ClientToScreen(s.MainWindow(), &at);
        plat::InjectMouseMove(at.x, at.y);
        plat::InjectMouseButton(plat::MouseButton::Left, true);
    });
    for (int step = 1; step <= 4; ++step)
        scenario.Then(
            "moved " + std::to_string(step),
            [](Tavrin::Session& s) { return s.device.BufferSize() == 512u; },
            [&at, step](Tavrin::Session&) { plat::InjectMouseMove(at.x + 10 * step, at.y); });
    scenario.Then(
        "released", [](Tavrin::Session&) { return true; },
        [](Tavrin::Session&) { plat::InjectMouseButton(plat::MouseButton::Left, false); });
    scenario.Then("a larger size shown and set", [](Tavrin::Session& s) {
        const std::optional<ULONG> size = s.device.BufferSize();
        return size && *size > 512u && s.BufferSizeShown() == std::to_string(*size);
    });
    const Tavrin::RunResult result = Run(scenario);
    EXPECT_TRUE(scenario.Done()) << "never reached: " << scenario.Pending();
    ASSERT_EQ(BufferSizeSets(), 1u) << Log();
    const std::string shown = Line(result, "buffer size");
    const std::string size = shown.substr(0, shown.find(' '));
    EXPECT_EQ(shown, size + " (device " + size + ")");
    EXPECT_NE(Log().find(", 2, int32 " + size + ") -> 0"), std::string::npos) << Log();
}

// The rate buttons of the screen tests' skin, chosen as the saved skin. The driver's global ASIO
// rate is its load default, 44100, until a rate is set; the device runs at 48000 alone, so the
// button of its rate is the one to choose.
TEST_F(TavrinEndToEndTest, WithTheRateButtonsAClickSetsTheDriversAsioRateOnce) {
    rateButtonsSkin = true;
    skinIndex = 1;
    Scenario scenario;
    scenario.Then(
        "the device shown with its rate's button on",
        [](Tavrin::Session& s) {
            const VX::RCPtr<VX::LControl> button = s.Find(In(kRates, "button48000"));
            return Shows(s) && button && button->IsVisible(true) && button->IsEnabled(true) &&
                   button->GetValue() == 1.0;
        },
        [](Tavrin::Session& s) {
            EXPECT_FALSE(s.Find(In(kRates, "button44100"))->IsEnabled(false));
            ASSERT_EQ(AsioClientChannel::GlobalSampleRate(), 44100u);
            ASSERT_TRUE(s.Click(In(kRates, "button48000")));
        });
    scenario.Then("the driver's ASIO rate 48000",
                  [](Tavrin::Session&) { return AsioClientChannel::GlobalSampleRate() == 48000u; });
    const Tavrin::RunResult result = Run(scenario);
    EXPECT_TRUE(scenario.Done()) << "never reached: " << scenario.Pending();
    EXPECT_EQ(Sets(4), 1u) << Log();
    EXPECT_NE(Log().find(", 4, double 48000) -> 0"), std::string::npos) << Log();
    EXPECT_EQ(Line(result, "sample rate"), "48000 (device 48000)");
    EXPECT_EQ(result.exitCode, 1);
}

// The drop-down list of a combo box of the screens; null without one.
VX::RCPtr<VX::LListBox> ComboList(Tavrin::Session& s, const std::string& combo) {
    auto* box = dynamic_cast<VX::LComboBox*>(s.Find(combo).Get());
    return box ? box->GetListBox() : VX::RCPtr<VX::LListBox>();
}

// The user's pick from a combo box: a click on it, and once its list is down, a click on the
// item's row.
void PickFromCombo(Scenario& scenario, const std::string& combo, LONG item) {
    scenario.Then(
        "the list dropped down",
        [combo](Tavrin::Session& s) { return ComboList(s, combo)->IsVisible(true); },
        [combo, item](Tavrin::Session& s) {
            const VX::RCPtr<VX::LListBox> box = ComboList(s, combo);
            const LONG position = box->ItemIndexToRowPosition(item);
            ASSERT_GE(position, 0);
            ASSERT_TRUE(s.Click(VX::RCPtr<VX::LControl>(box->GetRow(position).Get())));
        });
}

// The sample-rate combo box of the screen tests' skin lists the driver's rates: the device runs
// at 48000 alone (the driver takes no configuration of more than one rate), so the list is that
// one row, selected, and picking it again asks nothing; the rate button that follows is the one
// request that reaches the driver (a request of the pick would have come before it).
TEST_F(TavrinEndToEndTest, TheRateComboBoxListsTheDriversOneRateAndPickingItAsksNothing) {
    rateButtonsSkin = true;
    skinIndex = 1;
    const std::string combo = In(kRates, "comboBoxSampleRate");
    Scenario scenario;
    scenario.Then(
        "the device shown with its rate listed",
        [combo](Tavrin::Session& s) {
            return Shows(s) && ComboList(s, combo) && ComboList(s, combo)->GetItemCount() == 1 &&
                   s.Find(combo)->IsEnabled(true) && s.Text(combo) == "48000";
        },
        [combo](Tavrin::Session& s) {
            EXPECT_EQ(AsioClientChannel::GlobalSampleRate(), 44100u);
            ASSERT_TRUE(s.Click(combo));
        });
    PickFromCombo(scenario, combo, 0);
    scenario.Then(
        "the list closed on the pick",
        [combo](Tavrin::Session& s) {
            return !ComboList(s, combo)->IsVisible(true) && s.Text(combo) == "48000";
        },
        [](Tavrin::Session& s) { ASSERT_TRUE(s.Click(In(kRates, "button48000"))); });
    scenario.Then("the driver's ASIO rate 48000",
                  [](Tavrin::Session&) { return AsioClientChannel::GlobalSampleRate() == 48000u; });
    const Tavrin::RunResult result = Run(scenario);
    EXPECT_TRUE(scenario.Done()) << "never reached: " << scenario.Pending();
    EXPECT_EQ(Sets(4), 1u) << Log();
    EXPECT_EQ(Line(result, "sample rate"), "48000 (device 48000)");
    EXPECT_EQ(result.exitCode, 1);
}

// A device with a second clock, whose clock the driver reads back as transport mode 2 does (the
// vendor status block: bit 12 set while the clock is not locked, bits 8-9 the rate code).
const char* const kClockNames[] = {"Internal", "S/PDIF"};
const ULONG kClockTypes[] = {0, 0x73706466}; // 'spdf'
const TestClockSources kTwoClocks = {kClockNames, 2, kClockTypes};

void ReportExternalClock(Tavrin::Session& s, bool locked) {
    std::vector<UCHAR> block(54, 0);
    const USHORT word = static_cast<USHORT>(1 << 8 | (locked ? 0 : 0x1000)); // rate code 1: 48000
    block[52] = static_cast<UCHAR>(word);
    block[53] = static_cast<UCHAR>(word >> 8);
    s.machine.Tavrin().Script({0xA1, 0x85, 0x0100, 0x0504, block});
}

ULONG DriversClock(Tavrin::Session& s) {
    KsDeviceContext* context = s.machine.Context();
    return context && context->Device() ? context->Device()->SelectedClockSource() : ~0u;
}

std::string ClockStatusShown(Tavrin::Session& s) {
    const bool absent = s.Find(In(kProperties, "labelClockExternalAbsent"))->IsVisible(false);
    const bool mismatch = s.Find(In(kProperties, "labelClockRateMismatch"))->IsVisible(false);
    return absent ? (mismatch ? "both" : "absent") : (mismatch ? "mismatch" : "normal");
}

// The user picks the second clock from the clock-source combo box's list: the driver selects it,
// the screens show it, and the clock's state as the driver polls it shows as the clock status.
TEST_F(TavrinEndToEndTest, AClockChosenInTheComboBoxIsTheDriversAndItsStateIsShown) {
    machineOptions = [](MachineSim::MachineOptions& options) {
        options.clockSources = &kTwoClocks;
        options.transportMode = 2;
    };
    const std::string combo = In(kProperties, "comboBoxClockSource");
    Scenario scenario;
    scenario.Then(
        "the device shown with two clocks",
        [combo](Tavrin::Session& s) {
            return Shows(s) && ComboList(s, combo) && ComboList(s, combo)->GetItemCount() == 2;
        },
        [combo](Tavrin::Session& s) {
            EXPECT_EQ(s.Text(combo), "Internal");
            EXPECT_EQ(ClockStatusShown(s), "normal");
            EXPECT_EQ(DriversClock(s), 0u);
            ReportExternalClock(s, false);
            ASSERT_TRUE(s.Click(combo));
        });
    PickFromCombo(scenario, combo, 1);
    scenario.Then("the driver's clock S/PDIF, shown", [combo](Tavrin::Session& s) {
        return DriversClock(s) == 1u && s.Text(combo) == "S/PDIF Coax";
    });
    // Unlocked, as the driver's sync timer finds it.
    scenario.Then(
        "the clock shown absent",
        [](Tavrin::Session& s) {
            return s.device.SyncState() == 0u && ClockStatusShown(s) == "absent";
        },
        [](Tavrin::Session& s) { ReportExternalClock(s, true); });
    scenario.Then("the clock shown locked", [](Tavrin::Session& s) {
        return s.device.SyncState() == 1u && ClockStatusShown(s) == "normal";
    });
    const Tavrin::RunResult result = Run(scenario);
    EXPECT_TRUE(scenario.Done()) << "never reached: " << scenario.Pending();
    // The list that brings the received index into force asks for that index once at the start
    // (the driver refuses the clock it has); the user's choice is asked for once and taken.
    EXPECT_EQ(Sets(6), 2u) << Log();
    EXPECT_NE(Log().find(", 6, int32 0) -> -4"), std::string::npos) << Log();
    EXPECT_NE(Log().find(", 6, int32 1) -> 0"), std::string::npos) << Log();
    EXPECT_EQ(Line(result, "clock source"), "S/PDIF Coax");
    EXPECT_EQ(Line(result, "clock status"), "normal (device 1)");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.poolReport, "");
}

// An ASIO client that starts streaming shows on the device view, and its stop too.
TEST_F(TavrinEndToEndTest, AStreamingClientShowsWhileItStreams) {
    Scenario scenario;
    scenario.Then("the device shown", Shows, [this](Tavrin::Session& s) {
        EXPECT_EQ(s.Text(In(kView, "labelStreamingStatus")), "Not Streaming");
        ASSERT_TRUE(stream.Start(s.machine));
    });
    scenario.Then(
        "streaming shown",
        [](Tavrin::Session& s) { return s.Text(In(kView, "labelStreamingStatus")) == "Streaming"; },
        [this](Tavrin::Session&) { ASSERT_TRUE(stream.Stop()); });
    scenario.Then("not streaming shown", [](Tavrin::Session& s) {
        return s.Text(In(kView, "labelStreamingStatus")) == "Not Streaming";
    });
    const Tavrin::RunResult result = Run(scenario);
    EXPECT_TRUE(scenario.Done()) << "never reached: " << scenario.Pending();
    EXPECT_EQ(Line(result, "streaming"), "Not Streaming");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.poolReport, "");
}

// The engine's checks of the connection that found the device connected, as the client library
// logged them.
std::size_t ConnectedChecks() {
    const std::vector<std::string> lines = tavrintest::ProgramRig::LogSoFar();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("XCTL_IsDeviceConnected(", 0) == 0 && line.size() > 5 &&
               line.compare(line.size() - 5, 5, " -> 0") == 0;
    });
}

// The screens show the device again as soon as the client library delivers its ready value;
// the engine takes requests again once its watch has found the device connected (its next
// cycle), and a choice before that is refused: the user's choice waits for both.
TEST_F(TavrinEndToEndTest, UnpluggedTheScreensShowNoDeviceAndAReplugConnectsAgain) {
    std::size_t checksBeforeReplug = 0;
    Scenario scenario;
    scenario.Then("the device shown", Shows, [](Tavrin::Session& s) { s.machine.Unplug(); });
    scenario.Then(
        "no device shown",
        [](Tavrin::Session& s) {
            return s.Text(In(kView, "labelAttachedState")) == "Hardware Not Connected" &&
                   !s.Find(In(kProperties, "comboBoxClockSource"))->IsEnabled(false) &&
                   !s.Find(In(kProperties, "panelSampleRate"))->IsEnabled(false) &&
                   s.Text(In(kProperties, "labelInputLatency")) == "0" &&
                   s.Text(In(kProperties, "labelOutputLatency")) == "0" &&
                   s.Text(In(kProperties, "labelRoundTripLatency")) == "0";
        },
        [&checksBeforeReplug](Tavrin::Session& s) {
            checksBeforeReplug = ConnectedChecks();
            ASSERT_TRUE(s.machine.Replug());
            ASSERT_TRUE(Tavrin::RecordPluggedDevice(s.machine));
        });
    scenario.Then(
        "the device shown again and found connected by the engine",
        [&checksBeforeReplug](Tavrin::Session& s) {
            return Shows(s) && ConnectedChecks() > checksBeforeReplug;
        },
        [](Tavrin::Session& s) { ASSERT_TRUE(s.Click(In(kBuffer, "buttonInc"))); });
    scenario.Then("a later choice reaches the driver", [](Tavrin::Session& s) {
        return s.device.BufferSize() == 544u && s.BufferSizeShown() == "544";
    });
    const Tavrin::RunResult result = Run(scenario);
    EXPECT_TRUE(scenario.Done()) << "never reached: " << scenario.Pending();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.poolReport, "");
}

TEST_F(TavrinEndToEndTest, AMissingDriverInterfaceProcessEndsTheProgramAfterOneErrorBox) {
    missingDriverInterface = true;
    Scenario scenario; // nothing to do: the program ends by itself
    const Tavrin::RunResult result = Run(scenario);
    EXPECT_EQ(result.exitCode, 1);
    const std::vector<plat::MessageBoxCall> boxes = plat::TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Error");
    EXPECT_EQ(boxes[0].text,
              u"This control panel must exit because the Driver Interface process was not found. "
              u"If this error persists, you may need to reinstall the driver package.");
    EXPECT_EQ(Line(result, "attached"), "Hardware Not Connected");
}

// The program's end with the real engine: the engine disconnects from the device, which closes
// the client library's handle on the driver's control filter (the kernel's count of the files
// open on the filter's device drops by it), and the library is released, all while GDI+ still
// runs; the program lets the library go: it is unloaded once the test's own reference goes.
TEST_F(TavrinEndToEndTest, TheEngineLetsTheDeviceAndTheLibraryGoBeforeGdiplusShutsDown) {
    LONG openWhileShown = -1;
    Scenario scenario;
    scenario.Then("the device shown", Shows,
                  [&openWhileShown](Tavrin::Session&) { openWhileShown = ControlFilesOpenNow(); });
    const Tavrin::RunResult result = Run(scenario);
    EXPECT_TRUE(scenario.Done()) << "never reached: " << scenario.Pending();
    EXPECT_EQ(result.exitCode, 1);
    // The library's handle and the launcher's own (its reading of the device).
    EXPECT_EQ(openWhileShown, 2);
    // The engine's start disconnects nothing ("empty") before it connects. Its end disconnects
    // the device twice, the root module and then the device communication: the first closes the
    // library's handle, the second finds no connection (-5) and closes nothing; then the library
    // is released.
    const std::vector<ShutdownNote> notes = ShutdownNotes();
    const auto disconnect = std::find_if(notes.begin(), notes.end(), [](const ShutdownNote& n) {
        return n.line.rfind("XCTL_DisconnectDevice(0", 0) == 0 && n.line.size() > 5 &&
               n.line.compare(n.line.size() - 5, 5, " -> 0") == 0;
    });
    ASSERT_NE(disconnect, notes.end()) << Log();
    ASSERT_EQ(notes.end() - disconnect, 3) << Log();
    EXPECT_EQ(disconnect[1].line.substr(0, 22), "XCTL_DisconnectDevice(");
    EXPECT_EQ(disconnect[1].line.substr(disconnect[1].line.size() - 6), " -> -5");
    EXPECT_EQ(disconnect[2].line, "XCTL_ReleaseAll() -> 0") << Log();
    for (auto note = disconnect; note != notes.end(); ++note) {
        EXPECT_TRUE(note->gdiplusRunning) << note->line << ": after GDI+ shut down";
        EXPECT_EQ(note->controlFilesOpen, 1)
            << note->line << ": the launcher's handle alone is open";
    }
    // Nothing else was left open on the filter once the launcher closed its own handle.
    EXPECT_EQ(controlFilesOpenAtEnd, 0);
    EXPECT_TRUE(libraryUnloaded) << "the program still held the client library";
}

// The link is in the main control's bottom row, and a click lands on it only where its look is
// not see-through: both once failed in the program alone.
TEST_F(TavrinEndToEndTest, TheSupportButtonOpensTheSupportPageOncePerClick) {
    Scenario scenario;
    scenario.Then("the device shown", Shows,
                  [](Tavrin::Session& s) { ASSERT_TRUE(s.Click(In(kView, "buttonSupport"))); });
    scenario.Then("one page opened",
                  [](Tavrin::Session&) { return plat::ShellExecutions().size() == 1; });
    Run(scenario);
    EXPECT_TRUE(scenario.Done()) << "never reached: " << scenario.Pending();
    const std::vector<plat::ShellExecution> opened = plat::ShellExecutions();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].file, "https://www.example.com/support");
}

// Both renderers draw the screens: the attached label's place in the window's picture holds more
// than its background.
class TavrinRendererTest : public TavrinEndToEndTest, public ::testing::WithParamInterface<LONG> {};

TEST_P(TavrinRendererTest, TheRendererDrawsTheLabels) {
    rendererType = GetParam();
    Scenario scenario;
    scenario.Then("the device shown", Shows, [this](Tavrin::Session& s) {
        labelRect = RectInWindow(s, In(kView, "labelAttachedState"));
    });
    const Tavrin::RunResult result = Run(scenario);
    EXPECT_TRUE(scenario.Done()) << "never reached: " << scenario.Pending();
    EXPECT_EQ(Line(result, "renderer type"), std::to_string(GetParam()));
    EXPECT_EQ(Line(result, "png"), options.png);
    EXPECT_GT(ColoursIn(options.png, labelRect), 1u);
}
INSTANTIATE_TEST_SUITE_P(Types, TavrinRendererTest, ::testing::Values(1, 0));

} // namespace
