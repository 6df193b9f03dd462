/*
 * Checks how POSIX locale names become Windows locale identifiers, which environment variable
 * decides the default, and how values set by a test override it. Environment changes are made
 * through scoped objects that undo themselves in reverse order, so nested blocks can layer one
 * setting over another.
 */
#include "platform/win32/Locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // A null value removes the variable. The name is kept as a pointer and must outlive the
    // object; the old value is copied, since setenv may invalidate what getenv returned.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable was not set, which differs from being set to an empty string.
    std::optional<std::string> old_;
};

} // namespace

TEST(LocaleTest, PosixNamesMapToTheStringTablesLanguages) {
    struct Case {
        const char* name;
        LCID locale;
    } cases[] = {
        {"de_DE.UTF-8", 0x0407},
        {"de_AT", 0x0C07},
        {"de", 0x0407},
        {"de_BE.UTF-8", 0x0407},
        {"en_US.UTF-8", 0x0409},
        {"en_GB", 0x0809},
        {"es_ES@euro", 0x0C0A},
        {"es_MX.UTF-8", 0x080A},
        {"fr_CA.UTF-8", 0x0C0C},
        {"it_IT.UTF-8", 0x0410},
        {"ja_JP.UTF-8", 0x0411},
        {"ko_KR.EUC-KR", 0x0412},
        {"zh_CN.UTF-8", 0x0804},
        {"zh_TW.UTF-8", 0x0404},
        {"zh_HK", 0x0C04},
        {"zh_MO", 0x1404},
        {"zh_SG", 0x1004},
        {"zh", 0x0804},
        {"pt_BR.UTF-8", 0x0409},
        {"C", 0x0409},
        {"POSIX", 0x0409},
        {"C.UTF-8", 0x0409},
        {"", 0x0409},
        {"DE_de", 0x0409},
    };
    // Encoding and modifier suffixes do not matter. An unlisted region falls back to its language,
    // so de_BE gives 0x0407, while an unlisted language or wrong letter case gives 0x0409.
    for (const Case& c : cases)
        EXPECT_EQ(plat::LcidFromPosixLocale(c.name), c.locale) << c.name;
}

TEST(LocaleTest, EnvironmentOrderAndTestValues) {
    // LC_ALL has to be absent first, because it would hide the other two variables.
    ScopedEnvironment all("LC_ALL", nullptr);
    ScopedEnvironment messages("LC_MESSAGES", "ja_JP.UTF-8");
    ScopedEnvironment lang("LANG", "fr_FR.UTF-8");
    EXPECT_EQ(GetUserDefaultLCID(), 0x0411u);
    {
        ScopedEnvironment set("LC_ALL", "de_CH.UTF-8");
        EXPECT_EQ(GetUserDefaultLCID(), 0x0807u);
        EXPECT_EQ(GetSystemDefaultLangID(), 0x0807);
    }
    {
        // An empty variable counts as unset, so LANG decides; once that is gone too, the result is
        // 0x0409.
        ScopedEnvironment empty("LC_MESSAGES", "");
        EXPECT_EQ(GetUserDefaultLCID(), 0x040Cu);
        ScopedEnvironment none("LANG", nullptr);
        EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
    }

    plat::SetUserDefaultLCID(0x0407);
    EXPECT_EQ(GetUserDefaultLCID(), 0x0407u);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0407);
    EXPECT_EQ(GetSystemDefaultLangID(), 0x0411) << "the system value stays apart";
    plat::SetSystemDefaultLCID(0x0C04);
    EXPECT_EQ(GetSystemDefaultLCID(), 0x0C04u);
    // The low ten bits hold the primary language and the rest the sublanguage: 0x0C04 splits into
    // 0x04 and 3.
    EXPECT_EQ(PRIMARYLANGID(GetSystemDefaultLangID()), 0x04);
    EXPECT_EQ(SUBLANGID(GetSystemDefaultLangID()), 0x03);
    // Zero removes the set value, and the environment decides again.
    plat::SetUserDefaultLCID(0);
    plat::SetSystemDefaultLCID(0);
    EXPECT_EQ(GetUserDefaultLCID(), 0x0411u);
    EXPECT_EQ(GetSystemDefaultLCID(), 0x0411u);
}
