// The popup menu as a context menu: rows and sizes, placement at the pointer, sub-menus and their
// timer, keys, execution and command targets, item states from the owner, hot-key and status
// texts.
#include "VXFramework/Controls/PopupMenu.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/Controls/Button.h"
#include "VXFramework/Controls/Label.h"
#include "VXFramework/Controls/MenuListBoxItem.h"
#include "VXFramework/System/KeyNames.h"
#include "tests/VXFramework/Controls/MenuFixture.h"

#include <gtest/gtest.h>

namespace VX {
namespace {

using test::ContextMenuSkin;
using test::ControlHarness;
using test::CreateOwner;
using test::MakeMenu;
using test::MenuOwner;
using test::MenuRow;
using test::NotificationRecorder;
using test::StringDocument;
using Text = StringT<WCHAR, char>;

constexpr ULONG kVkReturn = 0x0D;
constexpr ULONG kVkEscape = 0x1B;
constexpr ULONG kVkLeft = 0x25;
constexpr ULONG kVkRight = 0x27;
constexpr ULONG kVkDown = 0x28;
constexpr ULONG kKeyLeft = 0x20250000;

RCPtr<LPopupMenu> ShownMenu(const RCPtr<LControl>& owner) {
    return RCPtr<LPopupMenu>::DynamicCast(owner->FindChild(u"contextMenu"));
}

// Opens the owner's context menu for the menu with the pointer at (x, y).
RCPtr<LPopupMenu> Open(ControlHarness& harness, const RCPtr<MenuOwner>& owner,
                       const RCPtr<LMenuDescriptor>& menu, LONG x, LONG y) {
    harness.Move(x, y);
    EXPECT_EQ(owner->ShowContextMenu(menu), S_OK);
    harness.Idle();
    return ShownMenu(RCPtr<LControl>(owner.Get()));
}

PointT<LONG> Corner(const RCPtr<LPopupMenu>& menu) {
    PointT<double> at = menu->GetRectInRoot();
    return {static_cast<LONG>(at.x), static_cast<LONG>(at.y)};
}

// Open, More {A, B[, C, D]}, Quit.
RCPtr<LMenuDescriptor> MenuWithSubMenu(int subItems = 2) {
    RCPtr<LMenuDescriptor> menu = MakeMenu({{u"Open", u"Open"}});
    RCPtr<LMenuItemDescriptor> more = LMenuItemDescriptor::Create(u"More", u"", true, false);
    for (int i = 0; i < subItems; ++i) {
        Text label(std::u16string(1, static_cast<char16_t>(u'A' + i)).c_str());
        more->InsertNewItem(more->GetItemCount(), label, label, true, false);
    }
    menu->InsertItem(1, more);
    menu->InsertNewItem(2, u"Quit", u"Quit", true, false);
    return menu;
}

TEST(PopupMenuTest, RowsSeparatorsAndWidths) {
    ControlHarness harness(ContextMenuSkin());
    RCPtr<MenuOwner> owner = CreateOwner(harness);
    ASSERT_TRUE(owner);
    RCPtr<LPopupMenu> menu = Open(harness, owner,
                                  MakeMenu({{u"Open", u"Open"},
                                            {u"-", u""},
                                            {u"Preferences and more", u"Prefs"},
                                            {u"Quit", u"Quit"}}),
                                  10, 10);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->IsVisible(true));
    EXPECT_EQ(harness.window->GetFocusControl().Get(), menu.Get());
    EXPECT_EQ(menu->GetItemCount(), 4u);
    // Check box 12 wide, hot-key label against the right edge: a frame of 12 + 20.
    EXPECT_EQ(menu->GetItemBaseWidth(), 32);
    EXPECT_EQ(menu->MeasureMenuItemWidth(2), 20 * 7 + 32);
    EXPECT_EQ(menu->MeasureMenuItemWidth(4), 0);
    EXPECT_EQ(menu->GetRect().width, 20 * 7 + 32);
    // Three rows and one separator.
    EXPECT_EQ(menu->GetRowHeight(), 16);
    EXPECT_GT(menu->GetSeparatorHeight(), 0);
    EXPECT_EQ(menu->GetItemsHeight(), 3 * 16 + menu->GetSeparatorHeight());
    EXPECT_EQ(menu->GetRect().height, menu->GetItemsHeight());
    // Rows show the labels; the separator row its own look.
    EXPECT_EQ(menu->GetRow(0)->GetText(), Text(u"Open"));
    EXPECT_TRUE(menu->GetRow(1)->IsSeparator());
    EXPECT_EQ(menu->GetRow(1)->GetActiveLookIndex(), 13);
    // Menus are not sorted.
    EXPECT_EQ(menu->SwapItems(0, 2), E_NOTIMPL);
    EXPECT_EQ(menu->SetMenuDescriptor(nullptr), E_INVALIDARG);
    EXPECT_EQ(menu->GetItemCount(), 4u);
}

TEST(PopupMenuTest, ARowWithoutCheckBoxOrHotKeyLabelHasTheRowWidthPlus20AsFrame) {
    ControlHarness harness(ContextMenuSkin(MenuRow(false)));
    RCPtr<MenuOwner> owner = CreateOwner(harness);
    RCPtr<LPopupMenu> menu = Open(harness, owner, MakeMenu({{u"Quit", u"Quit"}}), 10, 10);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->GetItemBaseWidth(), 100 + 20);
    EXPECT_EQ(menu->MeasureMenuItemWidth(0), 4 * 7 + 120);
}

