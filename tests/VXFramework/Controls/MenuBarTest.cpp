// Combo menus side by side and the menu bar: opening by a press, the open menu following the
// pointer across the titles, titles made from the bar's string table and inserted by code, where
// the bar's commands go and where the focus returns.
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/Controls/ComboMenu.h"
#include "VXFramework/Controls/MainMenu.h"
#include "VXFramework/Controls/PopupMenu.h"
#include "VXFramework/Controls/TextBox.h"
#include "VXFramework/Utilities/Storage/WrapperStringable.h"
#include "tests/VXFramework/Controls/MenuFixture.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ControlHarness;
using test::MakeMenu;
using test::MenuRow;
using test::NotificationRecorder;
using test::PopupMenuElement;
using test::StringDocument;
using Text = StringT<WCHAR, char>;

// A combo menu 60 x 20 at (x, y), its menu 100 wide below it; `inner` opens its element.
std::string Title(const std::string& name, int x, int y = 0,
                  const std::string& titleClass = "Framework.ComboMenu",
                  const std::string& inner = {}) {
    // The fragment is glued from raw strings. `inner` lands before the Skin element, and the
    // drop-down sits 20 below the title's top, which is exactly the title's height, so the menu
    // starts where the title ends.
    return R"(
  <SubControl Name=")" +
           name + R"(" Class=")" + titleClass + R"(" XPositionAbs=")" + std::to_string(x) +
           R"(" YPositionAbs=")" + std::to_string(y) + R"(" XSizeAbs="60" YSizeAbs="20">)" + inner +
           R"(
    <Skin Name=")" +
           name + R"(" LookList="Title"/>)" +
           PopupMenuElement("popupMenu", MenuRow(), R"(YPositionAbs="20")") + R"(
  </SubControl>)";
}

// A combo menu of a class of its own.
class DerivedComboMenu : public LComboMenu {
public:
    using LComboMenu::LComboMenu;

protected:
    // The destructor is protected, so outside code cannot delete an instance directly or put one
    // on the stack; instances are made through the factory's create function and held by RCPtr.
    // The constructors are inherited, which lets ControlCreator build this class just as it builds
    // the base.
    ~DerivedComboMenu() override = default;
};

// The text box lies at y 200 so that a test can move the focus somewhere outside the titles along
// the top. The look list "Title" has four looks, which the tests read back as 0 at rest, 1
// hovered, 2 dropped down and 3 disabled.
std::string Document(const std::string& rootChildren) {
    return test::MenuSkinDocument(R"(
<SubControl Name="root" Class="Test.Control" XSizeAbs="400" YSizeAbs="300">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="box" Class="Framework.TextBox" TabStop="1"
              XPositionAbs="10" YPositionAbs="200" XSizeAbs="200" YSizeAbs="20">
    <Skin Name="box" LookList="Field"/>
  </SubControl>)" + rootChildren + R"(
</SubControl>)",
                                  test::RepeatedLookList("Title", 4, "Narrow"));
}

// The result is null both when nothing is found at the path and when the control is of another
// class, so callers assert it before use.
RCPtr<LComboMenu> Combo(const ControlHarness& harness, const std::string& path) {
    return RCPtr<LComboMenu>::DynamicCast(harness.Find(path));
}

