/*
 * Answers the default-locale calls from an override if one is set, and otherwise from the
 * environment, whose locale name is looked up in a fixed table. The environment is read again at
 * each call that has no override, so nothing is cached. The user and system values differ only
 * through their overrides.
 */
#include "platform/win32/Locale.h"

#include <atomic>
#include <cstdlib>

namespace {

struct LocaleEntry {
    std::string_view language;
    std::string_view territory; // empty: the language's main identifier
    LCID locale;
};

// The languages of the string tables: each language's main identifier (no territory), then those
// of other territories.
constexpr LocaleEntry kLocales[] = {
    {"en", "", 0x0409},   {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009},
    {"en", "NZ", 0x1409}, {"en", "IE", 0x1809}, {"de", "", 0x0407},   {"de", "CH", 0x0807},
    {"de", "AT", 0x0C07}, {"de", "LU", 0x1007}, {"de", "LI", 0x1407}, {"es", "", 0x0C0A},
    {"es", "MX", 0x080A}, {"fr", "", 0x040C},   {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C},
    {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C}, {"it", "", 0x0410},   {"it", "CH", 0x0810},
    {"ja", "", 0x0411},   {"ko", "", 0x0412},   {"zh", "", 0x0804},   {"zh", "SG", 0x1004},
    {"zh", "TW", 0x0404}, {"zh", "HK", 0x0C04}, {"zh", "MO", 0x1404},
};

constexpr LCID kEnglishUs = 0x0409;

std::atomic<LCID> userOverride{0};
std::atomic<LCID> systemOverride{0};

LCID FromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first non-empty variable decides even if its language is unknown: LC_ALL=C with
        // LANG=de_DE gives English.
        if (value && *value)
            return plat::LcidFromPosixLocale(value);
    }
    return kEnglishUs;
}

} // namespace

LCID plat::LcidFromPosixLocale(std::string_view name) {
    // "de_AT.UTF-8" is cut to "de_AT", then split into "de" and "AT", which gives 0x0C07.
    name = name.substr(0, name.find_first_of(".@"));
    size_t underscore = name.find('_');
    std::string_view language = name.substr(0, underscore);
    std::string_view territory =
        underscore == std::string_view::npos ? std::string_view() : name.substr(underscore + 1);
    LCID main = 0;
    for (const LocaleEntry& e : kLocales) {
        if (e.language != language)
            continue;
        // Remembered while the search goes on for the territory. "de_DE" has no row of its own and
        // so ends with this value, 0x0407.
        if (e.territory.empty() && !main)
            main = e.locale;
        if (!territory.empty() && e.territory == territory)
            return e.locale;
    }
    return main ? main : kEnglishUs;
}

void plat::SetUserDefaultLCID(LCID locale) {
    userOverride.store(locale);
}

void plat::SetSystemDefaultLCID(LCID locale) {
    systemOverride.store(locale);
}

LCID GetUserDefaultLCID() {
    // Loaded once, so that a change between the test and the return cannot hand out 0.
    LCID fixed = userOverride.load();
    return fixed ? fixed : FromEnvironment();
}

LANGID GetUserDefaultLangID() {
    return LANGIDFROMLCID(GetUserDefaultLCID());
}

LCID GetSystemDefaultLCID() {
    LCID fixed = systemOverride.load();
    return fixed ? fixed : FromEnvironment();
}

LANGID GetSystemDefaultLangID() {
    return LANGIDFROMLCID(GetSystemDefaultLCID());
}
