// The skin reader on documents in memory: a representative skin read into exactly the expected
// descriptors, the failures that end a parse, and documents that break the nesting.
#include "tests/VXFramework/ControlBase/SkinDump.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

#include <string>

namespace VX {
namespace {

using test::DumpSkins;
using test::Narrow;
using Text = StringT<WCHAR, char>;

// What LoadSkins does around the parse of a document.
HRESULT ParseSkin(LControlFactory& factory, const std::string& text) {
    // The factory collects its tables across calls, so the parse is framed by fixed steps:
    // prepare, feed the bytes, select a skin. The tests go through this helper to keep that order.
    factory.PrepareSkinParse();
    // The parser gets raw bytes and their count, without the terminating null. The result is kept
    // in a variable because the skin index still has to be set before returning.
    HRESULT result =
        factory.ParseXML(reinterpret_cast<const BYTE*>(text.data()), ULONG(text.size()));
    // Runs after a failed parse too, so a test can dump the skins that were read before the error
    // with the first one selected.
    factory.SetSkinIndex(0);
    return result;
}

// The XML declaration must be the very first characters of a document, hence no line break after
// the raw string opens. The line breaks inside the CreateParam texts are test data as well: SPLIT
// ends up as 'two' and TRAILING as a lone line feed, because a later piece of character data
// replaces the earlier one. Indenting those lines would change the expected dump. The order of
// sections matters too: the part "Late" is defined after the look that names it.
const char kSkin[] = R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>
<AnyRoot Name="not read">
<Application Name="RB27_Tav">
  <Colorizers>
    <Colorizer Name="Solid" ColorType="SolidFill" Color="0xFF0000FF"/>
    <Colorizer Name="Five" ColorType="LinearGradient" Color="0xFF000000" GradientEndColor="80FFFFFF"
               GradientStartX="0" GradientStartY="0.5" GradientEndX="1" GradientEndY="0.25"/>
    <Colorizer Name="Four" ColorType="RadialGradient" Color="0xFF00FF00" GradientEndColor="0xFFFFFFFF"
               GradientStartX="0" GradientStartY="0" GradientEndX="1"/>
    <Colorizer Name="Solid" ColorType="SolidFill" Color="0xFFFFFFFF"/>
    <Colorizer Name="NoColor" ColorType="SolidFill"/>
  </Colorizers>
  <Parts>
    <Part Name="Image" Width="24" Height="7" ResizeType="Tile" ImageFile="Images/Harlex.PNG"
          ImageLocX="3" ImageLocY="0x10" ColorizerName="Solid" ColorizerAlphaMod="0.5"
          ColorizerMaskFile="Masks/Round.PNG" MaskLocX="1" MaskLocY="2"/>
    <Part Name="Fill" Width="4" Height="5" ResizeType="Center" ColorizerName="Solid"/>
    <Part Name="Ink" Width="1" Height="1" ResizeType="Bogus" ColorizerName="Five"/>
    <Part Name="NoSource" Width="1" Height="1" ResizeType="Tile" ImageFile="" ColorizerName="Missing"/>
    <Part Name="NoHeight" Width="1" ResizeType="Tile" ColorizerName="Solid"/>
    <Part Name="Fill" Width="9" Height="9" ResizeType="Tile" ColorizerName="Four"/>
  </Parts>
  <Looks>
    <Look Name="Button">
      <ClientPart Name="Fill" OffsetLeft="4" OffsetTop="0" OffsetRight="-13" OffsetBottom="0"/>
      <NonClientParts Name="Button">
        <NonClientPart Name="Image" OffsetLeft="0" OffsetTop="0" Width="24"/>
        <NonClientPart Name="Fill" OffsetRight="0" OffsetBottom="-1" Height="0"/>
        <NonClientPart Name="Undefined" OffsetRight="0"/>
      </NonClientParts>
      <TextProperties TextLeftRel="0" TextRightRel="1" TextTopRel="0" TextBottomRel="1"
                      TextLeftAbs="7" TextRightAbs="-16" TextTopAbs="0" TextBottomAbs="0"
                      TextHAlign="0.5" TextVAlign="0.5" TextForegroundPart="Ink"/>
    </Look>
    <Look Name="Forward">
      <ClientPart Name="Late" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>
      <TextProperties TextLeftRel="0" TextRightRel="1" TextTopRel="0" TextBottomRel="1"
                      TextLeftAbs="7" TextRightAbs="-16" TextTopAbs="0" TextBottomAbs="0"
                      TextHAlign="0.5" TextForegroundPart="Ink"/>
    </Look>
  </Looks>
  <Parts>
    <Part Name="Late" Width="2" Height="2" ResizeType="Stretch" ColorizerName="Solid"/>
  </Parts>
  <LookLists>
    <LookList Name="Button.List" NumLooks="3">
      <Look Name="Button" Index="0"/>
      <Look Name="Forward" Index="2"/>
      <Look Name="Button" Index="-1"/>
      <Look Name="Button" Index="3"/>
      <Look Name="Nothing" Index="1"/>
    </LookList>
    <LookList Name="Button.List" NumLooks="1">
      <Look Name="Forward" Index="0"/>
    </LookList>
    <LookList Name="Single" NumLooks="0x1">
      <Look Name="Forward" Index="0"/>
    </LookList>
    <LookList Name="Negative" NumLooks="-1"/>
    <LookList Name="Huge" NumLooks="99999999"/>
  </LookLists>
  <Skins>
    <Skin Name="RB27_TavDefault" FontName="Arial" FontSize="9" FontStyle="0">
      <FontLocale LCID="0x0011">
        <FontXLat Name="Tahoma" XLat="MS UI Gothic"/>
      </FontLocale>
      <FontLocale LCID="0x0007">
        <FontXLat Name="Arial" XLat="DejaVu Sans"/>
        <FontXLat Name="Arial" XLat="Second Ignored"/>
      </FontLocale>
      <SubControl Name="mainControl" Class="ControlPanel.MainControl" TabStop="5" IsVisible="False"
                  XSizeToControl="Parent" XSizeRel="1" YSizeAbs="300" FontName="Tahoma" FontSize="10">
        <CreateParamList>
          <CreateParam ID="SPLIT">one
two</CreateParam>
          <CreateParam ID="TRAILING">last
</CreateParam>
          <CreateParam ID="PLAIN">true</CreateParam>
        </CreateParamList>
        <Skin Name="ControlPanel.MainControl" LookList="Button.List">
          <SubControl Name="first" Class="Framework.Button" LayoutOrder="2" TabStop="5"
                      IsVisible="False" FontName="Arial" FontSizeIsRelative="True">
            <Skin Name="Transparent.Button" LookList="Single"/>
          </SubControl>
          <SubControl Name="second" Class="Framework.Label" LayoutOrder="1" ClipToParent="true"
                      Z_Order="-3" XPositionToControl="first" XPositionRel="0.5" XPositionAbs="16.9"
                      YPositionToControl="Screen" YPositionAbs="0x10" XPlacementAnchor="1"
                      XIsDocked="True" XSizeToControl="Self" YSizeToControl="Active Window"
                      YSizeRel="0.25" XMinSizeToControl="Children" XMinSizeAbs="8"
                      XMaxSizeToControl="Self" XMaxSizeAbs="300" YMaxSizeToControl="list"
                      YMaxSizeRel="1" TextDecoration="Underline" TextOverflowXType="Wrap"
                      TextOverflowYType="Wrap" FontSize="1.5" FontSizeIsRelative="True"
                      FontInheritsFromParent="True" FontStyle="0x3">
            <Skin Name="Label" LookList="Undefined"/>
          </SubControl>
          <SubControl Name="third" Class="Framework.Label" LayoutOrder="0x1" TextOverflowYType="Expand">
            <Skin/>
          </SubControl>
          <SubControl Name="fourth" Class="Framework.Panel"/>
        </Skin>
      </SubControl>
      <SubControl Name="contextMenu" Class="Framework.PopupMenu">
        <Skin Name="PopupMenu"/>
      </SubControl>
    </Skin>
    <Skin Name="Second">
      <SubControl Name="mainControl" Class="Framework.Panel" FontName="Arial">
        <Skin Name="Panel"/>
      </SubControl>
    </Skin>
  </Skins>
</Application>
</AnyRoot>
)";

// Every test gets its own fixture object and so a new factory. Nothing read by one test can reach
// the next, which the exact table sizes below depend on.
class SkinReaderTest : public ::testing::Test {
protected:
    // The calls come before any parse: the image and mask paths stored in the parts already carry
    // the folder prefix, and the language decides which FontLocale applies. Here 0x0007 selects
    // the second FontLocale of kSkin and leaves out the one for 0x0011.
    void SetUp() override {
        factory = LControlFactory::Create(u"Program");
        factory->SetResourceFolder(u"::");
        // The skin's FontLocale elements match the language the string tables were read for.
        factory->PrepareStringTableParse(0x0007);
    }

