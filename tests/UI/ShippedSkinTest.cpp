// The shipped skin as the program builds it: every screen's parts by name and class in the
// control tree, the main control's fixed size, the sample-rate panel hidden, the skin texts, the
// image parts cut from the skin's one image, its image-only step buttons and slider thumb taking
// the pointer, and the tests' variant with the rate buttons.
#include "UI/Common/BufferSizePanel.h"
#include "UI/Common/DriverStandardPropertiesPanel.h"
#include "UI/Common/MainControl.h"
#include "UI/Common/SampleRatePanel.h"
#include "UI/DeviceView.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/ControlBase/DockedPart.h"
#include "VXFramework/ControlBase/LookDescriptor.h"
#include "VXFramework/ControlBase/VisualPart.h"
#include "VXFramework/ControlBase/VisualPartDescriptor.h"
#include "VXFramework/Controls/Button.h"
#include "VXFramework/Controls/ComboBox.h"
#include "VXFramework/Controls/Label.h"
#include "VXFramework/Controls/ListBox.h"
#include "VXFramework/Controls/Slider.h"
#include "VXFramework/Renderer/RectList.h"
#include "VXFramework/Renderer/Renderer.h"
#include "tests/UI/ScreenFixture.h"
#include "tests/UI/TestSkin.h"
#include "tests/support/RenderKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace ui::test {
namespace {

using VX::LControl;
using VX::RCPtr;
using Text = VX::StringT<WCHAR, char>;

struct Expected {
    const char* path;
    const char16_t* cls;
};

// Ends in "/", so a part's relative name can be appended directly. It is a plain char pointer, so
// callers wrap it in std::string before adding to it.
constexpr const char* kDsp = "viewDevice/panelDriverStandardProperties/";

// Paths start below the root control, which is checked on its own. The eight entries after the
// first are the direct children of "viewDevice"; the first test also compares that child count, so
// adding a part to the view means changing both.
const std::vector<Expected> kParts = {
    {"viewDevice", u"ControlPanel.View.Device"},
    {"viewDevice/labelProductName", u"Framework.Label"},
    {"viewDevice/labelProductPicture", u"Framework.Label"},
    {"viewDevice/panelDriverStandardProperties", u"ControlPanel.Panel.DriverStandardProperties"},
    {"viewDevice/labelStreamingStatus", u"Framework.Label"},
    {"viewDevice/buttonSupport", u"Framework.Button"},
    {"viewDevice/labelAttachedState", u"Framework.Label"},
    {"viewDevice/labelVersion", u"Framework.Label"},
    {"viewDevice/labelVersionNumber", u"Framework.Label"},
};

// Names here are relative to kDsp. No child count goes with this table, so further controls do not
// fail it; the rate-buttons variant relies on this and reuses the table unchanged.
const std::vector<Expected> kPanelParts = {
    {"comboBoxClockSource", u"Framework.ComboBox"},
    {"comboBoxClockSource/listBox", u"Framework.ListBox"},
    {"labelBufferInfo", u"Framework.Label"},
    {"labelClockExternalAbsent", u"Framework.Label"},
    {"labelClockRateMismatch", u"Framework.Label"},
    {"labelInputLatencyLabel", u"Framework.Label"},
    {"labelInputLatency", u"Framework.Label"},
    {"labelOutputLatencyLabel", u"Framework.Label"},
    {"labelOutputLatency", u"Framework.Label"},
    {"labelRoundTripLatencyLabel", u"Framework.Label"},
    {"labelRoundTripLatency", u"Framework.Label"},
    {"panelBufferSize", u"ControlPanel.Panel.BufferSize"},
    {"panelBufferSize/buttonDec", u"Framework.Button"},
    {"panelBufferSize/buttonInc", u"Framework.Button"},
    {"panelBufferSize/labelBufferSize", u"Framework.Label"},
    {"panelBufferSize/labelValue", u"Framework.Label"},
    {"panelBufferSize/slider", u"Framework.Slider"},
    {"panelBufferSize/comboBoxBuffer", u"Framework.ComboBox"},
    {"panelBufferSize/comboBoxBuffer/listBox", u"Framework.ListBox"},
    {"panelBufferSize/labelBufferSizePow2", u"Framework.Label"},
    {"panelSampleRate", u"ControlPanel.Panel.SampleRate"},
    {"panelSampleRate/comboBoxSampleRate", u"Framework.ComboBox"},
    {"panelSampleRate/labelSampleRate", u"Framework.Label"},
};

// Whether the control is of the C++ class the factory makes for the skin class.
bool MadeAs(const LControl* control, const Text& cls) {
    // Each branch turns the cast's pointer into the result: null, and so false, when the control
    // is null or of another type. An object of a class derived from the expected one passes too.
    if (cls == u"Framework.Label")
        return dynamic_cast<const VX::LLabel*>(control);
    if (cls == u"Framework.Button")
        return dynamic_cast<const VX::LButton*>(control);
    if (cls == u"Framework.ComboBox")
        return dynamic_cast<const VX::LComboBox*>(control);
    if (cls == u"Framework.ListBox")
        return dynamic_cast<const VX::LListBox*>(control);
    if (cls == u"Framework.Slider")
        return dynamic_cast<const VX::LSlider*>(control);
    if (cls == u"ControlPanel.Panel.BufferSize")
        return dynamic_cast<const VX::LBufferSizePanel*>(control);
    if (cls == u"ControlPanel.Panel.SampleRate")
        return dynamic_cast<const VX::LSampleRatePanel*>(control);
    if (cls == u"ControlPanel.Panel.DriverStandardProperties")
        return dynamic_cast<const VX::LDriverStandardPropertiesPanel*>(control);
    if (cls == u"ControlPanel.View.Device")
        return dynamic_cast<const VX::LDeviceView*>(control);
    if (cls == u"ControlPanel.MainControl")
        return dynamic_cast<const VX::LMainControl*>(control);
    // A class name without a branch above is reported by name instead of only looking like a
    // failed cast. A new class in the tables needs a branch here.
    ADD_FAILURE() << "no C++ class known for " << cls.ToNarrow().c_str();
    return false;
}

// The application started: the program's factory with the framework's and the screens' classes.
struct Rig {
    // The member `screens` is fully constructed before this body runs. EXPECT is used because
    // gtest's ASSERT macros return from the function and cannot be used in a constructor; a failed
    // start is therefore reported and the test goes on.
    Rig() { EXPECT_EQ(screens.Start(), S_OK); }
    ScreenFixture screens;
};

// [64, 4096, 32]
VX::Variant LinearRange() {
    // Minimum, maximum and step. 512 lies on this grid, as 64 + 14 * 32, and the next entry up is
    // 544, the size the step-button test expects after one click.
    VX::Variant elements[3];
    elements[0].SetInt(64);
    elements[1].SetInt(4096);
    elements[2].SetInt(32);
    VX::Variant range;
    range.SetElements(elements, 3);
    return range;
}

// Returns void because ASSERT_TRUE leaves the function it stands in. A missing part thus ends the
// walk through this table only, and the calling test continues. A prefix that is given must end in
// "/".
void ExpectParts(ScreenFixture& screens, const std::vector<Expected>& parts,
                 const std::string& prefix = {}) {
    for (const Expected& part : parts) {
        const std::string path = prefix + part.path;
        RCPtr<LControl> control = screens.Find(path);
        ASSERT_TRUE(control) << path;
        // The class name comes from the skin's descriptor, while MadeAs looks at the object
        // itself, so the pair also catches a factory that maps a right name to the wrong C++
        // class.
        EXPECT_EQ(control->GetDescriptor()->className, Text(part.cls)) << path;
        EXPECT_TRUE(MadeAs(control.Get(), part.cls)) << path;
    }
}

TEST(ShippedSkinTest, EveryScreenHasItsPartsWithTheirClasses) {
    Rig rig;
    RCPtr<LControl> root = rig.screens.Show();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetName(), Text(u"mainControl"));
    EXPECT_EQ(root->GetDescriptor()->className, Text(u"ControlPanel.MainControl"));
    EXPECT_TRUE(MadeAs(root.Get(), u"ControlPanel.MainControl"));
    EXPECT_EQ(root->GetChildren().GetCount(), 1u) << "the device view is the main control's child";
    ExpectParts(rig.screens, kParts);
    EXPECT_EQ(rig.screens.Find("viewDevice")->GetChildren().GetCount(), 8u);
    ExpectParts(rig.screens, kPanelParts, kDsp);
    // The context menu is a second top-level control and not part of the tree that Show() built,
    // so it is looked up in the factory.
    EXPECT_TRUE(rig.screens.factory->FindTopLevelDescriptor(u"contextMenu"));

