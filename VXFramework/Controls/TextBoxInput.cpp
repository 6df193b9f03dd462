// The text box's input: keys and typed characters (with the character filter), the mouse (caret
// placement, drag selection, word selection), word steps, the hit test of a point, and the edit
// commands with the clipboard, the edit menu and its item states.
#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Controls/MenuDescriptor.h"
#include "VXFramework/Controls/TextBox.h"
#include "VXFramework/System/ClipBoard.h"
#include "VXFramework/Utilities/Storage/WrapperStringable.h"
#include "platform/win32/RuntimeText.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace VX {

namespace {

using TextWrapper = LWrapperStringable<>;

// Below 2^23 a float still has steps of at most one half, so hit-test coordinates kept within this
// limit can be compared with the float character rectangles.
constexpr double kFloatLimit = 8388608.0; // 2^23

// Bits 16 to 23 hold the Win32 virtual key, such as 0x25 for the left arrow. In the byte above,
// 0x20 stands alone, 0x21 goes with Ctrl, 0x22 with Shift and 0x23 with both. Codes are compared
// whole, so a key with a further flag set matches none of these.
constexpr ULONG kKeyLeft = 0x20250000;
constexpr ULONG kKeyRight = 0x20270000;
constexpr ULONG kKeyShiftLeft = 0x22250000;
constexpr ULONG kKeyShiftRight = 0x22270000;
constexpr ULONG kKeyCtrlLeft = 0x21250000;
constexpr ULONG kKeyCtrlRight = 0x21270000;
constexpr ULONG kKeyCtrlShiftLeft = 0x23250000;
constexpr ULONG kKeyCtrlShiftRight = 0x23270000;
constexpr ULONG kKeyHome = 0x20240000;
constexpr ULONG kKeyEnd = 0x20230000;
constexpr ULONG kKeyShiftHome = 0x22240000;
constexpr ULONG kKeyShiftEnd = 0x22230000;
constexpr ULONG kKeyBackspace = 0x20080000;
constexpr ULONG kKeyShiftDelete = 0x222E0000;
constexpr ULONG kKeyDelete = 0x202E0000;
constexpr ULONG kKeyCtrlDelete = 0x212E0000;
constexpr ULONG kKeyEnter = 0x200D0000;

// The edit requests with their command codes, in the order the menu asks about them.
constexpr struct {
    const char16_t* request;
    LONG command;
} kEditRequests[] = {{u"NID_EDIT_COPY_REQ", LTextBox::kCopy},
                     {u"NID_EDIT_CUT_REQ", LTextBox::kCut},
                     {u"NID_EDIT_DELETE_REQ", LTextBox::kDelete},
                     {u"NID_EDIT_PASTE_REQ", LTextBox::kPaste}};

// The edit menu's items in menu order: label string ID and request.
constexpr struct {
    const char16_t* labelId;
    const char16_t* request;
} kEditMenu[] = {{u"EDIT_CUT", u"NID_EDIT_CUT_REQ"},
                 {u"EDIT_COPY", u"NID_EDIT_COPY_REQ"},
                 {u"EDIT_PASTE", u"NID_EDIT_PASTE_REQ"},
                 {u"EDIT_DELETE", u"NID_EDIT_DELETE_REQ"}};

// The clipboard's text, or null when it holds none.
RCPtr<TextWrapper> ClipboardText() {
    LFrameworkApp* app = GetFrameworkApp();
    if (!app)
        return nullptr;
    RCPtr<LRefCountedObject> content = app->GetClipboardText();
    // The cast gives null for a clipboard object of another type, so callers have one null check
    // for both "empty" and "not text".
    return RCPtr<TextWrapper>(dynamic_cast<TextWrapper*>(content.Get()));
}

// The clipboard service's answer whether the focused control of the active window can perform
// the command; false without an application or its clipboard.
bool FocusedControlCanPerform(LONG command) {
    LFrameworkApp* app = GetFrameworkApp();
    const RCPtr<LClipboard> clipboard = app ? app->GetClipboard() : nullptr;
    return clipboard && clipboard->CanPerformEdit(command);
}

bool IsSpace(WCHAR c) {
    return iswspace(c) != 0;
}

} // namespace

// Keys.

