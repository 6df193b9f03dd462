// Hot-key texts and tables on arbitrary input. The first byte picks the table's prefix (bits 0-1)
// and whether the table has a listener (bit 2); the rest is UTF-16 units: lines (split at U+000A)
// of "name=value". Each value, and the whole text, goes through ParseKeyCode and KeyCodeToText;
// the lines form a string table that LoadHotKeys reads. Names are folded onto a small alphabet
// ("GHKLX.ab", units already in it kept) and cut to six units, so that the commands interned in
// the process's notification-name table stay few however long the run.
// Checked beyond the sanitizers: a parsed key has only the bits its form allows, labels stay
// short, every binding loaded is found again, each key of a command leads back to it, and a
// handled key reaches the listener once.
#include "VXFramework/Notification/NotificationDistributor.h"
#include "VXFramework/System/HotKeys.h"
#include "VXFramework/System/KeyNames.h"
#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace VX;
using Text = StringT<WCHAR, char>;

namespace {

class LCountingReceiver : public LNotificationReceiver {
public:
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification) override {
        FUZZ_CHECK(!sender && notification && !notification->GetParameter());
        last = notification->GetID();
        ++received;
        return S_OK;
    }
    HRESULT Unsubscribe(const RCPtr<LNotificationDistributor>&, const WCHAR*) override {
        return E_FAIL;
    }

    const WCHAR* last = nullptr;
    int received = 0;
};

Text FromUnits(const std::vector<WCHAR>& units) {
    std::vector<WCHAR> terminated(units);
    terminated.push_back(0);
    return Text(terminated.data());
}

KeyCode CheckedParse(const Text& text) {
    KeyCode key = ParseKeyCode(text);
    FUZZ_CHECK(key.sidedModifiers == 0 && !key.repeat);
    const ULONG code = key.code;
    if (code & KeyCode::kNoKey)
        FUZZ_CHECK(code == KeyCode::kNoKey);
    else if (code & KeyCode::kPressed)
        FUZZ_CHECK((code & ~(0x00FF0000 | KeyCode::kPressed | KeyCode::kCtrl | KeyCode::kShift |
                             KeyCode::kAlt)) == 0);
    else
        FUZZ_CHECK((code & ~(0xFFFF | KeyCode::kAlt)) == 0);
    FUZZ_CHECK(text.IsEmpty() == (code == KeyCode::kNoKey && text.Find(u"[") < 0));
    return key;
}

void CheckLabel(ULONG code) {
    Text label = KeyCodeToText(KeyCode{code, 0, false});
    // "Ctrl+Alt+Shift+Cmd+" and the longest display text or "Ctrl+" and a letter.
    FUZZ_CHECK(label.GetLength() <= 19 + 19);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const char16_t* const kPrefixes[] = {u"GHK", u"LHK", u"G", u""};
    const Text prefix = kPrefixes[data[0] & 3];
    const bool withListener = (data[0] & 4) != 0;

    std::vector<WCHAR> units((size - 1) / 2);
    for (size_t i = 0; i < units.size(); ++i)
        std::memcpy(&units[i], data + 1 + 2 * i, sizeof(WCHAR));
    CheckedParse(FromUnits(units));
    if (size >= 5) {
        ULONG code;
        std::memcpy(&code, data + 1, sizeof(code));
        CheckLabel(code);
    }

    LStringTable::Entries entries;
    std::vector<Text> values;
    static const char16_t kAlphabet[] = u"GHKLX.ab";
    for (size_t start = 0; start <= units.size();) {
        size_t end = start;
        while (end < units.size() && units[end] != u'\n')
            ++end;
        std::vector<WCHAR> name;
        size_t i = start;
        for (; i < end && units[i] != u'='; ++i)
            if (name.size() < 6)
                name.push_back(std::char_traits<char16_t>::find(kAlphabet, 8, units[i])
                                   ? units[i]
                                   : kAlphabet[units[i] % 8]);
        const Text value = FromUnits(
            std::vector<WCHAR>(units.begin() + std::min(i + 1, end), units.begin() + end));
        KeyCode key = CheckedParse(value);
        CheckLabel(key.code);
        if (!name.empty())
            entries.emplace(FromUnits(name), value);
        start = end + 1;
    }

    RCPtr<LCountingReceiver> listener(withListener ? new LCountingReceiver : nullptr);
    RCPtr<LGlobalHotKeyManager> keys = LGlobalHotKeyManager::Create(listener);
    FUZZ_CHECK(keys->LoadHotKeys(nullptr, prefix) == E_INVALIDARG);
    RCPtr<LStringTable> table = LStringTable::Create(entries);
    FUZZ_CHECK(keys->LoadHotKeys(table, prefix) == S_OK);

    const Text start = prefix + Text(u".");
    for (const auto& [name, value] : entries) {
        KeyCode key = ParseKeyCode(value);
        const Text command = name.Mid(name.ReverseFind(u'.') + 1);
        const bool loaded = name.Left(start.GetLength()) == start && !command.IsEmpty() &&
                            !(key.code & KeyCode::kNoKey);
        const WCHAR* found = keys->FindCommandID(key);
        FUZZ_CHECK(loaded ? found != nullptr : true);
        if (!found)
            continue;
        const int before = listener ? listener->received : 0;
        FUZZ_CHECK(keys->HandleKey(key) == S_OK);
        if (listener)
            FUZZ_CHECK(listener->received == before + 1 && listener->last == found);
        if (!keys->HasHotKey(command))
            continue;
        Array<KeyCode> bound = keys->GetHotKeys(command);
        FUZZ_CHECK(bound.GetCount() > 0);
        FUZZ_CHECK(keys->GetFirstHotKey(command).code == bound.GetAt(0).code);
        for (ULONG k = 0; k < bound.GetCount(); ++k)
            FUZZ_CHECK(keys->FindCommandID(bound.GetAt(k)) == GetNotificationID(command.c_str()));
    }
    return 0;
}
