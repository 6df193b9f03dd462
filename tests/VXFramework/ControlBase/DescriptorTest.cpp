// The descriptor records: their defaults, the shallow clone of a control descriptor, the deep
// copy of a layout and its axis operations, record equality and the look's text box; and the
// string table's lookups and lists.
#include "VXFramework/ControlBase/ControlDescriptor.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using Text = StringT<WCHAR, char>;

// Copies the characters into a std::string within the one statement, so nothing refers to the
// converted text afterwards. Characters outside ASCII come out as UTF-8, which the sorted key
// check below relies on.
std::string Narrow(const Text& text) {
    return text.ToNarrow().c_str();
}

TEST(DescriptorTest, ANewLayoutAndSkinHoldTheirDefaults) {
    RCPtr<LLayoutDescriptor> layout = LLayoutDescriptor::Create();
    EXPECT_TRUE(layout->clipToParent);
    EXPECT_TRUE(layout->isVisible);
    EXPECT_TRUE(layout->isEnabled);
    EXPECT_FALSE(layout->xIsDocked);
    EXPECT_FALSE(layout->yIsDocked);
    EXPECT_EQ(layout->zOrder, 0);
    EXPECT_EQ(layout->tabStop, 0);
    EXPECT_EQ(layout->layoutOrder, 0);
    EXPECT_EQ(layout->textOverflowXType, 0);
    EXPECT_EQ(layout->textOverflowYType, 0);
    EXPECT_TRUE(layout->textDecoration.IsEmpty());
    // Both axes start with the same position: the client area as reference and no offset.
    for (const LPositionSpec* p : {&layout->xPosition, &layout->yPosition}) {
        EXPECT_EQ(p->anchor, 0.0f);
        EXPECT_EQ(p->kind, LPositionSpec::kClient);
        EXPECT_TRUE(p->control.IsEmpty());
        EXPECT_EQ(p->rel, 0.0f);
        EXPECT_EQ(p->abs, 0.0);
        EXPECT_FALSE(p->docked);
    }
    // A new layout has a size of its own, 16 by 40, so the two axes differ here, unlike their
    // positions and limits.
    EXPECT_EQ(layout->xSize.kind, LSizeSpec::kSelf);
    EXPECT_EQ(layout->xSize.abs, 16.0);
    EXPECT_EQ(layout->ySize.kind, LSizeSpec::kSelf);
    EXPECT_EQ(layout->ySize.abs, 40.0);
    EXPECT_EQ(layout->xSize.rel, 0.0f);
    for (const LSizeLimitSpec* l :
         {&layout->xMinSize, &layout->yMinSize, &layout->xMaxSize, &layout->yMaxSize}) {
        // With named false and both amounts zero, this is also what LSizeLimitSpec{} holds; the
        // axis test compares against that.
        EXPECT_FALSE(l->named);
        EXPECT_TRUE(l->control.IsEmpty());
        EXPECT_EQ(l->rel, 0.0f);
        EXPECT_EQ(l->abs, 0.0);
    }

    RCPtr<LSkinDescriptor> skin = LSkinDescriptor::Create(u"Transparent.Button");
    EXPECT_EQ(Narrow(skin->name), "Transparent.Button");
    EXPECT_TRUE(skin->fontName.IsEmpty());
    EXPECT_EQ(skin->fontSize, 0.0f);
    // The default style is -1, while the size next to it is 0, so a skin record filled with zeros
    // is not the same as a new one.
    EXPECT_EQ(skin->fontStyle, -1);
    EXPECT_FALSE(skin->lookList);
    EXPECT_FALSE(skin->fontInheritsFromParent);
    EXPECT_FALSE(skin->fontSizeIsRelative);
}

