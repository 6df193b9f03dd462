// Gesture and value properties of the standard controls on arbitrary texts. The first byte sets
// the script: bit 0 holds Ctrl during the knob's drags, bit 1 latches the meter's clip light,
// bits 2-7 place the drags' points; bits 0-1 also choose the numeric up-down's range (0 to 100,
// -50 to 50, 1 to 1000 logarithmic, or 100 down to 0). The rest is UTF-16 units: up to eight
// texts split at U+000A, which become LINEAR_GESTURE_FULL_RANGE, RADIAL_GESTURE_START_ANGLE,
// RADIAL_GESTURE_END_ANGLE and FINE_ADJUST_MULTIPLIER of a knob, then INITIAL_VALUE of a level
// meter and of a progress bar, then the text typed into a numeric up-down and its INITIAL_VALUE.
// Each control is created in a headless window, driven by drags, arrow keys and the wheel (the
// knob), levels and clicks (the meter), progress with an estimate (the progress bar), the text
// typed key by key, pasted and handed over, each confirmed, and its buttons and arrow keys (the
// numeric up-down), and closed again.
// Checked beyond the sanitizers: every value stays a number in [0, 1], the knob's angles in
// [0, 360), its multiplier above 0, a linear knob's travel at least 2 pixels, no time text of
// the progress bar shows a negative count, and a confirmed text of the numeric up-down shows its
// value: the formatted value, or a text that reads as the value.
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/Button.h"
#include "VXFramework/Controls/Knob.h"
#include "VXFramework/Controls/Label.h"
#include "VXFramework/Controls/LevelMeter.h"
#include "VXFramework/Controls/NumericUpDown.h"
#include "VXFramework/Controls/ProgressBar.h"
#include "VXFramework/Controls/TextBox.h"
#include "VXFramework/Notification/Notification.h"
#include "fuzz/FuzzCheck.h"
#include "platform/win32/RuntimeText.h"
#include "tests/VXFramework/Notification/TestIdleLoop.h"
#include "tests/support/HeadlessWindowServices.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/TestFrameworkApp.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace VX;
using Text = StringT<WCHAR, char>;

namespace {

// A knob of 16 frames with both overlays, a meter with its parts, a progress bar with its parts,
// a numeric up-down with its parts.
std::string Skin() {
    std::string frames = "<LookList Name=\"Frames\" NumLooks=\"19\">";
    for (int i = 0; i < 16; ++i)
        frames += "<Look Name=\"Plain\" Index=\"" + std::to_string(i) + "\"/>";
    frames += "<Look Name=\"Plain\" Index=\"17\"/><Look Name=\"Plain\" Index=\"18\"/></LookList>";
    return R"(<?xml version="1.0" encoding="utf-8"?>
<Skins><Application Name="FuzzApp">
  <Colorizers><Colorizer Name="Grey" ColorType="SolidFill" Color="0xFF808080"/></Colorizers>
  <Parts><Part Name="Fill" Width="4" Height="4" ResizeType="Stretch" ColorizerName="Grey"/></Parts>
  <Looks><Look Name="Plain">
    <ClientPart Name="Fill" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
  </Look></Looks>
  <LookLists><LookList Name="Plain" NumLooks="1"><Look Name="Plain" Index="0"/></LookList>)" +
           frames + R"(</LookLists>
  <Skins><Skin Name="Fuzz" FontName="DejaVu Sans" FontSize="10" FontStyle="0">
    <SubControl Name="root" Class="Fuzz.Control"><Skin Name="root" LookList="Plain"/></SubControl>
    <SubControl Name="knob" Class="Framework.Knob" XPositionAbs="10" YPositionAbs="10"
                XSizeAbs="40" YSizeAbs="40"><Skin Name="knob" LookList="Frames"/></SubControl>
    <SubControl Name="meter" Class="Framework.LevelMeter" XPositionAbs="60" XSizeAbs="100"
                YSizeAbs="10">
      <SubControl Name="activeOverlay" Class="Fuzz.Control" XSizeAbs="100" YSizeAbs="10"/>
      <SubControl Name="peakLo" Class="Fuzz.Control" XSizeAbs="2" YSizeAbs="10"/>
      <SubControl Name="peakHi" Class="Fuzz.Control" XPositionAbs="98" XSizeAbs="2"
                  YSizeAbs="10"/>
      <SubControl Name="clipButton" Class="Fuzz.Control" XPositionAbs="90" XSizeAbs="10"
                  YSizeAbs="10"><Skin Name="clipButton" LookList="Plain"/></SubControl>
    </SubControl>
    <SubControl Name="progress" Class="Framework.ProgressBar" XPositionAbs="60" YPositionAbs="20"
                XSizeAbs="100" YSizeAbs="10">
      <SubControl Name="activeOverlay" Class="Fuzz.Control" XSizeAbs="100" YSizeAbs="10"/>
      <SubControl Name="percentCompleteLabel" Class="Framework.Label" XSizeAbs="30"
                  YSizeAbs="10"/>
      <SubControl Name="timeRemainingLabel" Class="Framework.Label" XPositionAbs="30"
                  XSizeAbs="70" YSizeAbs="10"/>
    </SubControl>
    <SubControl Name="updown" Class="Framework.NumericUpDown" XPositionAbs="60" YPositionAbs="40"
                XSizeAbs="100" YSizeAbs="20">
      <SubControl Name="textBox" Class="Framework.TextBox" TabStop="1" XSizeAbs="70"
                  YSizeAbs="20"><Skin Name="textBox" LookList="Plain"/></SubControl>
      <SubControl Name="buttonUp" Class="Framework.Button" XPositionAbs="70" XSizeAbs="30"
                  YSizeAbs="10"><Skin Name="buttonUp" LookList="Plain"/></SubControl>
      <SubControl Name="buttonDown" Class="Framework.Button" XPositionAbs="70" YPositionAbs="10"
                  XSizeAbs="30" YSizeAbs="10"><Skin Name="buttonDown" LookList="Plain"/></SubControl>
    </SubControl>
  </Skin></Skins>
</Application></Skins>)";
}