TEST(PopupMenuTest, TheMenuOpensAtThePointerInsideTheWindow) {
    ControlHarness harness(ContextMenuSkin());
    RCPtr<MenuOwner> owner = CreateOwner(harness);
    RCPtr<LMenuDescriptor> items = MakeMenu({{u"Open", u"Open"}, {u"Quit", u"Quit"}});
    // Room enough: the top-left corner at the pointer.
    RCPtr<LPopupMenu> menu = Open(harness, owner, items, 30, 40);
    ASSERT_TRUE(menu);
    EXPECT_EQ(Corner(menu), (PointT<LONG>{30, 40}));
    menu->CloseMenu();
    harness.Idle();
    // Near the bottom-right corner it ends on the window's right and bottom edges.
    menu = Open(harness, owner, items, 390, 295);
    ASSERT_TRUE(menu);
    EXPECT_EQ(Corner(menu), (PointT<LONG>{400 - 100, 300 - 32}));
    menu->CloseMenu();
    harness.Idle();
    // A window smaller than the menu: the menu starts at the window's top-left corner.
    harness.services.clientSize = {50, 20};
    harness.window->OnClientSizeChanged({50, 20});
    menu = Open(harness, owner, items, 5, 5);
    ASSERT_TRUE(menu);
    EXPECT_EQ(Corner(menu), (PointT<LONG>{0, 0}));
}

TEST(PopupMenuTest, TheMenuOfAScrolledOwnerOpensAtThePointer) {
    ControlHarness harness(ContextMenuSkin());
    RCPtr<MenuOwner> owner = CreateOwner(harness);
    RCPtr<LMenuDescriptor> items = MakeMenu({{u"Open", u"Open"}, {u"Quit", u"Quit"}});
    for (const PointT<double>& scroll :
         {PointT<double>{0, 50}, PointT<double>{30, 0}, PointT<double>{12, 7}}) {
        owner->SetScrollOffset(scroll);
        ASSERT_EQ(owner->GetScrollOffset(), scroll);
        RCPtr<LPopupMenu> menu = Open(harness, owner, items, 20, 30);
        ASSERT_TRUE(menu);
        EXPECT_EQ(Corner(menu), (PointT<LONG>{20, 30})) << scroll.x << "," << scroll.y;
        menu->CloseMenu();
        harness.Idle();
    }
}

