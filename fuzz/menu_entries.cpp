// Menu definitions of a string table on arbitrary input. The first byte's bit 0 picks the order in
// which the entries reach the builder: as given, or sorted by key as a string table hands them
// out; the rest is UTF-16 units: lines (split at U+000A) of "key=value" (a line without "=" is a
// key with an empty value).
// Builds here stop at kFuzzBuildItems items, not the framework's 65,536: a few hundred bytes of
// sub-menus named twice each reach any bound, and a build's cost is linear in its items, so a
// lower bound keeps every run short and loses no path.
// Checked beyond the sanitizers: the build ends with a level, within the item and depth bounds;
// every item points back to its level; separators and sub-menu items carry no command; a copy
// has the same tree; item states read back as stored; releasing the tree leaves nothing (the leak
// checker).
// The same entries (as the unique keys of a string table) are then a menu bar's property table:
// the bar made from them ends, adds run-time menus only when the "MENU_LABEL.<n>" titles and the
// "CONTEXT_MENU" menus pair up, each within the item bound, and closes leaving nothing.
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/ComboMenu.h"
#include "VXFramework/Controls/MainMenu.h"
#include "VXFramework/Controls/MenuDescriptor.h"
#include "VXFramework/Controls/MenuListBoxItem.h"
#include "VXFramework/Controls/PopupMenu.h"
#include "VXFramework/Notification/Notification.h"
#include "fuzz/FuzzCheck.h"
#include "tests/support/HeadlessWindowServices.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/TestFrameworkApp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace VX;
using Text = StringT<WCHAR, char>;

namespace {

constexpr ULONG kFuzzBuildItems = 1024;

Text FromUnits(std::vector<WCHAR> units) {
    units.push_back(0);
    return Text(units.data());
}

// The number of items below the level; depth becomes the number of item levels.
ULONG CheckLevel(const LMenuDescriptor& level, ULONG& depth) {
    ULONG count = level.GetItemCount();
    depth = 0;
    for (ULONG i = 0; i < level.GetItemCount(); ++i) {
        const RCPtr<LMenuItemDescriptor>& item = level.items.GetAt(i);
        FUZZ_CHECK(item && item->GetParent().Get() == &level);
        FUZZ_CHECK(item->enabled && !item->checked && item->hotKeyText.IsEmpty());
        if (item->separator)
            FUZZ_CHECK(item->label.IsEmpty() && item->command.IsEmpty() &&
                       item->GetItemCount() == 0);
        if (item->GetItemCount() > 0)
            FUZZ_CHECK(item->command.IsEmpty());
        const ULONG length = item->command.GetLength();
        FUZZ_CHECK(length == 0 || item->command.c_str()[length - 1] != u'.');
        LMenuItemInfo info;
        FUZZ_CHECK(level.GetItemInfo(i, info) == S_OK);
        FUZZ_CHECK(info == (LMenuItemInfo{true, false, item->label}));
        ULONG below = 0;
        count += CheckLevel(*item, below);
        depth = std::max(depth, below + 1);
    }
    LMenuItemInfo info{true, true, u"x"};
    FUZZ_CHECK(level.GetItemInfo(level.GetItemCount(), info) == E_INVALIDARG);
    FUZZ_CHECK(info == (LMenuItemInfo{false, false, Text()}));
    return count;
}

void CheckSame(const LMenuDescriptor& a, const LMenuDescriptor& b) {
    FUZZ_CHECK(a.GetItemCount() == b.GetItemCount());
    for (ULONG i = 0; i < a.GetItemCount(); ++i) {
        const LMenuItemDescriptor& x = *a.items.GetAt(i);
        const LMenuItemDescriptor& y = *b.items.GetAt(i);
        FUZZ_CHECK(&x != &y && x.label == y.label && x.command == y.command &&
                   x.statusText == y.statusText && x.separator == y.separator);
        CheckSame(x, y);
    }
}

const char kSkin[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Skins><Application Name="FuzzApp">
  <Colorizers><Colorizer Name="Ink" ColorType="SolidFill" Color="0xFF000000"/></Colorizers>
  <Parts><Part Name="Ink" Width="1" Height="1" ResizeType="Stretch" ColorizerName="Ink"/></Parts>
  <Looks><Look Name="Plain">
    <ClientPart Name="Ink" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
    <TextProperties TextLeftRel="0" TextRightRel="1" TextTopRel="0" TextBottomRel="1"
                    TextLeftAbs="0" TextRightAbs="0" TextTopAbs="0" TextBottomAbs="0"
                    TextHAlign="0" TextVAlign="0" TextForegroundPart="Ink"/>
  </Look></Looks>
  <LookLists>
    <LookList Name="One" NumLooks="1"><Look Name="Plain" Index="0"/></LookList>
    <LookList Name="Row" NumLooks="14"><Look Name="Plain" Index="0"/></LookList>
  </LookLists>
  <Skins><Skin Name="Fuzz" FontName="DejaVu Sans" FontSize="10" FontStyle="0">
    <SubControl Name="root" Class="Fuzz.Control"><Skin Name="root" LookList="One"/></SubControl>
    <SubControl Name="bar" Class="Fuzz.MainMenu" XSizeAbs="400" YSizeAbs="20">
      <SubControl Name="templateMenu" Class="Framework.ComboMenu" XSizeAbs="60" YSizeAbs="20">
        <Skin Name="templateMenu" LookList="One"/>
        <SubControl Name="popupMenu" Class="Framework.PopupMenu" YPositionAbs="20"
                    XSizeAbs="100" YSizeAbs="16">
          <Skin Name="popupMenu" LookList="One"/>
          <SubControl Name="templateItem" Class="Framework.MenuItem" TabStop="-1"
                      XSizeToControl="Client" XSizeRel="1" XSizeAbs="0" YSizeAbs="16">
            <Skin Name="templateItem" LookList="Row"/>
          </SubControl>
        </SubControl>
      </SubControl>
    </SubControl>
  </Skin></Skins>
</Application></Skins>)";

// A menu bar whose property table is the input's.
class FuzzBar : public LMainMenu {
public:
    FuzzBar(const RCPtr<LControl>& parent, const Text& name) : LMainMenu(parent, name) {}
    RCPtr<LStringTable> GetPropertyTable() const override { return Table(); }
    static RCPtr<LStringTable>& Table() {
        static RCPtr<LStringTable> table;
        return table;
    }

protected:
    ~FuzzBar() override = default;
};

// The application and a window whose root control takes the bars, made once.
struct Rig {
    Rig() {
        factory = LControlFactory::Create(u"FuzzApp");
        factory->PrepareSkinParse();
        FUZZ_CHECK(factory->ParseXML(reinterpret_cast<const BYTE*>(kSkin), sizeof(kSkin) - 1) ==
                   S_OK);
        factory->SetSkinIndex(0);
        factory->RegisterControlCreateFunction(u"Fuzz.Control", ControlCreator<LControl>);
        factory->RegisterControlCreateFunction(u"Fuzz.MainMenu", ControlCreator<FuzzBar>);
        factory->RegisterControlCreateFunction(u"Framework.ComboMenu", ControlCreator<LComboMenu>);
        factory->RegisterControlCreateFunction(u"Framework.PopupMenu", ControlCreator<LPopupMenu>);
        factory->RegisterControlCreateFunction(u"Framework.MenuItem",
                                               ControlCreator<LMenuListBoxItem>);
        app = test::TestFrameworkApp::Create(factory);
        // Notifications are recycled, as the application's startup has them.
        SetNotificationPooling(true);
        app->SetDefaultFont(FindOrCreateFont(u"DejaVu Sans", 10, 0));
        renderer = test::RecordingRenderer::Create();
        app->SetRenderer(renderer);
        window = LRootWindow::Create(renderer, &services);
        app->AddRootWindow(window);
        window->CreateRootControl(u"root");
        FUZZ_CHECK(window->GetRootControl());
    }