    // The sample-rate panel is hidden by the skin.
    RCPtr<LControl> rates = rig.screens.Find(std::string(kDsp) + "panelSampleRate");
    // The descriptor holds what the skin says; the next check asks the control made from it, so a
    // flag that is read but not applied would show.
    EXPECT_FALSE(rates->GetDescriptor()->layout->isVisible);
    EXPECT_FALSE(rates->IsVisible(false));
    EXPECT_TRUE(rig.screens.Find(std::string(kDsp) + "panelBufferSize")->IsVisible(true));

    // The buffer-size panel found all its parts: a linear range shows the slider's side.
    auto* buffer = dynamic_cast<VX::LBufferSizePanel*>(
        rig.screens.Find(std::string(kDsp) + "panelBufferSize").Get());
    ASSERT_TRUE(buffer);
    // Set on the panel directly and not through the device, so the parts can be read at once, with
    // no idle pass in between.
    EXPECT_EQ(buffer->SetBufferSizeRange(LinearRange()), S_OK);
    EXPECT_EQ(buffer->SetBufferSize(512), S_OK);
    // Despite its name, labelBufferSizePow2 belongs to the side shown for a linear range. The text
    // table in the next test gives it the same text as labelBufferSize.
    for (const char* part :
         {"slider", "buttonInc", "buttonDec", "labelValue", "labelBufferSizePow2"})
        EXPECT_TRUE(buffer->FindChild(Text(part))->IsVisible(true)) << part;
    EXPECT_FALSE(buffer->FindChild(u"comboBoxBuffer")->IsVisible(false));
    EXPECT_EQ(buffer->FindChild(u"labelValue")->GetText(), Text(u"512"));
}