TEST(PopupMenuTest, APressOnTheFocusedMenusBackgroundClosesItAndAPressOnARowKeepsTheFocus) {
    // The menu's client area is inset by 2: its frame is background outside every row.
    ControlHarness harness(ContextMenuSkin(MenuRow(), {}, "InsetBox"));
    RCPtr<MenuOwner> owner = CreateOwner(harness);
    RCPtr<LPopupMenu> menu = Open(harness, owner, MenuWithSubMenu(), 30, 40);
    ASSERT_TRUE(menu);
    ASSERT_EQ(Corner(menu), (PointT<LONG>{30, 40}));
    ASSERT_EQ(menu->GetLookRect(-1).y, 2);
    EXPECT_EQ(harness.window->GetFocusControl().Get(), menu.Get());
    // A press on the first row (window y 42 ... 57): the menu stays open and keeps the focus.
    harness.Press(60, 45);
    EXPECT_FALSE(menu->IsClosed());
    EXPECT_EQ(harness.window->GetFocusControl().Get(), menu.Get());
    harness.Release(200, 200);
    EXPECT_FALSE(menu->IsClosed());
    EXPECT_EQ(menu->GetCaret(), 0);
    // A sub-menu opened and closed by keys leaves no guard behind.
    harness.KeyDown(kVkDown);
    harness.KeyDown(kVkRight);
    ASSERT_TRUE(menu->GetOpenSubMenu());
    harness.KeyDown(kVkLeft);
    ASSERT_FALSE(menu->GetOpenSubMenu());
    // A press on the frame above the first row closes the menu, and nothing is executed.
    harness.Press(60, 41);
    EXPECT_TRUE(menu->IsClosed());
    harness.Release(60, 41);
    harness.Idle();
    EXPECT_FALSE(ShownMenu(RCPtr<LControl>(owner.Get())));
    EXPECT_TRUE(owner->commands.empty());
}