TEST(DescriptorTest, ACloneOwnsANewChildrenArrayOfTheSameChildrenAndSharesEverythingElse) {
    RCPtr<LControlDescriptor> root =
        LControlDescriptor::Create(u"Application", u"RB27_Tav", nullptr);
    RCPtr<LControlDescriptor> list =
        LControlDescriptor::Create(u"Framework.ListBox", u"list", root.Get());
    // Passing the parent to Create does not enter the child in the parent's array; AddChild does
    // that and returns the new child's index.
    EXPECT_EQ(root->AddChild(list), 0);
    list->SetSkinDescriptor(LSkinDescriptor::Create(u"ListBox"));
    list->SetLayoutDescriptor(LLayoutDescriptor::Create());
    list->SetCreateParams(LStringTable::Create({}));
    // All three are named b. Descriptors accept children with equal names, unlike the child list
    // of a live control, so the children are told apart by pointer and index.
    RCPtr<LControlDescriptor> children[3];
    for (int i = 0; i < 3; ++i) {
        children[i] = LControlDescriptor::Create(u"Framework.Button", u"b", list.Get());
        EXPECT_EQ(list->AddChild(children[i]), i);
    }

    RCPtr<LControlDescriptor> clone = list->Clone();
    ASSERT_NE(clone.Get(), list.Get());
    EXPECT_EQ(Narrow(clone->className), "Framework.ListBox");
    EXPECT_EQ(Narrow(clone->name), "list");
    // The clone names the same parent as the original.
    EXPECT_EQ(clone->parent, root.Get());
    // The skin, layout and parameters are compared as pointers: the clone refers to the same
    // objects, so a change made through one descriptor shows in the other.
    EXPECT_EQ(clone->skin.Get(), list->skin.Get());
    EXPECT_EQ(clone->layout.Get(), list->layout.Get());
    EXPECT_EQ(clone->createParams.Get(), list->createParams.Get());
    ASSERT_EQ(clone->children.GetCount(), 3u);
    // The array is new but its elements are the same child objects, in the same order.
    for (ULONG i = 0; i < 3; ++i)
        EXPECT_EQ(clone->children.GetAt(i).Get(), children[i].Get());

    // Adding to the clone must not grow the original's array: 4 children against 3.
    clone->AddChild(LControlDescriptor::Create(u"Framework.Label", u"extra", clone.Get()));
    EXPECT_EQ(clone->children.GetCount(), 4u);
    EXPECT_EQ(list->children.GetCount(), 3u);
}

TEST(DescriptorTest, AnImagePartReportsItsImageRectanglesSize) {
    RCPtr<LColorizer> blue =
        LColorizer::Create(u"Blue", 0, LColorF::FromARGB(0xFF0000FF), {}, 0, 0, 0, 0);
    // The image form of Create takes no separate size. It reads it from the image rectangle, which
    // holds x, y, width and height: {3, 4, 24, 7} gives 24 by 7.
    RCPtr<LVisualPartDescriptor> image =
        LVisualPartDescriptor::Create(u"Slider.Track", u"::atlas.png", {3, 4, 24, 7}, 1, blue, 0.5f,
                                      u"::Mask.png", {1, 2, 24, 7});
    EXPECT_EQ(image->size, (LVisualPartDescriptor::Size{24, 7}));
    EXPECT_EQ(image->imageRect, (RectT<LONG>{3, 4, 24, 7}));
    EXPECT_EQ(image->colorizer.Get(), blue.Get());
    EXPECT_EQ(image->alphaModifier, 0.5f);
    EXPECT_EQ(Narrow(image->maskFile), "::Mask.png");
    EXPECT_FALSE(image->visualPart);

    // The colour form takes the size directly, here 10 by 20, and leaves the image file and
    // rectangle empty.
    RCPtr<LVisualPartDescriptor> colour =
        LVisualPartDescriptor::Create(u"Fill", blue, 10, 20, 2, 1.0f, u"", {0, 0, 0, 0});
    EXPECT_EQ(colour->size, (LVisualPartDescriptor::Size{10, 20}));
    EXPECT_TRUE(colour->imageFile.IsEmpty());
    EXPECT_EQ(colour->imageRect, (RectT<LONG>{0, 0, 0, 0}));
    EXPECT_EQ(colour->resizeType, 2);
}

TEST(DescriptorTest, ADockedPartKeepsOnlyTheOffsetsOfItsEdgesAndTheSizesItHas) {
    RCPtr<LVisualPartDescriptor> part =
        LVisualPartDescriptor::Create(u"Cap", nullptr, 4, 4, 0, 1.0f, u"", {0, 0, 0, 0});
    // The four offsets are given as left, top, right and bottom, and the edge flags decide which
    // are kept. With left and bottom set, 3 and -9 stay while 5 and -7 become 0.
    RCPtr<LDockedPart> docked = LDockedPart::Create(part, LDockedPart::kLeft | LDockedPart::kBottom,
                                                    3, 5, -7, -9, false, 12, true, 6);
    EXPECT_EQ(docked->left, 3);
    EXPECT_EQ(docked->top, 0);
    EXPECT_EQ(docked->right, 0);
    EXPECT_EQ(docked->bottom, -9);
    // The width of 12 was passed with its flag false, so it is stored as 0. The height's flag is
    // true and its 6 stays.
    EXPECT_FALSE(docked->hasWidth);
    EXPECT_EQ(docked->width, 0);
    EXPECT_TRUE(docked->hasHeight);
    EXPECT_EQ(docked->height, 6);
}