    test::HeadlessWindowServices services;
    RCPtr<LControlFactory> factory;
    RCPtr<test::TestFrameworkApp> app;
    RCPtr<test::RecordingRenderer> renderer;
    RCPtr<LRootWindow> window;
};

void CheckBar(const std::vector<LMenuDescriptor::Entry>& lines) {
    static Rig rig;
    LStringTable::Entries table;
    for (const auto& [key, value] : lines)
        table.emplace(key, value);
    FuzzBar::Table() = LStringTable::Create(table);
    const RCPtr<LControl>& root = rig.window->GetRootControl();
    RCPtr<LMainMenu> bar = RCPtr<LMainMenu>::DynamicCast(
        rig.factory->CreateControl(rig.factory->FindTopLevelDescriptor(u"bar"), root));
    FuzzBar::Table() = nullptr;
    FUZZ_CHECK(bar && bar->GetFixedMenuCount() == 0 && !bar->FindChild(u"templateMenu"));
    const LONG menus = bar->GetMenuCount();
    FUZZ_CHECK(menus <= 65536);
    for (LONG i = 0; i < menus; ++i) {
        RCPtr<LMenuDescriptor> menu = LMainMenu::GetEntryDescriptor(bar->GetMenu(i));
        ULONG depth = 0;
        FUZZ_CHECK(menu && CheckLevel(*menu, depth) <= kFuzzBuildItems);
    }
    bar->Close();
    root->CloseTransientChildren();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const bool bounded = (LMenuDescriptor::SetBuildItemLimit(kFuzzBuildItems), true);
    FUZZ_CHECK(bounded && LMenuDescriptor::GetBuildItemLimit() == kFuzzBuildItems);
    const bool sorted = (data[0] & 1) != 0;
    std::vector<WCHAR> units((size - 1) / 2);
    for (size_t i = 0; i < units.size(); ++i)
        std::memcpy(&units[i], data + 1 + 2 * i, sizeof(WCHAR));

    std::vector<LMenuDescriptor::Entry> lines;
    for (auto line = units.begin();;) {
        auto lineEnd = std::find(line, units.end(), u'\n');
        auto equals = std::find(line, lineEnd, u'=');
        lines.push_back(
            {FromUnits(std::vector<WCHAR>(line, equals)),
             FromUnits(std::vector<WCHAR>(equals == lineEnd ? lineEnd : equals + 1, lineEnd))});
        if (lineEnd == units.end())
            break;
        line = lineEnd + 1;
    }
    if (sorted)
        std::stable_sort(lines.begin(), lines.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    Array<LMenuDescriptor::Entry> entries;
    for (const auto& entry : lines)
        entries.AppendItem(entry);

    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::BuildFromProperties(entries);
    FUZZ_CHECK(menu && !menu->GetParent());
    FUZZ_CHECK(dynamic_cast<LMenuItemDescriptor*>(menu.Get()) == nullptr);
    ULONG depth = 0;
    FUZZ_CHECK(CheckLevel(*menu, depth) <= kFuzzBuildItems);
    FUZZ_CHECK(depth <= LMenuDescriptor::kMaxBuildDepth);
    RCPtr<LMenuDescriptor> copy = menu->Clone();
    FUZZ_CHECK(!copy->GetParent());
    CheckSame(*menu, *copy);
    CheckBar(lines);
    return 0;
}