TEST(PopupMenuTest, SubMenusOpenAfterTheHoverDelayBesideTheirRow) {
    struct Case {
        const char* name;
        PointT<LONG> window;
        PointT<LONG> pointer;
        int subItems;
        PointT<LONG> subMenu;
    };
    const Case cases[] = {
        // Menu 100 x 48 at the pointer; the More row is its second, 16 high.
        {"right of the row", {400, 300}, {10, 10}, 2, {110, 26}},
        {"left without room on the right", {400, 300}, {250, 10}, 2, {150, 26}},
        {"right without room on either side", {220, 300}, {50, 10}, 2, {150, 26}},
        // Menu at y 252 (moved up); four items 64 high end on the bottom edge.
        {"moved up to the bottom edge", {400, 300}, {10, 290}, 4, {110, 300 - 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlHarness harness(ContextMenuSkin());
        harness.services.clientSize = c.window;
        harness.window->OnClientSizeChanged(c.window);
        RCPtr<MenuOwner> owner = CreateOwner(harness);
        RCPtr<LPopupMenu> menu =
            Open(harness, owner, MenuWithSubMenu(c.subItems), c.pointer.x, c.pointer.y);
        ASSERT_TRUE(menu);
        PointT<LONG> corner = Corner(menu);
        // Hovering the More row starts the timer; 250 ms open nothing, the 251st opens it.
        harness.Move(corner.x + 5, corner.y + 20);
        EXPECT_EQ(menu->GetCaret(), 1);
        EXPECT_TRUE(menu->IsTimerPending());
        harness.Step(250);
        EXPECT_FALSE(menu->GetOpenSubMenu());
        harness.Step(1);
        RCPtr<LPopupMenu> sub = menu->GetOpenSubMenu();
        ASSERT_TRUE(sub);
        EXPECT_FALSE(menu->IsTimerPending());
        EXPECT_TRUE(sub->IsVisible(true));
        EXPECT_EQ(sub->GetItemCount(), static_cast<ULONG>(c.subItems));
        EXPECT_EQ(sub->GetMenuDescriptor().Get(), menu->GetMenuDescriptor()->items.GetAt(1).Get());
        EXPECT_EQ(Corner(sub), c.subMenu);
        // The sub-menu does not take the keyboard focus.
        EXPECT_EQ(harness.window->GetFocusControl().Get(), menu.Get());
    }
}

TEST(PopupMenuTest, APressDraggedIntoTheSubMenuHandsItTheCapture) {
    ControlHarness harness(ContextMenuSkin());
    RCPtr<MenuOwner> owner = CreateOwner(harness);
    // Menu 100 x 48 at (10, 10); More's sub-menu opens at (110, 26), its rows A and B 16 high.
    RCPtr<LPopupMenu> menu = Open(harness, owner, MenuWithSubMenu(), 10, 10);
    ASSERT_TRUE(menu);
    harness.Move(15, 34);
    harness.Step(251);
    RCPtr<LPopupMenu> sub = menu->GetOpenSubMenu();
    ASSERT_TRUE(sub);
    ASSERT_EQ(Corner(sub), (PointT<LONG>{110, 26}));
    // Pressed on More, the top menu holds the capture; dragged onto B, the sub-menu takes it.
    harness.Press(15, 34);
    EXPECT_EQ(harness.window->GetCaptureControl().Get(), menu.Get());
    harness.Move(60, 34);
    harness.Move(120, 50);
    EXPECT_EQ(harness.window->GetCaptureControl().Get(), sub.Get());
    EXPECT_EQ(sub->GetCaret(), 1);
    EXPECT_EQ(menu->GetOpenSubMenu(), sub);
    // Back over the top menu's Quit row, the capture returns; released on B, B is chosen.
    harness.Move(40, 50);
    EXPECT_EQ(harness.window->GetCaptureControl().Get(), menu.Get());
    harness.Move(120, 50);
    EXPECT_EQ(harness.window->GetCaptureControl().Get(), sub.Get());
    harness.Release(120, 50);
    EXPECT_EQ(owner->commands, (std::vector<std::string>{"B 1"}));
    EXPECT_TRUE(menu->IsClosed());
    EXPECT_FALSE(harness.window->GetCaptureControl());
}

TEST(PopupMenuTest, HoverClosesOrKeepsTheSubMenu) {
    ControlHarness harness(ContextMenuSkin());
    RCPtr<MenuOwner> owner = CreateOwner(harness);
    RCPtr<LPopupMenu> menu = Open(harness, owner, MenuWithSubMenu(), 10, 10);
    ASSERT_TRUE(menu);
    harness.Move(15, 30);
    harness.Step(251);
    RCPtr<LPopupMenu> sub = menu->GetOpenSubMenu();
    ASSERT_TRUE(sub);
    // Onto Quit and on into the sub-menu: the sub-menu stays, its row stays highlighted.
    harness.Move(15, 50);
    EXPECT_EQ(menu->GetCaret(), 2);
    EXPECT_TRUE(menu->IsTimerPending());
    harness.Move(115, 30);
    EXPECT_EQ(sub->GetCaret(), 0);
    EXPECT_EQ(menu->GetCaret(), 1);
    EXPECT_EQ(menu->GetSelectedIndices(), (std::vector<ULONG>{1}));
    EXPECT_FALSE(menu->IsTimerPending());
    harness.Step(1000);
    EXPECT_EQ(menu->GetOpenSubMenu().Get(), sub.Get());
    // Onto a plain item and resting there: the sub-menu closes after more than 250 ms.
    harness.Move(15, 15);
    harness.Step(250);
    EXPECT_TRUE(menu->GetOpenSubMenu());
    harness.Step(1);
    EXPECT_FALSE(menu->GetOpenSubMenu());
    EXPECT_FALSE(sub->IsVisible(false));
    harness.Idle();
    EXPECT_FALSE(sub->GetParent());
    EXPECT_EQ(harness.IdleRegistrations(), 0u);
}

TEST(PopupMenuTest, RightLeftAndEscape) {
    ControlHarness harness(ContextMenuSkin());
    RCPtr<MenuOwner> owner = CreateOwner(harness);
    RCPtr<LPopupMenu> menu = Open(harness, owner, MenuWithSubMenu(), 10, 10);
    ASSERT_TRUE(menu);
    // Down walks the items; Right on More opens its sub-menu at once with its first item.
    harness.KeyDown(kVkDown);
    harness.KeyDown(kVkDown);
    EXPECT_EQ(menu->GetCaret(), 1);
    harness.KeyDown(kVkRight);
    RCPtr<LPopupMenu> sub = menu->GetOpenSubMenu();
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->GetCaret(), 0);
    // The window's keys reach the open sub-menu: Down moves its caret, not the top menu's.
    harness.KeyDown(kVkDown);
    EXPECT_EQ(sub->GetCaret(), 1);
    EXPECT_EQ(menu->GetCaret(), 1);
    EXPECT_EQ(menu->GetOpenSubMenu(), sub);
    // Left in the sub-menu closes it; in the top menu it does nothing, handled all the same.
    harness.KeyDown(kVkLeft);
    EXPECT_FALSE(menu->GetOpenSubMenu());
    EXPECT_EQ(menu->GetCaret(), 1);
    EXPECT_EQ(menu->OnKeyDown(LKeyParam::Create(KeyCode{kKeyLeft}, true)), S_OK);
    harness.KeyDown(kVkLeft);
    EXPECT_TRUE(menu->IsVisible(false));
    // Return on More opens the sub-menu again, without activating anything.
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(RCPtr<LControl>(menu.Get()), {u"NID_ITEM_ACTIVATED"});
    harness.KeyDown(kVkReturn);
    ASSERT_TRUE(menu->GetOpenSubMenu());
    EXPECT_TRUE(menu->IsVisible(false));
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_TRUE(owner->commands.empty());
    // Escape closes the whole chain.
    harness.KeyDown(kVkEscape);
    EXPECT_TRUE(menu->IsClosed());
    EXPECT_FALSE(menu->GetOpenSubMenu());
    harness.Idle();
    EXPECT_FALSE(ShownMenu(RCPtr<LControl>(owner.Get())));
    recorder->UnregisterAll();
}

TEST(PopupMenuTest, ExecutingAnItemDeliversItsCommandAndClosesTheChain) {
    ControlHarness harness(ContextMenuSkin());
    RCPtr<MenuOwner> owner = CreateOwner(harness);
    RCPtr<LPopupMenu> menu = Open(harness, owner, MenuWithSubMenu(), 10, 10);
    ASSERT_TRUE(menu);
    RCPtr<NotificationRecorder> recorder = NotificationRecorder::Create();
    recorder->Listen(RCPtr<LControl>(menu.Get()), {u"NID_ITEM_ACTIVATED"});
    // A click on Quit.
    harness.Move(15, 50);
    harness.Press(15, 50);
    EXPECT_EQ(harness.window->GetFocusControl().Get(), menu.Get());
    harness.Release(15, 50);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"contextMenu NID_ITEM_ACTIVATED"}));
    EXPECT_EQ(owner->commands, (std::vector<std::string>{"Quit 2"}));
    ASSERT_EQ(owner->menus.size(), 1u);
    EXPECT_EQ(owner->menus[0].Get(), menu->GetMenuDescriptor().Get());
    EXPECT_FALSE(menu->IsVisible(false));
    EXPECT_TRUE(menu->IsClosed());
    harness.Idle();
    EXPECT_FALSE(ShownMenu(RCPtr<LControl>(owner.Get())));
    recorder->UnregisterAll();

    // An item of a sub-menu: the command goes to the owner, the whole chain closes.
    menu = Open(harness, owner, MenuWithSubMenu(), 10, 10);
    ASSERT_TRUE(menu);
    harness.KeyDown(kVkDown);
    harness.KeyDown(kVkDown);
    harness.KeyDown(kVkRight);
    RCPtr<LPopupMenu> sub = menu->GetOpenSubMenu();
    ASSERT_TRUE(sub);
    harness.Move(115, 45);
    EXPECT_EQ(sub->GetCaret(), 1);
    harness.Press(115, 45);
    harness.Release(115, 45);
    EXPECT_EQ(owner->commands, (std::vector<std::string>{"Quit 2", "B 1"}));
    EXPECT_EQ(owner->menus[1].Get(), sub->GetMenuDescriptor().Get());
    EXPECT_TRUE(menu->IsClosed());
    harness.Idle();
    EXPECT_FALSE(ShownMenu(RCPtr<LControl>(owner.Get())));
    EXPECT_FALSE(menu->GetParent());
    EXPECT_FALSE(sub->IsVisible(false));

    // By keys alone: Right opens the sub-menu, Down and Return choose its second item.
    menu = Open(harness, owner, MenuWithSubMenu(), 10, 10);
    ASSERT_TRUE(menu);
    harness.KeyDown(kVkDown);
    harness.KeyDown(kVkDown);
    harness.KeyDown(kVkRight);
    ASSERT_TRUE(menu->GetOpenSubMenu());
    harness.KeyDown(kVkDown);
    harness.KeyDown(kVkReturn);
    EXPECT_EQ(owner->commands, (std::vector<std::string>{"Quit 2", "B 1", "B 1"}));
    EXPECT_TRUE(menu->IsClosed());
    harness.Idle();
    EXPECT_FALSE(ShownMenu(RCPtr<LControl>(owner.Get())));
}