TEST(ShippedSkinTest, TheMainControlHasOneSizeAndTheScreensTheirSkinTexts) {
    Rig rig;
    RCPtr<LControl> root = rig.screens.Show();
    ASSERT_TRUE(root);
    const VX::LLayoutDescriptor& layout = *root->GetDescriptor()->layout;
    EXPECT_EQ(layout.xMinSize.abs, 295);
    EXPECT_EQ(layout.xMaxSize.abs, 295);
    EXPECT_EQ(layout.yMinSize.abs, 185);
    EXPECT_EQ(layout.yMaxSize.abs, 185);
    // One size above and one below the fixed size, so that both bounds are exercised: 400 x 300
    // has to be held down by the maximum, 100 x 100 raised by the minimum.
    for (VX::PointT<LONG> asked : {VX::PointT<LONG>{400, 300}, VX::PointT<LONG>{100, 100}}) {
        VX::PointT<LONG> size = asked;
        // The size is corrected in place, so the argument is both the request and the result.
        rig.screens.window->ConstrainClientSize(size);
        EXPECT_EQ(size.x, 295);
        EXPECT_EQ(size.y, 185);
    }
    // The test runs no idle pass of its own before reading these, so they are the texts the
    // controls start with, such as "N/A" for the version number.
    const std::vector<std::pair<std::string, const char16_t*>> texts = {
        {"viewDevice/labelProductName", u"Tavrin"},
        {"viewDevice/labelVersion", u"Version"},
        {"viewDevice/labelVersionNumber", u"N/A"},
        {std::string(kDsp) + "panelBufferSize/labelBufferSize", u"Preferred Buffer Size"},
        {std::string(kDsp) + "panelBufferSize/labelBufferSizePow2", u"Preferred Buffer Size"},
        {std::string(kDsp) + "panelSampleRate/labelSampleRate", u"Sample Rate"},
    };
    for (const auto& [path, text] : texts)
        EXPECT_EQ(rig.screens.Find(path)->GetText(), Text(text)) << path;
}

