// The resource compiler's reading of resource lists.
#include "platform/win32/rc/ResourceList.h"

#include <gtest/gtest.h>

#include <string>

using plat::rc::ListError;
using plat::rc::ParseResourceList;

// One list holds each form a line may take, so the entries also show that the forms do not disturb
// each other.
TEST(ResourceListTest, ReadsEveryKindOfLine) {
    auto entries = ParseResourceList("# comment\n"
                                     "\n"
                                     "  GDIPLUS  \"My Image.png\"  images/my.png\r\n"
                                     "0x0A 0x66 /abs/data.bin\n"
                                     "CURSOR 102 drop.png 4 30\n"
                                     "VERSION 1\n"
                                     "  FILEVERSION 1.2.3.4\n"
                                     "  PRODUCTVERSION 7\n"
                                     "  FILETYPE DLL\n"
                                     "  TRANSLATION 0407 04b0\n"
                                     "  Company Name =  Grüße \"GmbH\"  \n"
                                     "  Quoted = \"  a = b  \"\n"
                                     "END\n",
                                     "lists/app.list");
    // Everything from VERSION to END is a single entry, so thirteen lines give four. The test
    // stops here on another count because the checks below index the entries.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].type.name, u"GDIPLUS");
    EXPECT_EQ(entries[0].name.name, u"My Image.png");
    // A relative file is taken from the list's own directory, here lists/, while the absolute path
    // of the next entry stays as written. The carriage return before the newline must not end up
    // in the file name.
    EXPECT_EQ(entries[0].file, "lists/images/my.png");
    // The comment and the blank line make no entry but still count as lines.
    EXPECT_EQ(entries[0].line, 3);
    EXPECT_EQ(entries[1].type.id, 10);
    EXPECT_EQ(entries[1].name.id, 0x66);
    EXPECT_EQ(entries[1].file, "/abs/data.bin");
    // The word CURSOR becomes the numeric type 1, just as VERSION becomes 16 further down.
    EXPECT_EQ(entries[2].type.id, 1);
    ASSERT_TRUE(entries[2].hotSpot);
    EXPECT_EQ(entries[2].hotSpot->first, 4);
    EXPECT_EQ(entries[2].hotSpot->second, 30);
    ASSERT_TRUE(entries[3].version);
    const auto& v = *entries[3].version;
    EXPECT_EQ(entries[3].type.id, 16);
    EXPECT_EQ(v.fileVersion[0], 0x00010002u);
    EXPECT_EQ(v.fileVersion[1], 0x00030004u);
    EXPECT_EQ(v.productVersion[0], 0x00070000u);
    EXPECT_EQ(v.fileType, VFT_DLL);
    ASSERT_EQ(v.translations.size(), 1u);
    EXPECT_EQ(v.translations[0].language, 0x0407);
    EXPECT_EQ(v.translations[0].codePage, 0x04B0);
    ASSERT_EQ(v.translations[0].strings.size(), 2u);
    EXPECT_EQ(v.translations[0].strings[0].first, u"Company Name");
    // An unquoted value loses the blanks around it but keeps quotes inside it. A value quoted as a
    // whole, as in the next string, loses the quotes and keeps its blanks and its equals sign.
    EXPECT_EQ(v.translations[0].strings[0].second, u"Grüße \"GmbH\"");
    EXPECT_EQ(v.translations[0].strings[1].second, u"  a = b  ");
}

// Resources clash without regard to letter case, and an unclosed VERSION block is reported at the
// line that opens it.
TEST(ResourceListTest, FaultsNameTheListAndLine) {
    struct Case {
        const char* list;
        const char* message;
    } cases[] = {
        {"GDIPLUS A a.png\ngdiplus a b.png\n",
         "x.list:2: a second resource gdiplus a (the first is on line 1)"},
        {"RCDATA 0 a.bin\n", "x.list:1: the name 0 is not an ID from 1 to 65535"},
        {"RCDATA 65536 a.bin\n", "x.list:1: the name 65536 is not an ID from 1 to 65535"},
        {"RCDATA 12ab a.bin\n", "x.list:1: the name 12ab is not an ID from 1 to 65535"},
        {"RCDATA A\n", "x.list:1: a resource takes a type, a name and a file"},
        {"CURSOR 1 a.png 3\n",
         "x.list:1: CURSOR takes a name, a PNG file and the hot spot's x and y"},
        {"ICON 1 a.png 3 70000\n",
         "x.list:1: the hot spot y 70000 is not a number from 0 to 65535"},
        {"RCDATA \"A a.bin\n", "x.list:1: a quoted field has no closing quote"},
        {"RCDATA \"A\"a a.bin\n", "x.list:1: a quoted field must be followed by a blank"},
        {"VERSION 1\n", "x.list:1: a VERSION block without END"},
        {"VERSION 1\nA = b\nEND\n", "x.list:2: a version string before the first TRANSLATION"},
        {"VERSION 1\nFILEVERSION 1.2.3.4.5\nEND\n",
         "x.list:2: the version 1.2.3.4.5 has more than four numbers"},
        {"VERSION 1\nFILEVERSION 1..2\nEND\n",
         "x.list:2: the version 1..2 is not up to four numbers from 0 to 65535"},
        {"VERSION 1\nTRANSLATION 0407\nEND\n", "x.list:2: not a version line: TRANSLATION 0407"},
        {"VERSION 1\nTRANSLATION 0407 x4b0\nEND\n",
         "x.list:2: TRANSLATION takes a language and a code page in hexadecimal"},
        {"VERSION 1\nTRANSLATION 0407 04b0\n = v\nEND\n",
         "x.list:3: a version string without a key"},
    };
    for (const Case& c : cases) {
        try {
            ParseResourceList(c.list, "x.list");
            // Getting here means that nothing was thrown. The failure is added without leaving the
            // test, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.list;
        } catch (const ListError& error) {
            EXPECT_EQ(std::string(error.what()), c.message) << c.list;
        }
    }
}