TEST(PopupMenuTest, ACommandTargetReceivesTheCommandOnTheNextIdlePass) {
    ControlHarness harness(ContextMenuSkin());
    RCPtr<MenuOwner> owner = CreateOwner(harness);
    RCPtr<LPopupMenu> menu = Open(harness, owner, MakeMenu({{u"Quit", u"Quit"}}), 10, 10);
    ASSERT_TRUE(menu);
    RCPtr<LNotificationQueue> queue(harness.window.Get());
    EXPECT_EQ(menu->SetCommandTarget(nullptr), E_INVALIDARG);
    EXPECT_EQ(menu->SetCommandTarget(queue), S_OK);
    EXPECT_EQ(menu->SetCommandTarget(queue), E_FAIL);
    EXPECT_EQ(menu->GetOwner().Get(), harness.window->GetPostingReceiver().Get());
    RCPtr<NotificationRecorder> atWindow = NotificationRecorder::Create();
    atWindow->RegisterForNotification(RCPtr<LNotificationDistributor>(harness.window.Get()),
                                      u"Quit", 0);
    harness.KeyDown(kVkDown);
    harness.KeyDown(kVkReturn);
    EXPECT_TRUE(atWindow->events.empty());
    EXPECT_TRUE(owner->commands.empty());
    harness.Idle();
    EXPECT_EQ(atWindow->events, (std::vector<std::string>{"? Quit"}));
    ASSERT_EQ(atWindow->parameters.size(), 1u);
    auto* param = dynamic_cast<LMenuActivationParam*>(atWindow->parameters[0].Get());
    ASSERT_TRUE(param);
    EXPECT_EQ(param->index, 0);
    atWindow->UnregisterAll();
}

