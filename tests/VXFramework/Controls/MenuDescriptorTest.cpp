// Menu descriptors: the builder over string-table entries (one table of definitions and the trees
// they give), its bounds, copies, item states, the release of a whole tree and the pool of the
// activation parameter.
#include "VXFramework/Controls/MenuDescriptor.h"
#include "tests/VXFramework/Controls/MenuEntries.h"
#include "tests/VXFramework/Utilities/Storage/AllocatorHook.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace VX {
namespace {

using Text = StringT<WCHAR, char>;
using Entries = test::MenuEntryList;

Array<LMenuDescriptor::Entry> MakeEntries(const Entries& entries) {
    Array<LMenuDescriptor::Entry> out;
    for (const auto& [key, value] : entries)
        out.AppendItem({Text(key.c_str()), Text(value.c_str())});
    return out;
}

// A level as text: items separated by ","; an item is its label, "=command" when it has one,
// "|status" when it has one, "-" for a separator and its own items in braces.
std::string Dump(const LMenuDescriptor& level) {
    std::string out;
    for (ULONG i = 0; i < level.items.GetCount(); ++i) {
        const RCPtr<LMenuItemDescriptor>& item = level.items.GetAt(i);
        if (i > 0)
            out += ",";
        if (item->separator) {
            out += "-";
            continue;
        }
        out += item->label.ToNarrow().c_str();
        if (!item->command.IsEmpty())
            out += "=" + std::string(item->command.ToNarrow().c_str());
        if (!item->statusText.IsEmpty())
            out += "|" + std::string(item->statusText.ToNarrow().c_str());
        if (item->GetItemCount() > 0)
            out += "{" + Dump(*item) + "}";
    }
    return out;
}

// Whether every item below the level points back to the level that holds it.
bool ParentsRight(const LMenuDescriptor& level) {
    for (ULONG i = 0; i < level.GetItemCount(); ++i) {
        const RCPtr<LMenuItemDescriptor>& item = level.items.GetAt(i);
        if (item->GetParent().Get() != &level || !ParentsRight(*item))
            return false;
    }
    return true;
}

ULONG CountItems(const LMenuDescriptor& level) {
    ULONG count = level.GetItemCount();
    for (ULONG i = 0; i < level.GetItemCount(); ++i)
        count += CountItems(*level.items.GetAt(i));
    return count;
}

ULONG Depth(const LMenuDescriptor& level) {
    ULONG depth = 0;
    for (ULONG i = 0; i < level.GetItemCount(); ++i)
        depth = std::max(depth, 1 + Depth(*level.items.GetAt(i)));
    return depth;
}

RCPtr<LMenuDescriptor> Build(const Entries& entries) {
    return LMenuDescriptor::BuildFromProperties(MakeEntries(entries));
}

TEST(MenuDescriptorTest, BuildsTheTreeOfItsEntries) {
    struct Case {
        const char* what;
        Entries entries;
        std::string tree;
    };
    const std::vector<Case> cases = {
        {"two items, a status text",
         {{"0.A", "Alpha"}, {"1.B", "Beta|Second letter"}},
         "Alpha=A,Beta=B|Second letter"},
        {"a gap ends the level", {{"0.A", "Alpha"}, {"2.C", "Gamma"}}, "Alpha=A"},
        {"the first index must be 0", {{"1.A", "Alpha"}}, ""},
        {"a sub-menu without entries", {{"0.File.", "File"}}, ""},
        {"sub-menus, a separator",
         {{"0.File.", "File"},
          {"File.0.NEW", "New"},
          {"File.1.-", ""},
          {"File.2.Sub.", "More"},
          {"Sub.0.X", "X"}},
         "File{New=NEW,-,More{X=X}}"},
        {"a sub-menu key without a name",
         {{"0.File.", "File"}, {"File.0", "Plain"}},
         "File{Plain}"},
        {"a bar at the end and at the start", {{"0.A", "Open|"}, {"1.B", "|x"}}, "Open=A,=B|x"},
        {"keys without a dot", {{"LABEL", "x"}, {"0.A", "Alpha"}, {"TOOLTIP", "y"}}, "Alpha=A"},
        {"a key starting with a dot", {{".0.A", "x"}, {".A", "y"}}, ""},
        {"items 0 to 11 sorted as text",
         {{"0.I0", "0"},
          {"1.I1", "1"},
          {"10.I10", "10"},
          {"11.I11", "11"},
          {"2.I2", "2"},
          {"3.I3", "3"},
          {"4.I4", "4"},
          {"5.I5", "5"},
          {"6.I6", "6"},
          {"7.I7", "7"},
          {"8.I8", "8"},
          {"9.I9", "9"}},
         "0=I0,1=I1,2=I2,3=I3,4=I4,5=I5,6=I6,7=I7,8=I8,9=I9,10=I10,11=I11"},
        {"sub-menu items 0 to 11 sorted as text",
         {{"0.S.", "S"},
          {"S.0.a", "a"},
          {"S.1.b", "b"},
          {"S.10.k", "k"},
          {"S.11.l", "l"},
          {"S.2.c", "c"},
          {"S.3.d", "d"},
          {"S.4.e", "e"},
          {"S.5.f", "f"},
          {"S.6.g", "g"},
          {"S.7.h", "h"},
          {"S.8.i", "i"},
          {"S.9.j", "j"}},
         "S{a=a,b=b,c=c,d=d,e=e,f=f,g=g,h=h,i=i,j=j,k=k,l=l}"},
        {"equal indices keep the first", {{"0.A", "a"}, {"0.B", "b"}, {"1.C", "c"}}, "a=A,c=C"},
        {"a sub-menu whose entries start at 1", {{"0.File.", "File"}, {"File.1.X", "X"}}, "File"},
        {"a self-naming sub-menu", {{"0.S.", "S"}, {"S.0.S.", "Again"}, {"S.1.X", "X"}}, "S{X=X}"},
        {"two sub-menus naming each other",
         {{"0.A.", "A"}, {"A.0.B.", "B"}, {"B.0.A.", "back"}, {"B.1.Y", "y"}},
         "A{B{y=Y}}"},
        {"a sub-menu named twice gets two copies",
         {{"0.S.", "one"}, {"1.S.", "two"}, {"S.0.X", "x"}},
         "one{x=X},two{x=X}"},
        {"sub-menu names are exact", {{"0.file.", "f"}, {"File.0.X", "x"}}, ""},
    };
    for (const Case& c : cases) {
        RCPtr<LMenuDescriptor> menu = Build(c.entries);
        ASSERT_TRUE(menu) << c.what;
        EXPECT_EQ(Dump(*menu), c.tree) << c.what;
        EXPECT_FALSE(menu->GetParent()) << c.what;
        EXPECT_TRUE(ParentsRight(*menu)) << c.what;
    }
}

TEST(MenuDescriptorTest, ABuildStopsAtItsItemAndDepthBounds) {
    // S0 to S23 each name the next twice: about 2^25 items unbounded.
    const Entries doubling = test::DoublingMenuEntries(24);
    RCPtr<LMenuDescriptor> menu = Build(doubling);
    EXPECT_EQ(CountItems(*menu), LMenuDescriptor::kMaxBuildItems);
    // A lowered bound holds for the builds that follow; one above the fixed bound is that bound.
    const struct {
        ULONG limit;
        ULONG items;
    } limits[] = {
        {100, 100}, {0, 0}, {LMenuDescriptor::kMaxBuildItems + 1, LMenuDescriptor::kMaxBuildItems}};
    struct Restore {
        ~Restore() { LMenuDescriptor::SetBuildItemLimit(LMenuDescriptor::kMaxBuildItems); }
    } restore;
    for (const auto& row : limits) {
        LMenuDescriptor::SetBuildItemLimit(row.limit);
        EXPECT_EQ(LMenuDescriptor::GetBuildItemLimit(), row.items);
        EXPECT_EQ(CountItems(*Build(doubling)), row.items) << row.limit;
    }

    // A chain of 300 nested sub-menus opens 256 of them below the top level.
    Entries chain = {{"0.C0.", "top"}};
    for (int i = 0; i < 300; ++i)
        chain.push_back({"C" + std::to_string(i) + ".0.C" + std::to_string(i + 1) + ".", "c"});
    chain.push_back({"C300.0.X", "x"});
    menu = Build(chain);
    EXPECT_EQ(Depth(*menu), LMenuDescriptor::kMaxBuildDepth);
    EXPECT_EQ(CountItems(*menu), LMenuDescriptor::kMaxBuildDepth);
}

TEST(MenuDescriptorTest, ABuildReadsEachEntryOnce) {
    // 3,071 items from 22 entries: an entry's key and value are read once, not again for each
    // copy of its sub-menu, so the build asks the heap for no more than a copy of its result does
    // (the items' arrays) and a few blocks an entry.
    const Array<LMenuDescriptor::Entry> entries = MakeEntries(test::DoublingMenuEntries(10));
    test::AllocatorHook heap;
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::BuildFromProperties(entries);
    const int building = heap.Calls();
    RCPtr<LMenuDescriptor> copy = menu->Clone();
    const int copying = heap.Calls() - building;
    ASSERT_EQ(CountItems(*menu), 3071u);
    EXPECT_EQ(Dump(*copy), Dump(*menu));
    EXPECT_LE(building, copying + 4 * static_cast<int>(entries.GetCount()))
        << "copying " << copying;
}

TEST(MenuDescriptorTest, EditingCopyingAndItemStates) {
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    EXPECT_EQ(menu->InsertNewItem(0, u"Cut", u"NID_EDIT_CUT_REQ", true, false), 0);
    EXPECT_EQ(menu->InsertNewItem(1, u"Paste", u"NID_EDIT_PASTE_REQ", false, true), 1);
    EXPECT_EQ(menu->InsertSeparator(1), 1);
    RCPtr<LMenuItemDescriptor> stray = LMenuItemDescriptor::Create(u"Stray", u"S", true, false);
    EXPECT_EQ(menu->InsertItem(4, stray), E_INVALIDARG);
    EXPECT_FALSE(stray->GetParent());
    EXPECT_EQ(Dump(*menu), "Cut=NID_EDIT_CUT_REQ,-,Paste=NID_EDIT_PASTE_REQ");
    RCPtr<LMenuItemDescriptor> paste = menu->items.GetAt(2);
    EXPECT_EQ(paste->GetParent().Get(), menu.Get());
    EXPECT_EQ(paste->ToString(), Text(u"Paste"));
    paste->InsertNewItem(0, u"Inner", u"IN", true, false);
    paste->statusText = u"status";
    paste->hotKeyText = u"Ctrl+V";

    LMenuItemInfo info;
    EXPECT_EQ(menu->GetItemInfo(2, info), S_OK);
    EXPECT_EQ(info, (LMenuItemInfo{false, true, u"Paste"}));
    EXPECT_EQ(menu->GetItemInfo(1, info), S_OK);
    EXPECT_EQ(info, (LMenuItemInfo{true, false, u""}));
    info = LMenuItemInfo{true, true, u"kept?"};
    EXPECT_EQ(menu->GetItemInfo(3, info), E_INVALIDARG);
    EXPECT_EQ(info, (LMenuItemInfo{false, false, u""}));

    // A copy of a level: new items throughout, each pointing to its own copy.
    RCPtr<LMenuDescriptor> copy = menu->Clone();
    EXPECT_EQ(Dump(*copy), Dump(*menu));
    EXPECT_FALSE(copy->GetParent());
    for (ULONG i = 0; i < copy->GetItemCount(); ++i) {
        EXPECT_NE(copy->items.GetAt(i).Get(), menu->items.GetAt(i).Get());
        EXPECT_EQ(copy->items.GetAt(i)->GetParent().Get(), copy.Get());
    }
    const RCPtr<LMenuItemDescriptor>& pasteCopy = copy->items.GetAt(2);
    EXPECT_TRUE(pasteCopy->separator == false && copy->items.GetAt(1)->separator);
    EXPECT_EQ(pasteCopy->hotKeyText, Text(u"Ctrl+V"));
    EXPECT_EQ(pasteCopy->items.GetAt(0)->GetParent().Get(), pasteCopy.Get());
    pasteCopy->label = u"Changed";
    pasteCopy->items.GetAt(0)->command = u"OTHER";
    copy->InsertSeparator(0);
    EXPECT_EQ(Dump(*menu), "Cut=NID_EDIT_CUT_REQ,-,Paste=NID_EDIT_PASTE_REQ|status{Inner=IN}");

    // A copy of an item is a plain level; an item's own copy is an item without parent.
    RCPtr<LMenuDescriptor> levelOfItem = static_cast<const LMenuDescriptor&>(*paste).Clone();
    EXPECT_EQ(dynamic_cast<LMenuItemDescriptor*>(levelOfItem.Get()), nullptr);
    EXPECT_EQ(Dump(*levelOfItem), "Inner=IN");
    RCPtr<LMenuItemDescriptor> itemCopy = paste->Clone();
    EXPECT_FALSE(itemCopy->GetParent());
    EXPECT_EQ(itemCopy->statusText, Text(u"status"));

    // Clear gives the items back without their parent.
    RCPtr<LMenuItemDescriptor> cut = menu->items.GetAt(0);
    EXPECT_EQ(menu->Clear(), S_OK);
    EXPECT_EQ(menu->GetItemCount(), 0u);
    EXPECT_FALSE(cut->GetParent());
    EXPECT_EQ(paste->GetItemCount(), 1u);
    EXPECT_EQ(menu->GetInternalReferenceCount(), 0);
}

// A tag that counts the nodes it was attached to that are gone.
class GoneCounter : public LRefCountedObject {
public:
    explicit GoneCounter(int& gone) : gone(gone) {}
    ~GoneCounter() override { ++gone; }

private:
    int& gone;
};

void TagAll(LMenuDescriptor& level, int& gone, int& tagged) {
    level.SetTag(RCPtr<LRefCountedObject>(new GoneCounter(gone)));
    ++tagged;
    for (ULONG i = 0; i < level.GetItemCount(); ++i)
        TagAll(*level.items.GetAt(i), gone, tagged);
}

TEST(MenuDescriptorTest, ReleasingATreeFreesEveryNode) {
    int gone = 0;
    int tagged = 0;
    {
        RCPtr<LMenuDescriptor> menu = Build({{"0.File.", "File"},
                                             {"1.Q", "Quit"},
                                             {"File.0.NEW", "New"},
                                             {"File.1.Sub.", "More"},
                                             {"Sub.0.X", "X"},
                                             {"Sub.1.-", ""}});
        TagAll(*menu, gone, tagged);
        RCPtr<LMenuDescriptor> copy = menu->Clone();
        TagAll(*copy, gone, tagged);
        EXPECT_EQ(tagged, 14);
        // An outside reference to an inner item keeps it (and what it holds) alive.
        RCPtr<LMenuItemDescriptor> more = menu->items.GetAt(0)->items.GetAt(1);
        menu = nullptr;
        copy = nullptr;
        EXPECT_EQ(gone, 11);
        EXPECT_FALSE(more->GetParent());
        EXPECT_EQ(Dump(*more), "X=X,-");
    }
    EXPECT_EQ(gone, tagged);
}

TEST(MenuDescriptorTest, ALongLevelGrowsAndEmptiesItsItemsInSteps) {
    // Each resize of the items copies them all: one per item makes a long level quadratic.
    constexpr ULONG kItems = 4096;
    const Text label(u"Item");
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    test::AllocatorHook heap;
    for (ULONG i = 0; i < kItems; ++i)
        ASSERT_EQ(menu->InsertNewItem(i, label, label, true, false), static_cast<HRESULT>(i));
    const int growing = heap.reallocs;
    ASSERT_EQ(menu->Clear(), S_OK);
    const int emptying = heap.reallocs - growing;
    EXPECT_EQ(menu->GetItemCount(), 0u);
    EXPECT_LE(growing, static_cast<int>(kItems / 16));
    EXPECT_LE(emptying, static_cast<int>(kItems / 16));
}

TEST(MenuDescriptorTest, ActivationParametersReuseThePoolsBlocks) {
    RCPtr<LMenuDescriptor> menu = Build({{"0.A", "a"}});
    auto& pool = LMenuActivationParam::Pool();
    std::vector<RCPtr<LMenuActivationParam>> held;
    for (LONG i = 0; i < 3; ++i)
        held.push_back(LMenuActivationParam::Create(menu, i));
    const ULONG blocks = pool.GetBlockCount();
    held.clear();
    const LMenuActivationParam* last = LMenuActivationParam::Create(menu, 0).Get();
    for (int round = 0; round < 100; ++round) {
        RCPtr<LMenuActivationParam> param = LMenuActivationParam::Create(menu, round);
        EXPECT_EQ(param.Get(), last);
        EXPECT_EQ(param->menu.Get(), menu.Get());
        EXPECT_EQ(param->index, round);
    }
    for (LONG i = 0; i < 3; ++i)
        held.push_back(LMenuActivationParam::Create(menu, i));
    EXPECT_EQ(pool.GetBlockCount(), blocks);
}

} // namespace
} // namespace VX