HRESULT LTextBox::OnKeyDown(const RCPtr<LKeyParam>& key) {
    if (!key)
        return 1;
    // Holds a reference until the return, so the box outlives whatever the text and caret changes
    // set off.
    RCPtr<LControl> self(this);
    const ULONG code = key->key.code;
    // Each handler returns 1 without touching the box when the code is not its own, so trying them
    // in turn is harmless. A caret key counts as handled even where the caret can't move, such as
    // Left at index 0.
    if (OnArrowKey(code) == S_OK || OnEditKey(code) == S_OK)
        return S_OK;
    // Up and Down, plain or with Shift, Ctrl or both, are reported as not handled.
    switch (code) {
    case 0x20260000:
    case 0x20280000:
    case 0x22260000:
    case 0x22280000:
    case 0x21260000:
    case 0x21280000:
    case 0x23260000:
    case 0x23280000:
        return 1;
    case kKeyEnter:
        // Enter is passed on only when the text validates; with invalid text it is swallowed here.
        return Validate()->isValid ? 1 : S_OK;
    default:
        break;
    }
    const ULONG virtualKey = (code >> 16) & 0xFF;
    // A nonzero virtual key or the no-key flag marks a key event; what passes this block is a
    // typed character in the low 16 bits.
    if (virtualKey != 0 || (code & KeyCode::kNoKey)) {
        if ((code & KeyCode::kNoKey) || !(code & KeyCode::kPressed))
            return S_OK;
        // Space, the digits and A to Z.
        const bool typed = virtualKey == 0x20 || (virtualKey >= 0x30 && virtualKey <= 0x39) ||
                           (virtualKey >= 0x41 && virtualKey <= 0x5A);
        if (!typed)
            return 1;
        // A plain typing key is swallowed without inserting anything, because insertion happens
        // only for character codes below. With Ctrl, Alt or Cmd it is a shortcut and passed on: A
        // returns 0, Ctrl+A returns 1.
        return (code & (KeyCode::kCtrl | KeyCode::kAlt | KeyCode::kCmd)) ? 1 : S_OK;
    }
    const WCHAR character = static_cast<WCHAR>(code & 0xFFFF);
    // Control characters, such as the one backspace produces, are not printable and must not reach
    // the text.
    if (!iswprint(character) || character == u'\t')
        return 1;
    // A character the filter refuses is still reported as handled, so it goes no further.
    if (FilterAccepts(character))
        InsertCharacter(character);
    return S_OK;
}

// One list serves as allow list or deny list. With the filter "123" and filterListsAllowed true,
// '2' passes and 'a' does not; with it false, the results swap. An empty filter accepts everything
// in both modes.
bool LTextBox::FilterAccepts(WCHAR character) const {
    if (characterFilter.IsEmpty())
        return true;
    const WCHAR* filter = characterFilter.c_str();
    // The null character never counts as listed, and the search covers the filter's stated length.
    const bool listed =
        character != 0 &&
        std::char_traits<WCHAR>::find(filter, characterFilter.GetLength(), character) != nullptr;
    return listed == filterListsAllowed;
}