TEST(PopupMenuTest, SeparatorsAndDisabledItemsAreSkipped) {
    ControlHarness harness(ContextMenuSkin());
    RCPtr<MenuOwner> owner = CreateOwner(harness);
    RCPtr<LMenuDescriptor> items =
        MakeMenu({{u"Open", u"Open"}, {u"-", u""}, {u"Off", u"Off"}, {u"Quit", u"Quit"}});
    items->items.GetAt(2)->enabled = false;
    RCPtr<LPopupMenu> menu = Open(harness, owner, items, 10, 10);
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->IsItemSelectable(0));
    EXPECT_FALSE(menu->IsItemSelectable(1));
    EXPECT_FALSE(menu->IsItemSelectable(2));
    EXPECT_FALSE(menu->IsItemSelectable(4));
    EXPECT_FALSE(menu->GetRow(2)->IsEnabled(false));
    harness.KeyDown(kVkDown);
    EXPECT_EQ(menu->GetCaret(), 0);
    harness.KeyDown(kVkDown);
    EXPECT_EQ(menu->GetCaret(), 3);
    // A click on the disabled item activates nothing.
    harness.Press(15, 15 + 16 + 4);
    harness.Release(15, 15 + 16 + 4);
    EXPECT_TRUE(owner->commands.empty());
    EXPECT_FALSE(menu->IsClosed());
}

