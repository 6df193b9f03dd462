// Key names and shortcut text: the name and display tables, the parser of hot-key texts and the
// formatter of shortcut labels.
#include "VXFramework/System/KeyNames.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace VX {
namespace {

using Text = StringT<WCHAR, char>;

// The documented tables, written out as the documentation gives them.
static const char kNames[] =
    "VKEY_BACK 8, VKEY_TAB 9, VKEY_CLEAR 12, VKEY_RETURN 13, VKEY_SHIFT 16, VKEY_CONTROL 17, "
    "VKEY_MENU 18, VKEY_PAUSE 19, VKEY_CAPITAL 20, VKEY_KANA 21, VKEY_HANGEUL 21, VKEY_HANGUL "
    "21, VKEY_JUNJA 23, VKEY_FINAL 24, VKEY_HANJA 25, VKEY_KANJI 25, VKEY_ESCAPE 27, "
    "VKEY_CONVERT 28, VKEY_NONCONVERT 29, VKEY_ACCEPT 30, VKEY_MODECHANGE 31, VKEY_SPACE 32, "
    "VKEY_PAGEUP 33, VKEY_PAGEDN 34, VKEY_END 35, VKEY_HOME 36, VKEY_LEFT 37, VKEY_UP 38, "
    "VKEY_RIGHT 39, VKEY_DOWN 40, VKEY_SELECT 41, VKEY_PRINT 42, VKEY_EXECUTE 43, VKEY_SNAPSHOT "
    "44, VKEY_INSERT 45, VKEY_DELETE 46, VKEY_HELP 47, VKEY_0 48, VKEY_1 49, VKEY_2 50, VKEY_3 "
    "51, VKEY_4 52, VKEY_5 53, VKEY_6 54, VKEY_7 55, VKEY_8 56, VKEY_9 57, VKEY_A 65, VKEY_B "
    "66, VKEY_C 67, VKEY_D 68, VKEY_E 69, VKEY_F 70, VKEY_G 71, VKEY_H 72, VKEY_I 73, VKEY_J "
    "74, VKEY_K 75, VKEY_L 76, VKEY_M 77, VKEY_N 78, VKEY_O 79, VKEY_P 80, VKEY_Q 81, VKEY_R "
    "82, VKEY_S 83, VKEY_T 84, VKEY_U 85, VKEY_V 86, VKEY_W 87, VKEY_X 88, VKEY_Y 89, VKEY_Z "
    "90, VKEY_LWIN 91, VKEY_RWIN 92, VKEY_APPS 93, VKEY_SLEEP 95, VKEY_NUMPAD0 96, VKEY_NUMPAD1 "
    "97, VKEY_NUMPAD2 98, VKEY_NUMPAD3 99, VKEY_NUMPAD4 100, VKEY_NUMPAD5 101, VKEY_NUMPAD6 "
    "102, VKEY_NUMPAD7 103, VKEY_NUMPAD8 104, VKEY_NUMPAD9 105, VKEY_MULTIPLY 106, VKEY_ADD "
    "107, VKEY_SEPARATOR 108, VKEY_SUBTRACT 109, VKEY_DECIMAL 110, VKEY_DIVIDE 111, VKEY_F1 "
    "112, VKEY_F2 113, VKEY_F3 114, VKEY_F4 115, VKEY_F5 116, VKEY_F6 117, VKEY_F7 118, VKEY_F8 "
    "119, VKEY_F9 120, VKEY_F10 121, VKEY_F11 122, VKEY_F12 123, VKEY_F13 124, VKEY_F14 125, "
    "VKEY_F15 126, VKEY_F16 127, VKEY_F17 128, VKEY_F18 129, VKEY_F19 130, VKEY_F20 131, "
    "VKEY_F21 132, VKEY_F22 133, VKEY_F23 134, VKEY_F24 135, VKEY_NUMLOCK 144, VKEY_SCROLL 145, "
    "VKEY_OEM_NEC_EQUAL 146, VKEY_OEM_FJ_JISHO 146, VKEY_OEM_FJ_MASSHOU 147, "
    "VKEY_OEM_FJ_TOUROKU 148, VKEY_OEM_FJ_LOYA 149, VKEY_OEM_FJ_ROYA 150, VKEY_LSHIFT 160, "
    "VKEY_RSHIFT 161, VKEY_LCONTROL 162, VKEY_RCONTROL 163, VKEY_LMENU 164, VKEY_RMENU 165, "
    "VKEY_BROWSER_BACK 166, VKEY_BROWSER_FORWARD 167, VKEY_BROWSER_REFRESH 168, "
    "VKEY_BROWSER_STOP 169, VKEY_BROWSER_SEARCH 170, VKEY_BROWSER_FAVORITES 171, "
    "VKEY_BROWSER_HOME 172, VKEY_VOLUME_MUTE 173, VKEY_VOLUME_DOWN 174, VKEY_VOLUME_UP 175, "
    "VKEY_MEDIA_NEXT_TRACK 176, VKEY_MEDIA_PREV_TRACK 177, VKEY_MEDIA_STOP 178, "
    "VKEY_MEDIA_PLAY_PAUSE 179, VKEY_LAUNCH_MAIL 180, VKEY_LAUNCH_MEDIA_SELECT 181, "
    "VKEY_LAUNCH_APP1 182, VKEY_LAUNCH_APP2 183";
static const char kDisplayTexts[] =
    R"(12 "Clear"; 13 "Return"; 16 "Shift"; 17 "Control"; 18 "Menu"; 19 "Pause"; 20 "Capital"; 21 )"
    R"("Kana"; 23 "Junja"; 24 "Final"; 25 "Hanja"; 27 "Escape"; 28 "Convert"; 29 "Non-convert"; )"
    R"(30 "Accept"; 31 "Mode Change"; 32 "Space"; 33 "Page Up"; 34 "Page Down"; 35 "End"; 36 )"
    R"("Home"; 37 "Left Arrow"; 38 "Up Arrow"; 39 "Right Arrow"; 40 "Down Arrow"; 41 "Select"; 42 )"
    R"("Print"; 43 "Execute"; 44 "Snapshot"; 45 "Insert"; 46 "Del"; 47 "Help"; 48 "0"; 49 "1"; 50 )"
    R"("2"; 51 "3"; 52 "4"; 53 "5"; 54 "6"; 55 "7"; 56 "8"; 57 "9"; 65 "A"; 66 "B"; 67 "C"; 68 )"
    R"("D"; 69 "E"; 70 "F"; 71 "G"; 72 "H"; 73 "I"; 74 "J"; 75 "K"; 76 "L"; 77 "M"; 78 "N"; 79 )"
    R"("O"; 80 "P"; 81 "Q"; 82 "R"; 83 "S"; 84 "T"; 85 "U"; 86 "V"; 87 "W"; 88 "X"; 89 "Y"; 90 )"
    R"("Z"; 91 "Left Win"; 92 "Right Win"; 93 "Apps"; 95 "Sleep"; 96 "Numpad 0"; 97 "Numpad 1"; )"
    R"(98 "Numpad 2"; 99 "Numpad 3"; 100 "Numpad 4"; 101 "Numpad 5"; 102 "Numpad 6"; 103 "Numpad )"
    R"(7"; 104 "Numpad 8"; 105 "Numpad 9"; 106 "*"; 107 "+"; 108 "Separator"; 109 "-"; 110 "."; )"
    R"(111 "/"; 112 "F1"; 113 "F2"; 114 "F3"; 115 "F4"; 116 "F5"; 117 "F6"; 118 "F7"; 119 "F8"; )"
    R"(120 "F9"; 121 "F10"; 122 "F11"; 123 "F12"; 124 "F13"; 125 "F14"; 126 "F15"; 127 "F16"; 128 )"
    R"("F17"; 129 "F18"; 130 "F19"; 131 "F20"; 132 "F21"; 133 "F22"; 134 "F23"; 135 "F24"; 144 )"
    R"("Numlock"; 145 "Scroll"; 146 "NEC Equal"; 147 "Masshou"; 148 "Touroku"; 149 "Loya"; 150 )"
    R"("Roya"; 160 "Left Shift"; 161 "Right Shift"; 162 "Left Control"; 163 "Right Control"; 164 )"
    R"("Left Menu"; 165 "Right Menu"; 166 "Browser Back"; 167 "Browser Forward"; 168 "Browser )"
    R"(Refresh"; 169 "Browser Stop"; 170 "Browser Search"; 171 "Browser Favorites"; 172 "Browser )"
    R"(Home"; 173 "Volume Mute"; 174 "Volume Down"; 175 "Volume Up"; 176 "Media Next Track"; 177 )"
    R"("Media Prev Track"; 178 "Media Stop"; 179 "Media Play Pause"; 180 "Launch Mail"; 181 )"
    R"("Launch Media Select"; 182 "Launch App 1"; 183 "Launch App 2")";