TEST(MenuBarTest, ComboMenusSideBySideActAsABar) {
    // The parent of the titles is a plain control, not a main menu, so what follows must come from
    // the combo menus finding each other as siblings. They cover x 0 to 60, 60 to 120 and 340 to
    // 400, and the pointer positions below are picked from these ranges.
    ControlHarness harness(Document(R"(
  <SubControl Name="titles" Class="Test.Control" XSizeAbs="400" YSizeAbs="20">
    <Skin Name="titles" LookList="Narrow"/>)" +
                                    Title("m1", 0) + Title("m2", 60) + Title("m3", 340) + R"(
  </SubControl>)"));
    RCPtr<LComboMenu> m1 = Combo(harness, "titles/m1");
    RCPtr<LComboMenu> m2 = Combo(harness, "titles/m2");
    RCPtr<LComboMenu> m3 = Combo(harness, "titles/m3");
    ASSERT_TRUE(m1 && m2 && m3);
    // The list holds copies of the three pointers, but they refer to the same controls, so the
    // menu contents set here are the ones dropped down later.
    for (const auto& title : {m1, m2, m3}) {
        ASSERT_TRUE(title->GetPopupMenu());
        EXPECT_FALSE(title->GetPopupMenu()->IsAutoClose());
        title->GetPopupMenu()->SetMenuDescriptor(MakeMenu({{u"One", u"One"}, {u"Two", u"Two"}}));
        EXPECT_FALSE(title->IsDroppedDown());
    }
    // A press opens the first; the pointer moving onto the second moves the open menu there,
    // and back.
    harness.Press(30, 10);
    harness.Release(30, 10);
    EXPECT_TRUE(m1->IsDroppedDown());
    EXPECT_EQ(m1->GetActiveLookIndex(), 2);
    // The search for an open sibling counts the title it is called on: m1 is the open one and
    // finds itself.
    EXPECT_EQ(m1->FindOpenSibling().Get(), m1.Get());
    harness.Move(90, 10);
    EXPECT_FALSE(m1->IsDroppedDown());
    EXPECT_TRUE(m2->IsDroppedDown());
    EXPECT_EQ(m1->GetActiveLookIndex(), 0);
    EXPECT_EQ(m2->GetActiveLookIndex(), 2);
    // The focus travels with the open menu. It must sit in m2's menu now, since losing it is what
    // closes a drop-down further on.
    EXPECT_EQ(harness.window->GetFocusControl().Get(), m2->GetPopupMenu().Get());
    harness.Move(30, 10);
    EXPECT_TRUE(m1->IsDroppedDown());
    EXPECT_FALSE(m2->IsDroppedDown());
    // The focus elsewhere closes it; hovering a title with none open only changes its look.
    harness.Find("box")->SetFocus(true);
    // The check waits for an idle pass, so that work queued by the focus change has run before the
    // menu's state is read.
    harness.Idle();
    EXPECT_FALSE(m1->IsDroppedDown());
    harness.Move(90, 10);
    EXPECT_FALSE(m2->IsDroppedDown());
    EXPECT_EQ(m2->GetActiveLookIndex(), 1);
    EXPECT_EQ(m1->GetActiveLookIndex(), 0);
    // A menu wider than the room right of its title ends on the root's right edge.
    harness.Press(370, 10);
    harness.Release(370, 10);
    ASSERT_TRUE(m3->IsDroppedDown());
    // Left-aligned with its title at 340, the 100-wide menu would end at 440, past the root's 400,
    // so it is shifted left by 40 to x 300.
    EXPECT_EQ(m3->GetPopupMenu()->GetRectInRoot().x, 400 - 100);
    // Disabled: look 3.
    m2->SetEnabled(false);
    EXPECT_EQ(m2->GetActiveLookIndex(), 3);
}

