// LStringTable: a table of texts by identifier: a control's property table, the framework's or
// the application's strings, or a control's create parameters. Each object owns its own copy of
// the entries; identifiers are ordered and compared by UTF-16 code unit, exactly.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Storage/Array.h"
#include "VXFramework/Utilities/Storage/Pair.h"
#include "VXFramework/Utilities/Storage/StringT.h"

#include <map>
#include <string_view>

namespace VX {

// The order of the identifiers, which also finds one by a plain text without making a string of it.
struct LStringTableOrder {
    using is_transparent = void;
    using Text = StringT<WCHAR, char>;
    bool operator()(const Text& a, const Text& b) const { return a < b; }
    bool operator()(const Text& a, std::u16string_view b) const { return View(a).compare(b) < 0; }
    bool operator()(std::u16string_view a, const Text& b) const { return a.compare(View(b)) < 0; }
    static std::u16string_view View(const Text& text) { return {text.c_str(), text.GetLength()}; }
};

class LStringTable : public virtual LRefCountedObject {
public:
    using Text = StringT<WCHAR, char>;
    using Entries = std::map<Text, Text, LStringTableOrder>;
    using EntryList = Array<Pair<Text, Text>>;

    // A new table with a copy of the entries.
    static RCPtr<LStringTable> Create(const Entries& entries);
    ~LStringTable() override;

    // True and the text copied into out when the identifier is present; false and out unchanged
    // otherwise.
    bool GetString(const Text& id, Text& out) const;
    bool GetString(const WCHAR* id, Text& out) const;
    // E_INVALIDARG for an empty identifier; 1 when an entry was replaced, 0 when one was added.
    HRESULT SetString(const Text& id, const Text& text);
    // Empties out, then appends every (key, text) pair whose key begins with the prefix, whole
    // keys, sorted by key.
    void GetEntriesWithPrefix(const Text& prefix, EntryList& out) const;
    // Empties out, then copies every pair into it, sorted by key; 0.
    HRESULT CopyTo(EntryList& out) const;

    const Entries& GetEntries() const { return entries; }

private:
    LStringTable() = default;

    Entries entries;
};

} // namespace VX
