// Loading string tables: the shipped documents for each language and its fallbacks, documents
// that lack the language or are missing, and how texts are joined and copied.
#include "tests/VXFramework/ControlBase/SkinDump.h"
#include "tests/VXFramework/ControlBase/TemporaryFolder.h"
#include "tests/support/TestFrameworkApp.h"

#include "platform/base/UserFaults.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace VX {
namespace {

using test::Narrow;
using Text = StringT<WCHAR, char>;

// Loads string-table documents through LControlFactory and compares the texts, the entry counts
// and the language the factory reports. Names starting with "::" ask for built-in resources, while
// the fixture's tests write small XML files to a temporary folder and pass their paths. In both
// cases LoadStringTables takes the framework document, then the application document, then the
// requested language, and the language settled on for the first steers the second. Texts are read
// back through Get from the tables the factory hands out. Since a repeated load adds to the texts
// already held, tests that need a clean start create a new factory.
std::string Get(const RCPtr<LStringTable>& table, const char16_t* id) {
    // This marker survives when the table is null or GetString finds no such id, so an absent text
    // can be told from one that is present but empty.
    Text text = u"(missing)";
    if (table)
        table->GetString(id, text);
    return Narrow(text);
}

// The low ten bits of a Windows language id are the primary language, so 0x0407 falls back to 7
// and 0x0411 to 0x11. Chinese is split: 0x0804 ends at 4, but 0x0404, 0x0C04 and 0x1404 share that
// primary language and must still end at 0x7C04, the traditional texts. 0x0416 has no texts of its
// own and ends at English, 9.
TEST(StringTableLoadTest, TheShippedDocumentsForEachLanguageAndItsFallbacks) {
    struct Case {
        LONG requested;
        LONG loaded; // the language the tables were read in
        const char* cut;
        const char* remaining;
    };
    const Case cases[] = {
        {0x0C04, 0x7C04, "剪下", "剩餘"},    {0x0404, 0x7C04, "剪下", "剩餘"},
        {0x1404, 0x7C04, "剪下", "剩餘"},    {0x7C04, 0x7C04, "剪下", "剩餘"},
        {0x0409, 9, "Cut", "Remaining"},     {0x0407, 7, "Ausschneiden", "Verbleibend"},
        {0x0411, 0x11, "切り取り", "残り"},  {0x0804, 4, "剪切", "剩余"},
        {0x0416, 9, "Cut", "Remaining"},     {0x000A, 0x0A, "Cortar", "Restante"},
        {0x040C, 0x0C, "Couper", "Restant"}, {0x0410, 0x10, "Taglia", "Rimanente"},
        {0x0412, 0x12, "잘라내기", "남음"},
    };
    for (const Case& c : cases) {
        // The trace prints the id in decimal, so a failure for 0x0C04 shows as 3076.
        SCOPED_TRACE(c.requested);
        // A new factory for each case keeps the previous language's texts from being joined to
        // this one's.
        RCPtr<LControlFactory> factory = LControlFactory::Create(u"Program");
        // The result is 0 although no application document is found: a resource name without a
        // document is skipped and is no error.
        ASSERT_EQ(
            factory->LoadStringTables(u"::FRAMEWORK_STRINGS", u"::NO_APPLICATION", c.requested), 0);
        RCPtr<LStringTable> framework = factory->GetFrameworkStringTable();
        ASSERT_TRUE(framework);
        // The count is the same for every language in the list, so a translation that lacks one
        // text fails here.
        EXPECT_EQ(framework->GetEntries().size(), 35u);
        EXPECT_EQ(Get(framework, u"EDIT_CUT"), c.cut);
        EXPECT_EQ(Get(framework, u"REMAINING"), c.remaining);
        // This has to be checked before the second load, which sets the locale id again.
        EXPECT_EQ(factory->GetLocaleId(), c.loaded);

        // The application's document is English only: read again in English.
        ASSERT_EQ(factory->LoadStringTables(u"::NO_FRAMEWORK", u"::APP_STRINGS", c.requested), 0);
        // The locale id reports the language of the last document read, so it is 9 even where the
        // framework texts came in another language.
        EXPECT_EQ(factory->GetLocaleId(), 9);
        EXPECT_EQ(Narrow(factory->GetApplicationName()), "RB27_Tav");
        RCPtr<LStringTable> application = factory->GetApplicationStringTable();
        ASSERT_TRUE(application);
        EXPECT_EQ(application->GetEntries().size(), 17u);
        EXPECT_EQ(Get(application, u"CLOCK_SOURCE_SPDIF"), "S/PDIF Coax");
    }
}

TEST(StringTableLoadTest, TheShippedFrameworkTextsInEnglish) {
    RCPtr<LControlFactory> factory = LControlFactory::Create(u"Program");
    ASSERT_EQ(factory->LoadStringTables(u"::FRAMEWORK_STRINGS", u"::NO_APPLICATION", 0x0409), 0);
    RCPtr<LStringTable> framework = factory->GetFrameworkStringTable();
    EXPECT_EQ(Get(framework, u"EXCEPTION_ID"),
              "The application has encountered Error ID %d.  Please contact Veltro Technical "
              "Support.");
    // The escapes in this literal stand for a backslash followed by a quote: the loaded text
    // really contains the backslashes, and the loader does not resolve them.
    EXPECT_EQ(Get(framework, u"GL_ERROR_MESSAGE_GET_PROC_ADDRESS"),
              "wglGetProcAddress(\\\"wglGetExtensionsStringARB\\\") failed with error %d: %s.");
    EXPECT_EQ(Get(framework, u"ERRORPNG_OPEN"),
              "[read_png_file] File %s could not be opened for reading");
    EXPECT_EQ(factory->GetLocaleId(), 9);
    // Without an application document the getter gives null and not an empty table.
    EXPECT_FALSE(factory->GetApplicationStringTable());
}

// The test application's framework table stands in for the shipped one in the renderer tests.
TEST(StringTableLoadTest, TheTestApplicationHoldsTheShippedEnglishTexts) {
    RCPtr<LControlFactory> factory = LControlFactory::Create(u"Program");
    ASSERT_EQ(factory->LoadStringTables(u"::FRAMEWORK_STRINGS", u"::NO_APPLICATION", 0x0409), 0);
    RCPtr<LStringTable> shipped = factory->GetFrameworkStringTable();
    RCPtr<test::TestFrameworkApp> app = test::TestFrameworkApp::Create();
    ASSERT_TRUE(app->GetFrameworkStringTable());
    const LStringTable::Entries& entries = app->GetFrameworkStringTable()->GetEntries();
    // The test application holds 18 of the 35 shipped texts. The loop below runs over those 18
    // only, so a shipped text that the test application lacks is not reported, but one that
    // differs or has an unknown id is.
    EXPECT_EQ(entries.size(), 18u);
    for (const auto& [id, text] : entries)
        EXPECT_EQ(Get(shipped, id.c_str()), Narrow(text)) << Narrow(id);
}

// Googletest builds this fixture anew for each test, so no test sees the files or the loaded texts
// of another.
class StringTableFilesTest : public ::testing::Test {
protected:
    test::TemporaryFolder folder{"StringTableLoadTest"};
    RCPtr<LControlFactory> factory = LControlFactory::Create(u"Program");
};

// Request 0x0407 finds no exact match in the framework document and settles on 7. The application
// document is then asked for 7, not for 0x0407; its "Deutschland" entry does not match that, so
// English is taken.
TEST_F(StringTableFilesTest, TheApplicationDocumentIsReadInTheLanguageTheFrameworkSettledOn) {
    // The ids here are written in hexadecimal and in the application document partly as a plain 9;
    // both forms must be understood.
    Text framework = folder.Write("FrameworkStrings.xml", R"(<R><StringTable ID="Framework">
        <String ID="A"><Locale LCID="0x0009">english</Locale><Locale LCID="0x0007">deutsch</Locale></String>
        </StringTable></R>)");
    Text application = folder.Write("StringTables.xml", R"(<R><Application Name="App">
        <StringTable ID="|App"><String ID="B">
          <Locale LCID="0x0407">Deutschland</Locale><Locale LCID="9">England</Locale>
        </String></StringTable></Application></R>)");
    ASSERT_EQ(factory->LoadStringTables(framework, application, 0x0407), 0);
    EXPECT_EQ(Get(factory->GetFrameworkStringTable(), u"A"), "deutsch");
    EXPECT_EQ(Get(factory->GetApplicationStringTable(), u"B"), "England");
    // The fallback of the second document replaces the 7 that the framework document had settled
    // on.
    EXPECT_EQ(factory->GetLocaleId(), 9);

    // With no framework document the application's is read in the requested language.
    RCPtr<LControlFactory> second = LControlFactory::Create(u"Program");
    ASSERT_EQ(second->LoadStringTables(u"::NO_SUCH_STRINGS", application, 0x0407), 0);
    EXPECT_FALSE(second->GetFrameworkStringTable());
    // The same file now gives the exact match, because no framework document has narrowed 0x0407
    // to 7.
    EXPECT_EQ(Get(second->GetApplicationStringTable(), u"B"), "Deutschland");
    EXPECT_EQ(second->GetLocaleId(), 0x0407);
}

// A String with a repeated ID adds to the earlier text, and one with no ID adds to the String
// before it, which gives "one, two, three". Entities are resolved while blanks, line feeds and
// tabs stay as written. Text after a child element is dropped, so CUT ends at "before".
TEST_F(StringTableFilesTest, TextsAreJoinedTakenVerbatimAndAbsentWithoutTheirLanguage) {
    Text application = folder.Write("StringTables.xml", R"(<R>
      <StringTable ID="T">
        <String ID="JOINED"><Locale LCID="9">one</Locale></String>
        <String ID="JOINED"><Locale LCID="9">, two</Locale></String>
        <String><Locale LCID="9">, three</Locale></String>
        <String ID="VERBATIM"><Locale LCID="9">  a &amp; b&#x0A;	c </Locale></String>
        <String ID="CUT"><Locale LCID="9">before<b/>after</Locale></String>
        <String ID="OTHER"><Locale LCID="7">nur deutsch</Locale></String>
        <String ID="NO_LCID"><Locale>text</Locale></String>
        <String ID="EMPTY"/>
      </StringTable>
      <StringTable ID="T"><String ID="MORE"><Locale LCID="0x0009">more</Locale></String></StringTable>
      <StringTable><String ID="X"><Locale LCID="9">no id</Locale></String></StringTable>
    </R>)");
    ASSERT_EQ(factory->LoadStringTables(u"::NO_SUCH_STRINGS", application, 9), 0);
    RCPtr<LStringTable> table = factory->GetStringTable(u"T");
    ASSERT_TRUE(table);
    EXPECT_EQ(Get(table, u"JOINED"), "one, two, three");
    EXPECT_EQ(Get(table, u"VERBATIM"), "  a & b\n\tc ");
    EXPECT_EQ(Get(table, u"CUT"), "before");
    // A second StringTable element with the same ID adds its entries to the first and does not
    // replace it.
    EXPECT_EQ(Get(table, u"MORE"), "more");
    // These three are absent for different reasons: a Locale in another language only, a Locale
    // without LCID, and no Locale at all.
    for (const char16_t* absent : {u"OTHER", u"NO_LCID", u"EMPTY"})
        EXPECT_EQ(Get(table, absent), "(missing)");
    EXPECT_EQ(Get(factory->GetStringTable(u""), u"X"), "no id");

    // Loading again appends to the existing texts.
    ASSERT_EQ(factory->LoadStringTables(u"::NO_SUCH_STRINGS", application, 9), 0);
    EXPECT_EQ(Get(factory->GetStringTable(u"T"), u"MORE"), "moremore");
}

TEST_F(StringTableFilesTest, EveryGetterReturnsAnIndependentCopy) {
    Text framework = folder.Write("FrameworkStrings.xml",
                                  R"(<R><StringTable ID="Framework"><String ID="A">)"
                                  R"(<Locale LCID="9">a</Locale></String></StringTable></R>)");
    ASSERT_EQ(factory->LoadStringTables(framework, u"::NONE", 9), 0);
    RCPtr<LStringTable> first = factory->GetFrameworkStringTable();
    RCPtr<LStringTable> second = factory->GetFrameworkStringTable();
    ASSERT_NE(first.Get(), second.Get());
    // SetString returns 1 when it replaces an existing text and 0 when it adds a new id.
    EXPECT_EQ(first->SetString(u"A", u"changed"), 1);
    EXPECT_EQ(first->SetString(u"B", u"new"), 0);
    EXPECT_EQ(Get(second, u"A"), "a");
    // Neither the change nor the addition reaches the factory's own table, so a caller cannot
    // alter the texts that later callers get.
    EXPECT_EQ(Get(factory->GetFrameworkStringTable(), u"A"), "a");
    EXPECT_EQ(Get(factory->GetFrameworkStringTable(), u"B"), "(missing)");
}

TEST_F(StringTableFilesTest, FileFailuresEndTheLoad) {
    // The table's ID is "Framework", so this document fills the framework table whichever of the
    // two parameters it is passed as. The checks below depend on that.
    Text good =
        folder.Write("Good.xml", R"(<R><StringTable ID="Framework"><String ID="A">)"
                                 R"(<Locale LCID="9">a</Locale></String></StringTable></R>)");
    Text empty = folder.Write("Empty.xml", "");

    // A file that cannot be opened: File's exception leaves the call; nothing later is read.
    EXPECT_THROW(factory->LoadStringTables(folder.PathOf("Missing.xml"), good, 9),
                 std::runtime_error);
    // The good document came second and was not reached, so the table is still null.
    EXPECT_FALSE(factory->GetFrameworkStringTable());
    EXPECT_THROW(factory->LoadStringTables(good, folder.PathOf("Missing.xml"), 9),
                 std::runtime_error);
    // Tables read before the failure stay in the factory: a load that throws is not rolled back.
    EXPECT_TRUE(factory->GetFrameworkStringTable());

    // An empty file is skipped like an empty resource.
    RCPtr<LControlFactory> second = LControlFactory::Create(u"Program");
    EXPECT_EQ(second->LoadStringTables(empty, good, 9), 0);
    EXPECT_EQ(Get(second->GetFrameworkStringTable(), u"A"), "a");

    // The buffer that cannot be had ends the load with E_OUTOFMEMORY.
    RCPtr<LControlFactory> third = LControlFactory::Create(u"Program");
    {
        // While this object lives, each request for the document buffer fails; the braces end the
        // fault before the next load.
        plat::ScopedUserFault fault("LControlFactory::DocumentBuffer", plat::FaultPlan::Always());
        EXPECT_EQ(third->LoadStringTables(good, good, 9), E_OUTOFMEMORY);
    }
    EXPECT_FALSE(third->GetFrameworkStringTable());
    {
        // Only the second request fails, so the first document is read in full and the second is
        // lost.
        plat::ScopedUserFault fault("LControlFactory::DocumentBuffer", plat::FaultPlan::Nth(2));
        EXPECT_EQ(third->LoadStringTables(good, good, 9), E_OUTOFMEMORY);
    }
    // One "a" shows that exactly one of the loads got through. Had a second one succeeded, the
    // texts would have been joined to "aa".
    EXPECT_EQ(Get(third->GetFrameworkStringTable(), u"A"), "a");
}

} // namespace
} // namespace VX