    // Keeps the factory alive for the whole test. The tests hold plain references to its tables
    // and descriptors, which are valid only as long as it exists.
    RCPtr<LControlFactory> factory;
};

// Checks the tables in the order in which they refer to each other: colorizers, parts, looks, look
// lists, then the control tree. References between descriptors are compared as pointers, so an
// equal copy would not pass. The tree at the end also shows which number syntax each attribute
// takes: LayoutOrder "0x1" reads as 1, while YPositionAbs "0x10" reads as 0 and XPositionAbs
// "16.9" as 16. ClipToParent "true" gives clip=0, since only "True" counts as true.
TEST_F(SkinReaderTest, ARepresentativeSkinYieldsExactlyTheExpectedDescriptors) {
    ASSERT_EQ(ParseSkin(*factory, kSkin), 0);
    EXPECT_EQ(Narrow(factory->GetApplicationName()), "RB27_Tav");

    // Colorizers: a gradient keeps its type only with all five attributes; the first of two
    // equal names stays; one without Color is ignored.
    const auto& colorizers = factory->GetColorizers();
    // Five elements give three entries: the second "Solid" and "NoColor" drop out. The check is an
    // ASSERT because the lookups that follow throw when a key is missing.
    ASSERT_EQ(colorizers.size(), 3u);
    const LColorizer& solid = *colorizers.at(u"Solid");
    EXPECT_EQ(solid.colorType, 0);
    // This is the value of the first "Solid"; the later element with 0xFFFFFFFF must not overwrite
    // it.
    EXPECT_EQ(solid.color, LColorF::FromARGB(0xFF0000FF));
    const LColorizer& five = *colorizers.at(u"Five");
    EXPECT_EQ(five.colorType, 1);
    // The document writes this colour as 80FFFFFF, without the 0x prefix, and it still reads as
    // alpha 0x80 over white.
    EXPECT_EQ(five.endColor, LColorF::FromARGB(0x80FFFFFF));
    EXPECT_EQ(five.startY, 0.5f);
    EXPECT_EQ(five.endX, 1.0f);
    EXPECT_EQ(five.endY, 0.25f);
    // "Four" lacks GradientEndY, so it has only four of the five gradient attributes. It falls
    // back to type 0, a solid fill, and the gradient values that were given are dropped: endX
    // stays 0 although the document says 1.
    const LColorizer& four = *colorizers.at(u"Four");
    EXPECT_EQ(four.colorType, 0);
    EXPECT_EQ(four.color, LColorF::FromARGB(0xFF00FF00));
    EXPECT_EQ(four.endColor, LColorF{});
    EXPECT_EQ(four.endX, 0.0f);

    // Parts: the image lower-cased under the resource folder, the mask as written.
    const auto& parts = factory->GetParts();
    // Seven Part elements leave four entries: Image, Fill, Ink and Late. "NoSource" has an empty
    // image file and an unknown colorizer, "NoHeight" lacks a required attribute, and the second
    // "Fill" repeats a name.
    ASSERT_EQ(parts.size(), 4u);
    const LVisualPartDescriptor& image = *parts.at(u"Image");
    EXPECT_EQ(Narrow(image.imageFile), "::images/harlex.png");
    // Position first, then size: 3 and 0x10 = 16 come from ImageLocX and ImageLocY, while 24 and 7
    // are the part's Width and Height. The last two are not the far corner, which would be 27 and
    // 23. The mask rectangle below is built the same way from MaskLocX and MaskLocY.
    EXPECT_EQ(image.imageRect, (RectT<LONG>{3, 16, 24, 7}));
    EXPECT_EQ(image.size, (LVisualPartDescriptor::Size{24, 7}));
    EXPECT_EQ(image.resizeType, 1);
    // The part shares the colorizer object held in the table, found by name while the part is
    // read. Colorizers therefore have to precede the parts that use them.
    EXPECT_EQ(image.colorizer.Get(), colorizers.at(u"Solid").Get());
    EXPECT_EQ(image.alphaModifier, 0.5f);
    EXPECT_EQ(Narrow(image.maskFile), "::Masks/Round.PNG");
    EXPECT_EQ(image.maskRect, (RectT<LONG>{1, 2, 24, 7}));
    const LVisualPartDescriptor& fill = *parts.at(u"Fill");
    EXPECT_TRUE(fill.imageFile.IsEmpty());
    // 4 by 5 with "Center" belongs to the first "Fill". Had the later one won, this would be 9 by
    // 9 with resize type 1.
    EXPECT_EQ(fill.size, (LVisualPartDescriptor::Size{4, 5}));
    EXPECT_EQ(fill.resizeType, 2);
    // Without ColorizerAlphaMod the modifier is 1, which leaves the alpha unchanged.
    EXPECT_EQ(fill.alphaModifier, 1.0f);
    EXPECT_TRUE(fill.maskFile.IsEmpty());
    // Without a mask file the rectangle stays all zero; it does not take over the part's 4 by 5.
    EXPECT_EQ(fill.maskRect, (RectT<LONG>{0, 0, 0, 0}));
    // The unknown word "Bogus" does not reject the part; it gives 0, the same value as "Stretch".
    EXPECT_EQ(parts.at(u"Ink")->resizeType, 0);
    // The second Parts section adds to the same table. This also proves that "Forward" lacks its
    // client part because of the order in the document, not because "Late" was never defined.
    EXPECT_TRUE(parts.count(u"Late"));

    // Looks: client part docked on all edges, two non-client parts (the undefined one ignored),
    // text properties; a forward reference leaves no client part; ten of eleven text
    // attributes leave no text.
    const LLookDescriptor& button = *factory->GetLooks().at(u"Button");
    ASSERT_TRUE(button.clientPart);
    EXPECT_EQ(button.clientPart->part.Get(), parts.at(u"Fill").Get());
    // One bit per edge that has an Offset attribute. Left and top together make 3 and right and
    // bottom make 12, as the two non-client parts below show, so all four give 15. An offset of 0
    // still docks the edge: OffsetTop="0" counts here.
    EXPECT_EQ(button.clientPart->edges, 15);
    EXPECT_EQ(button.clientPart->left, 4);
    EXPECT_EQ(button.clientPart->right, -13);
    EXPECT_FALSE(button.clientPart->hasWidth);
    // Three NonClientPart elements, of which "Undefined" names no part and is skipped without
    // leaving an empty entry. The other two keep their document order, which the indices 0 and 1
    // rely on.
    ASSERT_EQ(button.nonClientParts.GetCount(), 2u);
    const LDockedPart& cap = *button.nonClientParts.GetAt(0);
    EXPECT_EQ(cap.part.Get(), parts.at(u"Image").Get());
    // Docked left and top only, so the extent has to come from the explicit Width of 24.
    EXPECT_EQ(cap.edges, 3);
    EXPECT_TRUE(cap.hasWidth);
    EXPECT_EQ(cap.width, 24);
    EXPECT_FALSE(cap.hasHeight);
    const LDockedPart& edge = *button.nonClientParts.GetAt(1);
    EXPECT_EQ(edge.edges, 12);
    EXPECT_EQ(edge.bottom, -1);
    // The element does carry Height="0"; a height of zero counts as no height at all.
    EXPECT_FALSE(edge.hasHeight);
    // Text needs the full set of eleven attributes, which "Button" has. "Forward" below leaves out
    // TextVAlign and gets no text properties, even though its other ten are well formed.
    ASSERT_TRUE(button.hasText);
    EXPECT_EQ(button.textLeftAbs, 7);
    EXPECT_EQ(button.textRightAbs, -16);
    EXPECT_EQ(button.textRightRel, 1.0f);
    EXPECT_EQ(button.textHAlign, 0.5f);
    EXPECT_EQ(button.textVAlign, 0.5f);
    EXPECT_EQ(button.textForegroundPart.Get(), parts.at(u"Ink").Get());
    const LLookDescriptor& forward = *factory->GetLooks().at(u"Forward");
    // The look itself is still created; only the reference that could not be resolved at that
    // point is missing. Nothing goes back to fill it in once "Late" is known.
    EXPECT_FALSE(forward.clientPart);
    EXPECT_FALSE(forward.hasText);

    // Look lists: entries in range only; the repeated name changes nothing; a count below 0 or
    // above 65535 defines no list.
    const auto& lists = factory->GetLookLists();
    // Five LookList elements leave two entries: "Button.List" is repeated, "Negative" has a count
    // of -1 and "Huge" one of 99999999.
    ASSERT_EQ(lists.size(), 2u);
    const LControlFactory::LookList& buttonList = *lists.at(u"Button.List");
    // The size comes from NumLooks="3", not from the number of entries. Valid indices are 0 to 2,
    // so the entries at -1 and 3 are dropped. The second "Button.List" would have made the size 1
    // and put "Forward" at index 0.
    ASSERT_EQ(buttonList.GetCount(), 3u);
    EXPECT_EQ(buttonList.GetAt(0).Get(), &button);
    // Index 1 is in range, but "Nothing" is not a defined look, so the slot stays empty. Code that
    // walks a look list must expect null entries.
    EXPECT_FALSE(buttonList.GetAt(1));
    EXPECT_EQ(buttonList.GetAt(2).Get(), &forward);
    // NumLooks is written as 0x1 here, so the count accepts the hexadecimal form.
    ASSERT_EQ(lists.at(u"Single")->GetCount(), 1u);
    EXPECT_EQ(lists.at(u"Single")->GetAt(0).Get(), &forward);

    // The tree: two top-level skins; the matching FontLocale translates Arial in the first
    // skin only; a top-level control's TabStop and IsVisible are not read; siblings stand in
    // ascending LayoutOrder, ties in document order; a SubControl without Skin gets a default.
    EXPECT_EQ(DumpSkins(*factory),
              "Application RB27_Tav skin='RB27_TavDefault' font='DejaVu Sans' 9 0\n"
              "  ControlPanel.MainControl mainControl skin='ControlPanel.MainControl' "
              "list=Button.List font='Tahoma' 10 -1 | w=(0 '' 1 16) h=(2 '' 0 300) "
              "params PLAIN='true' SPLIT='two' TRAILING='\n'\n"
              "    Framework.Panel fourth skin='' font='' 0 -1 |\n"
              "    Framework.Label second skin='Label' font='' 1.5 3 inherits relative | "
              "clip=0 z=-3 xDocked=1 x=(1 2 'first' 0.5 16) y=(0 0 '' 0 0) "
              "h=(1 '' 0.25 40) minW=(1 'Children' 0 8) maxW=(0 '' 0 300) "
              "maxH=(1 'list' 1 0) decoration=Underline overflowX=2 order=1\n"
              "    Framework.Label third skin='' font='' 0 -1 | overflowY=1 order=1\n"
              "    Framework.Button first skin='Transparent.Button' list=Single "
              "font='DejaVu Sans' 0 -1 | tab=5 visible=0 order=2\n"
              "  Framework.PopupMenu contextMenu skin='PopupMenu' font='' 0 -1 |\n"
              "Application RB27_Tav skin='Second' font='' 0 -1\n"
              "  Framework.Panel mainControl skin='Panel' font='Arial' 0 -1 |\n");
    // Skin elements inside a SubControl describe that control's appearance and do not count as
    // skins of their own; only the two directly under Skins do.
    EXPECT_EQ(factory->GetSkinCount(), 2);
    // Dumping visits the skins but leaves the selected index where ParseSkin put it.
    EXPECT_EQ(factory->GetSkinIndex(), 0);
}

// The reader works in document order and undoes nothing on failure, so the bad element works as a
// cut: definitions and controls before it stay, whatever follows is never seen.
TEST_F(SkinReaderTest, ABadSubControlEndsTheParseAndKeepsWhatWasReadBefore) {
    // The second SubControl lacks its Name, which is the error. The control "never" and the part
    // "After" stand behind it to show that reading really stops. Application has no Name either,
    // but that is allowed: the dump shows "Program", the name given to Create.
    const char text[] = R"(<R><Application>
      <Colorizers><Colorizer Name="Solid" ColorType="SolidFill" Color="0xFF0000FF"/></Colorizers>
      <Parts><Part Name="Fill" Width="4" Height="5" ResizeType="Tile" ColorizerName="Solid"/></Parts>
      <Looks><Look Name="Plain"/></Looks>
      <LookLists><LookList Name="List" NumLooks="1"><Look Name="Plain" Index="0"/></LookList></LookLists>
      <Skins><Skin Name="S">
        <SubControl Name="ok" Class="Framework.Panel"><Skin Name="Panel"/></SubControl>
        <SubControl Class="Framework.Button"/>
        <SubControl Name="never" Class="Framework.Panel"/>
      </Skin></Skins>
      <Parts><Part Name="After" Width="1" Height="1" ResizeType="Tile" ColorizerName="Solid"/></Parts>
    </Application></R>)";
    EXPECT_EQ(ParseSkin(*factory, text), E_FAIL);
    // The XML is well formed up to the bad element, so the XML parser has no message to store. The
    // failure shows only in the result.
    EXPECT_TRUE(factory->GetLastErrorText().IsEmpty());
    EXPECT_EQ(factory->GetColorizers().size(), 1u);
    // One, not two: "After" in the second Parts section is not reached.
    EXPECT_EQ(factory->GetParts().size(), 1u);
    EXPECT_EQ(factory->GetLooks().size(), 1u);
    EXPECT_EQ(factory->GetLookLists().size(), 1u);
    EXPECT_EQ(DumpSkins(*factory), "Application Program skin='S' font='' 0 -1\n"
                                   "  Framework.Panel ok skin='Panel' font='' 0 -1 |\n");