std::string Narrow(const Text& text) {
    return text.ToNarrow().c_str();
}

// The items of a list separated by `separator` and a blank.
std::vector<std::string> Items(const std::string& list, char separator) {
    std::vector<std::string> items;
    std::istringstream stream(list);
    for (std::string item; std::getline(stream, item, separator);)
        items.push_back(item.substr(item.find_first_not_of(' ')));
    return items;
}

TEST(KeyNamesTest, EveryNameGivesItsVirtualKey) {
    const std::vector<std::string> entries = Items(kNames, ',');
    EXPECT_EQ(entries.size(), 149u);
    for (const std::string& entry : entries) {
        const std::string name = entry.substr(0, entry.find(' '));
        const ULONG virtualKey = std::stoul(entry.substr(entry.find(' ') + 1));
        EXPECT_EQ(VirtualKeyFromName(Text(name.c_str())), virtualKey) << name;
        EXPECT_EQ(ParseKeyCode(Text(name.c_str())).GetVirtualKey(), virtualKey) << name;
    }
    // Exact names only: no other case, no blanks, no prefix of a name.
    for (const char16_t* name : {u"", u"vkey_f5", u"VKEY_F5 ", u"VKEY_", u"VKEY_F25", u"F5"})
        EXPECT_EQ(VirtualKeyFromName(name), 0u) << Narrow(name);
}

