// The control factory: class registry, top-level descriptors and clones, the skin's font, and
// loading skins from the program's resources and from files, with each way that can fail.
#include "tests/VXFramework/ControlBase/SkinDump.h"
#include "tests/VXFramework/ControlBase/TemporaryFolder.h"
#include "tests/VXFramework/ExceptionMessage.h"

#include "platform/base/UserFaults.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace VX {
namespace {

using test::Narrow;
using Text = StringT<WCHAR, char>;

// Two distinct create functions, told apart by address; the registry never calls them.
void FunctionA() {}
void FunctionB() {}
const auto CreateA = reinterpret_cast<ControlCreateFunction>(&FunctionA);
const auto CreateB = reinterpret_cast<ControlCreateFunction>(&FunctionB);

TEST(ControlFactoryTest, TheFirstRegistrationOfANameStaysAndAnUnregisteredNameThrows) {
    RCPtr<LControlFactory> factory = LControlFactory::Create(u"RB27_Tav");
    EXPECT_EQ(factory->RegisterControlCreateFunction(u"Framework.Button", CreateA), 0);
    // The second registration also returns 0, so its result does not tell that it was ignored; the
    // lookup below does.
    EXPECT_EQ(factory->RegisterControlCreateFunction(u"Framework.Button", CreateB), 0);
    ControlCreateFunction function = nullptr;
    EXPECT_EQ(factory->GetControlCreateFunction(u"Framework.Button", function), 0);
    EXPECT_EQ(function, CreateA);

    // Preset to the function that lost, so that a failed lookup which cleared the variable or
    // filled in CreateA would show. Names are matched by case: only two letters differ here.
    function = CreateB;
    EXPECT_EQ(
        test::MessageOf([&] { factory->GetControlCreateFunction(u"framework.button", function); }),
        "Runtime Error : VX::LControlFactory::GetControlCreateFunction : "
        "ControlBase\\ControlFactory : Line 51");
    EXPECT_EQ(function, CreateB);
}

TEST(ControlFactoryTest, ResourcePathsNameResourcesUpperCasedWithUnderscores) {
    // The leading "::" is dropped, letters become capitals, and both "." and a space turn into an
    // underscore, so "::app skins.v2" gives APP_SKINS_V2.
    EXPECT_EQ(Narrow(LControlFactory::ResourceName(u"::Skins.xml")), "SKINS_XML");
    EXPECT_EQ(Narrow(LControlFactory::ResourceName(u"::APP_SKINS")), "APP_SKINS");
    EXPECT_EQ(Narrow(LControlFactory::ResourceName(u"::app skins.v2")), "APP_SKINS_V2");

    RCPtr<LControlFactory> factory = LControlFactory::Create(u"RB27_Tav");
    ASSERT_EQ(factory->LoadSkins(u"::Skins.xml"), 0);
    EXPECT_EQ(Narrow(factory->GetApplicationName()), "Small");
    EXPECT_TRUE(factory->FindTopLevelDescriptor(u"mainControl"));
}

TEST(ControlFactoryTest, TopLevelDescriptorsAndClones) {
    RCPtr<LControlFactory> factory = LControlFactory::Create(u"RB27_Tav");
    ASSERT_EQ(factory->LoadSkins(u"::SKINS_XML"), 0);
    EXPECT_FALSE(factory->FindTopLevelDescriptor(u"nothing"));
    // templateItem exists, but as a child of a list; the search covers only the skin's top level.
    EXPECT_FALSE(factory->FindTopLevelDescriptor(u"templateItem"));
    const RCPtr<LControlDescriptor>& list = factory->FindTopLevelDescriptor(u"list");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->layout->xSize.abs, 2.0); // the later of two equal names

    // A lookup by name gives only one of the two lists, so this one is taken by position, and its
    // name is checked before its first child is used.
    const RCPtr<LControlDescriptor> first = factory->GetSkinRoot(0)->children.GetAt(1);
    ASSERT_EQ(Narrow(first->name), "list");
    const RCPtr<LControlDescriptor>& item = first->children.GetAt(0);
    // Set on the source before cloning, to see that a stored create function travels to the
    // clones.
    item->createFunction = CreateA;
    RCPtr<LLayoutDescriptor> layout1 = item->layout->CreateCopy();
    RCPtr<LLayoutDescriptor> layout2 = item->layout->CreateCopy();
    // Each clone gets a layout of its own, while skin and create parameters are shared by pointer
    // with the source. Changing a shared object through one clone would therefore change it for
    // the others too.
    RCPtr<LControlDescriptor> clone1 = factory->CloneDescriptor(item, layout1, u"item0");
    RCPtr<LControlDescriptor> clone2 = factory->CloneDescriptor(item, layout2, u"item1");
    for (const auto& [clone, layout, name] :
         {std::tuple{clone1, layout1, "item0"}, std::tuple{clone2, layout2, "item1"}}) {
        EXPECT_NE(clone.Get(), item.Get());
        EXPECT_EQ(Narrow(clone->name), name);
        EXPECT_EQ(clone->layout.Get(), layout.Get());
        EXPECT_EQ(clone->skin.Get(), item->skin.Get());
        EXPECT_EQ(clone->createParams.Get(), item->createParams.Get());
        EXPECT_EQ(clone->createFunction, CreateA);
        EXPECT_EQ(Narrow(clone->className), "Framework.ListBoxItem");
        EXPECT_EQ(clone->parent, first.Get());
    }
    EXPECT_EQ(Narrow(item->name), "templateItem");
    ASSERT_TRUE(first->createParams);
    Text value;
    EXPECT_TRUE(first->createParams->GetString(u"INITIAL_VALUE", value));
    EXPECT_EQ(Narrow(value), "0.5");
}

