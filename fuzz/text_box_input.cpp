// A text box with a character filter driven by arbitrary input. A window host on headless window
// services holds a root control and the box; text is measured by the recording renderer (7
// pixels a character). The bytes are read as a sequence of actions, each an action byte (its
// low three bits pick the kind) and its operands:
// 0 a typed character (two bytes, a UTF-16 unit); 1 a key (a byte: key from a table, Ctrl,
// Shift, Alt, released); 2 a click (x, a byte from -20 to 235; a byte: Shift, Ctrl, double
// click); 3 an edit command (a byte, 0 to 4); 4 a selection (two bytes, first and last, -2 to
// 253); 5 the caret (a byte); 6 a scroll offset (a byte); 7 the filter (a byte: off, digits
// allowed, digits forbidden) or clipboard text (the next byte's count of characters).
// Checked after every action beyond the sanitizers: the caret, the selection and the anchor stay
// inside the text, and the caret rectangle is finite.
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/TextBox.h"
#include "VXFramework/Utilities/Storage/WrapperStringable.h"
#include "fuzz/FuzzCheck.h"
#include "tests/support/HeadlessWindowServices.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/TestFrameworkApp.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace VX;
using Text = StringT<WCHAR, char>;

namespace {

const char kSkin[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Skins><Application Name="FuzzApp">
  <Colorizers><Colorizer Name="Ink" ColorType="SolidFill" Color="0xFF000000"/></Colorizers>
  <Parts><Part Name="Ink" Width="1" Height="1" ResizeType="Stretch" ColorizerName="Ink"/></Parts>
  <Looks><Look Name="Plain">
    <ClientPart Name="Ink" OffsetLeft="2" OffsetTop="2" OffsetRight="-2" OffsetBottom="-2"/>
    <TextProperties TextLeftRel="0" TextRightRel="1" TextTopRel="0" TextBottomRel="1"
                    TextLeftAbs="2" TextRightAbs="-2" TextTopAbs="2" TextBottomAbs="-2"
                    TextHAlign="0" TextVAlign="0" TextForegroundPart="Ink"/>
  </Look></Looks>
  <LookLists><LookList Name="Box" NumLooks="12">
    <Look Name="Plain" Index="0"/><Look Name="Plain" Index="3"/><Look Name="Plain" Index="10"/>
  </LookList></LookLists>
  <Skins><Skin Name="Fuzz" FontName="DejaVu Sans" FontSize="10" FontStyle="0">
    <SubControl Name="root" Class="Fuzz.Control">
      <SubControl Name="box" Class="Framework.TextBox" TabStop="1" XPositionAbs="10"
                  YPositionAbs="10" XSizeAbs="200" YSizeAbs="24">
        <Skin Name="box" LookList="Box"/>
      </SubControl>
    </SubControl>
  </Skin></Skins>
</Application></Skins>)";

// The application, window and text box, made once.
struct Rig {
    Rig() {
        factory = LControlFactory::Create(u"FuzzApp");
        factory->PrepareSkinParse();
        FUZZ_CHECK(factory->ParseXML(reinterpret_cast<const BYTE*>(kSkin), sizeof(kSkin) - 1) ==
                   S_OK);
        factory->SetSkinIndex(0);
        factory->RegisterControlCreateFunction(u"Fuzz.Control", ControlCreator<LControl>);
        factory->RegisterControlCreateFunction(u"Framework.TextBox", ControlCreator<LTextBox>);
        app = test::TestFrameworkApp::Create(factory);
        app->SetDefaultFont(FindOrCreateFont(u"DejaVu Sans", 10, 0));
        renderer = test::RecordingRenderer::Create();
        app->SetRenderer(renderer);
        window = LRootWindow::Create(renderer, &services);
        app->AddRootWindow(window);
        window->CreateRootControl(u"root");
        box = RCPtr<LTextBox>(
            dynamic_cast<LTextBox*>(window->GetRootControl()->FindChild(u"box").Get()));
        FUZZ_CHECK(box);
    }