TEST(PopupMenuTest, TheOwnerSetsTheItemStatesEachTimeTheMenuShows) {
    ControlHarness harness(ContextMenuSkin());
    RCPtr<MenuOwner> owner = CreateOwner(harness);
    bool closeEnabled = false;
    owner->query = [&](const Text& command, LMenuItemInfo& state) -> LONG {
        if (command == Text(u"Close"))
            state.enabled = closeEnabled;
        if (command == Text(u"Open")) {
            state.label = u"Open the whole long file";
            state.checked = true;
        }
        return S_OK;
    };
    RCPtr<LPopupMenu> menu = Open(
        harness, owner, MakeMenu({{u"Open", u"Open"}, {u"-", u""}, {u"Close", u"Close"}}), 10, 10);
    ASSERT_TRUE(menu);
    // Asked from the last item to the first, separators not at all.
    EXPECT_EQ(owner->queried, (std::vector<std::string>{"Close", "Open"}));
    EXPECT_FALSE(menu->IsItemSelectable(2));
    EXPECT_FALSE(menu->GetRow(2)->IsEnabled(false));
    EXPECT_TRUE(menu->IsItemChecked(0));
    EXPECT_EQ(menu->GetRow(0)->GetText(), Text(u"Open the whole long file"));
    // The new label widens the menu.
    EXPECT_EQ(menu->GetRect().width, 24 * 7 + 32);
    // Checked items show check look 7.
    RCPtr<LMenuListBoxItem> row = menu->GetMenuRow(0);
    ASSERT_TRUE(row && row->GetCheckBox());
    EXPECT_EQ(row->GetCheckBox()->GetActiveLookIndex(), 7);
    // Shown again: asked again.
    closeEnabled = true;
    menu->SetVisible(false);
    menu->SetVisible(true);
    EXPECT_EQ(owner->queried.size(), 4u);
    EXPECT_TRUE(menu->IsItemSelectable(2));
    EXPECT_TRUE(menu->GetRow(2)->IsEnabled(false));
    // Writing a state: out of range, unchanged, changed.
    LMenuItemInfo info;
    EXPECT_EQ(menu->SetItemInfo(3, info), E_INVALIDARG);
    menu->GetMenuDescriptor()->GetItemInfo(2, info);
    EXPECT_EQ(menu->SetItemInfo(2, info), 1);
    info.enabled = false;
    EXPECT_EQ(menu->SetItemInfo(2, info), S_OK);
    EXPECT_FALSE(menu->IsItemSelectable(2));
}

