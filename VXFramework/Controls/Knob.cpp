/*
 * Turns drags, wheel steps and arrow keys into a normalized value and shows the matching frame.
 * Initialize reads the gesture settings and picks linear or radial mode; OnCreated then counts the
 * frames and completes the linear range from them. During a drag OnMouseMoved feeds one gesture,
 * which writes straight to the base class, while values arriving through SetValue wait in
 * pendingValue for the drag to end. Wheel and keys use SetValue and so wait too.
 */
#include "VXFramework/Controls/Knob.h"

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/ObjectBase/Holder.h"
#include "VXFramework/Utilities/Geometry/Conversions.h"
#include "platform/win32/RuntimeText.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace VX {

namespace {

constexpr ULONG kHasFocus = 0x1;
constexpr ULONG kLeftDrag = 0x80;
constexpr ULONG kEnabled = 0x400;
constexpr ULONG kVirtualKeyControl = 0x11;
constexpr ULONG kLeft = 0x25;
constexpr ULONG kUp = 0x26;
constexpr ULONG kRight = 0x27;
constexpr ULONG kDown = 0x28;
constexpr ULONG kModifierBits =
    KeyCode::kCtrl | KeyCode::kShift | KeyCode::kAlt | KeyCode::kCmd | KeyCode::kFurther;

// The angle in [0, 360): a non-finite angle never gets there by steps of 360, and a huge one
// does not change when 360 is taken away.
double NormalizedAngle(double degrees) {
    double angle = std::fmod(degrees, 360.0);
    if (angle < 0)
        angle += 360.0;
    // A tiny negative remainder plus 360 can round to exactly 360, which would fall outside the
    // range.
    return angle >= 360.0 ? 0.0 : angle;
}

// A finite number from a create parameter, or nothing.
bool ReadNumber(const LControl::Text& text, double& out) {
    // Text that is no number reads as 0 and is accepted; an infinite or NaN result leaves the
    // caller's value as it was.
    double number = _wtof(text.c_str());
    if (!std::isfinite(number))
        return false;
    out = number;
    return true;
}

void SendCapture(LControl& knob, bool capturing) {
    // Nobody listens: neither the flag nor the notification is made.
    if (!knob.HasClientPools())
        return;
    RCPtr<LHolder<bool>> holder = LHolder<bool>::Create();
    holder->SetValue(capturing);
    knob.LNotificationDistributor::SendNotification(
        CreateNotification(u"NID_VALUE_CHANGE_CAPTURE", RCPtr<LRefCountedObject>(holder.Get())));
}

} // namespace

LKnob::LKnob(const RCPtr<LControl>& parent, const Text& name) : LControl(parent, name) {}

LKnob::~LKnob() = default;

HRESULT LKnob::Initialize() {
    HRESULT result = LControl::Initialize();
    if (FAILED(result))
        return result;
    Text text;
    if (GetCreateParam(u"LINEAR_GESTURE_FULL_RANGE", text))
        linearFullRange = _wtoi(text.c_str());
    if (GetCreateParam(u"RADIAL_GESTURE_START_ANGLE", text))
        ReadNumber(text, radialStartAngle);
    if (GetCreateParam(u"RADIAL_GESTURE_END_ANGLE", text))
        ReadNumber(text, radialEndAngle);
    if (GetCreateParam(u"FINE_ADJUST_MULTIPLIER", text))
        ReadNumber(text, fineAdjustMultiplier);
    // Tested before the angles are normalized: 0 and 360 mean a full turn, yet both become 0
    // afterwards.
    radial = radialStartAngle != 0 || radialEndAngle != 0;
    radialStartAngle = NormalizedAngle(radialStartAngle);
    radialEndAngle = NormalizedAngle(radialEndAngle);
    // A multiplier of 0 or below would stop or reverse the fine gesture (and divide by 0).
    if (!(fineAdjustMultiplier > 0))
        fineAdjustMultiplier = 0.25;
    SetRange(0, 127, 0);
    return result;
}

