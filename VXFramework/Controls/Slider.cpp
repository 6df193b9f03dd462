/*
 * Moves a thumb along the straight line between two marker controls, at any angle, and ties its
 * place to a normalized value. UpdateThumbPlacement goes from value to position, ValueFromThumb
 * from position to value; with squareLaw one takes the root and the other squares. Wheel and arrow
 * keys step through SetValue, which only stores the value while dragging is set, whereas dragging
 * and paging call LControl::SetValue directly to get past that. A held press pages from OnIdle
 * between matching BeginIdle and EndIdle calls.
 */
#include "VXFramework/Controls/Slider.h"

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/Button.h"
#include "VXFramework/ObjectBase/Holder.h"
#include "VXFramework/Utilities/Geometry/Conversions.h"

#include <algorithm>
#include <cmath>

namespace VX {

namespace {

constexpr ULONG kContainsFocusBit = 0x2;
constexpr ULONG kLeftDragBit = 0x80;
constexpr ULONG kEnabledBit = 0x400;
constexpr ULONG kHoverBit = 0x1000;

constexpr double kFirstPageDelay = 0.3;
constexpr double kPageInterval = 0.1;

bool NewlySet(ULONG previous, ULONG conditions, ULONG bit) {
    return (conditions & bit) && !(previous & bit);
}

bool NewlyCleared(ULONG previous, ULONG conditions, ULONG bit) {
    return !(conditions & bit) && (previous & bit);
}

PointT<double> Rounded(const PointT<double>& point) {
    return {RoundToWhole(point.x), RoundToWhole(point.y)};
}

PointT<double> Corner(const RCPtr<LControl>& control) {
    return {control->GetRect().x, control->GetRect().y};
}

double Distance(const PointT<double>& a, const PointT<double>& b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

// The virtual key of a key code that is an arrow (Left 0x25 to Down 0x28), else 0.
ULONG ArrowKey(ULONG code) {
    ULONG key = (code >> 16) & 0xFF;
    return key >= 0x25 && key <= 0x28 ? key : 0;
}

} // namespace

LSlider::LSlider(const RCPtr<LControl>& parent, const Text& name) : LPanel(parent, name) {}

LSlider::~LSlider() {
    sliderHandler = nullptr;
}

HRESULT LSlider::Initialize() {
    if (FAILED(LPanel::Initialize()))
        return E_FAIL;
    RCPtr<LControl> self(this);
    sliderHandler = LNotificationHandler<LSlider>::Create(this);
    JoinHandlerChain(sliderHandler);
    thumbEnd = FindChild(u"thumbEnd");
    thumbStart = FindChild(u"thumbStart");
    LFrameworkApp* app = GetFrameworkApp();
    // The thumb is built from the start marker's descriptor, so it takes that marker's skin. When
    // this is not possible the slider goes on without a thumb, and EndChildLayout looks for one
    // later.
    if (thumbStart && thumbStart->GetDescriptor() && app && app->GetControlFactory()) {
        const RCPtr<LControlFactory>& factory = app->GetControlFactory();
        RCPtr<LControlDescriptor> generated =
            factory->CloneDescriptor(thumbStart->GetDescriptor(), ThumbLayout(), u"thumb");
        thumb = factory->CreateControl(generated, self);
        if (thumb) {
            RCPtr<LControl>(thumb)->SetVisible(true);
            BindThumb();
        }
    }
    EndChildLayout();
    LControl::SetRange(0, 127, 0);
    SetDragThreshold(0);
    return S_OK;
}

// Works on a copy, so the marker keeps its own layout. Undocked and with relative parts and
// anchors at 0, the thumb's corner is set by the absolute position alone, which is what
// MoveThumbTo writes. thumbStart must exist and have a layout.
RCPtr<LLayoutDescriptor> LSlider::ThumbLayout() const {
    RCPtr<LLayoutDescriptor> copy = thumbStart->GetLayout()->CreateCopy();
    copy->xIsDocked = false;
    copy->yIsDocked = false;
    copy->tabStop = 0;
    copy->xPosition.rel = 0;
    copy->yPosition.rel = 0;
    copy->xPosition.anchor = 0;
    copy->yPosition.anchor = 0;
    return copy;
}

void LSlider::BindThumb() {
    RCPtr<LNotificationDistributor> from(thumb.Get());
    sliderHandler->AddHandler(&LSlider::OnThumbMove, from, u"NID_MOUSE_MOVE", 0);
    sliderHandler->AddHandler(&LSlider::OnThumbDrag, from, u"NID_LEFT_DRAG_CONDITION_CHANGE", 0);
    if (auto* button = dynamic_cast<LButton*>(thumb.Get()))
        button->SetKeepPressedOutside(true);
}

// A child that comes without a descriptor is accepted only under the name "thumb" and gets one
// cloned from the start marker. The closing EndChildLayout then subscribes to it if the slider has
// its handler and no thumb yet.
HRESULT LSlider::AttachChild(const RCPtr<LControl>& child,
                             const RCPtr<LControlDescriptor>& childDescriptor) {
    if (childDescriptor || !child)
        return LPanel::AttachChild(child, childDescriptor);
    LFrameworkApp* app = GetFrameworkApp();
    if (child->GetName() != u"thumb" || !thumbStart || !thumbStart->GetDescriptor() || !app ||
        !app->GetControlFactory())
        return E_FAIL;
    RCPtr<LControlDescriptor> made = app->GetControlFactory()->CloneDescriptor(
        thumbStart->GetDescriptor(), ThumbLayout(), u"thumb");
    HRESULT attached = LPanel::AttachChild(child, made);
    if (FAILED(attached))
        return attached;
    RCPtr<LControl>(child)->SetVisible(true);
    EndChildLayout();
    return attached;
}

HRESULT LSlider::OnCreated() {
    LPanel::OnCreated();
    RCPtr<LControl> self(this);
    for (const RCPtr<LControl>& marker : {thumbEnd, thumbStart})
        if (marker)
            RCPtr<LControl>(marker)->SetVisible(false);
    if (thumbStart) {
        const RectT<double>& box = thumbStart->GetRect();
        // The point of the thumb that PageToward puts under the pointer: the middle, or the
        // marker's anchor where it is not 0. A box 20 wide gives 10, with anchor 0.25 it gives 5.
        grabCentre = {RoundToLong(box.width / 2), RoundToLong(box.height / 2)};
        if (const RCPtr<LLayoutDescriptor>& markerLayout = thumbStart->GetLayout()) {
            if (markerLayout->xPosition.anchor != 0)
                grabCentre.x = RoundToLong(markerLayout->xPosition.anchor * box.width);
            if (markerLayout->yPosition.anchor != 0)
                grabCentre.y = RoundToLong(markerLayout->yPosition.anchor * box.height);
        }
    }
    EndChildLayout();
    return S_OK;
}

void LSlider::EndChildLayout() {
    // The layout pass's flags are cleared; the slider updates no extent of its own.
    LControl::EndChildLayout();
    inRectChange = false;
    // Picks up a thumb that arrived after Initialize; the null test keeps a known thumb from being
    // subscribed to again.
    if (!thumb && sliderHandler) {
        thumb = FindChild(u"thumb");
        if (thumb)
            BindThumb();
    }
    UpdateThumbPlacement();
}

// During a drag the latest value is kept for OnThumbDrag to apply at the end, and the caller gets
// the unchanged current value back. Otherwise the thumb is placed after the base has stored the
// value.
double LSlider::SetValue(double newValue) {
    if (dragging) {
        pendingValue = newValue;
        return value;
    }
    RCPtr<LControl> self(this);
    double stored = LPanel::SetValue(newValue);
    UpdateThumbPlacement();
    return stored;
}

// The value stays and only the thumb moves: 0.25 lies a quarter along the track in linear mode and
// halfway in quadratic mode.
HRESULT LSlider::SetQuadratic(bool quadratic) {
    if (squareLaw == quadratic)
        return 1;
    squareLaw = quadratic;
    UpdateThumbPlacement();
    return S_OK;
}

PointT<double> LSlider::TrackStart() const {
    return Rounded(Corner(thumbStart));
}

PointT<double> LSlider::TrackEnd() const {
    return Rounded(Corner(thumbEnd));
}

double LSlider::TrackLength() const {
    return Distance(Corner(thumbStart), Corner(thumbEnd));
}

PointT<double> LSlider::ThumbCorner() const {
    return Rounded(Corner(thumb));
}

void LSlider::MoveThumbTo(const PointT<double>& corner) {
    if (corner == ThumbCorner())
        return;
    // Holds the thumb through both placement calls, even if the member changes in between.
    RCPtr<LControl> moved = thumb;
    for (LONG axis = 0; axis < 2; ++axis) {
        LPositionSpec position;
        LSizeSpec size;
        moved->GetLayout()->GetAxis(axis, position, size);
        position.abs = axis == 0 ? corner.x : corner.y;
        moved->SetAxisPlacement(axis, position, size);
    }
}

// Does nothing during a drag, when the pointer decides the position. Example: a track from x 10 to
// x 110 and value 0.25 put the thumb at 35, or with squareLaw (t = 0.5) at 60.
void LSlider::UpdateThumbPlacement() {
    if (dragging || !thumb || !thumb->GetLayout() || !thumbStart || !thumbEnd)
        return;
    RCPtr<LControl> self(this);
    double t = squareLaw ? std::sqrt(value) : value;
    PointT<double> start = TrackStart();
    PointT<double> end = TrackEnd();
    MoveThumbTo({start.x + RoundToWhole((end.x - start.x) * t),
                 start.y + RoundToWhole((end.y - start.y) * t)});
}

PointT<double> LSlider::Project(const PointT<double>& q) const {
    PointT<double> start = TrackStart();
    PointT<double> end = TrackEnd();
    PointT<double> result;
    // Vertical and horizontal tracks are handled apart because the slope m, or its perpendicular
    // n, would divide by zero. The clamp at the end puts the fixed coordinate on the track and
    // stops the other at the markers.
    if (end.x == start.x) {
        result = {std::trunc(thumb->GetRect().x), q.y};
    } else if (end.y == start.y) {
        result = {q.x, std::trunc(thumb->GetRect().y)};
    } else {
        // The foot of the perpendicular from q on the track's line, in single precision.
        float m = static_cast<float>((end.y - start.y) / (end.x - start.x));
        // Slope of the perpendicular. Example: track (0, 0) to (100, 100) and q (60, 20) give m =
        // 1, n = -1, b = 0, so x = (20 + 60) / 2 = 40 and y = 40.
        float n = -1 / m;
        float b = static_cast<float>(start.y) - static_cast<float>(start.x) * m;
        float x = static_cast<float>(
            RoundToWhole((static_cast<float>(q.y) - static_cast<float>(q.x) * n - b) / (m - n)));
        float y = static_cast<float>(RoundToWhole(x * m + b));
        result = {x, y};
    }
    result.x = std::clamp(result.x, std::min(start.x, end.x), std::max(start.x, end.x));
    result.y = std::clamp(result.y, std::min(start.y, end.y), std::max(start.y, end.y));
    return result;
}

void LSlider::ValueFromThumb() {
    // Markers on one point make a track without length: the value stays.
    double length = TrackLength();
    if (!(length > 0))
        return;
    // Inverse of UpdateThumbPlacement: a thumb 50 along a track of 100 gives 0.5, with squareLaw
    // 0.25. The base's SetValue is called because the slider's own would only store the value as
    // pending during the drag.
    double ratio = Distance(ThumbCorner(), Corner(thumbStart)) / length;
    LControl::SetValue(squareLaw ? ratio * ratio : ratio);
}

// Turns a point relative to the slider's corner into the coordinates of its children, in which
// markers and thumb are compared: the look's origin comes off and the scroll offset is added.
PointT<double> LSlider::ToTrack(const PointT<double>& local) {
    RectT<double> client = GetLookRect(-1);
    return {local.x - client.x + scrollOffset.x, local.y - client.y + scrollOffset.y};
}

void LSlider::PageToward(const PointT<double>& point) {
    // Markers on one point make a track without length: the value stays.
    if (!thumb || !thumbStart || !thumbEnd || !(TrackLength() > 0))
        return;
    double length = TrackLength();
    RCPtr<LControl> self(this);
    PointT<double> target{point.x - grabCentre.x, point.y - grabCentre.y};
    PointT<double> start = TrackStart();
    PointT<double> end = TrackEnd();
    // A point before the track's start (against the track's direction) stands for value 0 and
    // lies behind the thumb wherever the thumb is.
    PointT<double> rounded = Rounded(target);
    // The sign of the dot product tells the side, since a distance cannot. Example: start (100,
    // 0), end (0, 0) and point (110, 0) give 10 * -100, below 0. toPoint is then -1, less than any
    // distance, so paging goes back toward 0.
    bool beforeStart =
        (rounded.x - start.x) * (end.x - start.x) + (rounded.y - start.y) * (end.y - start.y) < 0;
    double toThumb = Distance(start, ThumbCorner());
    double toPoint = beforeStart ? -1.0 : Distance(start, rounded);
    double ratio = beforeStart ? 0.0 : Distance(Corner(thumbStart), target) / length;
    double v = squareLaw ? ratio * ratio : ratio;
    // A page never passes the pressed point, so repeats come to rest there. Example: value 0.5 and
    // pageStep 0.2 give 0.7 for a point at 0.9, but 0.6 for a point at 0.6.
    double next = toThumb > toPoint ? std::max(v, value - pageStep) : std::min(v, value + pageStep);
    LControl::SetValue(next);
    UpdateThumbPlacement();
}

void LSlider::OnLeftClicked(const RCPtr<LMouseButtonParam>& param) {
    if (param)
        PageToward(ToTrack({static_cast<double>(param->x), static_cast<double>(param->y)}));
}

void LSlider::OnIdle() {
    LPanel::OnIdle();
    if (!paging)
        return;
    RCPtr<LControl> self(this);
    const RCPtr<LRootWindow>& window = GetRootHostRef();
    // Away from the slider the countdown stands still.
    bool over = window && (GetConditions() & kHoverBit) && IsEnabled(true);
    // window is used unchecked below, which relies on Tick returning false while over is false.
    // The cursor is read anew for each repeat, so paging follows the pointer.
    if (!pageRepeat.Tick(over, kPageInterval))
        return;
    PointT<LONG> cursor = window->GetCursorPos();
    PointT<LONG> corner = GetRectInRoot().ToLong();
    PageToward(ToTrack(
        {static_cast<double>(cursor.x) - corner.x, static_cast<double>(cursor.y) - corner.y}));
}

void LSlider::OnConditionsChanged(const RCPtr<LConditionsParam>& param) {
    LPanel::OnConditionsChanged(param);
    if (!param)
        return;
    RCPtr<LControl> self(this);
    ULONG before = param->previous;
    ULONG now = param->conditions;
    // One change is handled per call, the drag bit before focus and enabled state. paging pairs
    // BeginIdle with EndIdle: a disabled slider starts neither, and a release ends the paging even
    // if the slider was disabled meanwhile.
    if (NewlySet(before, now, kLeftDragBit)) {
        if (IsEnabled(true) && !paging) {
            paging = true;
            BeginIdle();
            pageRepeat.Start(kFirstPageDelay);
        }
        return;
    }
    if (NewlyCleared(before, now, kLeftDragBit)) {
        if (paging) {
            paging = false;
            EndIdle();
        }
        return;
    }
    if (NewlyCleared(before, now, kContainsFocusBit)) {
        // Losing the focus closes an open key series here, with no key to pass on, so that
        // listeners still get the end of it.
        if (keySeries) {
            keySeries = false;
            SendKeyUp(nullptr);
        }
        SelectLook(IsEnabled(true) ? 0 : 2);
    } else if (NewlySet(before, now, kContainsFocusBit)) {
        SelectLook(1);
    } else if ((before ^ now) & kEnabledBit) {
        SelectLook((now & kEnabledBit) ? (containsFocus ? 1 : 0) : 2);
    }
}

// Steps in units of the range, not of the normalized value: with 0 to 127 as set in Initialize, 63
// goes to 64.
double LSlider::UnitStep(double direction) const {
    return NormalizedFromValue(ValueFromNormalized(value) + direction);
}

HRESULT LSlider::OnWheel(const RCPtr<LMouseWheelParam>& param) {
    if (!param)
        return 1;
    SetValue(UnitStep(param->code == 1 ? 1 : -1));
    return S_OK;
}

HRESULT LSlider::OnHorizontalWheel(const RCPtr<LMouseWheelParam>& param) {
    if (!param)
        return 1;
    SetValue(UnitStep(param->code == 3 ? 1 : -1));
    return S_OK;
}

void LSlider::SendKeyUp(const RCPtr<LRefCountedObject>& key) {
    LNotificationDistributor::SendNotification(CreateNotification(u"NID_VALUE_CHANGE_KEY_UP", key));
}

void LSlider::OnChildKey(const RCPtr<LKeyParam>& key) {
    if (!key) {
        LPanel::OnChildKey(key);
        return;
    }
    RCPtr<LControl> self(this);
    ULONG code = key->key.code;
    ULONG arrow = ArrowKey(code);
    // The exact comparison lets through only a plain arrow press; with a modifier bit the key goes
    // to the base. A held arrow repeats the step but sends the key-down notification only once,
    // until keySeries is cleared.
    if (arrow && code == (KeyCode::kPressed | arrow << 16)) {
        if (!keySeries) {
            keySeries = true;
            LNotificationDistributor::SendNotification(
                CreateNotification(u"NID_VALUE_CHANGE_KEY_DOWN", key));
        }
        SetValue(UnitStep(arrow == 0x27 || arrow == 0x26 ? 1 : -1));
        return;
    }
    // A release ends the series whatever modifier bits it carries, since only kPressed and kNoKey
    // are tested.
    if (arrow && !(code & (KeyCode::kPressed | KeyCode::kNoKey))) {
        keySeries = false;
        SendKeyUp(key);
        return;
    }
    LPanel::OnChildKey(key);
}

HRESULT LSlider::OnThumbDrag(const RCPtr<LNotificationDistributor>&,
                             const RCPtr<LNotification>& notification) {
    auto* param = notification ? dynamic_cast<LConditionsParam*>(notification->GetParameter().Get())
                               : nullptr;
    if (!param || !thumb)
        return 1;
    RCPtr<LControl> self(this);
    if (NewlySet(param->previous, param->conditions, kLeftDragBit)) {
        dragging = true;
        PointT<double> corner = Corner(thumb);
        // Where in the thumb it was grabbed. OnThumbMove subtracts this, so the thumb does not
        // jump to the pointer when the drag begins.
        grabOffset = PointT<double>{param->point.x - corner.x, param->point.y - corner.y}.ToLong();
        pendingValue = -1.0;
        RCPtr<LHolder<bool>> capture = LHolder<bool>::Create();
        capture->SetValue(true);
        LNotificationDistributor::SendNotification(
            CreateNotification(u"NID_VALUE_CHANGE_CAPTURE", capture));
    } else if (NewlyCleared(param->previous, param->conditions, kLeftDragBit) && dragging) {
        // Cleared first, because UpdateThumbPlacement below returns at once while dragging is set.
        dragging = false;
        // The range test also rejects -1, which stands for no value set during the drag.
        if (applyPendingAtDragEnd && pendingValue >= 0 && pendingValue <= 1) {
            // A pending value equal to the current one is announced explicitly here, so listeners
            // hear the final value even without a change.
            if (sendFinalValueAtDragEnd && pendingValue == value)
                LNotificationDistributor::SendNotification(CreateNotification(
                    u"NID_VALUE_CHANGE",
                    LValueParam::Create(pendingValue, ValueFromNormalized(pendingValue))));
            LControl::SetValue(pendingValue);
            UpdateThumbPlacement();
        }
        pendingValue = -1.0;
        LNotificationDistributor::SendNotification(
            CreateNotification(u"NID_VALUE_CHANGE_CAPTURE", LHolder<bool>::Create()));
    }
    return 1;
}

HRESULT LSlider::OnThumbMove(const RCPtr<LNotificationDistributor>&,
                             const RCPtr<LNotification>& notification) {
    auto* point =
        notification ? dynamic_cast<LPointParam*>(notification->GetParameter().Get()) : nullptr;
    if (!point || !dragging || !thumb || !thumbStart || !thumbEnd)
        return 1;
    RCPtr<LControl> self(this);
    PointT<double> corner = Corner(thumb);
    // The move's point is relative to the thumb, so the thumb's corner is added. Example: corner x
    // 50, grab offset 10 and point 15 ask for 55. Project then brings the result onto the track.
    PointT<double> projected =
        Project({point->x + corner.x - grabOffset.x, point->y + corner.y - grabOffset.y});
    if (projected == ThumbCorner())
        return 1;
    // The thumb moves first, because ValueFromThumb reads the value from its new corner.
    MoveThumbTo(projected);
    ValueFromThumb();
    return 1;
}

} // namespace VX
