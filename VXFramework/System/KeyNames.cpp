/*
 * Translates hot-key texts into key codes and key codes into menu labels. One constant list feeds
 * a table object with two maps, from name to virtual key and from virtual key to display text,
 * which the two lookup functions read. ParseKeyCode tries the forms of a text in a fixed order
 * (key name, bracketed number, last character) and needs the name map for the first; KeyCodeToText
 * builds its label from modifier prefixes and the display map.
 */
#include "VXFramework/System/KeyNames.h"

#include <map>

namespace VX {

namespace {

using Text = StringT<WCHAR, char>;

// Every key name with its virtual key and display text, in the order the display table is
// filled: a virtual key keeps the text of its first name.
struct KeyNameEntry {
    // Must be in upper case, because ParseKeyCode converts its text to upper case before the exact
    // lookup.
    const WCHAR* name;
    // From 1 to 255: 0 is the answer for an unknown name, and ParseKeyCode keeps only the low 8
    // bits.
    ULONG virtualKey;
    // Null for a key without a display text, for which VirtualKeyDisplayName returns an empty
    // text.
    const WCHAR* display;
};

// The order matters where names share a key. 21 is listed as VKEY_KANA, VKEY_HANGEUL and
// VKEY_HANGUL: all three names resolve to 21, but its display text is "Kana". Moving another alias
// to the front would change the label.
constexpr KeyNameEntry kKeyNames[] = {
    {u"VKEY_BACK", 8, nullptr},
    {u"VKEY_TAB", 9, nullptr},
    {u"VKEY_CLEAR", 12, u"Clear"},
    {u"VKEY_RETURN", 13, u"Return"},
    {u"VKEY_SHIFT", 16, u"Shift"},
    {u"VKEY_CONTROL", 17, u"Control"},
    {u"VKEY_MENU", 18, u"Menu"},
    {u"VKEY_PAUSE", 19, u"Pause"},
    {u"VKEY_CAPITAL", 20, u"Capital"},
    {u"VKEY_KANA", 21, u"Kana"},
    {u"VKEY_HANGEUL", 21, u"Hangeul"},
    {u"VKEY_HANGUL", 21, u"Hangul"},
    {u"VKEY_JUNJA", 23, u"Junja"},
    {u"VKEY_FINAL", 24, u"Final"},
    {u"VKEY_HANJA", 25, u"Hanja"},
    {u"VKEY_KANJI", 25, u"Kanji"},
    {u"VKEY_ESCAPE", 27, u"Escape"},
    {u"VKEY_CONVERT", 28, u"Convert"},
    {u"VKEY_NONCONVERT", 29, u"Non-convert"},
    {u"VKEY_ACCEPT", 30, u"Accept"},
    {u"VKEY_MODECHANGE", 31, u"Mode Change"},
    {u"VKEY_SPACE", 32, u"Space"},
    {u"VKEY_PAGEUP", 33, u"Page Up"},
    {u"VKEY_PAGEDN", 34, u"Page Down"},
    {u"VKEY_END", 35, u"End"},
    {u"VKEY_HOME", 36, u"Home"},
    {u"VKEY_LEFT", 37, u"Left Arrow"},
    {u"VKEY_UP", 38, u"Up Arrow"},
    {u"VKEY_RIGHT", 39, u"Right Arrow"},
    {u"VKEY_DOWN", 40, u"Down Arrow"},
    {u"VKEY_SELECT", 41, u"Select"},
    {u"VKEY_PRINT", 42, u"Print"},
    {u"VKEY_EXECUTE", 43, u"Execute"},
    {u"VKEY_SNAPSHOT", 44, u"Snapshot"},
    {u"VKEY_INSERT", 45, u"Insert"},
    {u"VKEY_DELETE", 46, u"Del"},
    {u"VKEY_HELP", 47, u"Help"},
    {u"VKEY_0", 48, u"0"},
    {u"VKEY_1", 49, u"1"},
    {u"VKEY_2", 50, u"2"},
    {u"VKEY_3", 51, u"3"},
    {u"VKEY_4", 52, u"4"},
    {u"VKEY_5", 53, u"5"},
    {u"VKEY_6", 54, u"6"},
    {u"VKEY_7", 55, u"7"},
    {u"VKEY_8", 56, u"8"},
    {u"VKEY_9", 57, u"9"},
    {u"VKEY_A", 65, u"A"},
    {u"VKEY_B", 66, u"B"},
    {u"VKEY_C", 67, u"C"},
    {u"VKEY_D", 68, u"D"},
    {u"VKEY_E", 69, u"E"},
    {u"VKEY_F", 70, u"F"},
    {u"VKEY_G", 71, u"G"},
    {u"VKEY_H", 72, u"H"},
    {u"VKEY_I", 73, u"I"},
    {u"VKEY_J", 74, u"J"},
    {u"VKEY_K", 75, u"K"},
    {u"VKEY_L", 76, u"L"},
    {u"VKEY_M", 77, u"M"},
    {u"VKEY_N", 78, u"N"},
    {u"VKEY_O", 79, u"O"},
    {u"VKEY_P", 80, u"P"},
    {u"VKEY_Q", 81, u"Q"},
    {u"VKEY_R", 82, u"R"},
    {u"VKEY_S", 83, u"S"},
    {u"VKEY_T", 84, u"T"},
    {u"VKEY_U", 85, u"U"},
    {u"VKEY_V", 86, u"V"},
    {u"VKEY_W", 87, u"W"},
    {u"VKEY_X", 88, u"X"},
    {u"VKEY_Y", 89, u"Y"},
    {u"VKEY_Z", 90, u"Z"},
    {u"VKEY_LWIN", 91, u"Left Win"},
    {u"VKEY_RWIN", 92, u"Right Win"},
    {u"VKEY_APPS", 93, u"Apps"},
    {u"VKEY_SLEEP", 95, u"Sleep"},
    {u"VKEY_NUMPAD0", 96, u"Numpad 0"},
    {u"VKEY_NUMPAD1", 97, u"Numpad 1"},
    {u"VKEY_NUMPAD2", 98, u"Numpad 2"},
    {u"VKEY_NUMPAD3", 99, u"Numpad 3"},
    {u"VKEY_NUMPAD4", 100, u"Numpad 4"},
    {u"VKEY_NUMPAD5", 101, u"Numpad 5"},
    {u"VKEY_NUMPAD6", 102, u"Numpad 6"},
    {u"VKEY_NUMPAD7", 103, u"Numpad 7"},
    {u"VKEY_NUMPAD8", 104, u"Numpad 8"},
    {u"VKEY_NUMPAD9", 105, u"Numpad 9"},
    {u"VKEY_MULTIPLY", 106, u"*"},
    {u"VKEY_ADD", 107, u"+"},
    {u"VKEY_SEPARATOR", 108, u"Separator"},
    {u"VKEY_SUBTRACT", 109, u"-"},
    {u"VKEY_DECIMAL", 110, u"."},
    {u"VKEY_DIVIDE", 111, u"/"},
    {u"VKEY_F1", 112, u"F1"},
    {u"VKEY_F2", 113, u"F2"},
    {u"VKEY_F3", 114, u"F3"},
    {u"VKEY_F4", 115, u"F4"},
    {u"VKEY_F5", 116, u"F5"},
    {u"VKEY_F6", 117, u"F6"},
    {u"VKEY_F7", 118, u"F7"},
    {u"VKEY_F8", 119, u"F8"},
    {u"VKEY_F9", 120, u"F9"},
    {u"VKEY_F10", 121, u"F10"},
    {u"VKEY_F11", 122, u"F11"},
    {u"VKEY_F12", 123, u"F12"},
    {u"VKEY_F13", 124, u"F13"},
    {u"VKEY_F14", 125, u"F14"},
    {u"VKEY_F15", 126, u"F15"},
    {u"VKEY_F16", 127, u"F16"},
    {u"VKEY_F17", 128, u"F17"},
    {u"VKEY_F18", 129, u"F18"},
    {u"VKEY_F19", 130, u"F19"},
    {u"VKEY_F20", 131, u"F20"},
    {u"VKEY_F21", 132, u"F21"},
    {u"VKEY_F22", 133, u"F22"},
    {u"VKEY_F23", 134, u"F23"},
    {u"VKEY_F24", 135, u"F24"},
    {u"VKEY_NUMLOCK", 144, u"Numlock"},
    {u"VKEY_SCROLL", 145, u"Scroll"},
    {u"VKEY_OEM_NEC_EQUAL", 146, u"NEC Equal"},
    {u"VKEY_OEM_FJ_JISHO", 146, u"Jisho"},
    {u"VKEY_OEM_FJ_MASSHOU", 147, u"Masshou"},
    {u"VKEY_OEM_FJ_TOUROKU", 148, u"Touroku"},
    {u"VKEY_OEM_FJ_LOYA", 149, u"Loya"},
    {u"VKEY_OEM_FJ_ROYA", 150, u"Roya"},
    {u"VKEY_LSHIFT", 160, u"Left Shift"},
    {u"VKEY_RSHIFT", 161, u"Right Shift"},
    {u"VKEY_LCONTROL", 162, u"Left Control"},
    {u"VKEY_RCONTROL", 163, u"Right Control"},
    {u"VKEY_LMENU", 164, u"Left Menu"},
    {u"VKEY_RMENU", 165, u"Right Menu"},
    {u"VKEY_BROWSER_BACK", 166, u"Browser Back"},
    {u"VKEY_BROWSER_FORWARD", 167, u"Browser Forward"},
    {u"VKEY_BROWSER_REFRESH", 168, u"Browser Refresh"},
    {u"VKEY_BROWSER_STOP", 169, u"Browser Stop"},
    {u"VKEY_BROWSER_SEARCH", 170, u"Browser Search"},
    {u"VKEY_BROWSER_FAVORITES", 171, u"Browser Favorites"},
    {u"VKEY_BROWSER_HOME", 172, u"Browser Home"},
    {u"VKEY_VOLUME_MUTE", 173, u"Volume Mute"},
    {u"VKEY_VOLUME_DOWN", 174, u"Volume Down"},
    {u"VKEY_VOLUME_UP", 175, u"Volume Up"},
    {u"VKEY_MEDIA_NEXT_TRACK", 176, u"Media Next Track"},
    {u"VKEY_MEDIA_PREV_TRACK", 177, u"Media Prev Track"},
    {u"VKEY_MEDIA_STOP", 178, u"Media Stop"},
    {u"VKEY_MEDIA_PLAY_PAUSE", 179, u"Media Play Pause"},
    {u"VKEY_LAUNCH_MAIL", 180, u"Launch Mail"},
    {u"VKEY_LAUNCH_MEDIA_SELECT", 181, u"Launch Media Select"},
    {u"VKEY_LAUNCH_APP1", 182, u"Launch App 1"},
    {u"VKEY_LAUNCH_APP2", 183, u"Launch App 2"},
};

class KeyNameTable {
public:
    static const KeyNameTable& Get() {
        // A function-local static is constructed by the first call, so the lookups also work when
        // they are called during the static initialisation of another file. The maps can be
        // reached only through this const object.
        static const KeyNameTable table;
        return table;
    }