TEST(ShippedSkinTest, ImagePartsAreCutFromTheSkinsImage) {
    Rig rig;
    // Counting keeps the loop from passing emptily: if no part had an image, none of the checks
    // inside it would run.
    ULONG images = 0;
    for (const auto& [name, part] : rig.screens.factory->GetParts()) {
        if (part->imageFile.IsEmpty())
            continue;
        ++images;
        EXPECT_EQ(part->imageFile, Text(u"::tavrin.png")) << name.ToNarrow().c_str();
        // A counted copy: letting it go empties the descriptor's cache again.
        const RCPtr<VX::LVisualPart> visual = part->GetVisualPart();
        ASSERT_TRUE(visual) << name.ToNarrow().c_str() << " was not loaded";
        // Since the parts share one image, a loaded size equal to the part's declared size shows
        // that the part's own piece was cut out and not the whole image.
        EXPECT_EQ(visual->GetWidth(), part->size.width) << name.ToNarrow().c_str();
        EXPECT_EQ(visual->GetHeight(), part->size.height) << name.ToNarrow().c_str();
    }
    EXPECT_EQ(images, 24u);
    // The window's background is opaque everywhere; the icons are transparent at their corners.
    const auto& parts = rig.screens.factory->GetParts();
    const RCPtr<VX::LVisualPart> background =
        parts.at(u"RB27_Tav.DeviceView.Background")->GetVisualPart();
    // The first pixel, the last pixel of a 295 x 185 area (294 and 184, counting from 0) and one
    // near the middle.
    for (VX::PointT<LONG> at :
         {VX::PointT<LONG>{0, 0}, VX::PointT<LONG>{294, 184}, VX::PointT<LONG>{150, 100}})
        EXPECT_EQ(background->GetColorAtPoint(at) >> 24, 0xFFu);
    const RCPtr<VX::LVisualPart> info = parts.at(u"Icon.Harlex.Info")->GetVisualPart();
    EXPECT_EQ(info->GetColorAtPoint(VX::PointT<LONG>{0, 0}) >> 24, 0u);
    EXPECT_EQ(info->GetColorAtPoint(VX::PointT<LONG>{8, 8}) >> 24, 0xFFu);
}