TEST(DescriptorTest, ALayoutCopyIsDeep) {
    RCPtr<LLayoutDescriptor> original = LLayoutDescriptor::Create();
    original->tabStop = 5;
    // The same name goes into a position, a size and a limit, so the rename below can show which
    // kinds of record it reaches.
    original->xPosition = {0.5f, LPositionSpec::kNamed, u"label", 0.25f, 3.0, false};
    original->ySize = {LSizeSpec::kNamed, u"label", 1.0f, -4.0};
    original->xMinSize = {true, u"label", 0.0f, 2.0};

    RCPtr<LLayoutDescriptor> copy = original->CreateCopy();
    ASSERT_NE(copy.Get(), original.Get());
    EXPECT_EQ(copy->tabStop, 5);
    EXPECT_EQ(copy->xPosition, original->xPosition);
    EXPECT_EQ(copy->ySize, original->ySize);
    EXPECT_EQ(copy->xMinSize, original->xMinSize);

    // The result reads backwards: false means that something was renamed and true that nothing
    // matched.
    EXPECT_FALSE(copy->RenameReference(u"label", u"caption"));
    EXPECT_EQ(Narrow(copy->xPosition.control), "caption");
    EXPECT_EQ(Narrow(copy->ySize.control), "caption");
    EXPECT_EQ(Narrow(copy->xMinSize.control), "label"); // limits keep their names
    // The rename went into the copy alone, which shows that the records were duplicated and not
    // shared.
    EXPECT_EQ(Narrow(original->xPosition.control), "label");
    EXPECT_EQ(Narrow(original->ySize.control), "label");

    // label is still there in xMinSize, but limits are passed over, so the second call finds
    // nothing to rename and returns true.
    EXPECT_TRUE(copy->RenameReference(u"label", u"other"));
    EXPECT_EQ(Narrow(copy->xPosition.control), "caption");

    // The copy through the object model's virtual copy is a layout too.
    ConstRCPtr<LRefCountedObject> any = std::as_const(*original).CreateCopy();
    auto layout = ConstRCPtr<LLayoutDescriptor>::DynamicCast(any);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->xPosition, original->xPosition);
}

TEST(DescriptorTest, AxisOperationsCopyOneAxisAndRefuseAnyOther) {
    RCPtr<LLayoutDescriptor> layout = LLayoutDescriptor::Create();
    // The four records differ from each other, so a value stored under the wrong axis would show
    // in the comparisons. x is docked and y is not.
    const LPositionSpec x{0.5f, LPositionSpec::kNamed, u"a", 0.5f, 10.0, true};
    const LSizeSpec w{LSizeSpec::kParent, u"", 1.0f, -8.0};
    const LPositionSpec y{1.0f, LPositionSpec::kParent, u"", 1.0f, -2.0, false};
    const LSizeSpec h{LSizeSpec::kNamed, u"b", 0.5f, 3.0};
    // Axis 0 is x and axis 1 is y. 0 is the success result.
    ASSERT_EQ(layout->SetAxis(0, x, w), 0);
    ASSERT_EQ(layout->SetAxis(1, y, h), 0);
    // SetAxis also carries the position's docked flag into the layout's own flag for that axis, so
    // the two agree.
    EXPECT_TRUE(layout->xIsDocked);
    EXPECT_FALSE(layout->yIsDocked);

    LPositionSpec position;
    LSizeSpec size;
    ASSERT_EQ(layout->GetAxis(0, position, size), 0);
    EXPECT_EQ(position, x);
    EXPECT_EQ(size, w);
    ASSERT_EQ(layout->GetAxis(1, position, size), 0);
    EXPECT_EQ(position, y);
    EXPECT_EQ(size, h);

    const LSizeLimitSpec minimum{true, u"Children", 0.0f, 4.0};
    const LSizeLimitSpec maximum{false, u"", 0.0f, 300.0};
    ASSERT_EQ(layout->SetAxisLimits(1, minimum, maximum), 0);
    LSizeLimitSpec gotMin;
    LSizeLimitSpec gotMax;
    ASSERT_EQ(layout->GetAxisLimits(1, gotMin, gotMax), 0);
    EXPECT_EQ(gotMin, minimum);
    EXPECT_EQ(gotMax, maximum);
    // Setting the limits of axis 1 must leave those of axis 0 at their defaults.
    ASSERT_EQ(layout->GetAxisLimits(0, gotMin, gotMax), 0);
    EXPECT_EQ(gotMin, LSizeLimitSpec{});

    // Another axis: E_INVALIDARG, outputs and descriptor untouched.
    for (LONG axis : {2, -1}) {
        // The outputs start with a mix that neither axis holds, x's position with y's size, so a
        // copy from either axis would change at least one of them.
        LPositionSpec p = x;
        LSizeSpec s = h;
        EXPECT_EQ(layout->GetAxis(axis, p, s), E_INVALIDARG);
        EXPECT_EQ(p, x);
        EXPECT_EQ(s, h);
        // The limits start swapped against those stored for axis 1, and they also differ from the
        // defaults on axis 0, so any write would be noticed.
        LSizeLimitSpec lo = maximum;
        LSizeLimitSpec hi = minimum;
        EXPECT_EQ(layout->GetAxisLimits(axis, lo, hi), E_INVALIDARG);
        EXPECT_EQ(lo, maximum);
        EXPECT_EQ(hi, minimum);
        EXPECT_EQ(layout->SetAxis(axis, y, w), E_INVALIDARG);
        EXPECT_EQ(layout->SetAxisLimits(axis, maximum, minimum), E_INVALIDARG);
    }
    // Reads the stored values again, since the refused setters were given other records than the
    // ones in place.
    ASSERT_EQ(layout->GetAxis(0, position, size), 0);
    EXPECT_EQ(position, x);
    ASSERT_EQ(layout->GetAxisLimits(1, gotMin, gotMax), 0);
    EXPECT_EQ(gotMin, minimum);
}