    std::map<Text, ULONG> names;
    std::map<ULONG, Text> displayTexts;

private:
    KeyNameTable() {
        for (const KeyNameEntry& entry : kKeyNames) {
            names.emplace(entry.name, entry.virtualKey);
            // emplace leaves an existing entry alone, which is what makes the first display text
            // of a shared key win; plain assignment would let the last one win.
            if (entry.display)
                displayTexts.emplace(entry.virtualKey, entry.display);
        }
    }
};

// The decimal number the digits at `text` start; kNoNumber above 0xFFFF, however many digits.
constexpr ULONG kNoNumber = 0x10000;

// Reads up to the first character that is not a digit, so the closing bracket ends the number:
// "65]" goes through 6 to 65. A text that starts with no digit gives 0. The failure value 0x10000
// is one above the largest 16-bit character, so it cannot be mistaken for a number that was read.
ULONG LeadingNumber(const WCHAR* text) {
    ULONG number = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        number = number * 10 + (*text - u'0');
        // Testing after each digit keeps the sum from overflowing: the value carried into the next
        // step is at most 65535, so the next one is at most 655359. "70000" is given up at its
        // fifth digit.
        if (number > 0xFFFF)
            return kNoNumber;
    }
    return number;
}

KeyCode NoKey() {
    return KeyCode{KeyCode::kNoKey, 0, false};
}

} // namespace