    test::HeadlessWindowServices services;
    RCPtr<LControlFactory> factory;
    RCPtr<test::TestFrameworkApp> app;
    RCPtr<test::RecordingRenderer> renderer;
    RCPtr<LRootWindow> window;
    RCPtr<LTextBox> box;
};

constexpr ULONG kKeys[] = {0x25, 0x27, 0x26, 0x28, 0x24, 0x23, 0x08, 0x2E,
                           0x0D, 0x09, 0x20, 0x41, 0x43, 0x56, 0x35, 0x74};

void Check(const LTextBox& box) {
    const LONG length = static_cast<LONG>(box.GetTextLength());
    FUZZ_CHECK(box.GetCaretIndex() >= 0 && box.GetCaretIndex() <= length);
    FUZZ_CHECK(box.GetSelectionLength() >= 0);
    if (box.GetSelectionLength() > 0)
        FUZZ_CHECK(box.GetSelectionStart() >= 0 &&
                   box.GetSelectionStart() + box.GetSelectionLength() <= length);
    FUZZ_CHECK(box.GetSelectionAnchor() >= 0 && box.GetSelectionAnchor() <= length);
    const RectT<float>& caret = box.GetCaretRect();
    FUZZ_CHECK(std::isfinite(caret.x) && std::isfinite(caret.y));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    LTextBox& box = *rig.box;
    box.characterFilter = Text();
    box.filterListsAllowed = true;
    box.SetText(u"");
    box.SetScrollOffset({0, 0});
    box.SetFocus(true);
    rig.app->SetClipboardText(nullptr);
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        const uint8_t action = next();
        switch (action & 7) {
        case 0: {
            const WCHAR unit = static_cast<WCHAR>(next() | (next() << 8));
            box.OnKeyDown(LKeyParam::Create(KeyCode{unit, 0, false}, true));
            break;
        }
        case 1: {
            const uint8_t operand = next();
            ULONG code = kKeys[operand & 15] << 16;
            if (operand & 0x10)
                code |= KeyCode::kCtrl;
            if (operand & 0x20)
                code |= KeyCode::kShift;
            if (operand & 0x40)
                code |= KeyCode::kAlt;
            if (!(operand & 0x80))
                code |= KeyCode::kPressed;
            box.OnKeyDown(LKeyParam::Create(KeyCode{code, 0, false}, true));
            break;
        }
        case 2: {
            const LONG x = static_cast<LONG>(next()) - 20;
            const uint8_t flags = next();
            ULONG modifiers = 0;
            if (flags & 1)
                modifiers |= 0x8;
            if (flags & 2)
                modifiers |= 0x1;
            RCPtr<LMouseButtonParam> press =
                LMouseButtonParam::Create(1, {x, 12}, modifiers, (flags & 4) != 0, 1);
            box.OnLeftDown(press);
            box.OnLeftClicked(press);
            break;
        }
        case 3:
            box.PerformEdit(next() % 5);
            break;
        case 4: {
            const LONG first = static_cast<LONG>(next()) - 2;
            const LONG last = static_cast<LONG>(next()) - 2;
            box.SelectRange(first, last);
            break;
        }
        case 5:
            box.SetCaret(next(), (action & 8) != 0);
            break;
        case 6:
            box.SetScrollOffset({static_cast<double>(next()), 0});
            break;
        default: {
            const uint8_t operand = next();
            if (action & 8) {
                std::u16string text(operand % 8, u'7');
                text += u"x y";
                rig.app->SetClipboardText(RCPtr<LRefCountedObject>(
                    LWrapperStringable<>::Create(Text(text.c_str())).Get()));
            } else {
                box.characterFilter = operand % 3 == 0 ? Text() : Text(u"0123456789");
                box.filterListsAllowed = operand % 3 != 2;
            }
            break;
        }
        }
        Check(box);
        box.UpdateLooks();
    }
    return 0;
}