HRESULT LKnob::OnCreated() {
    RCPtr<LControl> self(this);
    ULONG count = GetLookCount();
    frameCount = 0;
    while (frameCount < count && GetLook(static_cast<LONG>(frameCount)))
        ++frameCount;
    // With frames 0 to 30 the null entry is 31, the focus overlay 32 and the disabled one 33. A
    // missing overlay gives -1.
    auto overlayAt = [&](ULONG index) {
        return index < count && GetLook(static_cast<LONG>(index)) ? static_cast<LONG>(index) : -1;
    };
    focusLook = overlayAt(frameCount + 1);
    disabledLook = overlayAt(frameCount + 2);
    UpdateOverlay(GetConditions());
    // A range below 2 pixels would divide by 0 or reverse the gesture: it counts as unset. Each
    // frame gets a whole number of pixels, at least one.
    if (!radial && linearFullRange < 2) {
        // 31 frames give 128 / 31 = 4.13, rounded to 4 pixels each, so 124 in all; 300 frames get
        // one pixel each, so 300.
        LONG frames = static_cast<LONG>(std::max<ULONG>(frameCount, 1));
        linearFullRange = std::max(1.0, RoundToWhole(128.0 / frames)) * frames;
    }
    if (const RCPtr<LLook>& look = GetLook(-1)) {
        const RectT<LONG>& client = look->GetClientRect();
        centre = {static_cast<LONG>(client.x + client.width / 2.0),
                  static_cast<LONG>(client.y + client.height / 2.0)};
    } else {
        centre = {static_cast<LONG>(rect.width / 2), static_cast<LONG>(rect.height / 2)};
    }
    // Values set before the frames were counted selected no look, so the current one is shown now.
    OnValueChanged();
    return S_OK;
}

double LKnob::SetValue(double newValue) {
    if (leftDrag) {
        pendingValue = newValue;
        return value;
    }
    return LControl::SetValue(newValue);
}

void LKnob::OnValueChanged() {
    if (frameCount == 0)
        return;
    // With 31 frames, value 0.5 selects frame 15 and value 1 frame 30.
    SelectLook(static_cast<LONG>(RoundToWhole((frameCount - 1) * value)));
}

void LKnob::UpdateOverlay(ULONG conditions) {
    if (focusLook < 0 && disabledLook < 0)
        return;
    // Both overlays use the frames' one overlay slot; the disabled one stands above.
    LONG overlay = -1;
    // A disabled knob without a disabled overlay gets none at all, even while focused.
    if (!(conditions & kEnabled))
        overlay = disabledLook;
    else if (conditions & kHasFocus)
        overlay = focusLook;
    RCPtr<LVisualPart> part;
    if (overlay >= 0)
        if (const ConstRCPtr<LLookDescriptor>& look = GetLook(overlay)->GetDescriptor())
            if (look->clientPart)
                part = look->clientPart->GetVisualPart();
    // The part itself, bitmap or colour, lies over each frame's client part.
    const ConstRCPtr<LVisualPart> overlayPart(part.Get());
    for (ULONG i = 0; i < frameCount; ++i)
        SetLookPart(overlayPart, static_cast<LONG>(i), false);
}

void LKnob::OnConditionsChanged(const RCPtr<LConditionsParam>& param) {
    if (!param)
        return;
    RCPtr<LControl> self(this);
    ULONG changed = param->previous ^ param->conditions;
    if ((changed & kLeftDrag) && (param->conditions & kLeftDrag)) {
        // Moves the press point into the knob's own coordinates.
        lastPoint = previousPoint =
            PointT<double>{pressPoint.x - rect.x, pressPoint.y - rect.y}.ToLong();
        if (radial)
            RadialGesture(lastPoint);
        pendingValue = -1.0;
        SendCapture(*this, true);
    } else if (changed & kLeftDrag) {
        // -1 means that nothing waits; the waiting value replaces what the drag set, before the
        // end of the capture is announced.
        if (applyPendingAtDragEnd && pendingValue >= 0 && pendingValue <= 1)
            LControl::SetValue(pendingValue);
        pendingValue = -1.0;
        SendCapture(*this, false);
    }
    if ((changed & kHasFocus) && !(param->conditions & kHasFocus) && keySeries) {
        keySeries = false;
        LNotificationDistributor::SendNotification(
            CreateNotification(u"NID_VALUE_CHANGE_KEY_UP", nullptr));
    }
    if (changed & (kHasFocus | kEnabled))
        UpdateOverlay(param->conditions);
}

void LKnob::OnMouseMoved(const RCPtr<LPointWithModifiersParam>& param) {
    if (!param || !leftDrag)
        return;
    if (radial)
        RadialGesture(param->GetPoint());
    else
        LinearGesture(param->GetPoint());
}