ULONG VirtualKeyFromName(const Text& name) {
    const auto& names = KeyNameTable::Get().names;
    auto entry = names.find(name);
    return entry == names.end() ? 0 : entry->second;
}

Text VirtualKeyDisplayName(ULONG virtualKey) {
    const auto& texts = KeyNameTable::Get().displayTexts;
    auto entry = texts.find(virtualKey);
    return entry == texts.end() ? Text() : entry->second;
}

// The modifier words are searched for in the whole text, so their order and the separators between
// them do not matter. "Ctrl+Shift+VKEY_F5" finds the name "VKEY_F5", virtual key 116 (0x74), and
// yields 0x740000 together with the pressed, Shift and Ctrl bits.
KeyCode ParseKeyCode(const Text& text) {
    if (text.IsEmpty())
        return NoKey();
    const Text upper = text.ToUpper();
    const bool ctrl = upper.Find(u"CTRL") >= 0;
    const bool alt = upper.Find(u"ALT") >= 0;
    const bool shift = upper.Find(u"SHIFT") >= 0;
    const ULONG altModifier = alt ? Modifiers::kAlt : 0;

    // Tested before the bracket and the plain character, because a key name would otherwise be
    // read as its last letter.
    LONG position = upper.Find(u"VKEY_");
    if (position >= 0) {
        // The name is taken to run to the end of the text, so modifiers have to come before it.
        // The mask keeps the value inside bits 16 to 23, where the hot-key tables look for a
        // virtual key.
        ULONG virtualKey = VirtualKeyFromName(upper.Mid(position)) & 0xFF;
        ULONG code = (virtualKey << 16) | KeyCode::kPressed;
        if (shift)
            code |= KeyCode::kShift;
        if (ctrl)
            code |= KeyCode::kCtrl;
        if (alt)
            code |= KeyCode::kAlt;
        return KeyCode{code, 0, false};
    }
    LONG open = upper.Find(u"[");
    if (open >= 0) {
        // A '[' without a later ']' gives a code with the pressed bit alone, which is not the
        // no-key code.
        if (upper.Find(u"]", open + 1) < 0)
            return KeyCode{KeyCode::kPressed, 0, false};
        // "Alt+[65]" gives 65, the character 'A', with the Alt modifier.
        ULONG number = LeadingNumber(upper.c_str() + open + 1);
        if (number == kNoNumber)
            return NoKey();
        return KeyCode::FromCharacter(static_cast<WCHAR>(number), altModifier);
    }
    // Taken from the original text, not the upper-case copy, so "Ctrl+a" stands for 'a' and
    // "Ctrl+A" for 'A'. The empty text was turned away at the top, so there is a last character.
    return KeyCode::FromCharacter(text.c_str()[text.GetLength() - 1], altModifier);
}