// The shipped skin document as the factory reads it from the program's resources: its
// declaration, root element and section order, the four colorizers, the parts cut from the one
// image and the colour parts, the text rectangles, the look-list sizes, the default font and the
// two top-level controls.
TEST(ShippedSkinTest, TheShippedSkinIsTheOneTheProgramDescribes) {
    const std::string document = ShippedSkinDocument();
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(document.rfind(R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>)", 0), 0u);
    // The declaration and the root element must be separated by a single line feed; a carriage
    // return before it would make the search fail.
    EXPECT_NE(document.find("?>\n<Veltro_Skin_Definitions>"), std::string::npos);
    // Holds the offset of the section before, so each section must start later in the text. A
    // missing one leaves npos here, the largest size_t, and the sections after it then fail as
    // well.
    size_t previous = 0;
    for (const char* section : {"<Colorizers>", "<Parts>", "<Looks>", "<LookLists>", "<Skins>"}) {
        const size_t at = document.find(section);
        EXPECT_TRUE(at != std::string::npos && at > previous) << section;
        previous = at;
    }
    EXPECT_EQ(document.find("<CreateParam"), std::string::npos) << "no create parameters";

    // A factory without an application or a GDI+ session is enough here, since the test reads
    // descriptors only and loads no images.
    RCPtr<VX::LControlFactory> factory = VX::LControlFactory::Create(u"Tavrin");
    factory->SetResourceFolder(u"::");
    // The resource folder is set before the load, and the image names checked below carry the same
    // "::". A failed load ends the test, as the rest depends on its result.
    ASSERT_EQ(factory->LoadSkins(u"::APP_SKINS"), 0);
    EXPECT_EQ(factory->GetApplicationName(), Text(u"RB27_Tav"));

    const std::map<Text, std::uint32_t> colours = {{u"ActiveBorder", 0xFFB4B4B4},
                                                   {u"DefaultTextColor", 0xFF000000},
                                                   {u"LightGray", 0xFFD3D3D3},
                                                   {u"Blue", 0xFF0000FF}};
    // Equal counts together with every expected name being present mean that the factory holds
    // these four colorizers and no others.
    EXPECT_EQ(factory->GetColorizers().size(), colours.size());
    for (const auto& [name, argb] : colours) {
        ASSERT_TRUE(factory->GetColorizers().count(name)) << name.ToNarrow().c_str();
        const VX::LColorizer& colorizer = *factory->GetColorizers().at(name);
        EXPECT_EQ(colorizer.colorType, VX::LColorizer::kSolidFill) << name.ToNarrow().c_str();
        EXPECT_EQ(colorizer.color.ToARGB(), argb) << name.ToNarrow().c_str();
    }

    ULONG images = 0, colourParts = 0, notTiled = 0;
    for (const auto& [name, part] : factory->GetParts()) {
        // A part with an image is counted as an image part even if it also has a colorizer. The
        // totals below, 24 + 5 = 29, equal the number of parts, so no part is without both.
        if (!part->imageFile.IsEmpty()) {
            ++images;
            EXPECT_EQ(part->imageFile, Text(u"::tavrin.png")) << name.ToNarrow().c_str();
        } else if (part->colorizer) {
            ++colourParts;
        }
        // The comparison is evaluated first and adds 1 for each part whose resizeType is not 1.
        notTiled += part->resizeType != 1;
    }
    EXPECT_EQ(images, 24u);
    EXPECT_EQ(colourParts, 5u);
    EXPECT_EQ(factory->GetParts().size(), 29u);
    EXPECT_EQ(notTiled, 2u) << "all parts but two tile";

    for (const auto& [name, look] : factory->GetLooks()) {
        // Adds the look's name to any failure in this iteration, so the checks below need not
        // repeat it.
        SCOPED_TRACE(name.ToNarrow().c_str());
        ASSERT_TRUE(look->hasText);
        // The relative values give the edges as fractions of the control, and the absolute ones
        // shift them in pixels, which is why the right-hand offsets are zero or negative. With 4
        // and -16, a control 100 wide has its text between 4 and 84. The fractions 0, 0.5 and 1
        // are exact in a float, so comparing with == is sound.
        EXPECT_EQ(look->textLeftRel, 0.0f);
        EXPECT_EQ(look->textTopRel, 0.0f);
        EXPECT_EQ(look->textRightRel, 1.0f);
        EXPECT_EQ(look->textBottomRel, 1.0f);
        EXPECT_TRUE(look->textLeftAbs == 0 || look->textLeftAbs == 4 || look->textLeftAbs == 7)
            << look->textLeftAbs;
        EXPECT_TRUE(look->textRightAbs == 0 || look->textRightAbs == -4 ||
                    look->textRightAbs == -16)
            << look->textRightAbs;
        EXPECT_EQ(look->textTopAbs, 0);
        EXPECT_EQ(look->textBottomAbs, 0);
        EXPECT_TRUE(look->textHAlign == 0.0f || look->textHAlign == 0.5f) << look->textHAlign;
        EXPECT_EQ(look->textVAlign, 0.5f);
    }
    // A combo box: the centre piece between the left cap and the arrow's cap.
    const VX::LLookDescriptor& combo = *factory->GetLooks().at(u"ComboBox.Harlex.Closed");
    // Checked with ASSERT because the next lines dereference it.
    ASSERT_TRUE(combo.clientPart);
    EXPECT_EQ(combo.clientPart->part->name, Text(u"ComboBox.Harlex.Closed.c"));
    // The centre starts 4 pixels in from the left edge and ends 13 short of the right one, leaving
    // room for the caps. The extra parentheses keep the macro from splitting its arguments at the
    // commas inside the braces.
    EXPECT_EQ((std::vector<LONG>{combo.clientPart->left, combo.clientPart->top,
                                 combo.clientPart->right, combo.clientPart->bottom}),
              (std::vector<LONG>{4, 0, -13, 0}));
    // The first docked part is taken as the left cap, so the order of the parts in the skin
    // matters here.
    ASSERT_GE(combo.nonClientParts.GetCount(), 1u);
    const VX::LDockedPart& cap = *combo.nonClientParts.GetAt(0);
    EXPECT_EQ(cap.part->name, Text(u"ComboBox.Harlex.Closed.l"));
    EXPECT_EQ(cap.left, 0);
    EXPECT_EQ(cap.top, 0);
    EXPECT_EQ(cap.width, cap.part->size.width);
    EXPECT_EQ(factory->GetLooks().at(u"PopupMenu.Harlex")->nonClientParts.GetCount(), 8u);

    for (const auto& [name, list] : factory->GetLookLists()) {
        const ULONG n = list->GetCount();
        // A list of any other length, an empty one included, fails with its name and length.
        EXPECT_TRUE(n == 1 || n == 2 || n == 3 || n == 7 || n == 14)
            << name.ToNarrow().c_str() << " has " << n;
    }

    // Must hold before the skin at index 0 is read.
    ASSERT_EQ(factory->GetSkinCount(), 1);
    const RCPtr<VX::LControlDescriptor>& skin = factory->GetSkinRoot(0);
    ASSERT_TRUE(skin && skin->skin);
    EXPECT_EQ(skin->skin->name, Text(u"RB27_TavDefault"));
    Text face;
    float size = 0;
    // The three results start with values that differ from the expected ones, so a GetSkinFont
    // that returned 0 without filling them in would still fail.
    LONG style = -1;
    EXPECT_EQ(factory->GetSkinFont(face, size, style), 0);
    EXPECT_EQ(face, Text(u"Arial"));
    EXPECT_EQ(size, 9.0f);
    EXPECT_EQ(style, 0);
    std::vector<std::string> topLevel;
    for (ULONG i = 0; i < skin->children.GetCount(); ++i)
        topLevel.push_back(skin->children.GetAt(i)->name.ToNarrow().c_str());
    // Comparing the whole list fails on a missing, an additional or a reordered top-level control.
    EXPECT_EQ(topLevel, (std::vector<std::string>{"mainControl", "contextMenu"}));
    EXPECT_EQ(factory->GetLookLists().at(u"Transparent")->GetCount(), 1u);
    EXPECT_EQ(factory->FindTopLevelDescriptor(u"mainControl")->skin->name,
              Text(u"ControlPanel.MainControl"));
}

// Whether two 0xRRGGBB colours differ by at most 12 in each channel.
bool Near(std::uint32_t a, std::uint32_t b) {
    // Shifts 0, 8 and 16 pick blue, green and red; alpha is ignored. The channels are made int
    // before subtracting, since an unsigned difference would wrap. 0xFE against 0xF2 differs by 12
    // and passes, against 0xF1 by 13 and does not.
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                     static_cast<int>((b >> shift) & 0xFF)) > 12)
            return false;
    return true;
}

