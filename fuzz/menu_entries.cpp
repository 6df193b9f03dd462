// Menu definitions of a string table on arbitrary input. The first byte's bit 0 picks the order in
// which the entries reach the builder: as given, or sorted by key as a string table hands them
// out; the rest is UTF-16 units: lines (split at U+000A) of "key=value" (a line without "=" is a
// key with an empty value).
// Checked beyond the sanitizers: the build ends with a level, within the item and depth bounds;
// every item points back to its level; separators and sub-menu items carry no command; a copy
// has the same tree; item states read back as stored; releasing the tree leaves nothing (the leak
// checker).
#include "VXFramework/Controls/MenuDescriptor.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace VX;
using Text = StringT<WCHAR, char>;

namespace {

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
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
    FUZZ_CHECK(CheckLevel(*menu, depth) <= LMenuDescriptor::kMaxBuildItems);
    FUZZ_CHECK(depth <= LMenuDescriptor::kMaxBuildDepth);
    RCPtr<LMenuDescriptor> copy = menu->Clone();
    FUZZ_CHECK(!copy->GetParent());
    CheckSame(*menu, *copy);
    return 0;
}
