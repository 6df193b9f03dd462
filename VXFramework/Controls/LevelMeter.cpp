/*
 * Turns a level, a peak and a clip count into the state of three child controls. Initialize finds
 * the children by name and OnCreated then reads their rectangles and layout records once, so
 * levels can be placed properly only after both have run in that order. A value change in the base
 * control and SetLevelAndPeak both end in SetLevels, which places the bar and the marker. The clip
 * light's own value holds whether it is lit; clipCount and clipLatch only decide when SetLevels
 * changes it.
 */
#include "VXFramework/Controls/LevelMeter.h"

#include "VXFramework/Utilities/Geometry/Conversions.h"

namespace VX {

LLevelMeter::LLevelMeter(const RCPtr<LControl>& parent, const Text& name)
    : LControl(parent, name) {}

LLevelMeter::~LLevelMeter() {
    meterHandler = nullptr;
}

HRESULT LLevelMeter::Initialize() {
    HRESULT result = LControl::Initialize();
    meterHandler = LNotificationHandler<LLevelMeter>::Create(this);
    if (meterHandler)
        JoinHandlerChain(meterHandler);
    peakMarker = FindChild(u"peakLo");
    if (peakMarker)
        peakMarker->SetUseParentToolTip(true);
    activeOverlay = FindChild(u"activeOverlay");
    if (activeOverlay)
        activeOverlay->SetUseParentToolTip(true);
    clipLight = FindChild(u"clipButton");
    return result;
}

HRESULT LLevelMeter::OnCreated() {
    RCPtr<LControl> self(this);
    // A square meter counts as horizontal. The axis is fixed here, so a later resize does not
    // change it.
    vertical = rect.height > rect.width;
    if (peakMarker) {
        peakMarker->SetVisible(false);
        peakMarker->SetNotFocusable(true);
        peakLoPosition = {peakMarker->GetRect().x, peakMarker->GetRect().y};
        if (const RCPtr<LLayoutDescriptor>& placement = peakMarker->GetLayout()) {
            peakLoRecord[0] = placement->xPosition.abs;
            peakLoRecord[1] = placement->yPosition.abs;
        }
        if (const RCPtr<LControl>& peakHi = FindChild(u"peakHi")) {
            peakHi->SetVisible(false);
            peakHi->SetNotFocusable(true);
            peakHiPosition = {peakHi->GetRect().x, peakHi->GetRect().y};
        } else {
            // Without "peakHi" there is no span to scale a peak over, so the marker, already
            // hidden above, is dropped and SetLevels skips it.
            peakMarker = nullptr;
        }
    }
    if (activeOverlay) {
        activeOverlay->SetVisible(false);
        activeOverlay->SetNotFocusable(true);
    }
    if (clipLight)
        clipLight->SetNotFocusable(true);
    SetNotFocusable(true);
    OnValueChanged();
    return S_OK;
}

void LLevelMeter::OnValueChanged() {
    // SetLevels stores the level through the base control, which can call back here. The flag
    // stops that call from starting a second SetLevels with peak 0.
    if (!inSetLevels)
        SetLevels(value, 0.0, clipCount);
}

HRESULT LLevelMeter::SetLevelAndPeak(double level, double peak) {
    return SetLevels(level, peak, clipCount);
}

HRESULT LLevelMeter::SetLevels(double level, double peak, LONG count) {
    RCPtr<LControl> self(this);
    if (RCPtr<LControl> light = clipLight) {
        // With a stored count of 3, a call with 4 lights the light and the next call with 4
        // darkens it unless latched. A lower count lights it too.
        if (count != clipCount)
            light->SetValue(1.0);
        else if (!clipLatch)
            light->SetValue(0.0);
    }
    clipCount = count;
    inSetLevels = true;
    LControl::SetValue(level);
    inSetLevels = false;
    const LONG axis = vertical ? 1 : 0;
    // The stored value: the level clamped to 0..1 (a level that is not a number changed
    // nothing).
    if (RCPtr<LControl> overlay = activeOverlay) {
        // At value 0.75 a vertical meter 200 high gets an overlay of 50 and a horizontal one 200
        // wide gets 150.
        double length = RoundToWhole(vertical ? rect.height * (1 - value) : rect.width * value);
        if (length < 1) {
            overlay->SetVisible(false);
        } else if (const RCPtr<LLayoutDescriptor>& placement = overlay->GetLayout()) {
            overlay->SetVisible(true);
            LPositionSpec position;
            LSizeSpec size;
            placement->GetAxis(axis, position, size);
            const LSizeSpec placed{LSizeSpec::kSelf, {}, 0, length};
            if (!(size == placed))
                overlay->SetAxisPlacement(axis, position, placed);
        }
    }
    if (RCPtr<LControl> marker = peakMarker) {
        // The span is signed. With "peakLo" at y 180 and "peakHi" at y 20 it is -160, so peak 0.5
        // gives an offset of -80 and the marker moves up.
        double span =
            vertical ? peakHiPosition.y - peakLoPosition.y : peakHiPosition.x - peakLoPosition.x;
        double offset = RoundToWhole(span * peak);
        if (offset == 0) {
            marker->SetVisible(false);
        } else if (const RCPtr<LLayoutDescriptor>& placement = marker->GetLayout()) {
            marker->SetVisible(true);
            LPositionSpec position;
            LSizeSpec size;
            placement->GetAxis(axis, position, size);
            // Counted from the recorded start and not from the current position, so repeated peaks
            // do not add up.
            const double placedAt = peakLoRecord[axis] + offset;
            if (position.abs != placedAt) {
                position.abs = placedAt;
                marker->SetAxisPlacement(axis, position, size);
            }
        }
    }
    return S_OK;
}

HRESULT LLevelMeter::SetClipLatch(bool latch) {
    RCPtr<LControl> light = clipLight;
    if (!light)
        return E_FAIL;
    RCPtr<LControl> self(this);
    // Comes before the comparison, so a call with the current latch state still resets a lit
    // light.
    light->SetValue(0.0);
    if (latch == clipLatch)
        return S_OK;
    clipLatch = latch;
    RCPtr<LNotificationDistributor> sender(light.Get());
    if (!meterHandler)
        return S_OK;
    if (latch) {
        meterHandler->AddHandler(&LLevelMeter::OnClipLightClicked, sender, u"NID_LEFT_CLICK", 0);
    } else {
        meterHandler->RemoveHandler(sender, u"NID_LEFT_CLICK");
        UnregisterForNotification(sender, GetNotificationID(u"NID_LEFT_CLICK"));
    }
    return S_OK;
}

bool LLevelMeter::IsClipLit() {
    return clipLight && clipLight->GetValue() >= 0.5;
}

LONG LLevelMeter::GetClipCount() {
    return clipCount;
}

// Leaves the light alone. The next SetLevels compares with this count, so passing the same count
// there does not light it.
void LLevelMeter::SetClipCount(LONG count) {
    clipCount = count;
}

HRESULT LLevelMeter::OnClipLightClicked(const RCPtr<LNotificationDistributor>&,
                                        const RCPtr<LNotification>&) {
    if (IsClipLit()) {
        RCPtr<LControl> self(this);
        RCPtr<LControl>(clipLight)->SetValue(0.0);
        LNotificationDistributor::SendNotification(
            CreateNotification(u"NID_CLIPLIGHT_UNLATCHED", nullptr));
    }
    return 1;
}

} // namespace VX
