// Key names and shortcut text. Hot keys are written in properties and string tables as short
// texts: "CTRL", "SHIFT" and "ALT" anywhere in the text, then a "VKEY_" key name, a bracketed
// character number ("[65]") or a plain character ("Ctrl+a"). ParseKeyCode turns such a text into
// a KeyCode; KeyCodeToText turns a key code into the label a menu shows ("Ctrl+Shift+F5").
//
// Two process-wide tables, built together on first use and never changed afterwards: the
// "VKEY_" names (149, several sharing a virtual key) and the display texts of the virtual keys
// (where names share a key, the first name's text is the one shown). UI thread only.
#pragma once

#include "VXFramework/Application/InputParams.h"
#include "VXFramework/Utilities/Storage/StringT.h"

namespace VX {

// The virtual key of a "VKEY_" name (exact, case-sensitive); 0 for a name not in the table.
ULONG VirtualKeyFromName(const StringT<WCHAR, char>& name);
// The display text of a virtual key; empty when it has none.
StringT<WCHAR, char> VirtualKeyDisplayName(ULONG virtualKey);
// The key a hot-key text stands for: a pressed virtual key with its Ctrl, Shift and Alt bits, or
// a character with the Alt bit alone (character matching ignores Ctrl and Shift). An empty text,
// and a bracketed number above 0xFFFF, give the no-key code 0x80000000.
KeyCode ParseKeyCode(const StringT<WCHAR, char>& text);
// The shortcut label of a key: "Ctrl+", "Alt+", "Shift+", "Cmd+" prefixes, then the virtual key's
// display text or the character (1 to 26 as Ctrl and a letter, 33 to 126 as itself).
StringT<WCHAR, char> KeyCodeToText(const KeyCode& key);

} // namespace VX