    // The exception itself carries the message of the bad element.
    const char* const pairs[] = {"Class", "Framework.Button", nullptr};
    // The pairs alternate name and value and end with a null pointer. Name is left out on purpose,
    // which makes this the same bad element as in the document above.
    const LControlFactory::Attributes attributes(pairs);
    // The handler is called directly here, without ParseSkin, so the state it works on has to be
    // prepared by hand.
    factory->PrepareSkinParse();
    try {
        // Going around ParseXML is what makes the message visible, since ParseXML turns the
        // exception into E_FAIL.
        factory->XMLStartElement(u"SubControl", attributes);
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        // The whole text is compared, including the function, file and line named in it, so any
        // change to that wording in the reader has to be repeated here.
        EXPECT_STREQ(e.what(),
                     "Runtime Error : Bad Subcontrol Element : "
                     "VX::LControlFactory::XMLStartElement : ControlBase\\ControlFactory : "
                     "Line 1085");
    }
}

// The text stops while "a" and "outer" are still open. The parse fails, yet both controls must be
// completed as if their end tags had come: each gets a default skin, and the children of "outer"
// are put in order. "b" is read first with LayoutOrder 2 and "a" second with 1, so the dump lists
// "a" before "b" only if that ordering still takes place.
TEST_F(SkinReaderTest, AParseThatEndsInsideControlsFinishesThem) {
    const char truncated[] = R"(<R><Skins><Skin Name="S">
        <SubControl Name="outer" Class="Framework.Panel" LayoutOrder="0">
          <SubControl Name="b" Class="Framework.Label" LayoutOrder="2"><Skin Name="Label"/></SubControl>
          <SubControl Name="a" Class="Framework.Label" LayoutOrder="1">)";
    EXPECT_EQ(ParseSkin(*factory, truncated), E_FAIL);
    EXPECT_EQ(DumpSkins(*factory), "Application Program skin='S' font='' 0 -1\n"
                                   "  Framework.Panel outer skin='' font='' 0 -1 |\n"
                                   "    Framework.Label a skin='' font='' 0 -1 | order=1\n"
                                   "    Framework.Label b skin='Label' font='' 0 -1 | order=2\n");
}