// The window the controls live in, made once for the process.
struct Window {
    Window() {
        factory = LControlFactory::Create(u"FuzzApp");
        factory->PrepareSkinParse();
        const std::string skin = Skin();
        FUZZ_CHECK(factory->ParseXML(reinterpret_cast<const BYTE*>(skin.c_str()),
                                     static_cast<ULONG>(skin.size())) == S_OK);
        factory->SetSkinIndex(0);
        factory->RegisterControlCreateFunction(u"Fuzz.Control", ControlCreator<LControl>);
        factory->RegisterControlCreateFunction(u"Framework.Button", ControlCreator<LButton>);
        factory->RegisterControlCreateFunction(u"Framework.Knob", ControlCreator<LKnob>);
        factory->RegisterControlCreateFunction(u"Framework.Label", ControlCreator<LLabel>);
        factory->RegisterControlCreateFunction(u"Framework.LevelMeter",
                                               ControlCreator<LLevelMeter>);
        factory->RegisterControlCreateFunction(u"Framework.NumericUpDown",
                                               ControlCreator<LNumericUpDown>);
        factory->RegisterControlCreateFunction(u"Framework.ProgressBar",
                                               ControlCreator<LProgressBar>);
        factory->RegisterControlCreateFunction(u"Framework.TextBox", ControlCreator<LTextBox>);
        app = test::TestFrameworkApp::Create(factory);
        // Notifications are recycled, as the application's startup has them.
        SetNotificationPooling(true);
        app->SetRenderer(test::RecordingRenderer::Create());
        window = LRootWindow::Create(app->GetRenderer(), &services);
        app->AddRootWindow(window);
        window->CreateRootControl(u"root");
        FUZZ_CHECK(window->GetRootControl());
    }

    // The top-level control `name` made under the root with the create parameters.
    RCPtr<LControl> Make(const char16_t* name, const LStringTable::Entries& params) {
        RCPtr<LControlDescriptor> descriptor = factory->FindTopLevelDescriptor(name)->Clone();
        descriptor->SetCreateParams(LStringTable::Create(params));
        RCPtr<LControl> control = factory->CreateControl(descriptor, window->GetRootControl());
        FUZZ_CHECK(control);
        return control;
    }

    void Move(LONG x, LONG y) {
        services.pointer = {x, y};
        window->OnMouseMove({x, y}, 0);
    }
    // A left press (kind 0) or release (1) at the point.
    void Button(LONG kind, LONG x, LONG y) {
        Move(x, y);
        services.buttons = kind == 0 ? 1 : 0;
        window->OnMouseButton(kind, 1, 0, {x, y});
    }
    void Key(ULONG code) { window->OnKey(LKeyParam::Create(KeyCode{code, 0, false}, true)); }
    // Time moves on by the milliseconds, then one idle period runs.
    void Step(ULONG milliseconds) {
        app->AdvanceMilliseconds(milliseconds);
        test::RunIdlePeriod({RCPtr<LNotificationQueue>(window.Get())});
    }

