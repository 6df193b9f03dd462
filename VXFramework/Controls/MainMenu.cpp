/*
 * Runs a menu bar whose titles are its combo-menu children: the skin's fixed titles come first,
 * counted by fixedMenuCount, and run-time menus follow. New titles are cloned from
 * templateDescriptor, which the creation, attach and skin-change methods set, so AddMenu fails
 * until one of them has found a template. Initialize counts the fixed titles before it loads the
 * string table's menus, because a run-time index is a position less that count. Inserting appends
 * one title and shifts names and contents instead of moving controls. The bar also remembers which
 * control was focused before it, as the target of edit commands.
 */
#include "VXFramework/Controls/MainMenu.h"

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/ComboMenu.h"
#include "VXFramework/Controls/PopupMenu.h"

#include <algorithm>
#include <vector>

namespace VX {

namespace {

// Tested in both the new and the previous condition flags, so that only the change from clear to
// set counts.
constexpr ULONG kContainsFocus = 0x2;
// The highest title number of a "MENU_LABEL.<n>" entry: a larger one (or a negative one) would
// size the title list by outside input and is skipped.
constexpr LONG kMaxTitleNumber = 65535;

// The title number of a key's text after the prefix: its leading decimal digits; -1 for a
// negative or too large number.
LONG TitleNumber(const LControl::Text& text) {
    // Stays 0 when the text has no leading digit: an empty text or "x7" counts as title 0, while
    // "12b" gives 12.
    LONG number = 0;
    for (ULONG i = 0; i < text.GetLength(); ++i) {
        const WCHAR c = text[i];
        // A minus further on ends the number like any other non-digit: "3-1" gives 3.
        if (c == u'-' && i == 0)
            return -1;
        if (c < u'0' || c > u'9')
            break;
        // The number is at most 65,535 before this step, so it becomes at most 655,359 and cannot
        // overflow before the range check that follows.
        number = number * 10 + (c - u'0');
        if (number > kMaxTitleNumber)
            return -1;
    }
    return number;
}

} // namespace

LMainMenu::LMainMenu(const RCPtr<LControl>& parent, const Text& name) : LControl(parent, name) {}

LMainMenu::~LMainMenu() {
    focusBeforeMenu = nullptr;
    templateDescriptor = nullptr;
    updateDelegate = nullptr;
}

// Menus.

LONG LMainMenu::GetMenuCount() const {
    LONG count = 0;
    for (ULONG i = 0; i < children.GetCount(); ++i)
        if (dynamic_cast<LComboMenu*>(children.GetAt(i).Get()))
            ++count;
    return count;
}

// The position goes down only at a combo-menu child, because the null test comes first in the
// condition. With the children title, other control, title, position 1 gives the third child.
RCPtr<LComboMenu> LMainMenu::GetMenu(LONG position) const {
    if (position < 0)
        return nullptr;
    for (ULONG i = 0; i < children.GetCount(); ++i)
        if (auto* title = dynamic_cast<LComboMenu*>(children.GetAt(i).Get());
            title && position-- == 0)
            return RCPtr<LComboMenu>(title);
    return nullptr;
}

LONG LMainMenu::FindMenu(const Text& name) const {
    // Each position below the count has a title, so GetMenu's result needs no null test here.
    for (LONG position = GetMenuCount(); position-- > 0;)
        if (GetMenu(position)->GetName() == name)
            return position;
    return -1;
}

LONG LMainMenu::GetMenuIndex(const Text& name) const {
    // A missing name gives -1, which is below any fixed count and so shares the fixed titles'
    // answer. With 2 fixed titles, position 3 gives index 1 and position 1 gives -1.
    LONG position = FindMenu(name);
    return position < fixedMenuCount ? -1 : position - fixedMenuCount;
}

LMainMenu::Text LMainMenu::GetMenuName(LONG index) const {
    // A negative index is refused before the addition, which would otherwise reach a fixed title:
    // -1 with 2 fixed titles is position 1.
    RCPtr<LComboMenu> title = index < 0 ? nullptr : GetMenu(index + fixedMenuCount);
    return title ? title->GetName() : Text();
}

RCPtr<LMenuDescriptor> LMainMenu::GetEntryDescriptor(const RCPtr<LComboMenu>& title) {
    RCPtr<LPopupMenu> menu = title ? title->GetPopupMenu() : nullptr;
    return menu ? menu->GetMenuDescriptor() : nullptr;
}

HRESULT LMainMenu::SetEntryItemUpdater(const RCPtr<LComboMenu>& title,
                                       const RCPtr<LMenuItemUpdater>& updater) {
    if (RCPtr<LPopupMenu> menu = title ? title->GetPopupMenu() : nullptr)
        menu->SetItemUpdater(updater);
    // Success also covers a null title and one without a drop-down, where there is nothing to set.
    return S_OK;
}

// Has no effect until the bar has a window and the title a drop-down. AddMenu calls it for a title
// made later, OnHostChanged for the titles already there.
void LMainMenu::ConnectToWindow(const RCPtr<LComboMenu>& title) {
    const RCPtr<LRootWindow>& window = GetRootHostRef();
    RCPtr<LPopupMenu> menu = title ? title->GetPopupMenu() : nullptr;
    if (window && menu)
        menu->SetCommandTarget(RCPtr<LNotificationQueue>(window.Get()));
}

HRESULT LMainMenu::AddMenu(const Text& name) {
    // Looks at all children, not only titles, since the name also serves to find the new control
    // again below.
    if (FindChild(name))
        return E_INVALIDARG;
    LFrameworkApp* app = GetFrameworkApp();
    if (!templateDescriptor || !templateDescriptor->layout || !app || !app->GetControlFactory())
        return E_FAIL;
    RCPtr<LControl> self(this);
    // The position is changed below, so the title gets its own layout and the template's stays as
    // it is for the next menu.
    RCPtr<LLayoutDescriptor> titleLayout = templateDescriptor->layout->CreateCopy();
    const LONG count = GetMenuCount();
    // The first run-time menu keeps the place a real "templateMenu" gives it. When the template is
    // only a fixed title's descriptor, that place is already taken, so even the first one is put
    // after the last title.
    if ((count > fixedMenuCount || !templateFound) && count > 0) {
        // The new title starts at the right edge of the last one.
        titleLayout->xPosition.anchor = 0;
        titleLayout->xPosition.kind = LPositionSpec::kNamed;
        titleLayout->xPosition.control = GetMenu(count - 1)->GetName();
        titleLayout->xPosition.rel = 1.0f;
        titleLayout->xPosition.abs = 0;
    }
    const RCPtr<LControlFactory>& factory = app->GetControlFactory();
    RCPtr<LComboMenu> title = RCPtr<LComboMenu>::DynamicCast(factory->CreateControl(
        factory->CloneDescriptor(templateDescriptor, titleLayout, name), self));
    if (!title) {
        // The factory may have made a child of another class, which the cast drops; it is closed
        // so that it does not stay in the bar and hold the name.
        if (RCPtr<LControl> made = FindChild(name))
            made->Close();
        return E_FAIL;
    }
    title->SetFocusBoundary(true);
    SetEntryItemUpdater(title, GetMenuItemUpdater());
    ConnectToWindow(title);
    return S_OK;
}

LONG LMainMenu::InsertMenu(const Text& before, const Text& name, const Text& label,
                           const RCPtr<LMenuDescriptor>& menu) {
    LONG position = GetMenuCount();
    if (!before.IsEmpty()) {
        // A fixed title gives -1 here too, so nothing can be inserted among the fixed titles.
        LONG index = GetMenuIndex(before);
        if (index < 0)
            return E_INVALIDARG;
        position = index + fixedMenuCount;
    }
    RCPtr<LControl> self(this);
    // Done before anything is shifted, so a failure leaves the existing menus unchanged. The new
    // title is last and takes over the contents of the one before it.
    HRESULT added = AddMenu(name);
    if (FAILED(added))
        return added;
    // The titles stay where they are; their names, texts and contents move right by one.
    for (LONG b = GetMenuCount() - 1; b > position; --b) {
        RCPtr<LComboMenu> left = GetMenu(b - 1);
        RCPtr<LComboMenu> right = GetMenu(b);
        if (RCPtr<LMenuDescriptor> moved = GetEntryDescriptor(left))
            if (RCPtr<LPopupMenu> rightMenu = right->GetPopupMenu())
                rightMenu->SetMenuDescriptor(moved);
        right->SetText(left->GetText());
        const Text leftName = left->GetName();
        // The left title gives up its name first, so that two titles never share it. Inserting N
        // before A in A, B: the appended bar A, B, N becomes A, B_, B, then A_, A, B, and the
        // final rename makes it N, A, B.
        left->Rename(leftName + Text(u"_"));
        right->Rename(leftName);
    }
    RCPtr<LComboMenu> inserted = GetMenu(position);
    inserted->SetText(label);
    if (RCPtr<LPopupMenu> insertedMenu = inserted->GetPopupMenu(); insertedMenu && menu)
        insertedMenu->SetMenuDescriptor(menu);
    inserted->Rename(name);
    return position - fixedMenuCount;
}

LONG LMainMenu::InsertMenuAt(LONG index, const Text& name, const Text& label,
                             const RCPtr<LMenuDescriptor>& menu) {
    // An index equal to the count passes: GetMenuName finds no title there and gives an empty
    // name, which InsertMenu takes as the end.
    if (index < 0 || index > GetMenuCount() - fixedMenuCount)
        return E_INVALIDARG;
    return InsertMenu(GetMenuName(index), name, label, menu);
}

// Creation.

HRESULT LMainMenu::CreateChildren(const RCPtr<LControlDescriptor>& newDescriptor) {
    LFrameworkApp* app = GetFrameworkApp();
    if (!newDescriptor || !app || !app->GetControlFactory())
        return LControl::CreateChildren(newDescriptor);
    // Only a single template of the plain class is kept as a descriptor: a title of another class
    // could be anything, so it is made and closed as Initialize closes it.
    const Text templateName(u"templateMenu");
    ULONG templateIndex = 0;
    ULONG templates = 0;
    for (ULONG i = 0; i < newDescriptor->children.GetCount(); ++i)
        if (newDescriptor->children.GetAt(i)->name == templateName) {
            templateIndex = i;
            ++templates;
        }
    // With no template there is nothing to keep back; with several, all are made and Initialize
    // closes them.
    if (templates != 1)
        return LControl::CreateChildren(newDescriptor);
    const RCPtr<LControlDescriptor>& plainTemplate = newDescriptor->children.GetAt(templateIndex);
    // A descriptor may not have its create function yet; it is looked up by class name so that the
    // comparison below can tell the plain class.
    if (!plainTemplate->createFunction)
        app->GetControlFactory()->GetControlCreateFunction(plainTemplate->className,
                                                           plainTemplate->createFunction);
    if (plainTemplate->createFunction != &ControlCreator<LComboMenu>)
        return LControl::CreateChildren(newDescriptor);

    // Set before the other children are made, so that neither AttachChild nor Initialize takes a
    // fixed title's descriptor for the template.
    templateDescriptor = plainTemplate;
    templateFound = true;
    // The other children are made from a copy that shares them.
    RCPtr<LControlDescriptor> others = newDescriptor->Clone();
    // Removes the template from the copy's list only; the skin's descriptor keeps it for later
    // use.
    others->children.RemoveItems(templateIndex, 1);
    return LControl::CreateChildren(others);
}

HRESULT LMainMenu::Initialize() {
    HRESULT result = LControl::Initialize();
    RCPtr<LControl> self(this);
    SetNotFocusable(true);
    RCPtrArray<LControl> titles;
    // The loop runs over a copy, as closing a template may change the child list.
    children.CopyItems(titles);
    for (ULONG i = titles.GetCount(); i-- > 0;) {
        RCPtr<LComboMenu> title = RCPtr<LComboMenu>::DynamicCast(titles.GetAt(i));
        if (!title)
            continue;
        if (title->GetName() == Text(u"templateMenu")) {
            // Replaces whatever was recorded before, so the template wins wherever it stands among
            // the children. A fixed title's descriptor is only used while there is none.
            templateDescriptor = title->GetDescriptor();
            title->Close();
            templateFound = true;
            continue;
        }
        title->SetFocusBoundary(true);
        SetEntryItemUpdater(title, GetMenuItemUpdater());
        // The closed template is not counted, which keeps fixedMenuCount equal to the position of
        // the first run-time menu.
        ++fixedMenuCount;
        if (!templateDescriptor)
            templateDescriptor = title->GetDescriptor();
    }
    // Comes after the loop, because adding menus needs both the template and the final fixed
    // count.
    if (RCPtr<LStringTable> table = GetPropertyTable())
        LoadMenusFromProperties(*table);
    return result;
}

void LMainMenu::LoadMenusFromProperties(const LStringTable& table) {
    const Text prefix = u"MENU_LABEL.";
    LStringTable::EntryList entries;
    table.GetEntriesWithPrefix(prefix, entries);
    // Titles of numbers outside 0 ... 65,535 are ignored: they neither take a place nor count.
    std::vector<LONG> numbers;
    for (ULONG i = 0; i < entries.GetCount(); ++i)
        numbers.push_back(
            TitleNumber(entries.GetAt(i).first.Mid(static_cast<int>(prefix.GetLength()))));
    // The number of valid entries is the least size; a higher number enlarges the list below.
    // Numbers 0, 1, 5 give 6 places with 2 to 4 empty, and 0, 0, 1 give 3 places, the later entry
    // 0 replacing the earlier.
    std::vector<Text> titles(static_cast<std::size_t>(
        std::count_if(numbers.begin(), numbers.end(), [](LONG n) { return n >= 0; })));
    for (ULONG i = 0; i < entries.GetCount(); ++i) {
        const LONG number = numbers[i];
        if (number < 0)
            continue;
        if (static_cast<std::size_t>(number) >= titles.size())
            titles.resize(static_cast<std::size_t>(number) + 1);
        titles[static_cast<std::size_t>(number)] = entries.GetAt(i).second;
    }
    RCPtrArray<LMenuDescriptor> menus;
    BuildContextMenuDescriptor(menus);
    // Titles and menus are paired by position only, so when the counts differ no menu is added at
    // all.
    if (menus.GetCount() == 0 || menus.GetCount() != titles.size())
        return;
    // Going upwards, each index equals the number of run-time menus so far and appends. The title
    // text serves as both name and label.
    for (ULONG i = 0; i < menus.GetCount(); ++i)
        InsertMenuAt(static_cast<LONG>(i), titles[i], titles[i], menus.GetAt(i));
}

HRESULT LMainMenu::AttachChild(const RCPtr<LControl>& child,
                               const RCPtr<LControlDescriptor>& childDescriptor) {
    if (!child) {
        // The skin can name a template without a control being made for it; its descriptor is all
        // that is needed.
        if (childDescriptor && childDescriptor->name == Text(u"templateMenu"))
            templateDescriptor = childDescriptor;
        return S_OK;
    }
    if (!childDescriptor)
        return S_OK;
    HRESULT result = LControl::AttachChild(child, childDescriptor);
    if (!templateDescriptor && dynamic_cast<LComboMenu*>(child.Get()))
        templateDescriptor = child->GetDescriptor();
    return result;
}

HRESULT LMainMenu::ApplyDescriptor(const RCPtr<LControlDescriptor>& newDescriptor) {
    RCPtr<LControl> self(this);
    // Dropped first, so that the new skin's titles can supply a template through AttachChild and
    // the old skin's is not used again.
    templateDescriptor = nullptr;
    struct Saved {
        RCPtr<LMenuDescriptor> menu;
        Text text;
        Text name;
    };
    // Holds references to the menu descriptors, which keeps them alive when the old titles go.
    std::vector<Saved> saved;
    const LONG fixed = fixedMenuCount;
    for (LONG position = fixed; position < GetMenuCount(); ++position) {
        RCPtr<LComboMenu> title = GetMenu(position);
        saved.push_back({GetEntryDescriptor(title), title->GetText(), title->GetName()});
    }
    HRESULT result = LControl::ApplyDescriptor(newDescriptor);
    // The closed template has no child to attach to: the new skin's "templateMenu" is the
    // template, not the first fixed title that was attached meanwhile.
    if (newDescriptor)
        for (ULONG i = 0; i < newDescriptor->children.GetCount(); ++i)
            if (newDescriptor->children.GetAt(i)->name == Text(u"templateMenu")) {
                templateDescriptor = newDescriptor->children.GetAt(i);
                templateFound = true;
                break;
            }
    // All titles are made before any content is restored, since the loop below finds them by
    // position. AddMenu refuses a name that a child still has, so such a title is not doubled.
    for (const Saved& menu : saved)
        AddMenu(menu.name);
    // Saved entry i belongs to run-time index i: with 2 fixed titles, the first one goes to
    // position 2.
    for (std::size_t i = 0; i < saved.size(); ++i)
        if (RCPtr<LComboMenu> title = GetMenu(fixedMenuCount + static_cast<LONG>(i))) {
            if (RCPtr<LPopupMenu> popup = title->GetPopupMenu(); popup && saved[i].menu)
                popup->SetMenuDescriptor(saved[i].menu);
            title->SetText(saved[i].text);
        }
    return result;
}

// Window, focus and item states.

void LMainMenu::OnHostChanged() {
    RCPtrArray<LControl> titles;
    children.CopyItems(titles);
    // Children that are not titles give a null cast, which ConnectToWindow ignores.
    for (ULONG i = titles.GetCount(); i-- > 0;)
        ConnectToWindow(RCPtr<LComboMenu>::DynamicCast(titles.GetAt(i)));
    LControl::OnHostChanged();
}

void LMainMenu::OnConditionsChanged(const RCPtr<LConditionsParam>& param) {
    // Focus moving between the bar's own controls leaves the flag set and must not replace the
    // remembered control.
    if (!param || !(param->conditions & kContainsFocus) || (param->previous & kContainsFocus))
        return;
    const RCPtr<LRootWindow>& window = GetRootHostRef();
    if (!window)
        return;
    // The focus leaving a control drops the window's focus control before the new one is set:
    // the control that had it is then the last one.
    RCPtr<LControl> before = window->GetFocusControl();
    if (!before)
        before = window->GetLastFocusControl();
    // Walks up the parents: a control inside the bar is not one to return to, so null is
    // remembered instead.
    for (LControl* control = before.Get(); control; control = control->GetParent().Get())
        if (control == this) {
            before = nullptr;
            break;
        }
    focusBeforeMenu = before;
}

RCPtr<LControl> LMainMenu::GetEditTarget() {
    // Asked on each call, so a remembered control that no longer takes edit commands is passed
    // over for the parent's target.
    if (focusBeforeMenu && focusBeforeMenu->IsEditTarget())
        return focusBeforeMenu;
    return parent ? RCPtr<LControl>(parent)->GetEditTarget() : nullptr;
}

LONG LMainMenu::QueryCommand(const RCPtr<LMenuDescriptor>& menu, LONG index, const WCHAR* command,
                             LMenuItemInfo& state) {
    if (!updateDelegate)
        return 1;
    // The local reference keeps the delegate's control alive while it answers.
    RCPtr<LControl> control = updateDelegate->owner;
    if (!control)
        return E_FAIL;
    return control->QueryCommand(menu, index, command, state);
}

} // namespace VX