TEST(DescriptorTest, RecordsCompareNamesOnlyWhereTheNameIsTheReference) {
    // The names differ but the kind is kClient, where the name is not used, so the records count
    // as equal.
    LPositionSpec a{0, LPositionSpec::kClient, u"x", 0, 0, false};
    LPositionSpec b{0, LPositionSpec::kClient, u"y", 0, 0, false};
    EXPECT_EQ(a, b);
    // Once both kinds are kNamed, the same two names make the records differ.
    a.kind = b.kind = LPositionSpec::kNamed;
    EXPECT_FALSE(a == b);
    b.control = u"x";
    EXPECT_EQ(a, b);
    // docked takes part in the comparison whatever the kind.
    b.docked = true;
    EXPECT_FALSE(a == b);

    LSizeSpec s{LSizeSpec::kSelf, u"x", 0, 16};
    LSizeSpec t{LSizeSpec::kSelf, u"y", 0, 16};
    EXPECT_EQ(s, t);
    s.kind = t.kind = LSizeSpec::kNamed;
    EXPECT_FALSE(s == t);
    // The names are made equal first, so the difference that remains is 16 against 17 in abs.
    t.control = u"x";
    t.abs = 17;
    EXPECT_FALSE(s == t);

    LSizeLimitSpec l{false, u"x", 0, 0};
    LSizeLimitSpec m{false, u"y", 0, 0};
    EXPECT_EQ(l, m);
    // A limit has no kind; its named flag decides whether the name is compared.
    l.named = m.named = true;
    EXPECT_FALSE(l == m);
    m.control = u"x";
    EXPECT_EQ(l, m);
    m.rel = 0.5f;
    EXPECT_FALSE(l == m);
}

TEST(DescriptorTest, TheTextBoxOfALook) {
    RCPtr<LLookDescriptor> look = LLookDescriptor::Create(u"ComboBox");
    // Without text properties the rectangle is empty, whatever size is asked for.
    EXPECT_EQ(look->GetTextRect(100, 20), (RectT<float>{0, 0, 0, 0}));
    EXPECT_FALSE(look->hasText);

    RCPtr<LVisualPartDescriptor> ink =
        LVisualPartDescriptor::Create(u"Ink", nullptr, 1, 1, 0, 1.0f, u"", {0, 0, 0, 0});
    // Each edge is a fraction of the size plus an offset. For 100 by 20, left is 0 * 100 + 7 = 7
    // and right is 1 * 100 - 16 = 84, so the width is 77. Top is 0 and bottom 20.
    ASSERT_EQ(look->SetTextProperties(0.0f, 7, 1.0f, -16, 0.5f, 0.0f, 0, 1.0f, 0, 0.5f, ink), 0);
    EXPECT_TRUE(look->hasText);
    EXPECT_EQ(look->textForegroundPart.Get(), ink.Get());
    EXPECT_EQ(look->GetTextRect(100, 20), (RectT<float>{7, 0, 77, 20}));

    // For 40 by 10, left is 10 + 2 = 12 and right 30 - 2 = 28, giving width 16. Top is 5 - 3 = 2
    // and bottom 10 + 4 = 14, giving height 12. The bottom lies below the look's own height of 10:
    // the box is not clamped to it.
    look->SetTextProperties(0.25f, 2, 0.75f, -2, 0, 0.5f, -3, 1.0f, 4, 1, ink);
    EXPECT_EQ(look->GetTextRect(40, 10), (RectT<float>{12, 2, 16, 12}));
}

