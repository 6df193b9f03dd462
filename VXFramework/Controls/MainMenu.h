// LMainMenu: the menu bar, a row of menu titles (LComboMenu children, in child order) whose
// drop-downs are popup menus. The titles from the skin are fixed; further ("run-time") menus are
// cloned from the "templateMenu" title, at start from the bar's string table ("MENU_LABEL.<n>"
// titles paired in order with the menus of its "CONTEXT_MENU" entries) or by code. Run-time menu
// indices count from the first menu after the fixed ones. The menus' commands are posted into the
// window's queue; executing an item gives the focus back to the control that had it before the
// bar took it, and edit commands meanwhile go to that control. UI thread only.
#pragma once

#include "VXFramework/ControlBase/Control.h"

namespace VX {

class LComboMenu;

class LMainMenu : public LControl {
public:
    LMainMenu(const RCPtr<LControl>& parent, const Text& name);

    // The control that had the focus before the bar, when it takes edit commands; else the
    // parent's edit target.
    RCPtr<LControl> GetEditTarget() override;
    // Remembers the window's focus control when the bar comes to contain the focus.
    void OnConditionsChanged(const RCPtr<LConditionsParam>& param) override;
    // The menus' commands go to the new window's queue.
    void OnHostChanged() override;
    // 1 without an update delegate, E_FAIL when it has no control, else that control's answer.
    LONG QueryCommand(const RCPtr<LMenuDescriptor>& menu, LONG index, const WCHAR* command,
                      LMenuItemInfo& state) override;
    // The run-time menus are added again after the skin's children are rebuilt.
    HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    // LControl's children, but for a "templateMenu" of the plain combo-menu class, which is kept as
    // the template's descriptor and never made (it would only be closed again); LControl's result.
    HRESULT CreateChildren(const RCPtr<LControlDescriptor>& descriptor) override;
    // Fixed titles, the template and the run-time menus of the string table; LControl's result.
    HRESULT Initialize() override;
    // Records the template's descriptor (also of a "templateMenu" the skin gives no control).
    HRESULT AttachChild(const RCPtr<LControl>& child,
                        const RCPtr<LControlDescriptor>& descriptor) override;

    LONG GetMenuCount() const;
    // The title at a position among all menus, fixed ones included; null past them.
    RCPtr<LComboMenu> GetMenu(LONG position) const;
    // The position of the last menu of that name, -1 when none.
    LONG FindMenu(const Text& name) const;
    // The run-time index of the named menu; -1 when it is missing or fixed.
    LONG GetMenuIndex(const Text& name) const;
    // The name of run-time menu index; empty when there is none.
    Text GetMenuName(LONG index) const;
    static RCPtr<LMenuDescriptor> GetEntryDescriptor(const RCPtr<LComboMenu>& title);
    static HRESULT SetEntryItemUpdater(const RCPtr<LComboMenu>& title,
                                       const RCPtr<LMenuItemUpdater>& updater);
    // A new title from the template after the last menu. E_INVALIDARG when a child has the name,
    // E_FAIL without a template or when the title cannot be made; else 0.
    HRESULT AddMenu(const Text& name);
    // A new menu at the position of `before` (empty: at the end); the menus from there on move
    // right by one with their names, texts and contents. The new menu's run-time index, or
    // E_INVALIDARG for an unknown or fixed `before` or a taken name.
    LONG InsertMenu(const Text& before, const Text& name, const Text& label,
                    const RCPtr<LMenuDescriptor>& menu);
    // As InsertMenu before run-time menu index (the count appends); E_INVALIDARG past the count.
    LONG InsertMenuAt(LONG index, const Text& name, const Text& label,
                      const RCPtr<LMenuDescriptor>& menu);

    // The receiver of QueryCommand for the bar's menus (none by default).
    void SetUpdateDelegate(const RCPtr<LMenuItemUpdater>& updater) { updateDelegate = updater; }
    const RCPtr<LControl>& GetFocusBeforeMenu() const { return focusBeforeMenu; }
    LONG GetFixedMenuCount() const { return fixedMenuCount; }

protected:
    ~LMainMenu() override;

    // The title's drop-down takes the window's queue as its command target.
    void ConnectToWindow(const RCPtr<LComboMenu>& title);
    void LoadMenusFromProperties(const LStringTable& table);

    RCPtr<LControl> focusBeforeMenu;
    RCPtr<LControlDescriptor> templateDescriptor;
    RCPtr<LMenuItemUpdater> updateDelegate;
    LONG fixedMenuCount = 0;
    bool templateFound = false;
};

} // namespace VX