// Whether any pixel of the area is near the colour, stopping at the first. The right and bottom
// edges are excluded: {204, 111, 16, 16} covers x 204 to 219 and y 111 to 126. An empty area gives
// false.
bool AnyIn(const VX::test::TestWindow& window, VX::RectT<int> area, std::uint32_t colour) {
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            if (Near(window.Pixel(x, y), colour))
                return true;
    return false;
}

// The main control drawn by the GDI+ renderer into a window of its size, in linear mode at 512
// (written to test-output/ui/shipped_main_control.png).
TEST(ShippedSkinTest, TheMainControlDrawsTheSkinsImageAndTexts) {
    Rig rig;
    VX::test::TestWindow target(295, 185);
    RCPtr<VX::LRenderer> renderer =
        VX::LRenderer::Create(VX::kRendererGdiPlus, {0, 0, 295, 185}, target.Get());
    RCPtr<VX::LRenderContextInfo> context;
    ASSERT_EQ(renderer->InitRenderContextInfo({0, 0, 295, 185}, target.Get(), false, context),
              S_OK);
    // The root window is built by hand because Show() lays the control out in 400 x 300, while
    // this drawing needs a client area of exactly the control's size and the GDI+ renderer made
    // above.
    rig.screens.services.clientSize = {295, 185};
    rig.screens.window = VX::LRootWindow::Create(renderer, &rig.screens.services);
    rig.screens.app->AddRootWindow(rig.screens.window);
    ASSERT_EQ(rig.screens.window->CreateRootControl(u"mainControl"), S_OK);
    auto* buffer = dynamic_cast<VX::LBufferSizePanel*>(
        rig.screens.Find(std::string(kDsp) + "panelBufferSize").Get());
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->SetBufferSizeRange(LinearRange()), S_OK);
    EXPECT_EQ(buffer->SetBufferSize(512), S_OK);
    VX::LRectList dirty;
    // Whatever the window has marked so far is taken first, then the full client area is added, so
    // everything is painted however little was marked. The same list goes to the render context
    // and to Paint.
    rig.screens.window->TakeDirtyRects(dirty);
    dirty.AddRect(RECT{0, 0, 295, 185});
    context->GetDirtyList().AddList(dirty);
    renderer->RenderStart(context);
    rig.screens.window->Paint(dirty);
    renderer->RenderFinish(context);
    const bool dumped = target.DumpPng(VX::test::TestOutputFile("ui/shipped_main_control.png"));
    // The background image, the device's picture and the step buttons in their places, and the
    // black text of the product name on the light header band.
    EXPECT_TRUE(Near(target.Pixel(4, 3), 0xFEFEFE)) << std::hex << target.Pixel(4, 3);
    EXPECT_TRUE(Near(target.Pixel(200, 180), 0xE2E5E9)) << std::hex << target.Pixel(200, 180);
    EXPECT_TRUE(Near(target.Pixel(70, 37), 0x4FC3F7)) << std::hex << target.Pixel(70, 37);
    // Searching the button's whole 16 x 16 square for the glyph and then for the face avoids
    // depending on the exact pixels each one covers.
    EXPECT_TRUE(AnyIn(target, {204, 111, 16, 16}, 0x1A1D21)) << "the plus glyph";
    EXPECT_TRUE(AnyIn(target, {204, 111, 16, 16}, 0xE4E8EC)) << "the plus button's face";
    // The dark glyph colour 0x1A1D21 could not pass for this black: its smallest channel, 0x1A, is
    // 26, beyond the 12 that Near allows.
    EXPECT_TRUE(AnyIn(target, {90, 6, 195, 20}, 0x000000)) << "the product name";
    EXPECT_FALSE(AnyIn(target, {20, 160, 100, 2}, 0x000000)) << "no text off the labels";
    EXPECT_TRUE(dumped);
    // The rig is declared first and so destroyed last, and its window outlives the local target.
    // Taking the window out of the application here happens while the target and renderer still
    // exist.
    rig.screens.app->RemoveRootWindow(rig.screens.window);
}