TEST(DescriptorTest, StringTableLookupsAndSortedLists) {
    RCPtr<LStringTable> table = LStringTable::Create({{u"a", u"1"}, {u"B", u"2"}, {u"ab", u"3"}});
    // The output starts with a known text to show that a failed lookup leaves it alone. A does not
    // find a, so identifiers are case-sensitive.
    Text out = u"kept";
    EXPECT_FALSE(table->GetString(u"A", out));
    EXPECT_EQ(Narrow(out), "kept");
    EXPECT_TRUE(table->GetString(u"ab", out));
    EXPECT_EQ(Narrow(out), "3");

    // An empty identifier is refused and adds no entry, so the lists below hold four.
    EXPECT_EQ(table->SetString(u"", u"x"), E_INVALIDARG);
    // The result is 1 when an existing entry was replaced and 0 when a new one was added.
    EXPECT_EQ(table->SetString(u"a", u"one"), 1);
    EXPECT_EQ(table->SetString(u"\u00e9", u"e"), 0);
    EXPECT_TRUE(table->GetString(u"a", out));
    EXPECT_EQ(Narrow(out), "one");
    // A plain-text identifier finds what the same identifier as a string finds.
    for (const char16_t* id : {u"a", u"ab", u"B", u"b", u"\u00e9", u"", u"abc"}) {
        // Both outputs are new for each identifier. On a miss, such as b or abc, both stay empty
        // and still compare equal.
        Text byText;
        Text byPlain;
        EXPECT_EQ(table->GetString(Text(id), byText), table->GetString(id, byPlain))
            << Narrow(Text(id));
        EXPECT_EQ(Narrow(byText), Narrow(byPlain)) << Narrow(Text(id));
    }
    // The cast picks the plain-text overload, where a null pointer counts as not found.
    EXPECT_FALSE(table->GetString(static_cast<const WCHAR*>(nullptr), out));

    LStringTable::EntryList list;
    // The stale entry shows that CopyTo replaces the list's contents instead of adding to them.
    list.AppendItem({u"stale", u"stale"});
    ASSERT_EQ(table->CopyTo(list), 0);
    std::vector<std::string> keys;
    for (ULONG i = 0; i < list.GetCount(); ++i)
        keys.push_back(Narrow(list.GetAt(i).first));
    // Keys are sorted by character code, not alphabetically: B (0x42) comes before a (0x61), and
    // the accented e (0xE9) comes last. Its two bytes here are its UTF-8 form.
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab", "\xc3\xa9"}));

    // Prefixes are case-sensitive too, so the matches are a and ab, in sorted order. The list
    // still held four entries and is replaced.
    table->GetEntriesWithPrefix(u"a", list);
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(Narrow(list.GetAt(0).first), "a");
    EXPECT_EQ(Narrow(list.GetAt(0).second), "one");
    EXPECT_EQ(Narrow(list.GetAt(1).first), "ab");
    // With no match the list ends up empty and does not keep the previous result.
    table->GetEntriesWithPrefix(u"c", list);
    EXPECT_EQ(list.GetCount(), 0u);
    // Every key starts with the empty prefix, so this returns the whole table.
    table->GetEntriesWithPrefix(u"", list);
    EXPECT_EQ(list.GetCount(), 4u);

    // A table made from entries is a copy: changing either leaves the other.
    LStringTable::Entries entries{{u"LABEL", u"Sample Rate"}};
    RCPtr<LStringTable> copy = LStringTable::Create(entries);
    entries[u"LABEL"] = u"changed";
    copy->SetString(u"TOOLTIP", u"tip");
    // TOOLTIP went into the table alone, so the source entries still hold just LABEL.
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_TRUE(copy->GetString(u"LABEL", out));
    EXPECT_EQ(Narrow(out), "Sample Rate");
}

} // namespace
} // namespace VX