// The prefixes come in a fixed order, whatever order the hot-key text used. A label is for display
// and does not parse back: "Ctrl+F5" has no "VKEY_" in it, so ParseKeyCode would read it as the
// character '5'.
Text KeyCodeToText(const KeyCode& key) {
    const ULONG code = key.code;
    Text text;
    if (code & KeyCode::kCtrl)
        text.Append(Text(u"Ctrl+"));
    if (code & KeyCode::kAlt)
        text.Append(Text(u"Alt+"));
    if (code & KeyCode::kShift)
        text.Append(Text(u"Shift+"));
    if (code & KeyCode::kCmd)
        text.Append(Text(u"Cmd+"));
    // Checked before the virtual key and the character, so a no-key code yields its modifier
    // prefixes at most.
    if (code & KeyCode::kNoKey)
        return text;
    if (ULONG virtualKey = key.GetVirtualKey()) {
        text.Append(VirtualKeyDisplayName(virtualKey));
        return text;
    }
    const WCHAR character = static_cast<WCHAR>(code & 0xFFFF);
    // Control characters are shown as the letter that produces them: 3 becomes 'A' + 3 - 1, so the
    // label ends in "Ctrl+C".
    if (character >= 1 && character <= 26) {
        text.Append(Text(u"Ctrl+"));
        text.Append(static_cast<WCHAR>(u'A' + character - 1));
    } else if (character >= 33 && character <= 126) {
        // Characters outside both ranges, the space (32) among them, add nothing to the prefixes.
        text.Append(character);
    }
    return text;
}

} // namespace VX