TEST_F(SkinReaderTest, MalformedXmlKeepsTheParsersMessageAndLine) {
    const char text[] = "<R>\n<Application Name=\"A\">\n<Skins>\n</Application>\n</R>";
    EXPECT_EQ(ParseSkin(*factory, text), E_FAIL);
    EXPECT_EQ(Narrow(factory->GetLastErrorText()), "mismatched tag");
    EXPECT_EQ(factory->GetLastErrorLine(), 4);
    EXPECT_EQ(Narrow(factory->GetApplicationName()), "A");

    // A later good parse leaves the last error as it was.
    EXPECT_EQ(ParseSkin(*factory, "<R/>"), 0);
    EXPECT_EQ(factory->GetLastErrorLine(), 4);
}

// Each document breaks the nesting in one way; read alone, and read before the definitions and
// the skin of a good document, it must leave the good definitions and never read what does not
// exist (ASan, UBSan).
TEST_F(SkinReaderTest, ElementsWithoutContextAreIgnored) {
    // Most pieces are well formed and differ only in elements standing where the reader has no
    // parent object for them. The last one, a lone end tag, is not well formed and is treated
    // separately in the loop. Several pieces use the names "Fill" and "Button", which the good
    // definitions use too, so a stray element that leaked into them would show.
    const char* const contextless[] = {
        R"(<SubControl Name="a" Class="B"><Skin Name="k"><SubControl Name="c" Class="D"/></Skin></SubControl>)",
        R"(<FontXLat Name="Arial" XLat="X"/>)",
        R"(<FontLocale LCID="7"/><FontXLat Name="Arial" XLat="X"/>)",
        R"(<Skins><Skin Name="s"><SubControl Name="a" Class="B"><FontLocale LCID="7"/><FontXLat Name="" XLat="Y"/><LookList Name="L2" NumLooks="2"/><Skin Name="k"/></SubControl></Skin></Skins>)",
        R"(<ClientPart Name="Fill" OffsetLeft="0" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/>)",
        R"(<NonClientPart Name="Fill"/><TextProperties TextLeftRel="0" TextRightRel="1" TextTopRel="0" TextBottomRel="1" TextLeftAbs="0" TextRightAbs="0" TextTopAbs="0" TextBottomAbs="0" TextHAlign="0" TextVAlign="0" TextForegroundPart="Fill"/>)",
        R"(<Skin><SubControl Name="a" Class="B"><Skin/></SubControl></Skin>)",
        R"(<Skins><Skin Name="s"><SubControl Name="a" Class="B"/></Skin></Skins>)",
        R"(<Skin Name="s"><SubControl Name="a" Class="B"><LookLists/><SubControl Name="c" Class="D"/></SubControl></Skin>)",
        R"(<Skin Name="s"><Skin Name="inner"/><SubControl Name="a" Class="B"/></Skin>)",
        R"(<CreateParam ID="X">text</CreateParam><CreateParamList><CreateParam>no id</CreateParam></CreateParamList>)",
        R"(<Look Name="Button" Index="0"/><LookList Name="L3" NumLooks="1"/><Look Name="Button" Index="0"/>)",
        R"(<String ID="X"><Locale LCID="7">text</Locale></String><Locale>no id</Locale>)",
        R"(</Skin>)",
    };
    // The piece stands first, before any definition it could refer to.
    const std::string head = "<R><Application>";
    // OffsetLeft is 1 here while the stray ClientPart in the pieces has 0, so the value tells
    // which of the two was stored.
    const std::string definitions = R"(
      <Colorizers><Colorizer Name="Solid" ColorType="SolidFill" Color="0xFF0000FF"/></Colorizers>
      <Parts><Part Name="Fill" Width="4" Height="5" ResizeType="Tile" ColorizerName="Solid"/></Parts>
      <Looks><Look Name="Button"><ClientPart Name="Fill" OffsetLeft="1" OffsetTop="0" OffsetRight="0" OffsetBottom="0"/></Look></Looks>
      <LookLists><LookList Name="L" NumLooks="1"><Look Name="Button" Index="0"/></LookList></LookLists>)";
    // Closes the Application and R elements that head opens. The look list "L" is already defined
    // at this point, so the control can refer to it.
    const std::string tail = R"(<Skins><Skin Name="Good" FontName="Arial">
        <SubControl Name="main" Class="Framework.Panel"><Skin Name="P" LookList="L"/></SubControl>
      </Skin></Skins></Application></R>)";
    for (const char* piece : contextless) {
        SCOPED_TRACE(piece);
        std::string document = std::string("<R>") + piece + "</R>";
        // A lone end tag would make this document malformed, and the expected result below is
        // success.
        if (std::string(piece) != "</Skin>") {
            RCPtr<LControlFactory> alone = LControlFactory::Create(u"Program");
            // Language 7 is the one named by the LCID attributes in the pieces, so their
            // FontLocale and Locale elements match instead of being passed over.
            alone->PrepareStringTableParse(7);
            EXPECT_EQ(ParseSkin(*alone, document), 0);
            // From here to the dump the results are ignored on purpose. The calls only have to get
            // through whatever the piece left behind, which may be no skin at all or no control
            // named "a".
            alone->FindTopLevelDescriptor(u"a");
            Text face;
            float size = 0;
            LONG style = 0;
            alone->GetSkinFont(face, size, style);
            DumpSkins(*alone);
        }

        // A new factory, so that nothing from reading the piece alone is left in the tables
        // checked below.
        RCPtr<LControlFactory> mixed = LControlFactory::Create(u"Program");
        mixed->PrepareStringTableParse(7);
        std::string combined = head + piece + definitions + tail;
        HRESULT result = ParseSkin(*mixed, combined);
        // The parse stops at the stray end tag, before the definitions are reached, so there is
        // nothing further to check for this piece.
        if (std::string(piece) == "</Skin>") {
            EXPECT_EQ(result, E_FAIL); // not well-formed
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(mixed->GetColorizers().size(), 1u);
        EXPECT_EQ(mixed->GetParts().size(), 1u);
        // Looked up by name rather than by total. The same goes for the look lists, since some
        // pieces contain LookList elements of their own.
        ASSERT_EQ(mixed->GetLooks().count(u"Button"), 1u);
        const LLookDescriptor& look = *mixed->GetLooks().at(u"Button");
        ASSERT_TRUE(look.clientPart);
        EXPECT_EQ(look.clientPart->left, 1);
        // "Button" is defined with a client part only. A non-client part or text here would have
        // come from a stray element of the piece.
        EXPECT_EQ(look.nonClientParts.GetCount(), 0u);
        EXPECT_FALSE(look.hasText);
        ASSERT_EQ(mixed->GetLookLists().count(u"L"), 1u);
        EXPECT_EQ(mixed->GetLookLists().at(u"L")->GetAt(0).Get(), &look);
        // The good skin is the last one read; its control is whole.
        mixed->SetSkinIndex(mixed->GetSkinCount() - 1);
        // The index was counted from the end because a piece can bring skins of its own, which
        // then stand before "Good".
        const RCPtr<LControlDescriptor>& main = mixed->FindTopLevelDescriptor(u"main");
        ASSERT_TRUE(main);
        ASSERT_TRUE(main->skin);
        EXPECT_TRUE(main->layout);
        EXPECT_EQ(main->skin->lookList.Get(), mixed->GetLookLists().at(u"L").Get());
        Text face;
        float size = 0;
        LONG style = 0;
        // The size and style are required outputs of the call, but only the face is known from the
        // document and compared.
        EXPECT_EQ(mixed->GetSkinFont(face, size, style), 0);
        EXPECT_EQ(Narrow(face), "Arial");
        // Every control descriptor has a skin and a layout.
        for (LONG i = 0; i < mixed->GetSkinCount(); ++i) {
            // The loop covers every skin, including those made from a piece, and checks the
            // controls directly below each root.
            const LControlDescriptor& root = *mixed->GetSkinRoot(i);
            for (ULONG c = 0; c < root.children.GetCount(); ++c) {
                EXPECT_TRUE(root.children.GetAt(c)->skin);
                EXPECT_TRUE(root.children.GetAt(c)->layout);
            }
        }
    }
}

} // namespace
} // namespace VX