    test::HeadlessWindowServices services;
    RCPtr<LControlFactory> factory;
    RCPtr<test::TestFrameworkApp> app;
    RCPtr<LRootWindow> window;
};

bool IsUnitValue(double value) {
    return value >= 0 && value <= 1;
}

void DriveKnob(Window& window, LKnob& knob, uint8_t script) {
    FUZZ_CHECK(knob.GetRadialStartAngle() >= 0 && knob.GetRadialStartAngle() < 360);
    FUZZ_CHECK(knob.GetRadialEndAngle() >= 0 && knob.GetRadialEndAngle() < 360);
    FUZZ_CHECK(knob.GetFineAdjustMultiplier() > 0 && std::isfinite(knob.GetFineAdjustMultiplier()));
    FUZZ_CHECK(knob.IsRadial() || knob.GetLinearFullRange() >= 2);
    window.app->SetKeyDown(0x11, (script & 1) != 0);
    const LONG spread = script >> 2;
    const PointT<LONG> path[] = {
        {30 + spread, 30}, {30, 30 - spread}, {30 - spread, 30 + spread}, {30, 30}, {200, 5}};
    window.Button(0, 30, 30);
    for (const PointT<LONG>& point : path) {
        window.Move(point.x, point.y);
        FUZZ_CHECK(IsUnitValue(knob.GetValue()));
    }
    knob.SetValue(0.5);
    window.Button(1, 200, 5);
    window.app->SetKeyDown(0x11, false);
    FUZZ_CHECK(IsUnitValue(knob.GetValue()));
    for (ULONG key : {0x27u, 0x26u, 0x25u, 0x28u}) {
        window.window->OnKey(LKeyParam::Create(KeyCode::FromVirtualKey(key, true, false, 0), true));
        window.window->OnKey(
            LKeyParam::Create(KeyCode::FromVirtualKey(key, false, false, 0), true));
    }
    for (LONG code = 0; code < 4; ++code)
        window.window->OnMouseWheel({30, 30}, 0, code);
    FUZZ_CHECK(IsUnitValue(knob.GetValue()));
}

void DriveMeter(Window& window, LLevelMeter& meter, uint8_t script) {
    FUZZ_CHECK(IsUnitValue(meter.GetValue()));
    FUZZ_CHECK(meter.SetClipLatch((script & 2) != 0) == S_OK);
    const double levels[] = {0.25, 1.5, -1, std::nan(""), 1e300, 0.75};
    LONG count = 0;
    for (double level : levels) {
        meter.SetLevels(level, level * 2, ++count / 2);
        FUZZ_CHECK(IsUnitValue(meter.GetValue()));
    }
    window.Button(0, 155, 5);
    window.Button(1, 155, 5);
    meter.SetValue(0.125);
}

void DriveProgress(Window& window, LProgressBar& bar) {
    FUZZ_CHECK(IsUnitValue(bar.GetValue()));
    bar.SetEstimateTimeRemaining(true);
    const double steps[] = {0.4, 0.2, 0.3, 1e-300, 0.6, 1};
    for (double step : steps) {
        window.app->AdvanceMilliseconds(1500);
        bar.SetValue(step);
        FUZZ_CHECK(IsUnitValue(bar.GetValue()));
    }
    if (RCPtr<LControl> label = bar.FindChild(u"timeRemainingLabel"))
        FUZZ_CHECK(label->GetText().Find(u"-") < 0);
}

// The range value a text stands for: its leading number, 0 for none or NaN, in the range.
double ReadRangeValue(const LNumericUpDown& updown, const Text& text) {
    double number = _wtof(text.c_str());
    if (std::isnan(number))
        number = 0;
    const double low = std::min(updown.GetRangeMin(), updown.GetRangeMax());
    const double high = std::max(updown.GetRangeMin(), updown.GetRangeMax());
    return std::clamp(number, low, high);
}

// Return confirms the text box's text: it then shows the value.
void Confirm(Window& window, const LNumericUpDown& updown) {
    window.Key(0x200D0000);
    const Text& shown = updown.GetTextBox()->GetText();
    FUZZ_CHECK(IsUnitValue(updown.GetValue()));
    FUZZ_CHECK(shown == updown.FormatValue() ||
               ReadRangeValue(updown, shown) == updown.ValueFromNormalized(updown.GetValue()));
}