TEST(PopupMenuTest, HotKeyTextsComeFromTheOwnerTheWindowAndTheApplication) {
    ControlHarness harness(
        ContextMenuSkin(), u"root",
        StringDocument(
            {{"TestApp|root", {{"GHK.Save", "VKEY_F5"}}},
             {"Test.Control|owner", {{"LHK.Open", "Ctrl+VKEY_O"}, {"LHK.Save", "VKEY_F6"}}}}));
    harness.app->GetHotKeyManager()->AddHotKey(ParseKeyCode(u"VKEY_F2"), u"Quit");
    harness.app->GetHotKeyManager()->AddHotKey(ParseKeyCode(u"VKEY_F3"), u"Print");
    harness.app->GetHotKeyManager()->AddHotKey(ParseKeyCode(u"VKEY_F4"), u"Fixed");
    harness.window->GetHotKeys()->AddHotKey(ParseKeyCode(u"VKEY_F7"), u"Print");
    RCPtr<MenuOwner> owner = CreateOwner(harness);
    RCPtr<LMenuDescriptor> items = MakeMenu({{u"Open", u"Open"},
                                             {u"Save", u"Save"},
                                             {u"Print", u"Print"},
                                             {u"Quit", u"Quit"},
                                             {u"Fixed", u"Fixed"},
                                             {u"None", u"None"}});
    items->items.GetAt(4)->hotKeyText = u"Mine";
    RCPtr<LPopupMenu> menu = Open(harness, owner, items, 10, 10);
    ASSERT_TRUE(menu);
    std::vector<std::string> texts;
    for (ULONG i = 0; i < menu->GetMenuDescriptor()->GetItemCount(); ++i)
        texts.emplace_back(
            menu->GetMenuDescriptor()->items.GetAt(i)->hotKeyText.ToNarrow().c_str());
    EXPECT_EQ(texts, (std::vector<std::string>{"Ctrl+O", "F6", "F7", "F2", "Mine", ""}));
    // The caller's descriptor is not written: the menu shows a copy.
    EXPECT_TRUE(items->items.GetAt(0)->hotKeyText.IsEmpty());
    // Rows show the texts in their hot-key label, and the widths count them.
    RCPtr<LMenuListBoxItem> row = menu->GetMenuRow(0);
    ASSERT_TRUE(row && row->GetHotKeyLabel());
    EXPECT_EQ(row->GetHotKeyLabel()->GetText(), Text(u"Ctrl+O"));
    EXPECT_EQ(menu->MeasureMenuItemWidth(0), static_cast<LONG>(4 * 7 + 6 * 7 + 32));
}

TEST(PopupMenuTest, HoveredItemsShowTheirStatusText) {
    ControlHarness harness(ContextMenuSkin());
    RCPtr<MenuOwner> owner = CreateOwner(harness);
    RCPtr<LMenuDescriptor> items = MakeMenu({{u"Open", u"Open"}, {u"Quit", u"Quit"}});
    items->items.GetAt(0)->statusText = u"Opens a file";
    RCPtr<LPopupMenu> menu = Open(harness, owner, items, 10, 10);
    ASSERT_TRUE(menu);
    harness.app->statusLog.clear();
    harness.Move(15, 15);
    EXPECT_EQ(harness.app->statusLog, (std::vector<std::string>{"set Opens a file"}));
    harness.Move(15, 30);
    EXPECT_EQ(harness.app->statusLog, (std::vector<std::string>{"set Opens a file", "reset"}));
    harness.Move(300, 200);
    EXPECT_EQ(harness.app->statusLog,
              (std::vector<std::string>{"set Opens a file", "reset", "reset"}));
}

TEST(PopupMenuTest, AMenuWithoutOwnerExecutesNothing) {
    ControlHarness harness(test::MenuSkinDocument(R"(
<SubControl Name="root" Class="Test.Control" XSizeAbs="400" YSizeAbs="300">
  <Skin Name="root" LookList="Narrow"/>
</SubControl>)" + test::PopupMenuElement("loose")));
    RCPtr<LControl> created = harness.factory->CreateControl(
        harness.factory->FindTopLevelDescriptor(u"loose"), RCPtr<LControl>());
    RCPtr<LPopupMenu> menu = RCPtr<LPopupMenu>::DynamicCast(created);
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->GetOwner());
    EXPECT_EQ(menu->ResolveHotKeyTexts(menu->GetMenuDescriptor()), E_FAIL);
    EXPECT_EQ(menu->OpenSubMenu(0), E_INVALIDARG);
    menu->ReleaseReferences();
}

} // namespace
} // namespace VX
