/*
 * Keeps each binding in two places: a map from a command's notification ID to its keys serves
 * questions about a command, and a flat vector of reduced codes serves questions about a key.
 * AddHotKey alone adds to them and RemoveAllHotKeys empties both, so the two describe the same
 * set. A key press enters at HandleKey, is looked up in the vector and leaves as a notification to
 * the listener.
 */
#include "VXFramework/System/HotKeys.h"

#include "VXFramework/Notification/NotificationDistributor.h"
#include "VXFramework/System/KeyNames.h"

namespace VX {

RCPtr<LGlobalHotKeyManager>
LGlobalHotKeyManager::Create(const RCPtr<LNotificationReceiver>& listener) {
    return RCPtr<LGlobalHotKeyManager>(new LGlobalHotKeyManager(listener));
}

LGlobalHotKeyManager::LGlobalHotKeyManager(const RCPtr<LNotificationReceiver>& listener)
    : listener(listener) {}

LGlobalHotKeyManager::~LGlobalHotKeyManager() {
    RemoveAllHotKeys();
    listener = nullptr;
}

namespace {

// Codes with any of these bits match exactly; two characters match ignoring Ctrl and Shift.
constexpr ULONG kExact = KeyCode::kNoKey | 0x00FF0000;
constexpr ULONG kCharacterMask = ~(KeyCode::kCtrl | KeyCode::kShift);

} // namespace

bool LGlobalHotKeyManager::KeyCodesMatch(ULONG a, ULONG b) {
    if ((a | b) & kExact)
        return a == b;
    return (a & kCharacterMask) == (b & kCharacterMask);
}

// Equal exactly when the codes match: a code with an exact bit keeps it, so it never equals a
// reduced character code.
ULONG LGlobalHotKeyManager::MatchCode(ULONG code) {
    return (code & kExact) ? code : code & kCharacterMask;
}

HRESULT LGlobalHotKeyManager::LoadHotKeys(const RCPtr<LStringTable>& table, const Text& prefix) {
    if (!table)
        return E_INVALIDARG;
    LStringTable::EntryList entries;
    // The added dot keeps a prefix such as "GHK" from also picking up names that merely begin with
    // the same letters.
    table->GetEntriesWithPrefix(prefix + Text(u"."), entries);
    for (ULONG i = 0; i < entries.GetCount(); ++i) {
        const Text& name = entries.GetAt(i).first;
        KeyCode key = ParseKeyCode(entries.GetAt(i).second);
        // For "GHK.Edit.Copy" the command is "Copy". AddHotKey's result is not looked at, so a
        // refused entry does not stop the load, and of two entries with the same key the earlier
        // one in the list keeps it.
        if (!(key.code & KeyCode::kNoKey))
            AddHotKey(key, name.Mid(name.ReverseFind(u'.') + 1));
    }
    return S_OK;
}

HRESULT LGlobalHotKeyManager::AddHotKey(const KeyCode& key, const Text& command) {
    if (command.IsEmpty() || FindCommandID(key))
        return E_INVALIDARG;
    const WCHAR* id = GetNotificationID(command.c_str());
    // Map entries are created only here, together with a key, so no array in the map is empty;
    // GetFirstHotKey relies on this when it reads element 0.
    commands[id].AppendItem(key);
    // The newest key is the first of its command's keys to be visited.
    auto position = bindings.begin();
    while (position != bindings.end() && position->command < id)
        ++position;
    // Keys K1 and then K2 added to one command stand as K1, K2 in the map but as K2, K1 here.
    bindings.insert(position, Binding{MatchCode(key.code), id});
    return S_OK;
}

const WCHAR* LGlobalHotKeyManager::FindCommandID(const KeyCode& key) const {
    const ULONG matchCode = MatchCode(key.code);
    for (const Binding& binding : bindings)
        if (binding.matchCode == matchCode)
            return binding.command;
    return nullptr;
}

LGlobalHotKeyManager::Text LGlobalHotKeyManager::FindCommand(const KeyCode& key) const {
    const WCHAR* id = FindCommandID(key);
    return id ? Text(id) : Text();
}

HRESULT LGlobalHotKeyManager::HandleKey(const KeyCode& key) {
    const WCHAR* id = FindCommandID(key);
    if (!id)
        return 1;
    RCPtr<LNotification> notification = CreateNotification(id, nullptr);
    // The local reference keeps the receiver alive until its call returns, even if the table drops
    // its listener meanwhile.
    if (RCPtr<LNotificationReceiver> receiver = listener)
        receiver->ReceiveNotification(nullptr, notification);
    return S_OK;
}

// The result points into the map and dies with RemoveAllHotKeys, which is why GetHotKeys hands out
// a copy.
const Array<KeyCode>* LGlobalHotKeyManager::Keys(const Text& command) const {
    if (command.IsEmpty())
        return nullptr;
    auto entry = commands.find(GetNotificationID(command.c_str()));
    return entry == commands.end() ? nullptr : &entry->second;
}

bool LGlobalHotKeyManager::HasHotKey(const Text& command) const {
    return Keys(command) != nullptr;
}

Array<KeyCode> LGlobalHotKeyManager::GetHotKeys(const Text& command) const {
    const Array<KeyCode>* keys = Keys(command);
    return keys ? *keys : Array<KeyCode>();
}

KeyCode LGlobalHotKeyManager::GetFirstHotKey(const Text& command) const {
    const Array<KeyCode>* keys = Keys(command);
    return keys ? keys->GetAt(0) : KeyCode{KeyCode::kNoKey, 0, false};
}

void LGlobalHotKeyManager::RemoveAllHotKeys() {
    commands.clear();
    bindings.clear();
}

} // namespace VX