void DriveUpDown(Window& window, LNumericUpDown& updown, uint8_t script, const Text& typed) {
    FUZZ_CHECK(IsUnitValue(updown.GetValue()));
    static const double kRanges[4][3] = {{0, 100, 0}, {-50, 50, 0}, {1, 1000, 1}, {100, 0, 0}};
    const double* range = kRanges[script & 3];
    FUZZ_CHECK(updown.SetRange(range[0], range[1], static_cast<LONG>(range[2])) == S_OK);
    RCPtr<LTextBox> box = updown.GetTextBox();
    FUZZ_CHECK(box && box->SetFocus(true) == S_OK);
    // Typed key by key through the filter, then pasted whole, then handed to the control.
    box->ApplyText(u"", true);
    for (ULONG i = 0; i < typed.GetLength(); ++i)
        window.Key(static_cast<uint16_t>(typed.c_str()[i]));
    Confirm(window, updown);
    box->ApplyText(typed, false);
    Confirm(window, updown);
    updown.SetText(typed);
    FUZZ_CHECK(IsUnitValue(updown.GetValue()));
    // The arrow keys press the buttons; a held button repeats.
    for (ULONG key : {0x26u, 0x28u}) {
        window.window->OnKey(LKeyParam::Create(KeyCode::FromVirtualKey(key, true, false, 0), true));
        window.Step(200);
    }
    window.Button(0, 135, 45);
    for (int i = 0; i < 6; ++i)
        window.Step(100);
    window.Button(1, 135, 45);
    window.Button(0, 135, 55);
    window.Step(100);
    window.Button(1, 135, 55);
    FUZZ_CHECK(IsUnitValue(updown.GetValue()));
}

Text FromUnits(const WCHAR* units, size_t count) {
    std::vector<WCHAR> terminated(units, units + count);
    terminated.push_back(0);
    return Text(terminated.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static Window window;
    const uint8_t script = data[0];
    std::vector<WCHAR> units((size - 1) / 2);
    for (size_t i = 0; i < units.size(); ++i)
        std::memcpy(&units[i], data + 1 + 2 * i, sizeof(WCHAR));
    std::vector<Text> texts;
    for (size_t start = 0; start <= units.size() && texts.size() < 8;) {
        size_t end = start;
        while (end < units.size() && units[end] != u'\n')
            ++end;
        texts.push_back(FromUnits(units.data() + start, end - start));
        start = end + 1;
    }
    texts.resize(8);

    static const char16_t* const kKnobKeys[] = {
        u"LINEAR_GESTURE_FULL_RANGE", u"RADIAL_GESTURE_START_ANGLE", u"RADIAL_GESTURE_END_ANGLE",
        u"FINE_ADJUST_MULTIPLIER"};
    LStringTable::Entries knobParams;
    for (int i = 0; i < 4; ++i)
        if (!texts[i].IsEmpty())
            knobParams.emplace(kKnobKeys[i], texts[i]);
    RCPtr<LControl> knob = window.Make(u"knob", knobParams);
    auto* knobControl = dynamic_cast<LKnob*>(knob.Get());
    FUZZ_CHECK(knobControl);
    DriveKnob(window, *knobControl, script);
    knob->Close();

    RCPtr<LControl> meter = window.Make(u"meter", {{u"INITIAL_VALUE", texts[4]}});
    auto* meterControl = dynamic_cast<LLevelMeter*>(meter.Get());
    FUZZ_CHECK(meterControl);
    DriveMeter(window, *meterControl, script);
    meter->Close();

    RCPtr<LControl> progress = window.Make(u"progress", {{u"INITIAL_VALUE", texts[5]}});
    auto* progressControl = dynamic_cast<LProgressBar*>(progress.Get());
    FUZZ_CHECK(progressControl);
    DriveProgress(window, *progressControl);
    progress->Close();

    RCPtr<LControl> updown = window.Make(u"updown", {{u"INITIAL_VALUE", texts[7]}});
    auto* updownControl = dynamic_cast<LNumericUpDown*>(updown.Get());
    FUZZ_CHECK(updownControl);
    DriveUpDown(window, *updownControl, script, texts[6]);
    updown->Close();
    return 0;
}