TEST(KeyNamesTest, DisplayTextsKeepTheFirstNamesText) {
    std::map<ULONG, std::string> expected;
    for (const std::string& entry : Items(kDisplayTexts, ';')) {
        const size_t open = entry.find('"');
        expected[std::stoul(entry.substr(0, open))] =
            entry.substr(open + 1, entry.rfind('"') - open - 1);
    }
    ASSERT_EQ(expected.size(), 143u);
    // Every virtual key: its text, or none (the back and Tab keys have names but no text).
    for (ULONG virtualKey = 0; virtualKey < 0x200; ++virtualKey) {
        auto text = expected.find(virtualKey);
        EXPECT_EQ(Narrow(VirtualKeyDisplayName(virtualKey)),
                  text == expected.end() ? "" : text->second)
            << virtualKey;
    }
    // Keys with several names show their first name's text.
    EXPECT_EQ(Narrow(VirtualKeyDisplayName(21)), "Kana");
    EXPECT_EQ(Narrow(VirtualKeyDisplayName(25)), "Hanja");
    EXPECT_EQ(Narrow(VirtualKeyDisplayName(146)), "NEC Equal");
}

TEST(KeyNamesTest, ParseKeyCode) {
    struct Case {
        const char16_t* text;
        ULONG code;
    } cases[] = {
        {u"Ctrl+Shift+VKEY_F5", 0x23740000},
        {u"Alt+VKEY_PAGEUP", 0x24210000},
        {u"VKEY_F5", 0x20740000},
        // The name is read upper-cased, as the modifiers are.
        {u"ctrl+vkey_f5", 0x21740000},
        // A name asks for Shift when it contains the word.
        {u"VKEY_LSHIFT", 0x22A00000},
        // An unknown name is virtual key 0, pressed.
        {u"Ctrl+VKEY_NOSUCHKEY", 0x21000000},
        // A name wins over a bracketed number.
        {u"[5]VKEY_F5", 0x20740000},
        // Characters keep their case and take Alt alone.
        {u"Ctrl+a", 0x61},
        {u"Shift+A", 0x41},
        {u"Ctrl+Alt+Shift+a", 0x04000061},
        {u"x", 0x78},
        {u"Alt", 0x04000074},
        {u"Alt+[65]", 0x04000041},
        {u"[00065]", 0x41},
        {u"[65]x]", 0x41},
        {u"[6]5]", 6},
        // The number is read from after the first "[" to the first "]" after it.
        {u"]2[7]", 7},
        {u"[65535]", 0xFFFF},
        {u"[]", 0},
        {u"[ 65]", 0},
        {u"Alt+[x]", 0x04000000},
        // Without a closing bracket: no key, pressed.
        {u"[65", 0x20000000},
        {u"]65[", 0x20000000},
        // A number beyond a character, however long, is no key.
        {u"[65536]", 0x80000000},
        {u"[70000]", 0x80000000},
        {u"[99999999999]", 0x80000000},
        {u"Alt+[000000000000000000000000000000000099999999999999999999]", 0x80000000},
        {u"", 0x80000000},
    };
    for (const Case& c : cases) {
        KeyCode key = ParseKeyCode(c.text);
        EXPECT_EQ(key.code, c.code) << Narrow(c.text);
        EXPECT_EQ(key.sidedModifiers, 0u) << Narrow(c.text);
        EXPECT_FALSE(key.repeat) << Narrow(c.text);
    }
    // Many leading zeros still give the number.
    const std::u16string zeros = u"[" + std::u16string(5000, u'0') + u"66]";
    EXPECT_EQ(ParseKeyCode(zeros.c_str()).code, 0x42u);
}

TEST(KeyNamesTest, KeyCodeToText) {
    struct Case {
        ULONG code;
        const char* text;
    } cases[] = {
        {ParseKeyCode(u"Ctrl+Shift+VKEY_F5").code, "Ctrl+Shift+F5"},
        {ParseKeyCode(u"Alt+VKEY_PAGEUP").code, "Alt+Page Up"},
        {0x20150000, "Kana"},
        // Characters 1 to 26 are Ctrl and a letter.
        {26, "Ctrl+Z"},
        {1, "Ctrl+A"},
        {0x01000001, "Ctrl+Ctrl+A"},
        // A virtual key without display text leaves the prefixes alone.
        {0x01090000, "Ctrl+"},
        {0x20080000, ""},
        // Printable characters are themselves; others add nothing.
        {0x20, ""},
        {0, ""},
        {27, ""},
        {33, "!"},
        {126, "~"},
        {127, ""},
        {0xE9, ""},
        {0x04000041, "Alt+A"},
        // Prefixes in a fixed order; bit 28 has none.
        {0x0F000041, "Ctrl+Alt+Shift+Cmd+A"},
        {0x10000041, "A"},
        // No key: only the prefixes.
        {0x80000000, ""},
        {0x81740000, "Ctrl+"},
        {0x80000041, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Narrow(KeyCodeToText(KeyCode{c.code, 0, false})), c.text) << std::hex << c.code;
}

} // namespace
} // namespace VX
