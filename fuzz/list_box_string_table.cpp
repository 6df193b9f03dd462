// A list box's items from a string table of arbitrary entries. The first byte picks popup mode
// (bit 0); the rest is UTF-16 units: lines (split at U+000A) of "key=text", which become the
// string table that LoadItemsFromStringTable reads into a template-mode list box made by the
// factory from a fixed skin, without a window (and so without a renderer).
// Keys of positions from kFuzzPositions to 65,535 are left out of the table: a few bytes reach
// the last position, loading and sorting are linear in the items (bench/controls_list_box), and
// 65,536 items a run would keep every run long; keys past 65,535 stay, for the list to ignore.
// Checked beyond the sanitizers: the load succeeds, the list holds exactly the positions of the
// "ITEM.<n>" keys with n in 0 ... 65,535 (never more than 65,536 items), each position shows the
// text of its last key in key order, a popup list asks for the items' height, and sorting and
// shrinking keep the counts.
#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/ListBox.h"
#include "VXFramework/Notification/Notification.h"
#include "VXFramework/Renderer/Renderer.h"
#include "VXFramework/Utilities/Storage/StringTable.h"
#include "fuzz/FuzzCheck.h"
#include "tests/support/TestFrameworkApp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

using namespace VX;
using Text = StringT<WCHAR, char>;

namespace {

constexpr char kSkin[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Skins><Application Name="Fuzz">
  <Colorizers><Colorizer Name="Grey" ColorType="SolidFill" Color="0xFF808080"/></Colorizers>
  <Parts><Part Name="Fill" Width="4" Height="4" ResizeType="Stretch" ColorizerName="Grey"/></Parts>
  <Looks><Look Name="Plain"><ClientPart Name="Fill" OffsetLeft="1" OffsetTop="1"
      OffsetRight="-1" OffsetBottom="-1"/></Look></Looks>
  <LookLists><LookList Name="Plain" NumLooks="1"><Look Name="Plain" Index="0"/></LookList>
  </LookLists>
  <Skins><Skin Name="Fuzz" FontName="DejaVu Sans" FontSize="10" FontStyle="0">
    <SubControl Name="list" Class="Framework.ListBox" XSizeAbs="120" YSizeAbs="66">
      <Skin Name="list" LookList="Plain"/>
      <SubControl Name="templateItem" Class="Framework.ListBoxItem" XSizeToControl="Client"
                  XSizeRel="1" XSizeAbs="0" YSizeAbs="16"><Skin Name="templateItem"
                  LookList="Plain"/></SubControl>
    </SubControl>
  </Skin></Skins>
</Application></Skins>)";

constexpr LONG kMaxPosition = 65535;
constexpr LONG kFuzzPositions = 1024;

struct Setup {
    RCPtr<LControlFactory> factory;
    RCPtr<test::TestFrameworkApp> app;
};

Setup& Shared() {
    static Setup setup = [] {
        Setup made;
        made.factory = LControlFactory::Create(u"Fuzz");
        made.factory->PrepareSkinParse();
        FUZZ_CHECK(made.factory->ParseXML(reinterpret_cast<const BYTE*>(kSkin),
                                          ULONG(sizeof(kSkin) - 1)) == 0);
        made.factory->SetSkinIndex(0);
        made.factory->RegisterControlCreateFunction(u"Framework.ListBox", ControlCreator<LListBox>);
        made.factory->RegisterControlCreateFunction(u"Framework.ListBoxItem",
                                                    ControlCreator<LListBoxItem>);
        made.app = test::TestFrameworkApp::Create(made.factory);
        // Notifications are recycled, as the application's startup has them.
        SetNotificationPooling(true);
        return made;
    }();
    return setup;
}

Text FromUnits(const std::vector<WCHAR>& units) {
    std::vector<WCHAR> terminated(units);
    terminated.push_back(0);
    return Text(terminated.data());
}

// The position a key names, or -1: "ITEM.", blanks, an optional sign and digits, read as far as
// they go (no digits: 0).
LONG PositionOf(const Text& text) {
    std::vector<WCHAR> key(text.c_str(), text.c_str() + text.GetLength());
    static const WCHAR kPrefix[] = u"ITEM.";
    if (key.size() < 5 || !std::equal(kPrefix, kPrefix + 5, key.begin()))
        return -1;
    std::size_t i = 5;
    while (i < key.size() && (key[i] == u' ' || (key[i] >= u'\t' && key[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < key.size() && (key[i] == u'+' || key[i] == u'-'))
        negative = key[i++] == u'-';
    long long value = 0;
    for (; i < key.size() && key[i] >= u'0' && key[i] <= u'9' && value <= kMaxPosition; ++i)
        value = value * 10 + (key[i] - u'0');
    if (negative && value > 0)
        return -1;
    return value > kMaxPosition ? -1 : static_cast<LONG>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    Setup& setup = Shared();
    bool popup = (data[0] & 1) != 0;
    std::vector<WCHAR> units((size - 1) / 2);
    if (!units.empty())
        std::memcpy(units.data(), data + 1, units.size() * sizeof(WCHAR));

    // The lines as the table's entries (a later line with the same key replaces the earlier).
    LStringTable::Entries entries;
    for (std::size_t start = 0; start <= units.size();) {
        std::size_t end = start;
        while (end < units.size() && units[end] != u'\n')
            ++end;
        std::vector<WCHAR> line(units.begin() + start, units.begin() + end);
        start = end + 1;
        // A table entry ends at its first null unit, as the text does.
        line.erase(std::find(line.begin(), line.end(), WCHAR(0)), line.end());
        auto equals = std::find(line.begin(), line.end(), u'=');
        std::vector<WCHAR> key(line.begin(), equals);
        std::vector<WCHAR> text(equals == line.end() ? equals : equals + 1, line.end());
        if (key.empty())
            continue;
        const Text keyText = FromUnits(key);
        if (PositionOf(keyText) >= kFuzzPositions)
            continue;
        entries[keyText] = FromUnits(text);
    }

    RCPtr<LControl> control = setup.factory->CreateRootControl(u"list", nullptr);
    auto* list = dynamic_cast<LListBox*>(control.Get());
    FUZZ_CHECK(list);
    list->SetPopupMode(popup);
    FUZZ_CHECK(list->LoadItemsFromStringTable(LStringTable::Create(entries)) == 0);

    // Expected: per position, the text of the last key naming it in the table's key order.
    std::map<LONG, Text> expected;
    for (const auto& [key, text] : entries) {
        LONG position = PositionOf(key);
        if (position >= 0)
            expected[position] = text;
    }
    ULONG count = list->GetItemCount();
    FUZZ_CHECK(count <= kMaxPosition + 1);
    FUZZ_CHECK(count == (expected.empty() ? 0 : ULONG(expected.rbegin()->first) + 1));
    for (const auto& [position, text] : expected)
        FUZZ_CHECK(list->GetItemText(position) == text);
    // Without a window the list has no rectangle, so no non-client height: its height record is
    // the items' height.
    if (popup)
        FUZZ_CHECK(list->GetLayout()->ySize.abs == double(list->GetItemsHeight()));

    FUZZ_CHECK(list->SortItems() == 0);
    FUZZ_CHECK(list->GetItemCount() == count);
    if (count > 0)
        FUZZ_CHECK(list->SelectItems(LONG(count - 1), -1, true) == LONG(count - 1));
    FUZZ_CHECK(list->SetItemCount(LONG(count / 2)) == LONG(count / 2));
    // The selected last item went with the second half.
    FUZZ_CHECK(list->GetSelectedCount() == 0);
    control->Close();
    return 0;
}
