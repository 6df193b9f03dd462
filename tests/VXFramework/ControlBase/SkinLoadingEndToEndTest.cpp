// The shipped documents end to end, as the application loads them: string tables for German,
// then the skin, from the program's resources and from copies of them in a folder.
#include "tests/VXFramework/ControlBase/SkinDump.h"
#include "tests/VXFramework/ControlBase/TemporaryFolder.h"

#include "platform/win32/Resources.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace VX {
namespace {

using test::Narrow;
using Text = StringT<WCHAR, char>;

const char16_t* const kTables[] = {
    u"Framework",
    u"|RB27_Tav",
    u"RB27_Tav|mainControl",
    u"ControlPanel.View.Device|labelProductName",
    u"ControlPanel.View.Device|labelStreamingStatus",
    u"ControlPanel.View.Device|buttonSupport",
    u"ControlPanel.View.Device|labelAttachedState",
    u"ControlPanel.View.Device|labelVersion",
    u"ControlPanel.View.Device|labelVersionNumber",
    u"ControlPanel.Panel.BufferSize|labelBufferSize",
    u"ControlPanel.Panel.BufferSize|labelBufferSizePow2",
    u"ControlPanel.Panel.BufferSize|labelValue",
    u"ControlPanel.Panel.SampleRate|labelSampleRate",
    u"ControlPanel.Panel.SampleRate|comboBoxSampleRate",
    u"Framework.PopupMenu|templateItem",
};

// Every table as text, in the order above.
std::map<std::string, std::map<std::string, std::string>> Tables(const LControlFactory& factory) {
    std::map<std::string, std::map<std::string, std::string>> tables;
    for (const char16_t* id : kTables) {
        RCPtr<LStringTable> table = factory.GetStringTable(id);
        if (!table)
            continue;
        auto& copy = tables[Narrow(id)];
        for (const auto& [key, text] : table->GetEntries())
            copy[Narrow(key)] = Narrow(text);
    }
    return tables;
}

HRESULT LoadAll(LControlFactory& factory, const Text& folder) {
    factory.SetResourceFolder(folder);
    Text prefix = folder == u"::" ? folder : folder + u"\\";
    bool resources = folder == u"::";
    HRESULT result = factory.LoadStringTables(
        prefix + (resources ? u"FRAMEWORK_STRINGS" : u"FrameworkStrings.xml"),
        prefix + (resources ? u"APP_STRINGS" : u"StringTables.xml"), 0x0407);
    if (result != 0)
        return result;
    return factory.LoadSkins(prefix + (resources ? u"APP_SKINS" : u"Skins.xml"));
}

TEST(SkinLoadingEndToEndTest, TheShippedDocumentsFromResourcesAndFromAFolder) {
    RCPtr<LControlFactory> fromResources = LControlFactory::Create(u"Tavrin");
    ASSERT_EQ(LoadAll(*fromResources, u"::"), 0);
    EXPECT_EQ(Narrow(fromResources->GetApplicationName()), "RB27_Tav");
    RCPtr<LStringTable> framework = fromResources->GetFrameworkStringTable();
    ASSERT_TRUE(framework);
    Text text;
    ASSERT_TRUE(framework->GetString(u"EDIT_PASTE", text));
    EXPECT_EQ(Narrow(text), "Einfügen");
    ASSERT_TRUE(framework->GetString(u"STARTUP_ERROR_CAPTION", text));
    EXPECT_EQ(Narrow(text), "Fehler");
    RCPtr<LStringTable> application = fromResources->GetApplicationStringTable();
    ASSERT_TRUE(application);
    EXPECT_EQ(application->GetEntries().size(), 17u);
    ASSERT_TRUE(application->GetString(u"LABEL", text));
    EXPECT_EQ(Narrow(text), "CLOCK_SOURCE_WORDCLOCK");
    ASSERT_TRUE(application->GetString(u"URL_SUPPORT", text));
    EXPECT_NE(Narrow(text).find(".example"), std::string::npos);
    auto tables = Tables(*fromResources);
    EXPECT_EQ(tables.size(), 15u);
    EXPECT_EQ(tables["RB27_Tav|mainControl"]["LABEL"], "Harlex Tavrin");
    EXPECT_TRUE(tables["ControlPanel.Panel.SampleRate|comboBoxSampleRate"].empty());
    Text face;
    float size = 0;
    LONG style = -1;
    EXPECT_EQ(fromResources->GetSkinFont(face, size, style), 0);
    EXPECT_EQ(Narrow(face), "Arial");
    EXPECT_EQ(fromResources->GetSkinCount(), 1);

    // The same bytes as files in a folder give the same tables and skins.
    test::TemporaryFolder folder("SkinLoadingEndToEndTest");
    const std::pair<const char16_t*, const char*> documents[] = {
        {u"FRAMEWORK_STRINGS", "FrameworkStrings.xml"},
        {u"APP_STRINGS", "StringTables.xml"},
        {u"APP_SKINS", "Skins.xml"}};
    for (const auto& [resource, file] : documents) {
        std::vector<BYTE> bytes;
        ASSERT_TRUE(plat::CopyResource(nullptr, resource, u"VXXML", bytes));
        folder.Write(file, std::string(bytes.begin(), bytes.end()));
    }
    RCPtr<LControlFactory> fromFiles = LControlFactory::Create(u"Tavrin");
    ASSERT_EQ(LoadAll(*fromFiles, folder.Path()), 0);
    EXPECT_EQ(Tables(*fromFiles), tables);
    EXPECT_EQ(fromFiles->GetLocaleId(), fromResources->GetLocaleId());
    EXPECT_EQ(test::DumpSkins(*fromFiles), test::DumpSkins(*fromResources));
    EXPECT_EQ(fromFiles->GetColorizers().size(), 4u);
}

// A look list entry or a part naming something the skin does not define is skipped without a
// word when the skin loads; here it fails.
TEST(SkinLoadingEndToEndTest, EveryLookListEntryAndLookPartOfTheShippedSkinResolves) {
    RCPtr<LControlFactory> factory = LControlFactory::Create(u"Tavrin");
    ASSERT_EQ(LoadAll(*factory, u"::"), 0);
    for (const auto& [name, list] : factory->GetLookLists())
        for (ULONG i = 0; i < list->GetCount(); ++i)
            EXPECT_TRUE(list->GetAt(i)) << Narrow(name) << " " << i;
    // A look has a client part exactly when its definition names one (the see-through looks name
    // none); a named part that does not resolve leaves the look without it.
    std::vector<BYTE> bytes;
    ASSERT_TRUE(plat::CopyResource(nullptr, u"APP_SKINS", u"VXXML", bytes));
    const std::string document(bytes.begin(), bytes.end());
    std::map<std::string, bool> namesClientPart;
    const std::string opening = "<Look Name=\"";
    for (size_t at = document.find(opening); at != std::string::npos;
         at = document.find(opening, at + 1)) {
        const size_t nameEnd = document.find('"', at + opening.size());
        if (document.compare(nameEnd, 2, "\">") != 0)
            continue; // an entry of a look list, not a definition
        const size_t end = document.find("</Look>", nameEnd);
        namesClientPart[document.substr(at + opening.size(), nameEnd - at - opening.size())] =
            document.substr(nameEnd, end - nameEnd).find("<ClientPart ") != std::string::npos;
    }
    EXPECT_EQ(namesClientPart.size(), factory->GetLooks().size());
    for (const auto& [name, look] : factory->GetLooks())
        EXPECT_EQ(static_cast<bool>(look->clientPart), namesClientPart[Narrow(name)])
            << Narrow(name);
    EXPECT_EQ(factory->GetLookLists().at(u"Button.Harlex")->GetCount(), 14u);
    EXPECT_EQ(factory->GetLookLists().at(u"ComboBox.Harlex")->GetCount(), 7u);
    EXPECT_EQ(factory->GetLookLists().at(u"Slider.Harlex")->GetCount(), 3u);
    // No tool tip: the skin's top-level controls are the main control and the context menu.
    EXPECT_FALSE(factory->FindTopLevelDescriptor(u"toolTip"));
    // The context menu of every control: a popup menu whose rows have the 14 row looks.
    const RCPtr<LControlDescriptor>& menu = factory->FindTopLevelDescriptor(u"contextMenu");
    ASSERT_TRUE(menu);
    EXPECT_EQ(Narrow(menu->className), "Framework.PopupMenu");
    ASSERT_EQ(menu->children.GetCount(), 1u);
    const RCPtr<LControlDescriptor>& row = menu->children.GetAt(0);
    EXPECT_EQ(Narrow(row->name), "templateItem");
    EXPECT_EQ(Narrow(row->className), "Framework.MenuItem");
    EXPECT_EQ(factory->GetLookLists().at(u"ListItem.Harlex")->GetCount(), 14u);
}

} // namespace
} // namespace VX
