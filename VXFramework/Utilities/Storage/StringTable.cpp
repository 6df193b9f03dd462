#include "VXFramework/Utilities/Storage/StringTable.h"

namespace VX {

// The map keeps its keys in code-unit order, the order every list it gives out is sorted by;
// keys are unique, so that order is also the stable one.

RCPtr<LStringTable> LStringTable::Create(const Entries& entries) {
    RCPtr<LStringTable> table(new LStringTable);
    table->entries = entries;
    return table;
}

LStringTable::~LStringTable() = default;

bool LStringTable::GetString(const Text& id, Text& out) const {
    auto found = entries.find(id);
    if (found == entries.end())
        return false;
    out = found->second;
    return true;
}

bool LStringTable::GetString(const WCHAR* id, Text& out) const {
    auto found = entries.find(std::u16string_view(id ? id : u""));
    if (found == entries.end())
        return false;
    out = found->second;
    return true;
}

HRESULT LStringTable::SetString(const Text& id, const Text& text) {
    if (id.IsEmpty())
        return E_INVALIDARG;
    auto [entry, inserted] = entries.insert_or_assign(id, text);
    (void)entry;
    return inserted ? 0 : 1;
}

void LStringTable::GetEntriesWithPrefix(const Text& prefix, EntryList& out) const {
    out.SetCount(0);
    ULONG length = prefix.GetLength();
    // Keys that begin with the prefix follow one another from the first key not below it.
    for (auto it = entries.lower_bound(prefix); it != entries.end(); ++it) {
        if (it->first.Left(length) != prefix)
            break;
        out.AppendItem({it->first, it->second});
    }
}

HRESULT LStringTable::CopyTo(EntryList& out) const {
    out.SetCount(0);
    for (const auto& [key, text] : entries)
        out.AppendItem({key, text});
    return 0;
}

} // namespace VX
