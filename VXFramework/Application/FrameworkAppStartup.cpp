// LFrameworkApp::RunApplicationStartup: the framework's control classes under their skin class
// names, the application's hot keys, the clipboard's edit requests and the saved skin.
#include "VXFramework/Application/FrameworkApp.h"

#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/Button.h"
#include "VXFramework/Controls/CheckedComboBox.h"
#include "VXFramework/Controls/CheckedListBox.h"
#include "VXFramework/Controls/CheckedListBoxItem.h"
#include "VXFramework/Controls/ComboBox.h"
#include "VXFramework/Controls/ComboMenu.h"
#include "VXFramework/Controls/ComboSlider.h"
#include "VXFramework/Controls/FileDropper.h"
#include "VXFramework/Controls/Knob.h"
#include "VXFramework/Controls/Label.h"
#include "VXFramework/Controls/LevelMeter.h"
#include "VXFramework/Controls/ListBox.h"
#include "VXFramework/Controls/ListBoxItem.h"
#include "VXFramework/Controls/MainMenu.h"
#include "VXFramework/Controls/MenuListBoxItem.h"
#include "VXFramework/Controls/MultiColumnListBox.h"
#include "VXFramework/Controls/NumericUpDown.h"
#include "VXFramework/Controls/Panel.h"
#include "VXFramework/Controls/PopupMenu.h"
#include "VXFramework/Controls/ProgressBar.h"
#include "VXFramework/Controls/ScrollBar.h"
#include "VXFramework/Controls/Slider.h"
#include "VXFramework/Controls/Splitter.h"
#include "VXFramework/Controls/StatusBar.h"
#include "VXFramework/Controls/TabControl.h"
#include "VXFramework/Controls/TextBox.h"
#include "VXFramework/Controls/ToolTip.h"
#include "VXFramework/Notification/Notification.h"
#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/System/ClipBoard.h"
#include "VXFramework/System/HotKeys.h"

#include <exception>

namespace VX {

namespace {

// One row of the registration table. Several names may share a class: LPanel stands behind the
// scroll channel, the combo slider's drop-down and the plain panel, and the overlay button is an
// LListBoxItem.
struct ControlClass {
    // The name a skin uses for the class, so changing it cuts off the skins that refer to it.
    const WCHAR* name;
    ControlCreateFunction create;
    int line; // of the registration, named by its failure
};

// In registration order: the 35 framework classes.
constexpr ControlClass kControlClasses[] = {
    {u"Framework.Button", ControlCreator<LButton>, 93},
    {u"Framework.OverlayButton", ControlCreator<LListBoxItem>, 96},
    {u"Framework.ListBox", ControlCreator<LListBox>, 98},
    {u"Framework.listboxNoScroll", ControlCreator<LListBox>, 99},
    {u"Framework.ListBoxItem", ControlCreator<LListBoxItem>, 100},
    {u"Framework.CheckedListBox", ControlCreator<LCheckedListBox>, 101},
    {u"Framework.CheckedListBoxItem", ControlCreator<LCheckedListBoxItem>, 102},
    {u"Framework.ListBoxWithIcons", ControlCreator<LCheckedListBox>, 103},
    {u"Framework.listbox2ColumnSortable", ControlCreator<LMultiColumnListBox>, 104},
    {u"Framework.ScrollBar", ControlCreator<LScrollbar>, 105},
    {u"Framework.ScrollChannel", ControlCreator<LPanel>, 106},
    {u"Framework.ComboBox", ControlCreator<LComboBox>, 107},
    {u"Framework.ComboTextBox", ControlCreator<LComboBox>, 108},
    {u"Framework.CheckedComboBox", ControlCreator<LCheckedComboBox>, 109},
    {u"Framework.ComboBoxWithIcons", ControlCreator<LCheckedComboBox>, 110},
    {u"Framework.ComboSlider", ControlCreator<LComboSlider>, 111},
    {u"Framework.ComboSlider.DropDownPanel", ControlCreator<LPanel>, 112},
    {u"Framework.Slider", ControlCreator<LSlider>, 113},
    {u"Framework.Knob", ControlCreator<LKnob>, 114},
    {u"Framework.TabControl", ControlCreator<LTabControl>, 115},
    {u"Framework.Label", ControlCreator<LLabel>, 116},
    {u"Framework.TextBox", ControlCreator<LTextBox>, 117},
    {u"Framework.NumericUpDown", ControlCreator<LNumericUpDown>, 118},
    {u"Framework.Panel", ControlCreator<LPanel>, 119},
    {u"Framework.ToolTip", ControlCreator<LToolTip>, 120},
    {u"Framework.PopupMenu", ControlCreator<LPopupMenu>, 121},
    {u"Framework.MenuItem", ControlCreator<LMenuListBoxItem>, 122},
    {u"Framework.ComboMenu", ControlCreator<LComboMenu>, 123},
    {u"Framework.MainMenu", ControlCreator<LMainMenu>, 124},
    {u"Framework.FileDropper", ControlCreator<LFileDropper>, 125},
    {u"Framework.StatusBar", ControlCreator<LStatusBar>, 126},
    {u"Framework.SplitterH", ControlCreator<LSplitterH>, 127},
    {u"Framework.SplitterV", ControlCreator<LSplitterV>, 128},
    {u"Framework.LevelMeter", ControlCreator<LLevelMeter>, 129},
    {u"Framework.ProgressBar", ControlCreator<LProgressBar>, 130},
};

} // namespace

// The steps build on each other and end with SetSkin. A failure stops the sequence without undoing
// what was done; pooling, for example, stays on until the destructor switches it off. Exceptions
// derived from std::exception become E_FAIL, while another type would pass through to the caller.
HRESULT LFrameworkApp::RunApplicationStartup() {
    // These three are dereferenced below. They are null after Shutdown, and the factory is also
    // null in an application built with the default constructor, which therefore always gets
    // E_FAIL here.
    if (!controlFactory || !hotKeyManager || !clipboard)
        return E_FAIL;
    try {
        SetNotificationPooling(true);
        // The first class that cannot be registered throws with its own line number from the
        // table, and the rows behind it are not tried. All names are in place before SetSkin works
        // on the controls.
        for (const ControlClass& controlClass : kControlClasses)
            ThrowIfFailed(controlFactory->RegisterControlCreateFunction(controlClass.name,
                                                                        controlClass.create),
                          {"VX::LFrameworkApp::RunApplicationStartup", "Application\\FrameworkApp",
                           controlClass.line});
        // Uses the table that the constructor took from the control factory.
        hotKeyManager->LoadHotKeys(applicationStrings, u"GHK");
        clipboard->Initialize();
        const LONG skins = controlFactory->GetSkinCount();
        // The saved value can be out of range, for example when a skin has been removed since it
        // was stored. With 3 skins a saved 7 becomes 2, and a saved -4 becomes 0.
        LONG index = GetSavedSkinIndex();
        // The upper bound has to come first: without skins it turns 0 into -1, and the lower test
        // then leaves -1 as the mark for no skin. In the other order a saved -4 with 3 skins would
        // work the same, but the empty case would depend on both tests.
        if (index > skins - 1)
            index = skins - 1;
        // The settings file is the user's to edit: an index below 0 means the first skin.
        if (index < 0)
            index = skins > 0 ? 0 : -1;
        // SetSkin also saves the index, so a corrected value replaces the bad one in the user's
        // settings. Its failure arrives as an exception, not as a result, and is caught below.
        SetSkin(index);
    } catch (const std::exception&) {
        return E_FAIL;
    }
    return S_OK;
}

} // namespace VX