// The shipped screens shown, the device's range made linear, [64, 4096, 32], at 512: the
// buffer-size panel once it shows that, else null.
VX::LBufferSizePanel* ShowLinearAt512(ScreenFixture& screens) {
    if (!screens.Show())
        return nullptr;
    // The pointer is borrowed: the control tree keeps the panel alive, not the temporary from
    // Find. If the panel is missing, the cast yields null, which is caught below.
    auto* buffer = dynamic_cast<VX::LBufferSizePanel*>(
        screens.Find(std::string(kDsp) + "panelBufferSize").Get());
    const VX::Variant range = LinearRange();
    VX::Variant size;
    size.SetInt(512);
    // Changes made on the device's side: parameter 3 takes the range and parameter 2 the size. The
    // short-circuit sets the range first, and an error from either call gives null.
    if (!buffer || screens.sim->SetValue("dev-1", 3, &range, 1) != 0 ||
        screens.sim->SetValue("dev-1", 2, &size, 1) != 0)
        return nullptr;
    // The panel learns of both changes only through the engine, so idle passes are needed. Range
    // and size are set by separate calls, hence the wait for the linear mode and the text
    // together.
    const bool shown = screens.IdleUntil([&] {
        return buffer->IsLinear() && buffer->FindChild(u"labelValue")->GetText() == Text(u"512");
    });
    return shown ? buffer : nullptr;
}

// The step buttons are drawn by images alone: the window finds them under the pointer where
// their images are opaque, and a click steps the device's size by the granularity.
TEST(ShippedSkinTest, TheImageOnlyStepButtonsAreHitAndStepTheDevicesBufferSize) {
    Rig rig;
    VX::LBufferSizePanel* buffer = ShowLinearAt512(rig.screens);
    ASSERT_TRUE(buffer) << "the device's linear range at 512";
    struct Step {
        const char* button;
        const char* size;
    };
    // The order matters, since each step starts where the last one ended: 512 + 32 = 544, then 544
    // - 32 = 512.
    for (const Step& step : {Step{"buttonInc", "544"}, Step{"buttonDec", "512"}}) {
        SCOPED_TRACE(step.button);
        const RCPtr<LControl> button = buffer->FindChild(Text(step.button));
        ASSERT_TRUE(button);
        // With no looks the loop below would check nothing and still pass.
        ASSERT_GT(button->GetLookCount(), 0u);
        for (ULONG i = 0; i < button->GetLookCount(); ++i) {
            const VX::LLookDescriptor& look =
                *button->GetLook(static_cast<LONG>(i))->GetDescriptor();
            ASSERT_TRUE(look.clientPart && look.clientPart->part) << i;
            EXPECT_FALSE(look.clientPart->part->imageFile.IsEmpty())
                << "look " << i << ": an image";
            EXPECT_EQ(look.nonClientParts.GetCount(), 0u) << "look " << i << ": nothing else";
        }
        VX::PointT<LONG> local{0, 0};
        EXPECT_EQ(rig.screens.window->ControlAtPoint(ScreenFixture::Centre(button), local, true),
                  button);
        const std::string set =
            std::string("XCTL_SetParamValue(dev-1, 2, int32 ") + step.size + ") -> 0";
        // Taken before the click, so calls already in the log do not count towards it.
        const std::size_t before = rig.screens.sim.log.Count(set);
        rig.screens.Click(button);
        // Waits for the device call and for the label, so the new size must have been both
        // requested and shown by the panel.
        EXPECT_TRUE(rig.screens.IdleUntil([&] {
            return rig.screens.sim.log.Count(set) == before + 1 &&
                   buffer->FindChild(u"labelValue")->GetText() == Text(step.size);
        })) << set;
    }
}