TEST(MenuBarTest, APressDraggedIntoTheMenuAndReleasedChoosesTheRowUnderThePointer) {
    // Each expected first move is the press point minus the menu's corner: 70 - 60 = 10 and 40 -
    // 50 = -10 for the first case, 340 - 300 = 40 and 10 - 20 = -10 for the second. The second
    // case tells the menu's real position from the title's: measured from the title's left edge, x
    // would be 10 instead of 40.
    const struct {
        const char* name;
        int titleX, titleY;
        PointT<LONG> press;
        PointT<double> menuCorner;
        LONG row;
        // The first move the menu hears: the press point in its coordinates where it opened.
        LONG firstX, firstY;
    } cases[] = {
        // The title at (60, 30) of its parent: its menu's top-left corner is at (60, 50).
        {"inside", 60, 30, {70, 40}, {60, 50}, 1, 10, -10},
        // The title at (330, 0): its 100-wide menu would pass the root's right edge (400) and
        // opens at x 300, 30 left of the title.
        {"moved left to fit", 330, 0, {340, 10}, {300, 20}, 2, 40, -10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControlHarness harness(Document(R"(
  <SubControl Name="titles" Class="Test.Control" XSizeAbs="400" YSizeAbs="60">
    <Skin Name="titles" LookList="Narrow"/>)" +
                                        Title("m", c.titleX, c.titleY) + R"(
  </SubControl>)"));
        RCPtr<LComboMenu> title = Combo(harness, "titles/m");
        ASSERT_TRUE(title);
        RCPtr<LPopupMenu> menu = title->GetPopupMenu();
        menu->SetMenuDescriptor(
            MakeMenu({{u"One", u"One"}, {u"Two", u"Two"}, {u"Three", u"Three"}}));
        RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
        // The recorder has to listen before the press. The check of the first recorded parameter
        // relies on no earlier move having been missed, and the press itself opens the menu.
        recorder->Listen(RCPtr<LControl>(menu.Get()), {u"NID_MOUSE_MOVE", u"NID_ITEM_ACTIVATED"});
        harness.Press(c.press.x, c.press.y);
        // The button is still down here, so the menu opens on the press and does not wait for the
        // release. This is what makes a single drag from title to row possible.
        ASSERT_TRUE(title->IsDroppedDown());
        ASSERT_EQ(menu->GetRectInRoot(), c.menuCorner);
        // Straight down onto the middle of the row.
        const RectT<double> client = menu->GetLookRect(-1);
        const RectT<double> row = menu->GetItemRect(c.row);
        // A row without height would put the target on the row's edge and make the choice below
        // meaningless, so the layout is checked before the point is computed.
        ASSERT_GT(row.height, 0);
        const LONG x = c.press.x;
        // Three offsets add up to a position in the root: the menu's corner in the root, the
        // client area within the menu and the row within the client area. Half the row's height
        // then moves the point from the row's top edge to its middle. x stays that of the press,
        // which lies within the menu's width in both cases.
        const LONG y = static_cast<LONG>(c.menuCorner.y + client.y + row.y + row.height / 2);
        harness.Move(x, y);
        // The drag begins with a move to the press point, in the menu's coordinates: above it.
        ASSERT_FALSE(recorder->parameters.empty());
        // The first parameter belongs to the move to the press point, although the harness has
        // only moved the pointer to the row. The cast also fails the test if the first recorded
        // notification carried some other kind of parameter.
        auto* first = dynamic_cast<LPointWithModifiersParam*>(recorder->parameters[0].Get());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->x, c.firstX);
        EXPECT_EQ(first->y, c.firstY);
        EXPECT_EQ(menu->GetCaret(), c.row);
        harness.Release(x, y);
        // Only the last event is compared, because the moves of the drag are recorded ahead of it
        // and their number does not matter here.
        EXPECT_EQ(recorder->events.back(), "popupMenu NID_ITEM_ACTIVATED");
        EXPECT_EQ(menu->GetCaret(), c.row);
        EXPECT_FALSE(title->IsDroppedDown());
        // The registrations are removed while the harness of this case, and so the menu listened
        // to, still exists; the next case builds a new one.
        recorder->UnregisterAll();
    }
}

TEST(MenuBarTest, ACommandInASubMenuClosesTheWholeDropDown) {
    ControlHarness harness(Document(R"(
  <SubControl Name="titles" Class="Test.Control" XSizeAbs="400" YSizeAbs="20">
    <Skin Name="titles" LookList="Narrow"/>)" +
                                    Title("m", 0) + R"(
  </SubControl>)"));
    RCPtr<LComboMenu> title = Combo(harness, "titles/m");
    ASSERT_TRUE(title);
    RCPtr<LPopupMenu> menu = title->GetPopupMenu();
    RCPtr<LMenuDescriptor> items = MakeMenu({{u"Open", u"Open"}});
    // "More" has an empty command and gets its sub-menu simply by holding items of its own. It
    // goes in at index 1, the row selected below before the key opens the sub-menu.
    RCPtr<LMenuItemDescriptor> more = LMenuItemDescriptor::Create(u"More", u"", true, false);
    more->InsertNewItem(0, u"A", u"A", true, false);
    more->InsertNewItem(1, u"B", u"B", true, false);
    items->InsertItem(1, more);
    menu->SetMenuDescriptor(items);
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(RCPtr<LControl>(menu.Get()), {u"NID_ITEM_ACTIVATED"});
    harness.Press(30, 10);
    harness.Release(30, 10);
    ASSERT_TRUE(title->IsDroppedDown());
    // No control had the focus before: none takes it back.
    menu->SelectItems(1, -1, true);
    harness.KeyDown(0x27);
    // The reference keeps the sub-menu alive past its closing, so its visibility can still be read
    // once the parent no longer reports it as open.
    RCPtr<LPopupMenu> sub = menu->GetOpenSubMenu();
    ASSERT_TRUE(sub);
    harness.KeyDown(0x0D);
    // The recorder listens to the top menu only, yet the command was chosen in the sub-menu. So
    // the activation is passed up to the top level, and it must arrive there exactly once.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"popupMenu NID_ITEM_ACTIVATED"}));
    EXPECT_FALSE(title->IsDroppedDown());
    EXPECT_FALSE(menu->GetOpenSubMenu());
    EXPECT_FALSE(sub->IsVisible(false));
    EXPECT_NE(title->GetActiveLookIndex(), 2);
    // It opens again as before.
    harness.Press(30, 10);
    harness.Release(30, 10);
    EXPECT_TRUE(title->IsDroppedDown());
    recorder->UnregisterAll();
}