// Caret and selection keys; 0 when the code is one of them, else 1.
HRESULT LTextBox::OnArrowKey(ULONG code) {
    const LONG length = static_cast<LONG>(GetTextLength());
    // Read before a branch changes the selection, so the single steps below count from the caret
    // as it was at the key press.
    const LONG caret = caretIndex;
    switch (code) {
    case kKeyLeft:
        ClearSelection();
        if (caret > 0)
            SetCaret(caret - 1, false);
        return S_OK;
    case kKeyRight:
        ClearSelection();
        if (caret < length)
            SetCaret(caret + 1, false);
        return S_OK;
    case kKeyShiftLeft:
        if (caret > 0) {
            // Starts a selection with the character left of the caret. From caret 5, character 4
            // is selected, 5 becomes the anchor and the caret goes to 4.
            if (selectionLength <= 0) {
                SelectRange(caret - 1, caret - 1);
                selectionAnchor = caret;
            } else if (caret > selectionAnchor) {
                // The caret is the right end, so moving left shrinks the selection: anchor 3,
                // caret 6 and length 3 become caret 5 and length 2.
                SetSelection(selectionStart, selectionLength - 1, selectionAnchor);
            } else {
                // The caret is the left end, so the selection grows: anchor 6, start 4 and length
                // 2 become start 3 and length 3.
                SetSelection(selectionStart - 1, selectionLength + 1, selectionAnchor);
            }
            SetCaret(caret - 1, false);
        }
        return S_OK;
    case kKeyShiftRight:
        if (caret < length) {
            if (selectionLength <= 0) {
                SelectRange(caret, caret);
                selectionAnchor = caret;
            } else if (caret < selectionAnchor) {
                // Mirror of the shrinking case above: the caret is the left end, so the start
                // moves right and the anchor stays. Anchor 6, start 4 and length 2 become start 5
                // and length 1.
                SetSelection(selectionStart + 1, selectionLength - 1, selectionAnchor);
            } else {
                SetSelection(selectionStart, selectionLength + 1, selectionAnchor);
            }
            SetCaret(caret + 1, false);
        }
        return S_OK;
    case kKeyCtrlLeft:
        ClearSelection();
        // Word steps read caretIndex themselves, so the target is computed before the caret is
        // moved.
        SetCaret(PreviousWordStart(), false);
        return S_OK;
    case kKeyCtrlRight:
        ClearSelection();
        SetCaret(NextWordStart(), false);
        return S_OK;
    case kKeyCtrlShiftLeft:
        ExtendSelectionTo(PreviousWordStart());
        return S_OK;
    case kKeyCtrlShiftRight:
        ExtendSelectionTo(NextWordStart());
        return S_OK;
    case kKeyHome:
        ClearSelection();
        SetCaret(0, false);
        return S_OK;
    case kKeyEnd:
        ClearSelection();
        SetCaret(length, false);
        return S_OK;
    case kKeyShiftHome:
        if (caret > 0) {
            // Selects from the start up to the anchor, so a part right of the anchor is dropped:
            // anchor 4 and caret 7 give the range 0 to 4.
            SetSelection(0, selectionAnchor, selectionAnchor);
            SetCaret(0, false);
        }
        return S_OK;
    case kKeyShiftEnd:
        if (caret < length) {
            // Selects from the anchor to the end: anchor 4 in a text of 10 gives start 4 and
            // length 6.
            SetSelection(selectionAnchor, length - selectionAnchor, selectionAnchor);
            SetCaret(length, false);
        }
        return S_OK;
    default:
        return 1;
    }
}

// Deleting keys; 0 when the code is one of them, else 1.
HRESULT LTextBox::OnEditKey(ULONG code) {
    const LONG length = static_cast<LONG>(GetTextLength());
    const LONG caret = caretIndex;
    switch (code) {
    case kKeyBackspace:
    case kKeyShiftDelete:
        // A selection takes precedence over the single character in all the deleting keys. At the
        // start of the text nothing is deleted, yet the key counts as handled.
        if (selectionLength > 0)
            DeleteRange(selectionStart, selectionLength);
        else if (caret > 0)
            DeleteRange(caret - 1, 1);
        return S_OK;
    case kKeyDelete:
        if (selectionLength > 0)
            DeleteRange(selectionStart, selectionLength);
        else if (caret < length)
            DeleteRange(caret, 1);
        return S_OK;
    case kKeyCtrlDelete:
        if (selectionLength > 0)
            DeleteRange(selectionStart, selectionLength);
        else
            DeleteRange(caret, length - caret);
        return S_OK;
    default:
        return 1;
    }
}

// Words.

LONG LTextBox::NextWordStart() const {
    // Skips spaces under the caret, then a word, then the spaces after it. In "ab  cd" the step
    // from 0 passes "ab" and the gap and gives 4. The result never exceeds the text length.
    const LONG length = static_cast<LONG>(GetTextLength());
    LONG i = caretIndex;
    if (i >= length)
        return length;
    const WCHAR* characters = text.c_str();
    while (i < length && IsSpace(characters[i]))
        ++i;
    while (i < length && !IsSpace(characters[i]))
        ++i;
    while (i < length && IsSpace(characters[i]))
        ++i;
    return i;
}

LONG LTextBox::PreviousWordStart() const {
    if (caretIndex <= 0)
        return 0;
    const WCHAR* characters = text.c_str();
    // Starts at the character before the caret, with the caret capped to the text length; an empty
    // text gives -1 and returns 0 below.
    LONG i = std::min(caretIndex, static_cast<LONG>(GetTextLength())) - 1;
    if (i < 0)
        return 0;
    while (i > 0 && IsSpace(characters[i]))
        --i;
    while (i > 0 && !IsSpace(characters[i]))
        --i;
    // Both loops stop at 0, so i rests either on the space before the word or on a word's first
    // character at the start of the text. In "ab cd" from caret 5, i stops at 2 and the result is
    // 3.
    return IsSpace(characters[i]) ? i + 1 : i;
}