// The buffer slider dragged by the user across many entries on the shipped screens: the device is
// asked for the final entry's size once, when the drag ends.
TEST(ShippedSkinTest, ADragOfTheBufferSliderRequestsOnlyTheFinalSizeOnce) {
    Rig rig;
    VX::LBufferSizePanel* buffer = ShowLinearAt512(rig.screens);
    ASSERT_TRUE(buffer) << "the device's linear range at 512";
    auto* slider = dynamic_cast<VX::LSlider*>(buffer->FindChild(u"slider").Get());
    ASSERT_TRUE(slider && slider->GetThumb());
    // Stops after the parameter's comma, so it counts requests for any size; the check at the end
    // uses this to rule out sizes other than the final one.
    const std::string sets = "XCTL_SetParamValue(dev-1, 2,";
    const std::size_t before = rig.screens.sim.log.Count(sets);
    const ULONG startIndex = buffer->GetCurrentIndex();

    const VX::PointT<double> corner = slider->GetThumb()->GetRectInRoot();
    // A few pixels in from the thumb's top left corner, to land on its image.
    const LONG x = static_cast<LONG>(corner.x) + 5;
    const LONG y = static_cast<LONG>(corner.y) + 8;
    rig.screens.Press({x, y});
    // The thumb is an image, hit where it is opaque.
    for (LONG dx = 4; dx <= 80; dx += 4) {
        rig.screens.Move({x + dx, y});
        rig.screens.Idle();
    }
    EXPECT_EQ(rig.screens.sim.log.Count(sets), before) << "nothing asked while the thumb moves";
    rig.screens.Release({x + 80, y});
    // Read from the panel after the release, since the entry reached depends on the slider's
    // geometry.
    const ULONG final = buffer->IndexToSize(buffer->GetCurrentIndex());
    // The drag must pass more than five entries; otherwise a single request at the end would prove
    // little.
    EXPECT_GT(buffer->GetCurrentIndex(), startIndex + 5);
    const std::string set = sets + " int32 " + std::to_string(final) + ")";
    EXPECT_TRUE(rig.screens.IdleUntil([&] { return rig.screens.sim.log.Count(set) == 1; })) << set;
    // Together with the wait above: one request for the final size, and none for any other.
    EXPECT_EQ(rig.screens.sim.log.Count(sets), before + 1);
}

TEST(ShippedSkinTest, TheTestVariantShowsTheSampleRatePanelWithTwoRateButtons) {
    Rig rig;
    // The rig has already started, and Show() comes after, as the variant must be the current skin
    // when the controls are made.
    rig.screens.UseSkin(RateButtonsSkinDocument());
    ASSERT_TRUE(rig.screens.Show());
    // The variant only adds to the shipped skin's parts, so the same two tables must still hold.
    ExpectParts(rig.screens, kParts);
    ExpectParts(rig.screens, kPanelParts, kDsp);
    const std::string rates = std::string(kDsp) + "panelSampleRate";
    EXPECT_TRUE(rig.screens.Find(rates)->GetDescriptor()->layout->isVisible);
    ExpectParts(rig.screens,
                {{"button44100", u"Framework.Button"}, {"button48000", u"Framework.Button"}},
                rates + "/");
}

} // namespace
} // namespace ui::test