TEST(ControlFactoryTest, TheSkinFontIsWrittenOnlyWhereTheCurrentSkinSetsIt) {
    // These values differ from what the skin sets, so a write to any of them shows. A result of 0
    // means that the font was written, 1 that nothing was touched.
    Text face = u"kept";
    float size = 3.0f;
    LONG style = 7;
    RCPtr<LControlFactory> factory = LControlFactory::Create(u"RB27_Tav");
    EXPECT_EQ(factory->GetSkinFont(face, size, style), 1); // no skin loaded

    ASSERT_EQ(factory->LoadSkins(u"::APP_SKINS"), 0);
    EXPECT_EQ(factory->GetColorizers().size(), 4u);
    EXPECT_EQ(factory->GetColorizers().at(u"ActiveBorder")->color, LColorF::FromARGB(0xFFB4B4B4));
    EXPECT_EQ(factory->GetSkinFont(face, size, style), 0);
    EXPECT_EQ(Narrow(face), "Arial");
    EXPECT_EQ(size, 9.0f);
    EXPECT_EQ(style, 0);

    // Only skin 0 is loaded, so -1 lies below and 2 beyond the valid range. SetSkinIndex takes
    // both, and the lookups then find nothing instead of throwing.
    for (LONG index : {-1, 2}) {
        factory->SetSkinIndex(index);
        Text f = u"kept";
        float s = 3.0f;
        LONG st = 7;
        EXPECT_EQ(factory->GetSkinFont(f, s, st), 1) << index;
        EXPECT_FALSE(factory->FindTopLevelDescriptor(u"mainControl"));
        EXPECT_EQ(Narrow(f), "kept");
        EXPECT_EQ(s, 3.0f);
        EXPECT_EQ(st, 7);
    }

    ASSERT_EQ(factory->LoadSkins(u"::SKINS_XML"), 0); // a second load adds a skin
    ASSERT_EQ(factory->GetSkinCount(), 2);
    EXPECT_EQ(factory->GetSkinIndex(), 0);
    // The second load left index 0 current, so skin 1 must be selected by hand. It exists but sets
    // no font, which gives the same 1 as having no skin.
    factory->SetSkinIndex(1);
    Text f = u"kept";
    float s = 3.0f;
    LONG st = 7;
    EXPECT_EQ(factory->GetSkinFont(f, s, st), 1);
    EXPECT_EQ(Narrow(f), "kept");
    EXPECT_EQ(s, 3.0f);
    EXPECT_EQ(st, 7);
}

TEST(ControlFactoryTest, AFailedLoadLeavesTheSkinIndexAndTheReaderState) {
    test::TemporaryFolder folder("ControlFactoryTest");
    RCPtr<LControlFactory> factory = LControlFactory::Create(u"RB27_Tav");
    // No skin is loaded yet, so 5 serves as a marker: a failed load that reset the index to 0
    // would be caught.
    factory->SetSkinIndex(5);
    // The reader stays in string-table mode for language 7 through the failed loads.
    factory->PrepareStringTableParse(7);
    Text empty = folder.Write("Empty.xml", "");
    Text good = folder.Write("Skins.xml", "<R><Skins><Skin Name=\"S\"/></Skins></R>");
    for (const Text& path : {Text(u"::NO_SUCH_DOCUMENT"), Text(u"::EMPTY_SKIN"), empty,
                             folder.PathOf("Missing.xml"), Text(u"::")}) {
        SCOPED_TRACE(Narrow(path));
        EXPECT_EQ(factory->LoadSkins(path), E_FAIL);
        EXPECT_EQ(factory->GetSkinIndex(), 5);
        EXPECT_EQ(factory->GetSkinCount(), 0);
    }
    {
        // The fault lasts to the end of this block. The document itself is valid, so only the
        // missing buffer can stop the load, and that has its own code instead of E_FAIL.
        plat::ScopedUserFault fault("LControlFactory::DocumentBuffer", plat::FaultPlan::Always());
        EXPECT_EQ(factory->LoadSkins(good), E_OUTOFMEMORY);
        EXPECT_EQ(factory->GetSkinIndex(), 5);
    }
    const char strings[] = "<R><StringTable ID=\"T\"><String ID=\"A\"><Locale LCID=\"7\">x</Locale>"
                           "</String></StringTable></R>";
    // The string is counted only if the reader still parses string tables for language 7; a failed
    // load that had switched its mode would break the match. The length leaves out the terminating
    // zero, which is not part of the XML.
    ASSERT_EQ(factory->ParseXML(reinterpret_cast<const BYTE*>(strings), sizeof strings - 1), 0);
    EXPECT_EQ(factory->GetMatchedLocales(), 1);
    ASSERT_TRUE(factory->GetStringTable(u"T"));

    // The same file loads once the buffer can be had.
    EXPECT_EQ(factory->LoadSkins(good), 0);
    EXPECT_EQ(factory->GetSkinCount(), 1);
    EXPECT_EQ(factory->GetSkinIndex(), 0);
}

TEST(ControlFactoryTest, StringablesHoldACopyOfTheirText) {
    Text text = u"item";
    RCPtr<LTaggableObject> stringable = LControlFactory::MakeStringable(text);
    // A stringable that only referred to the variable would now read "changed".
    text = u"changed";
    EXPECT_EQ(Narrow(stringable->ToString()), "item");
}

} // namespace
} // namespace VX