void LKnob::LinearGesture(const PointT<LONG>& p) {
    bool fine = false;
    if (LFrameworkApp* app = GetFrameworkApp()) {
        bool toggled = false;
        if (FAILED(app->GetKeyState(kVirtualKeyControl, fine, toggled)))
            fine = false;
    }
    double c = static_cast<double>(p.x) - lastPoint.x;
    double d = static_cast<double>(p.y) - lastPoint.y;
    // Right raises and down lowers, so right-down and left-up moves pull both ways. If this move
    // leans against the longer one since previousPoint, the axis it leans to is dropped: c = 2, d
    // = 3, t = 5 clears d and counts +2 instead of -1.
    double t =
        (static_cast<double>(p.x) - previousPoint.x) - (static_cast<double>(p.y) - previousPoint.y);
    // A diagonal move counts along one axis only.
    if (c > 0 && d > 0) {
        if (t > 0 && d > c)
            d = 0;
        else if (t < 0 && c > d)
            c = 0;
    } else if (c < 0 && d < 0) {
        if (t > 0 && d > c)
            c = 0;
        else if (t < 0 && c > d)
            d = 0;
    }
    double step = (c - d) / (linearFullRange - 1.0);
    double levels = linearFullRange - 1.0;
    if (fine) {
        step *= fineAdjustMultiplier;
        // Fine steps need a finer grid, or rounding would swallow them. With range 124 and
        // multiplier 0.25 a pixel is 0.25 / 123 = 0.00203, about one of 495 levels but only a
        // quarter of one of 123.
        levels = linearFullRange / fineAdjustMultiplier - 1.0;
    }
    double v = std::clamp(value + step, 0.0, 1.0);
    // A multiplier above the range leaves less than one level: the value is not quantized then.
    if (levels >= 1)
        v = RoundToWhole(levels * v) / levels;
    // The base method is named because the knob's own SetValue would park the value during the
    // drag.
    LControl::SetValue(v);
    previousPoint = lastPoint;
    lastPoint = p;
}

void LKnob::RadialGesture(const PointT<LONG>& p) {
    if (p == centre)
        return;
    // With y growing downwards, adding 90 puts 0 at the top and 90 at the right, clockwise.
    double a = NormalizedAngle(
        std::atan2(static_cast<double>(p.y) - centre.y, static_cast<double>(p.x) - centre.x) *
            180.0 / std::numbers::pi +
        90.0);
    double start = radialStartAngle;
    double end = radialEndAngle;
    // An arc from 225 to 135 becomes 225 to 495. A pointer at the top, 0, is lifted to 360 and
    // gives 135 / 270 = 0.5.
    if (end <= start)
        end += 360.0;
    if (a <= start)
        a += 360.0;
    double v;
    if (a >= start && a <= end) {
        v = (a - start) / (end - start);
        if (!(v >= 0 && v <= 1))
            return;
    } else {
        // The nearer half of the dead zone belongs to the end.
        v = a <= end + (start + 360.0 - end) / 2 ? 1.0 : 0.0;
    }
    LControl::SetValue(v);
}

void LKnob::StepByUnit(double units) {
    // Steps made during a drag do not add up, since each starts from the current value and
    // replaces the waiting one.
    SetValue(NormalizedFromValue(ValueFromNormalized(value) + units));
}

HRESULT LKnob::OnWheel(const RCPtr<LMouseWheelParam>& param) {
    if (!param)
        return 1;
    StepByUnit(param->code == 1 || param->code == 3 ? 1 : -1);
    return S_OK;
}

HRESULT LKnob::OnHorizontalWheel(const RCPtr<LMouseWheelParam>& param) {
    return OnWheel(param);
}

HRESULT LKnob::OnKeyDown(const RCPtr<LKeyParam>& key) {
    if (!key || (key->key.code & KeyCode::kNoKey))
        return 1;
    ULONG virtualKey = key->key.GetVirtualKey();
    if (virtualKey < kLeft || virtualKey > kDown)
        return 1;
    RCPtr<LControl> self(this);
    // Handled before the modifier test, so releasing an arrow ends the series even with Ctrl held.
    if (!(key->key.code & KeyCode::kPressed)) {
        keySeries = false;
        if (HasClientPools())
            LNotificationDistributor::SendNotification(CreateNotification(
                u"NID_VALUE_CHANGE_KEY_UP", RCPtr<LRefCountedObject>(key.Get())));
        return S_OK;
    }
    if (key->key.code & kModifierBits)
        return 1;
    // Repeated presses step each time but announce the series once.
    if (!keySeries) {
        keySeries = true;
        if (HasClientPools())
            LNotificationDistributor::SendNotification(CreateNotification(
                u"NID_VALUE_CHANGE_KEY_DOWN", RCPtr<LRefCountedObject>(key.Get())));
    }
    StepByUnit(virtualKey == kRight || virtualKey == kUp ? 1 : -1);
    return S_OK;
}

} // namespace VX