// Hit testing.

void LTextBox::GetLineText(ULONG line, Text& out, ULONG maxLength) const {
    const RCPtr<LLook>& look = GetLook(0);
    // Leaves out as it was when there is no laid-out text or no such line, so callers pass in an
    // empty text.
    if (!look || !look->GetFontText() || line >= look->GetFontText()->GetLineCount())
        return;
    const Text& lineText = look->GetFontText()->GetLineText(line);
    // A maxLength of 0 means no limit; 3 cuts "hello" to "hel".
    out = maxLength != 0 && maxLength < lineText.GetLength() ? lineText.Left(maxLength) : lineText;
}

PointT<LONG> LTextBox::ClampToTextArea(const PointT<LONG>& point) const {
    const RectT<float> area = GetTextArea();
    const double right = double(area.x) + area.width;
    const double bottom = double(area.y) + area.height;
    // std::clamp needs its upper bound at or above the lower one, so an area with a negative size
    // is treated as empty.
    return PointT<double>{std::clamp<double>(point.x, area.x, std::max<double>(area.x, right)),
                          std::clamp<double>(point.y, area.y, std::max<double>(area.y, bottom))}
        .ToLong();
}

LONG LTextBox::HitTestIndex(const PointT<LONG>& point) const {
    const RectT<float> area = GetTextArea();
    const double right = std::max<double>(area.x, double(area.x) + area.width);
    const double bottom = std::max<double>(area.y, double(area.y) + area.height);
    // The point is first held inside the visible area, then shifted by the scroll offset into the
    // content: with an area from 4 to 104 and an offset of 30, x 200 becomes 104 and then 134.
    const double x = std::clamp(std::clamp<double>(point.x, area.x, right) + scrollOffset.x,
                                -kFloatLimit, kFloatLimit);
    const double y = std::clamp(std::clamp<double>(point.y, area.y, bottom) + scrollOffset.y,
                                -kFloatLimit, kFloatLimit);
    ULONG line = 0;
    const RCPtr<LLook>& look = GetLook(0);
    if (look && look->GetFontText()) {
        LFontText& layout = *look->GetFontText();
        const double firstBottom = double(area.y) + layout.GetLineRectRef(0).height;
        const LONG lineHeight = font ? font->GetLineHeight() : 0;
        if (y > firstBottom && lineHeight > 0) {
            // The first line has its own height and the following ones use the font's. With the
            // first bottom at 20 and a line height of 16, y 40 gives trunc(20 / 16) + 1 = 2,
            // capped at the last line.
            const double below = std::trunc((y - firstBottom) / lineHeight) + 1;
            line = static_cast<ULONG>(std::min<double>(below, layout.GetLineCount() - 1));
        }
    }
    Text lineText;
    GetLineText(line, lineText, 0);
    const LONG length = static_cast<LONG>(lineText.GetLength());
    LONG lo = 0;
    LONG hi = length - 1;
    // Binary search, which relies on character rectangles running left to right.
    while (lo <= hi) {
        const LONG mid = (lo + hi) / 2;
        const RectT<float> r = GetCharRect(mid);
        if (x > double(r.x) + r.width)
            lo = mid + 1;
        else if (x < r.x)
            hi = mid - 1;
        else
            return x < double(r.x) + 0.5 * r.width ? mid : mid + 1;
    }
    // Right of the last character lo has reached length, which puts the caret at the end; left of
    // the first it is still 0.
    return lo < length ? 0 : length;
}

// Mouse.

void LTextBox::OnLeftDown(const RCPtr<LMouseButtonParam>& param) {
    if (!param)
        return;
    RCPtr<LControl> self(this);
    const LONG index = HitTestIndex(param->GetPoint());
    if (param->modifiers & Modifiers::kShift) {
        ExtendSelectionTo(index);
        return;
    }
    ClearSelection();
    SetCaret(index, false);
    // A drag or a later Shift+click extends from here.
    selectionAnchor = index;
}

