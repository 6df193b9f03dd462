// LTextBox: the one-line editable text field ("Framework.TextBox"). It edits the control's own
// text, with a caret and a selection as character (UTF-16 unit) positions:
// - every change of the text goes through ApplyText, which sets the client extent from look 0's
//   text size, clears the selection and sends NID_TEXTBOX_TEXT_CHANGE;
// - the selection runs from the anchor up to, not including, the caret; the caret blinks while
//   the box has the focus (0.5 s shown, 0.3 s hidden, on the application clock);
// - the looks follow the state: 0/1 (hover), 3/4 focused, 10/11 over the selected characters
//   while focused, 2 with the placeholder label in 9 while empty and unfocused, 6 disabled;
// - before the focus leaves (and on Enter) the text is validated: receivers of
//   NID_TEXTBOX_VALIDATING may replace it or reject it, which keeps the focus in the box;
//   NID_TEXTBOX_VALIDATED follows for a valid text.
// Keys, the mouse, word steps and the edit commands with their context menu are in
// TextBoxInput.cpp. Geometry measures with the application's renderer in the control's font,
// along the first line of look 0's text. UI thread only.
#pragma once

#include "VXFramework/Controls/ScrollView.h"
#include "VXFramework/Utilities/Storage/ReuseAllocator.h"

namespace VX {

// The parameter of the validation notifications: a receiver of NID_TEXTBOX_VALIDATING may
// replace `text` or clear `isValid`. Made for each validation, so it comes from a reuse pool.
class LTextValidationParams : public virtual LRefCountedObject,
                              public PoolAllocated<LTextValidationParams> {
public:
    using Text = StringT<WCHAR, char>;

    static RCPtr<LTextValidationParams> Create(const Text& text);

    Text text;
    Text initialText;
    bool isValid = true;

protected:
    LTextValidationParams() = default;
    ~LTextValidationParams() override;
};

class LTextBox : public LScrollView {
public:
    // Edit command codes.
    enum EditCommand : LONG { kDelete = 0, kCut = 1, kCopy = 2, kPaste = 3 };

    LTextBox(const RCPtr<LControl>& parent, const Text& name);

    // LControl's operations this control replaces.
    bool SetText(const Text& text) override;
    void SetScrollOffset(const PointT<double>& offset) override;
    bool IsEditTarget() override;
    bool CanPerformEdit(LONG command) override;
    HRESULT PerformEdit(LONG command) override;
    HRESULT SetFocus(bool forward) override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& param) override;
    void OnHostChanged() override;
    // For the four edit requests: `enabled` from whether the focused control of the active window
    // can perform the command, 0; 1 for any other command.
    LONG QueryCommand(const RCPtr<LMenuDescriptor>& menu, LONG index, const WCHAR* command,
                      LMenuItemInfo& state) override;
    HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    void OnLeftDown(const RCPtr<LMouseButtonParam>& param) override;
    void OnMouseMoved(const RCPtr<LPointWithModifiersParam>& param) override;
    void OnLeftClicked(const RCPtr<LMouseButtonParam>& param) override;
    // 0 handled, 1 not handled.
    HRESULT OnKeyDown(const RCPtr<LKeyParam>& key) override;
    void OnIdle() override;
    // The caret, while focused and in its shown phase.
    HRESULT DrawContent(const ConstRCPtr<LRenderer>& renderer) override;
    HRESULT Initialize() override;
    Text GetToolTipText() const override;
    // Validates; false (the focus stays) for a rejected text.
    bool CanReleaseFocus() override;

    // The text model. ApplyText: 0 when the text changed, 1 when it was equal.
    HRESULT ApplyText(const Text& text, bool caretToStart);
    ULONG GetTextLength() const { return text.GetLength(); }
    // E_INVALIDARG outside 0 to the length; 1 when the caret stayed, else 0.
    HRESULT SetCaret(LONG index, bool force);
    void SelectRange(LONG first, LONG last);
    void SetSelection(LONG start, LONG count, LONG anchor);
    void ExtendSelectionTo(LONG index);
    void ClearSelection();
    // Edits; 0 when the text changed, else 1 (ReplaceSelection: E_FAIL without a selection,
    // else ApplyText's result).
    HRESULT InsertCharacter(WCHAR character);
    HRESULT DeleteRange(LONG start, LONG count);
    HRESULT DeleteSelection();
    HRESULT ReplaceSelection(const Text& replacement);
    // Sends NID_TEXTBOX_VALIDATING, applies a replaced text, sends NID_TEXTBOX_VALIDATED for a
    // valid one; the parameter object.
    RCPtr<LTextValidationParams> Validate();

    // Geometry in content coordinates (before the scroll offset).
    RectT<float> GetTextArea() const;
    RectT<float> GetCharRect(LONG index) const;
    RectT<float> GetRangeRect(LONG first, LONG last) const;
    void UpdateCaretRect();
    void UpdateLooks();

    // Input helpers (TextBoxInput.cpp): the caret index nearest to a point in the control's
    // coordinates; word starts from the caret; one line of look 0's layout, cut to maxLength
    // characters when that is not 0 and smaller (out unchanged when the line does not exist).
    LONG HitTestIndex(const PointT<LONG>& point) const;
    LONG NextWordStart() const;
    LONG PreviousWordStart() const;
    void GetLineText(ULONG line, Text& out, ULONG maxLength) const;

    LONG GetCaretIndex() const { return caretIndex; }
    LONG GetSelectionStart() const { return selectionStart; }
    LONG GetSelectionLength() const { return selectionLength; }
    LONG GetSelectionAnchor() const { return selectionAnchor; }
    const RectT<float>& GetCaretRect() const { return caretRect; }
    bool IsCaretShown() const { return caretShown; }
    const Text& GetLabel() const { return label; }

    // Characters typing may insert (filterListsAllowed) or may not; empty: no filter.
    Text characterFilter;
    bool filterListsAllowed = true;

protected:
    ~LTextBox() override;

private:
    // The measured width of a text in the control's font; 0 without a renderer.
    float MeasureWidth(const Text& part) const;
    RectT<float> MeasureText(const Text& part) const;
    // The position of look 0's first line in its text box.
    PointT<float> LineOrigin() const;
    // The label case: empty, unfocused, with a label.
    bool ShowsLabel() const;
    // The edit menu in the language of the framework string table.
    void BuildEditMenu();
    // Text typed: whether the filter lets the character in.
    bool FilterAccepts(WCHAR character) const;
    // The point in the control's coordinates clamped into the text area (whole pixels).
    PointT<LONG> ClampToTextArea(const PointT<LONG>& point) const;
    HRESULT OnArrowKey(ULONG code);
    HRESULT OnEditKey(ULONG code);

    Text label;
    LONG caretIndex = 0;
    LONG selectionStart = 0;
    LONG selectionLength = 0;
    LONG selectionAnchor = 0;
    RectT<float> caretRect{0, 0, 0, 0};
    bool inScrollOffsetChange = false;
    bool caretShown = true;
    double nextBlinkTime = 0;
};

} // namespace VX
