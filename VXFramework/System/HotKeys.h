// LGlobalHotKeyManager: a hot-key table. It binds command names to key codes and turns a key into
// a notification named after its command. The application owns one (its "GHK." strings, commands
// posted to the "application" center), every root window owns one (its root control's "GHK."
// properties, commands posted to the window's own queue) and every control keeps one for its
// "LHK." properties. A key that no control handles goes to its window's table, then to the
// application's; menus ask the tables which keys a command has.
//
// Commands are kept by notification ID (the interned name), in ID order, each with the keys bound
// to it in the order they were added. Key codes match by their code alone: exactly when either
// has a virtual key or the no-key bit (0x80FF0000), otherwise (two characters) ignoring Ctrl and
// Shift. A key already matching a binding cannot be bound again, so at most one command matches
// any key. Lookups search a flat copy of the bindings in the order the commands are visited (ID
// order, each command's keys from the last to the first), each code reduced to the bits that take
// part in matching, so that a match is one comparison. UI thread only.
#pragma once

#include "VXFramework/Application/InputParams.h"
#include "VXFramework/Notification/NotificationReceiver.h"
#include "VXFramework/Utilities/Storage/Array.h"
#include "VXFramework/Utilities/Storage/StringTable.h"

#include <map>
#include <vector>

namespace VX {

class LGlobalHotKeyManager : public virtual LRefCountedObject {
public:
    using Text = StringT<WCHAR, char>;

    // An empty table whose commands go to the listener (none when null).
    static RCPtr<LGlobalHotKeyManager> Create(const RCPtr<LNotificationReceiver>& listener);

    // Whether two key codes stand for the same key.
    static bool KeyCodesMatch(ULONG a, ULONG b);

    // Binds every entry "<prefix>.<...>.<command>" of the table to the key its text parses to;
    // texts that parse to no key, keys already bound and empty commands are skipped. Existing
    // bindings stay. E_INVALIDARG for a null table, else 0.
    HRESULT LoadHotKeys(const RCPtr<LStringTable>& table, const Text& prefix);
    // E_INVALIDARG when the key matches a binding already or the command is empty; else the key
    // is appended to the command's keys, 0.
    HRESULT AddHotKey(const KeyCode& key, const Text& command);
    // The command bound to a key; empty when none.
    Text FindCommand(const KeyCode& key) const;
    // The same as a notification ID; null when no command is bound to the key.
    const WCHAR* FindCommandID(const KeyCode& key) const;
    // 1 when no command is bound to the key; else the command, a notification without parameter,
    // goes to the listener with no sender, and 0 (also without a listener).
    HRESULT HandleKey(const KeyCode& key);
    bool HasHotKey(const Text& command) const;
    // A copy of the command's keys; empty for an empty or unbound command.
    Array<KeyCode> GetHotKeys(const Text& command) const;
    // The command's first key; the no-key code 0x80000000 when it has none.
    KeyCode GetFirstHotKey(const Text& command) const;
    // Whether no command has a key.
    bool IsEmpty() const { return commands.empty(); }
    // Drops every binding.
    void RemoveAllHotKeys();
    // Where the commands go; null when nowhere.
    const RCPtr<LNotificationReceiver>& GetListener() const { return listener; }

protected:
    explicit LGlobalHotKeyManager(const RCPtr<LNotificationReceiver>& listener);
    ~LGlobalHotKeyManager() override;

private:
    // A binding as lookups see it.
    struct Binding {
        ULONG matchCode;
        const WCHAR* command;
    };

    // The bits of a code that take part in matching: two codes match when these are equal.
    static ULONG MatchCode(ULONG code);
    const Array<KeyCode>* Keys(const Text& command) const;

    std::map<const WCHAR*, Array<KeyCode>> commands;
    RCPtr<LNotificationReceiver> listener;
    std::vector<Binding> bindings;
};

} // namespace VX