void LTextBox::OnMouseMoved(const RCPtr<LPointWithModifiersParam>& param) {
    if (!param || !leftDrag)
        return;
    RCPtr<LControl> self(this);
    ExtendSelectionTo(HitTestIndex(ClampToTextArea(param->GetPoint())));
}

void LTextBox::OnLeftClicked(const RCPtr<LMouseButtonParam>& param) {
    if (!param || !(param->doubleClick || (param->modifiers & Modifiers::kCtrl)))
        return;
    RCPtr<LControl> self(this);
    ClearSelection();
    // The order matters: NextWordStart measures from the caret, so the caret must be at the word's
    // start first.
    SetCaret(PreviousWordStart(), false);
    LONG end = NextWordStart();
    const WCHAR* characters = text.c_str();
    // NextWordStart also passes the spaces after the word, so they are taken off again. In "ab cd
    // " with the caret at 4, the start is 3, the next step gives 6 and the trimmed end is 5,
    // selecting "cd".
    while (end > 0 && IsSpace(characters[end - 1]))
        --end;
    ExtendSelectionTo(end);
}

// Edit commands.

bool LTextBox::IsEditTarget() {
    return true;
}

bool LTextBox::CanPerformEdit(LONG command) {
    if (command == kDelete || command == kCut || command == kCopy)
        return selectionLength > 0;
    // Pasting depends on the clipboard holding text, not on a selection.
    return ClipboardText() != nullptr;
}

HRESULT LTextBox::PerformEdit(LONG command) {
    RCPtr<LControl> self(this);
    LFrameworkApp* app = GetFrameworkApp();
    switch (command) {
    case kCopy:
    case kCut:
        if (selectionLength <= 0)
            return E_FAIL;
        if (app)
            app->SetClipboardText(RCPtr<LRefCountedObject>(
                TextWrapper::Create(text.Mid(selectionStart, ULONG(selectionLength))).Get()));
        // The selected text has already been taken out by Mid; deleting first would leave nothing
        // to copy.
        if (command == kCut)
            DeleteSelection();
        return S_OK;
    case kDelete:
        if (selectionLength <= 0)
            return E_FAIL;
        DeleteSelection();
        return S_OK;
    case kPaste: {
        RCPtr<TextWrapper> pasted = ClipboardText();
        if (!pasted)
            return E_FAIL;
        const Text value = pasted->GetValue();
        if (selectionLength > 0)
            return ReplaceSelection(value);
        // The insertion is made on a copy, so when ApplyText refuses the result the command fails
        // with the caret unmoved.
        Text copy = text;
        copy.Insert(static_cast<ULONG>(caretIndex), value);
        const LONG caret = caretIndex;
        if (ApplyText(copy, false) != S_OK)
            return E_FAIL;
        // Places the caret behind the pasted text, counted from where it stood before: caret 2 and
        // three pasted characters give 5.
        SetCaret(caret + static_cast<LONG>(value.GetLength()), true);
        return S_OK;
    }
    default:
        return E_FAIL;
    }
}

LONG LTextBox::QueryCommand(const RCPtr<LMenuDescriptor>&, LONG, const WCHAR* command,
                            LMenuItemInfo& state) {
    if (!command)
        return 1;
    const Text name(command);
    for (const auto& request : kEditRequests)
        if (name == request.request) {
            // Only the enabled flag is written. The menu asks by request name, and the table turns
            // that into the command code.
            state.enabled = FocusedControlCanPerform(request.command);
            return S_OK;
        }
    return 1;
}

void LTextBox::OnHostChanged() {
    BuildEditMenu();
}

void LTextBox::BuildEditMenu() {
    LFrameworkApp* app = GetFrameworkApp();
    RCPtr<LStringTable> strings = app ? app->GetFrameworkStringTable() : nullptr;
    // Without the string table there are no labels, and the context menu set before stays.
    if (!strings)
        return;
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    for (const auto& item : kEditMenu) {
        Text itemLabel;
        strings->GetString(item.labelId, itemLabel);
        // Inserting at the current count appends, which keeps the order of kEditMenu. The request
        // name given here is one that QueryCommand recognises.
        menu->InsertNewItem(menu->GetItemCount(), itemLabel, item.request, true, false);
    }
    SetContextMenu(menu);
}

} // namespace VX