// The bar with the fixed title "fixed" at x 300 (or without it) and its template at x 5.
std::string BarDocument(bool fixedTitle = true) {
    // The fixed title stands before the template, so it is menu 0 when present. Both are ordinary
    // combo menus; the name "templateMenu" is what sets the template apart.
    return Document(R"(
  <SubControl Name="bar" Class="Framework.MainMenu" XSizeAbs="400" YSizeAbs="20">
    <Skin Name="bar" LookList="Narrow"/>)" +
                    (fixedTitle ? Title("fixed", 300) : std::string()) + Title("templateMenu", 5) +
                    R"(
  </SubControl>)");
}

// Each title is written as name/text, which shows a mix-up of the two, as in "View/Look". The walk
// covers the fixed titles too, and since the fixed one has no text it reads "fixed/".
std::vector<std::string> Names(const LMainMenu& bar) {
    std::vector<std::string> names;
    for (LONG i = 0; i < bar.GetMenuCount(); ++i)
        names.emplace_back(std::string(bar.GetMenu(i)->GetName().ToNarrow().c_str()) + "/" +
                           bar.GetMenu(i)->GetText().ToNarrow().c_str());
    return names;
}

TEST(MenuBarTest, TitlesFromTheStringTableAndByCode) {
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // In a key such as CONTEXT_MENU_A.1.Open, A names the group, 1 is the place in the menu and
    // Open is the command. A title is paired with a group by order, not by name: label 0 takes the
    // first group, label 1 the second.
    const Entries groups = {{"CONTEXT_MENU_A.0.New", "New"},
                            {"CONTEXT_MENU_A.1.Open", "Open"},
                            {"CONTEXT_MENU_B.0.NID_EDIT_COPY_REQ", "Copy"}};
    struct Case {
        const char* name;
        Entries labels;
        std::vector<std::string> menus;
    };
    // The highest usable label number decides how many groups are needed. Labels 0 and 2 need
    // three, only two exist, and then no title is made at all, not even File. Skipped numbers do
    // not count towards this, so the last case still needs just two groups and gives both titles.
    const Case cases[] = {
        {"two titles, two groups",
         {{"MENU_LABEL.0", "File"}, {"MENU_LABEL.1", "Edit"}},
         {"fixed/", "File/File", "Edit/Edit"}},
        {"a gap asks for three groups",
         {{"MENU_LABEL.0", "File"}, {"MENU_LABEL.2", "Edit"}},
         {"fixed/"}},
        {"negative and huge numbers are skipped",
         {{"MENU_LABEL.-1", "Bad"},
          {"MENU_LABEL.99999999", "Huge"},
          {"MENU_LABEL.0", "File"},
          {"MENU_LABEL.1", "Edit"}},
         {"fixed/", "File/File", "Edit/Edit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entries entries = c.labels;
        entries.insert(entries.end(), groups.begin(), groups.end());
        // The section is keyed by the class of the bar's parent and the bar's own name, joined by
        // a bar character.
        ControlHarness harness(BarDocument(), u"root",
                               StringDocument({{"Test.Control|bar", entries}}));
        RCPtr<LMainMenu> bar = RCPtr<LMainMenu>::DynamicCast(harness.Find("bar"));
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->GetFixedMenuCount(), 1);
        EXPECT_FALSE(bar->FindChild(u"templateMenu"));
        EXPECT_EQ(Names(*bar), c.menus);
    }

    ControlHarness harness(BarDocument(), u"root",
                           StringDocument({{"Test.Control|bar",
                                            {{"MENU_LABEL.0", "File"},
                                             {"MENU_LABEL.1", "Edit"},
                                             groups[0],
                                             groups[1],
                                             groups[2]}}}));
    RCPtr<LMainMenu> bar = RCPtr<LMainMenu>::DynamicCast(harness.Find("bar"));
    ASSERT_TRUE(bar);
    // File at the template's place, Edit right of it; the contents in group order.
    EXPECT_EQ(bar->GetMenu(1)->GetRectInRoot().x, 5);
    // The template's x of 5 plus File's width of 60.
    EXPECT_EQ(bar->GetMenu(2)->GetRectInRoot().x, 65);
    EXPECT_EQ(LMainMenu::GetEntryDescriptor(bar->GetMenu(1))->GetItemCount(), 2u);
    EXPECT_EQ(LMainMenu::GetEntryDescriptor(bar->GetMenu(2))->GetItemCount(), 1u);
    // Two numberings are in play. GetMenu and GetMenuCount include the fixed titles, while
    // GetMenuIndex, GetMenuName and the insert calls count only the menus made at run time. So
    // Edit is menu 2 but has index 1, a fixed title has no index, and name 2 is past the end and
    // comes back empty.
    EXPECT_EQ(bar->GetMenuIndex(u"fixed"), -1);
    EXPECT_EQ(bar->GetMenuIndex(u"Edit"), 1);
    EXPECT_EQ(bar->GetMenuIndex(u"Nope"), -1);
    EXPECT_EQ(bar->GetMenuName(0), Text(u"File"));
    EXPECT_EQ(bar->GetMenuName(2), Text());

    // Inserting before Edit: File, the new one, Edit; Edit keeps its name, text and contents.
    EXPECT_EQ(bar->InsertMenu(u"Edit", u"View", u"Look", MakeMenu({{u"Zoom", u"Zoom"}})), 1);
    // The returned 1 is the run-time index; with the fixed title in front, View is menu 2 and Edit
    // has moved on to menu 3.
    EXPECT_EQ(Names(*bar),
              (std::vector<std::string>{"fixed/", "File/File", "View/Look", "Edit/Edit"}));
    EXPECT_EQ(LMainMenu::GetEntryDescriptor(bar->GetMenu(2))->items.GetAt(0)->label, Text(u"Zoom"));
    EXPECT_EQ(LMainMenu::GetEntryDescriptor(bar->GetMenu(3))->items.GetAt(0)->label, Text(u"Copy"));
    // Edit gives way by the width of the new title: 5 + 60 + 60 = 125.
    EXPECT_EQ(bar->GetMenu(3)->GetRectInRoot().x, 125);
    // Refused: a taken name, an unknown or fixed place, an index past the menus.
    EXPECT_EQ(bar->InsertMenu(u"Edit", u"File", u"x", MakeMenu({})), E_INVALIDARG);
    EXPECT_EQ(bar->InsertMenu(u"Nope", u"New", u"x", MakeMenu({})), E_INVALIDARG);
    EXPECT_EQ(bar->InsertMenu(u"fixed", u"New", u"x", MakeMenu({})), E_INVALIDARG);
    // Three run-time menus exist, so 0 to 3 are valid places and 4 would leave a gap.
    EXPECT_EQ(bar->InsertMenuAt(4, u"New", u"x", MakeMenu({})), E_INVALIDARG);
    EXPECT_EQ(bar->AddMenu(u"View"), E_INVALIDARG);
    // The count takes in the fixed title, File, View and Edit, so none of the refused calls left a
    // menu behind.
    EXPECT_EQ(bar->GetMenuCount(), 4);
    // The index of the count appends.
    EXPECT_EQ(bar->InsertMenuAt(3, u"Help", u"Help", MakeMenu({{u"About", u"About"}})), 3);
    EXPECT_EQ(bar->GetMenuName(3), Text(u"Help"));

    // The item hook: 1 without a delegate, E_FAIL for a delegate without control.
    LMenuItemInfo state;
    EXPECT_EQ(bar->QueryCommand(nullptr, 0, u"New", state), 1);
    RCPtr<LMenuItemUpdater> updater = harness.Find("box")->GetMenuItemUpdater();
    bar->SetUpdateDelegate(updater);
    // The flag starts as true, so finding it false afterwards shows that the call wrote it and did
    // not merely leave it alone.
    state.enabled = true;
    EXPECT_EQ(bar->QueryCommand(nullptr, 0, u"NID_EDIT_PASTE_REQ", state), S_OK);
    EXPECT_FALSE(state.enabled);
    bar->SetUpdateDelegate(LMenuItemUpdater::Create(nullptr));
    EXPECT_EQ(bar->QueryCommand(nullptr, 0, u"New", state), E_FAIL);
    bar->SetUpdateDelegate(nullptr);
}

TEST(MenuBarTest, ASkinAppliedAgainKeepsTheRunTimeMenusInPlace) {
    for (bool fixedTitle : {true, false}) {
        SCOPED_TRACE(fixedTitle ? "with a fixed title" : "without fixed titles");
        // The same text serves for the first build and for the second application, so any
        // difference afterwards comes from applying the skin and not from its contents.
        const std::string skin = BarDocument(fixedTitle);
        ControlHarness harness(
            skin, u"root",
            StringDocument({{"Test.Control|bar",
                             {{"MENU_LABEL.0", "File"},
                              {"MENU_LABEL.1", "Edit"},
                              {"CONTEXT_MENU_A.0.New", "New"},
                              {"CONTEXT_MENU_A.1.Open", "Open"},
                              {"CONTEXT_MENU_B.0.NID_EDIT_COPY_REQ", "Copy"}}}}));
        RCPtr<LMainMenu> bar = RCPtr<LMainMenu>::DynamicCast(harness.Find("bar"));
        ASSERT_TRUE(bar);
        // This is the offset from a run-time index to the numbering of GetMenu, which lets both
        // passes share the same checks.
        const LONG fixed = fixedTitle ? 1 : 0;
        ASSERT_EQ(bar->GetFixedMenuCount(), fixed);
        const std::vector<std::string> before = Names(*bar);
        ASSERT_EQ(before.size(), static_cast<std::size_t>(fixed + 2));
        EXPECT_EQ(harness.Reskin(skin), S_OK);
        EXPECT_EQ(Names(*bar), before);
        // The skin names the template again when it is reapplied, so the bar has to take it out a
        // second time.
        EXPECT_FALSE(bar->FindChild(u"templateMenu"));
        ASSERT_EQ(bar->GetMenuCount(), fixed + 2);
        // File at the template's place, Edit right of it, each with its contents.
        EXPECT_EQ(bar->GetMenu(fixed)->GetRectInRoot().x, 5);
        EXPECT_EQ(bar->GetMenu(fixed + 1)->GetRectInRoot().x, 65);
        if (fixedTitle) {
            EXPECT_EQ(bar->GetMenu(0)->GetRectInRoot().x, 300);
        }
        EXPECT_EQ(LMainMenu::GetEntryDescriptor(bar->GetMenu(fixed))->GetItemCount(), 2u);
        EXPECT_EQ(LMainMenu::GetEntryDescriptor(bar->GetMenu(fixed + 1))->GetItemCount(), 1u);
        // The re-skinned drop-down shows its items again.
        RCPtr<LComboMenu> file = bar->GetMenu(fixed);
        harness.Press(10, 10);
        harness.Release(10, 10);
        ASSERT_TRUE(file->IsDroppedDown());
        RCPtr<LPopupMenu> popup = file->GetPopupMenu();
        ASSERT_EQ(popup->GetItemCount(), 2u);
        // The menu may hold more rows than items; only the first two are read, and they must
        // exist.
        ASSERT_GE(popup->GetRowCount(), 2u);
        EXPECT_EQ(popup->GetRow(0)->GetText(), Text(u"New"));
        EXPECT_EQ(popup->GetRow(1)->GetText(), Text(u"Open"));
        EXPECT_EQ(popup->GetRect().height, popup->GetItemsHeight());
        harness.Find("box")->SetFocus(true);
        harness.Idle();
        EXPECT_FALSE(file->IsDroppedDown());
        // Menus added afterwards still go right of the last one.
        EXPECT_EQ(bar->InsertMenuAt(2, u"Help", u"Help", MakeMenu({{u"About", u"About"}})), 2);
        // The insert index was 2 in both passes because it leaves fixed titles out, while GetMenu
        // needs the offset. Two 60-wide titles from x 5 put Help at 125.
        EXPECT_EQ(bar->GetMenu(fixed + 2)->GetRectInRoot().x, 125);
    }
}

TEST(MenuBarTest, TheTemplateTitleGivesTheSameBarWhateverItsClass) {
    // The plain combo menu's template is kept as a descriptor; one of a class of its own is made
    // and closed; one made later (DEFER_CREATE) is never made, but its descriptor is the template.
    const std::string deferred =
        R"(<CreateParamList><CreateParam ID="DEFER_CREATE">TRUE</CreateParam></CreateParamList>)";
    struct Case {
        const char* what;
        std::string templateClass;
        std::string attributes;
        bool fixedTitle;
        // The titles' left edges in the window, fixed ones first.
        std::vector<int> x;
    };
    const Case cases[] = {
        {"plain", "Framework.ComboMenu", {}, true, {300, 5, 65}},
        {"plain, no fixed title", "Framework.ComboMenu", {}, false, {5, 65}},
        {"own class", "Test.ComboMenu", {}, true, {300, 5, 65}},
        {"own class, no fixed title", "Test.ComboMenu", {}, false, {5, 65}},
        {"made later", "Framework.ComboMenu", deferred, true, {300, 5, 65}},
        {"made later, no fixed title", "Framework.ComboMenu", deferred, false, {5, 65}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bar is a second top-level control and not a child of root. It can then be made by
        // hand below, after the class of its template has been registered.
        const std::string bar = R"(
<SubControl Name="bar" Class="Framework.MainMenu" XSizeAbs="400" YSizeAbs="20">
  <Skin Name="bar" LookList="Narrow"/>)" +
                                (c.fixedTitle ? Title("fixed", 300) : std::string()) +
                                Title("templateMenu", 5, 0, c.templateClass, c.attributes) + R"(
</SubControl>)";
        ControlHarness harness(test::MenuSkinDocument(R"(
<SubControl Name="root" Class="Test.Control" XSizeAbs="400" YSizeAbs="300">
  <Skin Name="root" LookList="Narrow"/>
</SubControl>)" + bar,
                                                      test::RepeatedLookList("Title", 4, "Narrow")),
                               u"root",
                               StringDocument({{"Test.Control|bar",
                                                {{"MENU_LABEL.0", "File"},
                                                 {"MENU_LABEL.1", "Edit"},
                                                 {"CONTEXT_MENU_A.0.New", "New"},
                                                 {"CONTEXT_MENU_B.0.Copy", "Copy"}}}}));
        // The registration must come before the bar is created, as the factory needs it to make a
        // control of this class from the template's descriptor.
        harness.factory->RegisterControlCreateFunction(u"Test.ComboMenu",
                                                       ControlCreator<DerivedComboMenu>);
        RCPtr<LMainMenu> made = RCPtr<LMainMenu>::DynamicCast(harness.factory->CreateControl(
            harness.factory->FindTopLevelDescriptor(u"bar"), harness.Root()));
        ASSERT_TRUE(made);
        EXPECT_FALSE(made->FindChild(u"templateMenu"));
        // The template never counts as a fixed title, whichever way it was handled.
        EXPECT_EQ(made->GetFixedMenuCount(), c.fixedTitle ? 1 : 0);
        std::vector<int> x;
        for (LONG i = 0; i < made->GetMenuCount(); ++i)
            x.push_back(static_cast<int>(made->GetMenu(i)->GetRectInRoot().x));
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(made->GetMenuName(0), Text(u"File"));
        // Edit is the second run-time menu. Its single item comes from group B, so the pairing of
        // titles and groups is the same for each kind of template.
        RCPtr<LMenuDescriptor> edit =
            LMainMenu::GetEntryDescriptor(made->GetMenu(made->GetFixedMenuCount() + 1));
        ASSERT_TRUE(edit && edit->GetItemCount() == 1);
        EXPECT_EQ(edit->items.GetAt(0)->label, Text(u"Copy"));
        // The test created this bar itself, so it also closes it, before the harness goes away at
        // the end of the pass.
        made->Close();
    }
}

