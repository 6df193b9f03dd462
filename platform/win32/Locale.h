// The user's and the system's default locale, as a program asks for them to choose its language.
//
// Both come from the POSIX locale of the process (the first non-empty of LC_ALL, LC_MESSAGES and
// LANG: "language[_territory][.codeset][@modifier]"), through a table of the nine languages the
// program's string tables carry: English, German, Spanish, French, Italian, Japanese, Korean and
// Chinese (Simplified, or Traditional for Taiwan, Hong Kong and Macao). A language with a known
// territory gets that territory's identifier (de_AT: 0x0C07); a language alone its main one
// (de: 0x0407). Anything else, "C" and "POSIX" included, is English (United States), 0x0409.
// Tests set the user and the system value apart.
#pragma once

#include "platform/base/Types.h"

#include <string_view>

using LCID = DWORD;
using LANGID = WORD;

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;

constexpr LANGID MAKELANGID(WORD primary, WORD sub) {
    return LANGID((sub << 10) | primary);
}
constexpr WORD PRIMARYLANGID(LANGID language) {
    return WORD(language & 0x3FF);
}
constexpr WORD SUBLANGID(LANGID language) {
    return WORD(language >> 10);
}
constexpr LANGID LANGIDFROMLCID(LCID locale) {
    return LANGID(locale & 0xFFFF);
}

LCID GetUserDefaultLCID();
LANGID GetUserDefaultLangID();
LCID GetSystemDefaultLCID();
LANGID GetSystemDefaultLangID();

namespace plat {

// The identifier for a POSIX locale name, by the table above.
LCID LcidFromPosixLocale(std::string_view name);
// Fixes the value the calls answer; 0 returns to the process's POSIX locale.
void SetUserDefaultLCID(LCID locale);
void SetSystemDefaultLCID(LCID locale);

} // namespace plat
