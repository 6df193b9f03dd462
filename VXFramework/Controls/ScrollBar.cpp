/*
 * Keeps a value from 0 to 1 and the place of a thumb on a track in step. Arrows, navigation keys
 * and presses on the channel change the value through SetValue, which clamps it and then places
 * the thumb; a thumb drag goes the other way and works out the value from the thumb's place. While
 * a drag lasts, SetValue only stores what it is given, and the end of the drag applies it. Track
 * and thumb lengths come from EndChildLayout, which relies on the orientation found in Initialize.
 */
#include "VXFramework/Controls/ScrollBar.h"

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/Controls/Button.h"
#include "VXFramework/Renderer/RectList.h"
#include "VXFramework/Utilities/Geometry/Conversions.h"

#include <algorithm>
#include <cmath>

namespace VX {

namespace {

constexpr ULONG kCaptureBit = 0x8;
constexpr ULONG kLeftDownBit = 0x10;
constexpr ULONG kLeftDragBit = 0x80;
constexpr ULONG kHoverBit = 0x1000;

// The navigation keys a bar answers: the key's code as a press without modifiers, its mask bit,
// the orientation it needs (0 vertical, 1 horizontal, 2 either) and what it does.
enum class KeyAction { kLineBack, kLineOn, kPageBack, kPageOn, kStart, kEnd };
struct NavigationKey {
    ULONG virtualKey;
    uint8_t bit;
    LONG orientation;
    KeyAction action;
};
constexpr NavigationKey kNavigationKeys[] = {
    {0x26, 0x01, 0, KeyAction::kLineBack}, {0x28, 0x02, 0, KeyAction::kLineOn},
    {0x25, 0x04, 1, KeyAction::kLineBack}, {0x27, 0x08, 1, KeyAction::kLineOn},
    {0x21, 0x10, 0, KeyAction::kPageBack}, {0x22, 0x20, 0, KeyAction::kPageOn},
    {0x24, 0x40, 2, KeyAction::kStart},    {0x23, 0x80, 2, KeyAction::kEnd},
};

LConditionsParam* ConditionsOf(const RCPtr<LNotification>& notification) {
    return notification ? dynamic_cast<LConditionsParam*>(notification->GetParameter().Get())
                        : nullptr;
}

// True only for the change itself: with bit 0x10, going from 0 to 0x10 counts, while a later
// notification with the bit in both states does not.
bool NewlySet(const LConditionsParam& param, ULONG bit) {
    return (param.conditions & bit) && !(param.previous & bit);
}

bool NewlyCleared(const LConditionsParam& param, ULONG bit) {
    return !(param.conditions & bit) && (param.previous & bit);
}

} // namespace

LScrollbar::LScrollbar(const RCPtr<LControl>& parent, const Text& name) : LControl(parent, name) {
    // The base is called by name to skip the override, which would rescale the value and try to
    // place a thumb that Initialize has yet to find.
    LControl::SetRange(0, 100, 0);
}

LScrollbar::~LScrollbar() {
    barHandler = nullptr;
}

HRESULT LScrollbar::Initialize() {
    if (FAILED(LControl::Initialize()))
        return E_FAIL;
    barHandler = LNotificationHandler<LScrollbar>::Create(this);
    JoinHandlerChain(barHandler);
    channel = FindChild(u"channel");
    if (channel) {
        RCPtr<LNotificationDistributor> from(channel.Get());
        barHandler->AddHandler(&LScrollbar::OnChannelButton, from,
                               u"NID_LEFT_DRAG_CONDITION_CHANGE", 0);
        barHandler->AddHandler(&LScrollbar::OnChannelHover, from, u"NID_HOVER_CONDITION_CHANGE", 0);
        // The thumb is looked for inside the channel, so a bar without a channel has no thumb
        // either.
        thumb = channel->FindChild(u"thumb");
    }
    if (thumb) {
        RCPtr<LNotificationDistributor> from(thumb.Get());
        barHandler->AddHandler(&LScrollbar::OnThumbMove, from, u"NID_MOUSE_MOVE", 0);
        barHandler->AddHandler(&LScrollbar::OnThumbDrag, from, u"NID_LEFT_DRAG_CONDITION_CHANGE",
                               0);
        if (auto* button = dynamic_cast<LButton*>(thumb.Get()))
            button->SetKeepPressedOutside(true);
    }
    dec = FindChild(u"dec");
    inc = FindChild(u"inc");
    for (const RCPtr<LControl>& arrow : {dec, inc}) {
        if (!arrow)
            continue;
        barHandler->AddHandler(&LScrollbar::OnArrowRepeat,
                               RCPtr<LNotificationDistributor>(arrow.Get()),
                               u"NID_BUTTON_AUTOREPEAT", 0);
        if (auto* button = dynamic_cast<LButton*>(arrow.Get()))
            button->SetAutoRepeat(true);
    }
    if (dec && inc) {
        const RectT<double>& from = dec->GetRect();
        const RectT<double>& to = inc->GetRect();
        // The orientation follows from where the arrows lie. With dec at 0,0 and inc at 0,180 the
        // test is 0 <= 180 and the bar is vertical; with inc at 180,0 it is horizontal. This must
        // precede EndChildLayout, which measures along that axis.
        vertical = (to.x - from.x) <= (to.y - from.y) ? 1 : 0;
    }
    EndChildLayout();
    // Turns on all eight navigation keys. It needs barHandler, since SetKeyMask binds the key
    // handlers to it.
    SetKeyMask(255);
    return S_OK;
}

HRESULT LScrollbar::OnCreated() {
    LControl::OnCreated();
    SetNotFocusable(true);
    for (const RCPtr<LControl>& part : {dec, inc, channel, thumb})
        if (part)
            RCPtr<LControl>(part)->SetNotFocusable(true);
    // The thumb's thickness across the bar becomes its least length, so a small visible fraction
    // shrinks it to a square at most. It is taken before EndChildLayout, which uses it.
    if (thumb)
        minThumbLength = vertical ? thumb->GetRect().width : thumb->GetRect().height;
    EndChildLayout();
    return S_OK;
}

double LScrollbar::SetValue(double newValue) {
    // The pointer holds the thumb during a drag, so a value from elsewhere waits for the release
    // and the caller gets the current value back.
    if (dragging) {
        pendingValue = newValue;
        return value;
    }
    RCPtr<LControl> self(this);
    double stored = LControl::SetValue(std::clamp(newValue, 0.0, 1.0));
    PlaceThumb();
    return stored;
}

HRESULT LScrollbar::SetRange(double minimum, double maximum, LONG scale) {
    RCPtr<LControl> self(this);
    // Keeps the scaled value rather than the fraction: on linear ranges, 0.5 of 0 to 100 is 50,
    // which becomes 0.25 of 0 to 200. It is read before the base changes the range.
    double scaled = ValueFromNormalized(value);
    HRESULT result = LControl::SetRange(minimum, maximum, scale);
    SetValue(NormalizedFromValue(scaled));
    return result;
}

void LScrollbar::EndChildLayout() {
    LControl::EndChildLayout();
    if (!thumb || !channel)
        return;
    RectT<double> client = channel->GetLookRect(0);
    const RectT<double>& box = channel->GetRect();
    // The origin is in the bar's coordinates, while trackStart and trackEnd count from 0 inside
    // the channel, as thumb positions do. Pointer positions given in the bar's coordinates must
    // have the origin taken off first.
    trackOrigin = vertical ? box.y + client.y : box.x + client.x;
    trackStart = 0;
    trackEnd = vertical ? client.height : client.width;
    UpdateThumbPlacement();
}

void LScrollbar::UpdateThumbPlacement() {
    if (!thumb || !thumb->GetLayout())
        return;
    RCPtr<LControl> self(this);
    // A track of 200 with a quarter visible gives 50. With a twentieth visible it gives 10, and a
    // least length of 16 wins. The thumb is placed afterwards because its free travel depends on
    // this length.
    double wanted = std::max(minThumbLength, (trackEnd - trackStart) * visibleFraction);
    thumbLength = std::floor(ToDoubleCoordinate(wanted) + 0.5);
    LONG axis = vertical ? 1 : 0;
    LPositionSpec position;
    LSizeSpec size;
    thumb->GetLayout()->GetAxis(axis, position, size);
    if (size.abs != thumbLength) {
        size.abs = thumbLength;
        RCPtr<LControl>(thumb)->SetAxisPlacement(axis, position, size);
    }
    PlaceThumb();
}

double LScrollbar::ThumbPosition() const {
    return vertical ? thumb->GetRect().y : thumb->GetRect().x;
}

void LScrollbar::MoveThumbTo(double position) {
    if (position == ThumbPosition())
        return;
    LONG axis = vertical ? 1 : 0;
    LPositionSpec placement;
    LSizeSpec size;
    thumb->GetLayout()->GetAxis(axis, placement, size);
    placement.abs = position;
    RCPtr<LControl>(thumb)->SetAxisPlacement(axis, placement, size);
}

void LScrollbar::PlaceThumb() {
    if (!thumb || !thumb->GetLayout() || dragging)
        return;
    // A thumb that fills the track (or more) has no travel: it sits at the track's start.
    double free = FreeTravel();
    // With free travel 150 and the track starting at 0, value 0.5 puts the thumb at 75.
    MoveThumbTo(free > 0 ? RoundToWhole(trackStart + free * value) : trackStart);
}

LONG LScrollbar::SideOf(double point) const {
    if (!thumb)
        return 0;
    double start = ThumbPosition();
    // Gives 1 before the thumb, 2 after it and 0 on it or off the track. For a track of 200 with
    // the thumb at 75 and 50 long, 60 gives 1, 100 gives 0 and 125 gives 2; the thumb's two end
    // points count as track.
    if (trackStart <= point && point <= start)
        return 1;
    if (start + thumbLength <= point && point <= trackEnd)
        return 2;
    return 0;
}

double LScrollbar::PointerAlongChannel() const {
    const RCPtr<LRootWindow>& window = RCPtr<LControl>(channel)->GetRootHostRef();
    // Without a window the result is -1, which lies before the track, so SideOf answers 0.
    if (!window)
        return -1;
    PointT<LONG> cursor = window->GetCursorPos();
    PointT<double> origin = channel->GetRectInRoot();
    RectT<double> client = channel->GetLookRect(0);
    const PointT<double>& scrolled = channel->GetScrollOffset();
    return vertical ? cursor.y - origin.y - client.y + scrolled.y
                    : cursor.x - origin.x - client.x + scrolled.x;
}

bool LScrollbar::PointerOnPagingSide() const {
    // Paging goes on only while the pointer is over the channel and still on the side that was
    // pressed. Once the thumb arrives under the pointer this turns false, so the thumb does not
    // run past it.
    return channel && pageDirection != 0 && (channel->GetConditions() & kHoverBit) &&
           SideOf(PointerAlongChannel()) == pageDirection;
}

void LScrollbar::PageStep() {
    SetValue(value + (pageDirection == 1 ? -pageStep : pageStep));
}

void LScrollbar::UpdateChannelLook() {
    if (!channel)
        return;
    RCPtr<LControl> part = channel;
    if (!PointerOnPagingSide()) {
        part->ClearAllLookRegions();
        part->SetLookWeight(0, 1, true);
        return;
    }
    RectT<double> client = part->GetLookRect(0);
    double clientStart = vertical ? client.y : client.x;
    double clientEnd = clientStart + (vertical ? client.height : client.width);
    double scrolled = vertical ? part->GetScrollOffset().y : part->GetScrollOffset().x;
    double thumbStart = clientStart + ThumbPosition() - scrolled;
    // The region covers the channel between the thumb and the end that paging heads for. With the
    // client area from 0 to 200 and the thumb from 75 to 125, direction 1 gives 0 to 75 and
    // direction 2 gives 125 to 200.
    double from = pageDirection == 1 ? clientStart : thumbStart + thumbLength;
    double to = pageDirection == 1 ? thumbStart : clientEnd;
    LONG across = RoundToLong(vertical ? part->GetRect().width : part->GetRect().height);
    LRectList region;
    if (vertical)
        region.AddRect(0, RoundToLong(from), across, RoundToLong(to));
    else
        region.AddRect(RoundToLong(from), 0, RoundToLong(to), across);
    region.Normalize();
    part->SetLookWeight(1, 1, false);
    part->SetLookRegion(1, region);
    part->SetLookRegionExclusive(0, 1);
}

void LScrollbar::StopPaging() {
    // Cleared before the look is updated, so that UpdateChannelLook takes its branch for no paging
    // and removes the region. EndIdle answers the BeginIdle made at the press.
    pageDirection = 0;
    UpdateChannelLook();
    EndIdle();
}

void LScrollbar::OnIdle() {
    if (pageDirection == 0)
        return;
    RCPtr<LControl> self(this);
    // Away from the paging side the countdown stands still.
    if (!pageRepeat.Tick(PointerOnPagingSide(), pageInterval))
        return;
    PageStep();
    UpdateChannelLook();
}

HRESULT LScrollbar::OnChannelButton(const RCPtr<LNotificationDistributor>&,
                                    const RCPtr<LNotification>& notification) {
    LConditionsParam* param = ConditionsOf(notification);
    if (!param || !thumb)
        return 1;
    RCPtr<LControl> self(this);
    if (NewlySet(*param, kLeftDownBit) && pageDirection == 0) {
        // The press point is in the bar's client coordinates.
        double along = (vertical ? param->point.y : param->point.x) - trackOrigin;
        pageDirection = SideOf(along);
        if (pageDirection == 0)
            return 1;
        PageStep();
        UpdateChannelLook();
        // The first page step is made at the press itself; the repeats wait for pageDelay and then
        // follow at pageInterval from OnIdle.
        pageRepeat.Start(pageDelay);
        BeginIdle();
    } else if (NewlyCleared(*param, kCaptureBit) && pageDirection != 0) {
        StopPaging();
    }
    return 1;
}

HRESULT LScrollbar::OnChannelHover(const RCPtr<LNotificationDistributor>&,
                                   const RCPtr<LNotification>& notification) {
    LConditionsParam* param = ConditionsOf(notification);
    if (!param || pageDirection == 0)
        return 1;
    RCPtr<LControl> self(this);
    if (NewlySet(*param, kHoverBit))
        pageRepeat.tickTime = ApplicationTime();
    UpdateChannelLook();
    return 1;
}

HRESULT LScrollbar::OnThumbDrag(const RCPtr<LNotificationDistributor>&,
                                const RCPtr<LNotification>& notification) {
    LConditionsParam* param = ConditionsOf(notification);
    if (!param || !thumb)
        return 1;
    RCPtr<LControl> self(this);
    if (NewlySet(*param, kLeftDragBit)) {
        dragging = true;
        const RectT<double>& box = thumb->GetRect();
        // Remembers where in the thumb it was gripped: a press at 90 on a thumb at 75 gives 15,
        // which OnThumbMove takes off again so that the thumb does not jump to the pointer.
        grabOffset = PointT<double>{param->point.x - box.x, param->point.y - box.y}.ToLong();
        pendingValue = -1.0;
    } else if (NewlyCleared(*param, kLeftDragBit) && dragging) {
        dragging = false;
        // -1 means that no value arrived during the drag. A stored value outside 0 to 1 is dropped
        // here, not clamped as SetValue would do.
        if (pendingValue >= 0 && pendingValue <= 1)
            LControl::SetValue(pendingValue);
        pendingValue = -1.0;
        PlaceThumb();
    }
    return 1;
}

HRESULT LScrollbar::OnThumbMove(const RCPtr<LNotificationDistributor>&,
                                const RCPtr<LNotification>& notification) {
    auto* point =
        notification ? dynamic_cast<LPointParam*>(notification->GetParameter().Get()) : nullptr;
    double free = FreeTravel();
    // Without free travel a drag changes nothing (the value would divide by zero).
    if (!point || !dragging || !thumb || !(free > 0))
        return 1;
    RCPtr<LControl> self(this);
    double local = vertical ? point->y : point->x;
    double grab = vertical ? grabOffset.y : grabOffset.x;
    // The pointer comes relative to the thumb, so the thumb's position is added to get the place
    // on the track. With the thumb at 75, grip 15 and pointer at 25, the new place is 85; with
    // free travel 150 that is a value of about 0.567.
    double wanted = RoundToWhole(local + ThumbPosition()) - grab;
    double position = std::clamp(wanted, trackStart, trackEnd - thumbLength);
    if (position == ThumbPosition())
        return 1;
    MoveThumbTo(position);
    // The base is called directly, because this class's SetValue would only store the value while
    // dragging. The value is worked out from where the thumb really ended up after the move.
    LControl::SetValue(std::clamp((ThumbPosition() - trackStart) / free, 0.0, 1.0));
    return 1;
}

HRESULT LScrollbar::OnArrowRepeat(const RCPtr<LNotificationDistributor>& sender,
                                  const RCPtr<LNotification>&) {
    RCPtr<LControl> self(this);
    if (dec && sender.Get() == static_cast<LNotificationDistributor*>(dec.Get()))
        SetValue(value - lineStep);
    else if (inc && sender.Get() == static_cast<LNotificationDistributor*>(inc.Get()))
        SetValue(value + lineStep);
    return 1;
}

HRESULT LScrollbar::SetKeyMask(int32_t mask) {
    if (mask < 0 || mask > 0xFF)
        return E_INVALIDARG;
    // The handlers are bound once, on the first change from 0 to a mask that is not 0. Setting 0
    // later leaves them bound, and OnSiblingKey then ignores the keys because no bit matches.
    if (mask != 0 && keyMask == 0 && !siblingKeysBound && barHandler) {
        if (parent)
            barHandler->AddHandler(&LScrollbar::OnSiblingKey,
                                   RCPtr<LNotificationDistributor>(parent.Get()),
                                   u"NID_SIBLING_KEY", 0);
        barHandler->AddDirectHandler(&LScrollbar::OnSiblingKey, u"NID_SIBLING_KEY");
        siblingKeysBound = true;
    }
    keyMask = static_cast<uint8_t>(mask);
    return S_OK;
}

HRESULT LScrollbar::OnSiblingKey(const RCPtr<LNotificationDistributor>&,
                                 const RCPtr<LNotification>& notification) {
    auto* offered = notification
                        ? dynamic_cast<LSiblingKeyParam*>(notification->GetParameter().Get())
                        : nullptr;
    // The result is 0 either way, so that the base still offers the key to the bar's own hot
    // keys.
    if (!offered || !IsVisible(true))
        return 0;
    const NavigationKey* found = nullptr;
    for (const NavigationKey& key : kNavigationKeys)
        if (offered->key.code == (KeyCode::kPressed | key.virtualKey << 16))
            found = &key;
    // The orientation must fit as well: a vertical bar ignores 0x25 and 0x27 even with their mask
    // bits set, and leaves them for others, while 0x24 and 0x23 work on both kinds.
    if (!found || !(keyMask & found->bit) ||
        (found->orientation != 2 && found->orientation != (vertical ? 0 : 1)))
        return 0;
    RCPtr<LControl> self(this);
    switch (found->action) {
    case KeyAction::kLineBack:
        SetValue(value - lineStep);
        break;
    case KeyAction::kLineOn:
        SetValue(value + lineStep);
        break;
    case KeyAction::kPageBack:
        SetValue(value - pageStep);
        break;
    case KeyAction::kPageOn:
        SetValue(value + pageStep);
        break;
    case KeyAction::kStart:
        SetValue(0);
        break;
    case KeyAction::kEnd:
        SetValue(1);
        break;
    }
    // Marks the key as taken even if the value already stood at its end and did not change.
    offered->unconsumed = 0;
    return 0;
}

} // namespace VX