TEST(MenuBarTest, CommandsGoToTheWindowAndTheFocusComesBack) {
    ControlHarness harness(BarDocument(), u"root",
                           StringDocument({{"Test.Control|bar",
                                            {{"MENU_LABEL.0", "File"},
                                             {"MENU_LABEL.1", "Edit"},
                                             {"CONTEXT_MENU_A.0.New", "New"},
                                             {"CONTEXT_MENU_B.0.NID_EDIT_COPY_REQ", "Copy"}}}}));
    RCPtr<LMainMenu> bar = RCPtr<LMainMenu>::DynamicCast(harness.Find("bar"));
    RCPtr<LTextBox> box = RCPtr<LTextBox>::DynamicCast(harness.Find("box"));
    ASSERT_TRUE(bar && box);
    RCPtr<test::EditRequestForwarder> clipboard = test::EditRequestForwarder::Create();
    // Both listeners sit at the window and not at the bar or its menus, so they only see commands
    // that really travel there.
    clipboard->Listen(RCPtr<LNotificationDistributor>(harness.window.Get()));
    RCPtr<NotificationRecorder> atWindow = NotificationRecorder::Create();
    atWindow->RegisterForNotification(RCPtr<LNotificationDistributor>(harness.window.Get()), u"New",
                                      0);
    box->SetText(u"hello");
    box->SetFocus(true);
    // The selection covers "ell" of "hello", which is what the clipboard must hold at the end. The
    // text has to be set first, as there is nothing to select before.
    box->SelectRange(1, 3);
    harness.Idle();

    // File, New: the command is posted into the window's queue.
    harness.Press(30, 10);
    harness.Release(30, 10);
    RCPtr<LComboMenu> file = bar->GetMenu(1);
    ASSERT_TRUE(file->IsDroppedDown());
    // The bar remembers which control had the focus when the menu opened. It is needed once a
    // command is chosen, because by then the focus is in the menu.
    EXPECT_EQ(bar->GetFocusBeforeMenu().Get(), box.Get());
    harness.Move(30, 28);
    harness.Press(30, 28);
    harness.Release(30, 28);
    EXPECT_FALSE(file->IsDroppedDown());
    // The menu is already closed but nothing has arrived yet: the command waits in the queue until
    // the idle pass below delivers it.
    EXPECT_TRUE(atWindow->events.empty());
    harness.Idle();
    EXPECT_EQ(atWindow->events, (std::vector<std::string>{"? New"}));
    EXPECT_EQ(harness.window->GetFocusControl().Get(), box.Get());

    // While Edit's menu holds the focus, the edit target is the text box.
    harness.Press(90, 10);
    harness.Release(90, 10);
    RCPtr<LComboMenu> edit = bar->GetMenu(2);
    ASSERT_TRUE(edit->IsDroppedDown());
    harness.Idle();
    EXPECT_EQ(harness.window->GetFocusControl().Get(), edit->GetPopupMenu().Get());
    // The menu passes the role of edit target on to the text box. An edit command sent while the
    // menu is open would otherwise have the menu as its target and not the selected text.
    EXPECT_EQ(harness.window->GetFocusControl()->GetEditTarget().Get(), box.Get());
    // Copy reaches the text box on the next idle pass, and the box has the focus again.
    harness.Move(90, 28);
    harness.Press(90, 28);
    harness.Release(90, 28);
    EXPECT_TRUE(clipboard->performed.empty());
    harness.Idle();
    // Exactly one action is recorded, so the request was neither lost when the menu closed nor
    // carried out twice.
    EXPECT_EQ(clipboard->performed, (std::vector<LONG>{LTextBox::kCopy}));
    auto* copied = dynamic_cast<LWrapperStringable<>*>(harness.app->GetClipboardText().Get());
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->GetValue(), Text(u"ell"));
    EXPECT_EQ(harness.window->GetFocusControl().Get(), box.Get());
    clipboard->UnregisterAll();
    atWindow->UnregisterAll();
}

} // namespace
} // namespace VX
