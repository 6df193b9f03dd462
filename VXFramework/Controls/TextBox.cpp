/*
 * Edits never touch the text in place: they build a changed copy and pass it to ApplyText, which
 * installs it, refreshes the extent, drops the selection and notifies; the edit method then places
 * the caret. Caret and selection changes update the caret rectangle and the looks. Positions are
 * kept in content coordinates, and the scroll offset is subtracted only when the caret or the
 * selection is drawn or reported. Gaining the focus starts the idle passes that blink the caret,
 * and losing it stops them and scrolls back to the start. Validation runs when the focus is about
 * to leave and may itself change the text.
 */
#include "VXFramework/Controls/TextBox.h"

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/Renderer/Renderer.h"
#include "VXFramework/Utilities/Graphics/Color.h"
#include "VXFramework/include/CursorNames.h"

#include <algorithm>
#include <cmath>

namespace VX {

namespace {

constexpr ULONG kHasFocus = 0x1;
constexpr ULONG kLeftDrag = 0x80;
constexpr ULONG kEnabled = 0x400;
constexpr ULONG kHover = 0x1000;

// From 2^23 on, neighbouring floats are at least 1 apart, and from 2^52 the same holds for
// doubles; within these limits whole pixels stay exact.
constexpr double kFloatLimit = 8388608.0;           // 2^23
constexpr double kDoubleLimit = 4503599627370496.0; // 2^52

float ClampFloat(double value) {
    return static_cast<float>(std::clamp(value, -kFloatLimit, kFloatLimit));
}

// Adds a half and cuts toward zero: 12.4 gives 12, 12.5 gives 13, and a negative -1.7 gives -1.
LONG RoundUp(double value) {
    return static_cast<LONG>(std::trunc(value + 0.5));
}

double Now() {
    LFrameworkApp* app = GetFrameworkApp();
    return app ? app->GetTime() : 0;
}

// The look at index itself, or null where the skin gives fewer looks: GetLook would answer with
// the active look, and the label or the selection would land on the text's own look.
RCPtr<LLook> OwnLook(const LControl& control, ULONG index) {
    return index < control.GetLookCount() ? control.GetLook(static_cast<LONG>(index))
                                          : RCPtr<LLook>();
}

} // namespace

// Both fields start with the same text, so a receiver that replaces one can still read what was
// there before in the other.
RCPtr<LTextValidationParams> LTextValidationParams::Create(const Text& text) {
    RCPtr<LTextValidationParams> params(new LTextValidationParams);
    params->text = text;
    params->initialText = text;
    return params;
}

LTextValidationParams::~LTextValidationParams() = default;

LTextBox::LTextBox(const RCPtr<LControl>& parent, const Text& name) : LScrollView(parent, name) {}

LTextBox::~LTextBox() = default;

// The text model.

bool LTextBox::SetText(const Text& newText) {
    // ApplyText answers 1 for an equal text, so true here means that nothing changed.
    return ApplyText(newText, true) == 1;
}

HRESULT LTextBox::ApplyText(const Text& newText, bool caretToStart) {
    RCPtr<LControl> self(this);
    if (!SetTextInternal(newText, true))
        return 1;
    // The extent is read from look 0 after the new text is in place; taken earlier it would
    // describe the old text.
    if (const RCPtr<LLook>& look = GetLook(0); look && look->GetFontText()) {
        const PointT<LONG> size = look->GetFontText()->GetTextSize();
        NotifyClientExtentChange({std::clamp<double>(size.x, -kDoubleLimit, kDoubleLimit),
                                  std::clamp<double>(size.y, -kDoubleLimit, kDoubleLimit)});
    }
    // Selection positions refer to the old characters and could lie past the end of the new text,
    // so they go before the caret is placed.
    ClearSelection();
    // The move is forced because the caret's rectangle has to be measured again even when its
    // index stays the same.
    if (caretToStart)
        SetCaret(0, true);
    else if (caretIndex > static_cast<LONG>(GetTextLength()))
        // A shorter text (a validator's replacement) must not leave the caret behind its end.
        SetCaret(static_cast<LONG>(GetTextLength()), true);
    if (!label.IsEmpty())
        if (const RCPtr<LLook> look = OwnLook(*this, 9)) {
            look->SetText(label);
            UpdateLooks();
        }
    // Receivers run before the calling edit method has moved the caret: after typing c behind "ab"
    // they see the text "abc" with the caret still at 2.
    if (HasClientPools())
        LNotificationDistributor::SendNotification(
            CreateNotification(u"NID_TEXTBOX_TEXT_CHANGE", RCPtr<LRefCountedObject>(this)));
    return S_OK;
}

HRESULT LTextBox::SetCaret(LONG index, bool force) {
    // The length itself is a valid index: the caret then stands behind the last character.
    if (index < 0 || index > static_cast<LONG>(GetTextLength()))
        return E_INVALIDARG;
    if (index == caretIndex && !force) {
        // Without a selection the anchor follows the caret, so that a later ExtendSelectionTo
        // starts from where the caret stands.
        if (selectionLength <= 0)
            selectionAnchor = caretIndex;
        return 1;
    }
    const bool same = index == caretIndex;
    caretIndex = index;
    if (selectionLength <= 0)
        selectionAnchor = index;
    UpdateCaretRect();
    // Each real or forced move restarts the shown phase, which keeps the caret visible while it is
    // being moved.
    caretShown = true;
    nextBlinkTime = Now() + 0.5;
    InvalidateWhole();
    return same ? 1 : 0;
}

// Both ends are inclusive and may come in either order: 4 and 2 give start 2 and count 3. The pair
// 0 and -1 takes the whole text, a first of -1 clears, and ends outside the text are ignored
// without a change.
void LTextBox::SelectRange(LONG first, LONG last) {
    if (first == -1) {
        ClearSelection();
        return;
    }
    if (first < 0)
        return;
    const LONG length = static_cast<LONG>(GetTextLength());
    LONG start = 0;
    LONG count = 0;
    if (first == 0 && last == -1) {
        count = length;
    } else {
        if (first >= length || last < 0 || last >= length)
            return;
        start = std::min(first, last);
        count = std::abs(last - first) + 1;
    }
    const bool changed = start != selectionStart || count != selectionLength;
    selectionStart = start;
    selectionLength = count;
    selectionAnchor = start;
    if (changed)
        UpdateLooks();
}

// A count becomes an inclusive end for SelectRange: start 2 with count 3 asks for 2 to 4. The
// anchor is written last because SelectRange sets it to the start, which is wrong for a selection
// extended to the left.
void LTextBox::SetSelection(LONG start, LONG count, LONG anchor) {
    if (count > 0) {
        SelectRange(start, start + count - 1);
    } else if (start != selectionStart || selectionLength > 0) {
        selectionStart = start;
        selectionLength = 0;
        UpdateLooks();
    }
    selectionAnchor = anchor;
}

// With the anchor at 5 and the index at 2, the selection is start 2, count 3, and the caret goes
// to 2. The anchor stays at 5, so moving on to 7 selects characters 5 and 6 instead.
void LTextBox::ExtendSelectionTo(LONG index) {
    const LONG anchor = selectionAnchor;
    SetSelection(std::min(anchor, index), std::abs(index - anchor), anchor);
    SetCaret(index, false);
}

void LTextBox::ClearSelection() {
    const bool had = selectionStart != 0 || selectionLength != 0;
    selectionStart = 0;
    selectionLength = 0;
    // The anchor goes to 0, not to the caret; after a changed text, the closing SetCaret in
    // InsertCharacter and DeleteRange brings it back.
    selectionAnchor = 0;
    if (had)
        UpdateLooks();
}

HRESULT LTextBox::InsertCharacter(WCHAR character) {
    Text copy = text;
    // Removing and inserting happen in one copy, so replacing a selection sends a single change
    // notification. For "abcd" with "bc" selected, typing X gives "ad", then "aXd", and the caret
    // ends at 2.
    if (selectionLength > 0) {
        copy.Remove(static_cast<ULONG>(selectionStart), static_cast<ULONG>(selectionLength));
        SetCaret(selectionStart, false);
        ClearSelection();
    }
    copy.Insert(static_cast<ULONG>(caretIndex), &character, 1);
    if (ApplyText(copy, false) != S_OK)
        return 1;
    SetCaret(caretIndex + 1, true);
    return S_OK;
}

HRESULT LTextBox::DeleteRange(LONG start, LONG count) {
    if (start < 0 || count < 0)
        return 1;
    Text copy = text;
    copy.Remove(static_cast<ULONG>(start), static_cast<ULONG>(count));
    if (ApplyText(copy, false) != S_OK)
        return 1;
    // The caret can be placed only now: start is checked against the length of the text as it
    // stands after the removal.
    SetCaret(start, true);
    return S_OK;
}

HRESULT LTextBox::DeleteSelection() {
    if (selectionLength <= 0)
        return 1;
    return DeleteRange(selectionStart, selectionLength);
}

HRESULT LTextBox::ReplaceSelection(const Text& replacement) {
    if (selectionLength <= 0)
        return E_FAIL;
    // Saved because ApplyText clears the selection. Replacing three characters at 1 in "hello"
    // with "XY" gives "hXYo" and the caret at 3.
    const LONG start = selectionStart;
    Text copy = text;
    copy.Remove(static_cast<ULONG>(start), static_cast<ULONG>(selectionLength));
    copy.Insert(static_cast<ULONG>(start), replacement);
    HRESULT result = ApplyText(copy, false);
    // Caret and selection are settled even when the replacement equals the selected text, where
    // ApplyText returns early and leaves both alone.
    SetCaret(start + static_cast<LONG>(replacement.GetLength()), true);
    ClearSelection();
    return result;
}

RCPtr<LTextValidationParams> LTextBox::Validate() {
    RCPtr<LControl> self(this);
    RCPtr<LTextValidationParams> params = LTextValidationParams::Create(text);
    // Without a client the text stands as it is: no notification need be made.
    if (!HasClientPools())
        return params;
    LNotificationDistributor::SendNotification(
        CreateNotification(u"NID_TEXTBOX_VALIDATING", RCPtr<LRefCountedObject>(params.Get())));
    // A replacement counts only if the text was not rejected. It goes through ApplyText, so the
    // change notification arrives before NID_TEXTBOX_VALIDATED, and the caret keeps its index
    // unless the new text is shorter.
    if (params->isValid && params->text != text)
        ApplyText(params->text, false);
    if (params->isValid)
        LNotificationDistributor::SendNotification(
            CreateNotification(u"NID_TEXTBOX_VALIDATED", RCPtr<LRefCountedObject>(params.Get())));
    return params;
}

// Geometry.

RectT<float> LTextBox::MeasureText(const Text& part) const {
    LFrameworkApp* app = GetFrameworkApp();
    RCPtr<LRenderer> renderer = app ? app->GetRenderer() : nullptr;
    // An empty text measures 0, which puts the caret for index 0 exactly at the line's origin.
    if (!renderer || part.IsEmpty())
        return {0, 0, 0, 0};
    return renderer->MeasureString(part, font);
}

float LTextBox::MeasureWidth(const Text& part) const {
    return MeasureText(part).width;
}

RectT<float> LTextBox::GetTextArea() const {
    const RCPtr<LLook>& look = GetLook(0);
    if (!look || !look->GetFontText() || !look->GetDescriptor())
        return {0, 0, 0, 0};
    return look->GetDescriptor()->GetTextRect(static_cast<float>(rect.width),
                                              static_cast<float>(rect.height));
}

PointT<float> LTextBox::LineOrigin() const {
    const RCPtr<LLook>& look = GetLook(0);
    if (!look || !look->GetFontText() || look->GetFontText()->GetLineCount() == 0)
        return {0, 0};
    const RectT<float>& line = look->GetFontText()->GetLineRectRef(0);
    return {line.x, line.y};
}

RectT<float> LTextBox::GetCharRect(LONG index) const {
    if (index < 0 || index > static_cast<LONG>(GetTextLength()))
        return {0, 0, 0, 0};
    const RectT<float> area = GetTextArea();
    const PointT<float> origin = LineOrigin();
    const RectT<float> character = MeasureText(text.Mid(index, 1));
    // The left edge is the width of everything before the character, measured as one string. With
    // the area at 4, the origin at 0, a prefix of 20 and a character 8 wide, x is 24 and the width
    // 7.
    return {ClampFloat(double(area.x) + origin.x + MeasureWidth(text.Left(ULONG(index)))),
            ClampFloat(double(area.y) + origin.y), ClampFloat(double(character.width) - 1.0),
            ClampFloat(character.height)};
}

RectT<float> LTextBox::GetRangeRect(LONG first, LONG last) const {
    const LONG length = static_cast<LONG>(GetTextLength());
    if (first < 0 || first > length || last < 0 || last > length)
        return {0, 0, 0, 0};
    if (first == last)
        return GetCharRect(first);
    // Both positions are inclusive, so the rectangle runs from the left edge of the lower one to
    // the right edge of the higher: x 10 and x 40 with width 7 give a width of 37.
    const RectT<float> low = GetCharRect(std::min(first, last));
    const RectT<float> high = GetCharRect(std::max(first, last));
    return {low.x, low.y, high.x + high.width - low.x, low.height};
}

// Needs to run after each change of the text or the caret index, but not after scrolling, as the
// result is in content coordinates. The height comes from the font because an empty text has no
// measured height.
void LTextBox::UpdateCaretRect() {
    const RectT<float> area = GetTextArea();
    const PointT<float> origin = LineOrigin();
    caretRect = {area.x + origin.x + MeasureWidth(text.Left(ULONG(caretIndex))) - 1.0f,
                 area.y + origin.y, 1.0f, font ? static_cast<float>(font->GetLineHeight()) : 0};
}

bool LTextBox::ShowsLabel() const {
    return !hasFocus && text.IsEmpty() && !label.IsEmpty();
}

void LTextBox::UpdateLooks() {
    // Where the skin lacks the wanted look, all weights drop to 0, so the look of the former state
    // does not stay visible.
    auto showOnly = [this](LONG index) {
        if (index < static_cast<LONG>(GetLookCount()))
            SelectLook(index);
        else
            for (ULONG i = 0; i < GetLookCount(); ++i)
                SetLookWeight(i, 0, false);
    };
    // Disabled is tested first and overrides label, focus and selection; regions left from those
    // states are cleared with it.
    if (!IsEnabled(true)) {
        ClearAllLookRegions();
        showOnly(6);
        return;
    }
    // A left drag counts as hovering, so the look holds when the pointer leaves the box while
    // selecting.
    const bool hover = (GetConditions() & kHover) != 0 || leftDrag;
    const RectT<float> area = GetTextArea();
    if (ShowsLabel()) {
        const RCPtr<LLook> labelLook = OwnLook(*this, 9);
        if (!labelLook || !labelLook->GetFontText())
            return;
        const LONG x = static_cast<LONG>(std::trunc(area.x + 0.5));
        const LONG y = static_cast<LONG>(std::trunc(area.y + 0.5));
        const LONG width = RoundUp(labelLook->GetFontText()->GetLineRectRef(0).width);
        const LONG height = RoundUp(area.height);
        LRectList region;
        region.AddRect(x, y, x + width, y + height);
        region.Normalize();
        SetLookRegion(9, region);
        SetLookRegionExclusive(2, 9);
        SelectLook(2);
        SetLookWeight(9, 1.0f, false);
        return;
    }
    const LONG base = hasFocus ? (hover ? 4 : 3) : (hover ? 1 : 0);
    if (hasFocus && selectionLength > 0) {
        const LONG selection = hover ? 11 : 10;
        // GetRangeRect wants the last selected character, not the position behind it, hence the
        // minus 1.
        const RectT<float> range =
            GetRangeRect(selectionStart, selectionStart + selectionLength - 1);
        // The range moves from content to control coordinates and is cut to the text area. With x
        // 10, width 50, scroll 20 and an area from 4 to 104, the edges become 4 and 40.
        const double left = std::max<double>(ClampFloat(range.x - scrollOffset.x), area.x);
        const double top = std::max<double>(ClampFloat(range.y - scrollOffset.y), area.y);
        const double right =
            std::min<double>(ClampFloat(double(range.x) + range.width - scrollOffset.x),
                             double(area.x) + area.width);
        const double bottom =
            std::min<double>(ClampFloat(double(range.y) + range.height - scrollOffset.y),
                             double(area.y) + area.height);
        // A selection scrolled out of the text area shows no selection look: an empty region
        // would make the look cover the whole control.
        if (right > left && bottom > top && OwnLook(*this, static_cast<ULONG>(selection))) {
            const LONG x = static_cast<LONG>(std::trunc(left + 0.5));
            const LONG y = static_cast<LONG>(std::trunc(top + 0.5));
            LRectList region;
            region.AddRect(x, y, x + static_cast<LONG>(std::trunc(right - left + 0.5)),
                           y + static_cast<LONG>(std::trunc(bottom - top + 0.5)));
            region.Normalize();
            SetLookRegion(selection, region);
            SetLookRegionExclusive(base, selection);
            showOnly(base);
            // Must follow showOnly, whose fallback sets every weight to 0 and would hide the
            // selection look again.
            SetLookWeight(static_cast<ULONG>(selection), 1.0f, false);
            return;
        }
    }
    // Also reached when a selection is scrolled out or its look is absent; clearing the regions
    // removes the limits an earlier selection or label had set.
    ClearAllLookRegions();
    showOnly(base);
}

// Caret, focus and conditions.

HRESULT LTextBox::DrawContent(const ConstRCPtr<LRenderer>& renderer) {
    if (!hasFocus || !caretShown || !renderer)
        return S_OK;
    const float x = ClampFloat(caretRect.x - scrollOffset.x);
    const float top = ClampFloat(caretRect.y - scrollOffset.y);
    const float bottom = ClampFloat(double(caretRect.y) + caretRect.height - scrollOffset.y);
    const_cast<LRenderer&>(*renderer).DrawLine({x, top}, {x, bottom}, LColorF::FromARGB(0xFF000000),
                                               1.0f);
    return S_OK;
}

void LTextBox::OnIdle() {
    const double now = Now();
    if (now < nextBlinkTime)
        return;
    caretShown = !caretShown;
    // The next change is timed from now rather than from the missed deadline, so a late idle pass
    // causes one toggle and not a burst. Hidden at 10.5, the caret returns at 10.8 and stays until
    // 11.3.
    nextBlinkTime = now + (caretShown ? 0.5 : 0.3);
    InvalidateWhole();
}

void LTextBox::OnConditionsChanged(const RCPtr<LConditionsParam>& param) {
    if (!param)
        return;
    RCPtr<LControl> self(this);
    const ULONG before = param->previous;
    const ULONG now = param->conditions;
    const ULONG changed = before ^ now;
    LFrameworkApp* app = GetFrameworkApp();
    RCPtr<LRootWindow> window =
        app && app->GetRootWindowCount() > 0 ? app->GetRootWindow(0) : nullptr;
    const bool leftDragEnded = (before & kLeftDrag) && !(now & kLeftDrag);
    // Only the first matching branch runs, so a focus change takes precedence over hovering or the
    // end of a drag in the same call. The look update at the end is tested separately.
    if ((changed & kHasFocus) && (now & kHasFocus)) {
        if (window) {
            // The window is told the caret's place in root coordinates: the control's corner plus
            // the caret's content position, less the scroll offset.
            const PointT<double> corner = GetRectInRoot();
            window->SetCaretPosition(true, self,
                                     PointT<double>{corner.x + caretRect.x - scrollOffset.x,
                                                    corner.y + caretRect.y - scrollOffset.y}
                                         .ToLong());
        }
        UpdateLooks();
        nextBlinkTime = Now() + 0.5;
        InvalidateWhole();
        BeginIdle();
    } else if (changed & kHasFocus) {
        if (window)
            window->SetCaretPosition(false, self, {0, 0});
        // Balances the BeginIdle made when the focus came, so an unfocused box does not go on
        // blinking.
        EndIdle();
        caretShown = false;
        SetScrollOffset({0, 0});
        UpdateLooks();
        InvalidateWhole();
    } else if ((changed & kHover) && (now & kHover)) {
        SetCursorId(GetCursorByName(CursorNames::IBeam()));
    } else if (leftDragEnded) {
        StopKineticScroll(0);
        StopKineticScroll(1);
    }
    if ((changed & (kHover | kHasFocus | kEnabled)) || leftDragEnded)
        UpdateLooks();
}

void LTextBox::SetScrollOffset(const PointT<double>& offset) {
    // A call arriving while an offset is being applied is dropped, which keeps the scrolling and
    // selecting below from recursing.
    if (inScrollOffsetChange)
        return;
    RCPtr<LControl> self(this);
    inScrollOffsetChange = true;
    LScrollView::SetScrollOffset(offset);
    if (IsKineticScrolling(0)) {
        const RectT<float> area = GetTextArea();
        // Kinetic movement ends at the left edge or 3 pixels past the point where the text's end
        // meets the area's right edge: an extent of 300 in an area of 100 stops at 203. A text
        // that fits has only the left test.
        if (scrollOffset.x <= 0 ||
            (extentX > area.width && scrollOffset.x >= extentX - area.width + 3.0))
            StopKineticScroll(0);
    }
    // During a drag the text moves under a pointer that may stand still, so the selection is
    // extended to the character now beneath it.
    if (leftDrag && GetRootHostRef()) {
        const PointT<LONG> pointer = GetRootHostRef()->GetCursorPos();
        const PointT<LONG> corner = GetRectInRoot().ToLong();
        ExtendSelectionTo(HitTestIndex({pointer.x - corner.x, pointer.y - corner.y}));
    } else {
        UpdateLooks();
    }
    inScrollOffsetChange = false;
}

HRESULT LTextBox::SetFocus(bool forward) {
    RCPtr<LControl> self(this);
    // The verdict is not used here; this call is for its effects, a possible replacement of the
    // text and the notifications. CanReleaseFocus is where a rejection counts.
    if (hasFocus)
        Validate();
    return LScrollView::SetFocus(forward);
}

bool LTextBox::CanReleaseFocus() {
    // Asking is not free of effects: each call validates again, notifies receivers and may change
    // the text.
    return Validate()->isValid;
}

// Creation.

HRESULT LTextBox::ApplyDescriptor(const RCPtr<LControlDescriptor>& newDescriptor) {
    // Copied before the base operation, which may set the text from the descriptor; what the user
    // typed is put back below when the skin has a LABEL property.
    const Text kept = text;
    HRESULT result = LScrollView::ApplyDescriptor(newDescriptor);
    Text labelText;
    RCPtr<LStringTable> table = GetPropertyTable();
    if (table && table->GetString(u"LABEL", labelText)) {
        SetText(kept);
        label = labelText;
        // Look 9 is set here as well because SetText returns early for an equal text and otherwise
        // still worked with the previous label.
        if (!label.IsEmpty())
            if (const RCPtr<LLook> look = OwnLook(*this, 9)) {
                look->SetText(label);
                UpdateLooks();
            }
    }
    return result;
}

HRESULT LTextBox::Initialize() {
    if (SUCCEEDED(LScrollView::Initialize())) {
        lookContentScrolls = true;
        // Gives the caret its place and height before any SetCaret call has run; until then the
        // rectangle is all zeros.
        UpdateCaretRect();
    }
    return S_OK;
}

LControl::Text LTextBox::GetToolTipText() const {
    // A text too long to be seen whole is shown in full as the tooltip; otherwise the inherited
    // tooltip applies.
    return IsTextClipped() ? text : LScrollView::GetToolTipText();
}

} // namespace VX
