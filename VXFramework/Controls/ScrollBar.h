// LScrollbar: the scroll bar a scroll view shows beside its client area ("hBar", "vBar"). Its
// value is the base control's normalized value (range 0 to 100 until the owner sets one); the
// owner writes how large a line and a page are and how much of the content is visible, then
// asks the bar to place its thumb again.
//
// The bar is assembled from skin children: "channel" (the track, whose client area the thumb
// travels in), the channel's child "thumb" (dragged), and the arrow buttons "dec" and "inc"
// (line steps with auto-repeat). A press in the channel beside the thumb pages toward the press
// and repeats while held; the channel's look 1 then covers the stretch being paged over. Keys a
// sibling left unhandled (arrows, Page Up/Down, Home, End) move the bar as its key mask allows.
// A value set by program while the thumb is dragged waits for the drag to end. Missing parts
// are tolerated. UI thread only.
#pragma once

#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/Controls/ValueControlTiming.h"

#include <cstdint>

namespace VX {

class LScrollbar : public LControl {
public:
    LScrollbar(const RCPtr<LControl>& parent, const Text& name);

    // Deferred while the thumb is dragged (the value is kept for the drag's end); otherwise
    // clamped, set and the thumb placed.
    double SetValue(double newValue) override;
    // The scaled value stays across the change (also when the range is refused: E_INVALIDARG).
    HRESULT SetRange(double minimum, double maximum, LONG scale) override;
    // The track from the channel, then the thumb.
    void EndChildLayout() override;
    // Repeated channel paging.
    void OnIdle() override;
    // Finds the parts and subscribes to them, derives the orientation from the arrow buttons,
    // answers every navigation key. E_FAIL when the base fails.
    HRESULT Initialize() override;
    // The parts take no focus; the thumb never gets shorter than it is thick.
    HRESULT OnCreated() override;

    // The thumb's length from visibleFraction, and its position from the value.
    void UpdateThumbPlacement();
    // The navigation keys the bar answers (bits: 0x01 Up, 0x02 Down, 0x04 Left, 0x08 Right,
    // 0x10 Page Up, 0x20 Page Down, 0x40 Home, 0x80 End). The first non-zero mask subscribes to
    // the parent's sibling keys. 0; E_INVALIDARG outside 0 to 255, nothing changed.
    HRESULT SetKeyMask(int32_t mask);

    bool IsVertical() const { return vertical != 0; }
    bool IsDragging() const { return dragging; }
    // 0 none, 1 toward the start, 2 toward the end.
    LONG GetPageDirection() const { return pageDirection; }
    double GetThumbLength() const { return thumbLength; }
    double GetTrackStart() const { return trackStart; }
    double GetTrackEnd() const { return trackEnd; }
    uint8_t GetKeyMask() const { return keyMask; }

    // Normalized steps of a line (arrow buttons, arrow keys) and of a page (channel, Page Up and
    // Page Down), and the visible part of the content (thumb length over track length).
    double lineStep = 0.02;
    double pageStep = 0.2;
    double visibleFraction = 0.1;

protected:
    ~LScrollbar() override;

    HRESULT OnChannelButton(const RCPtr<LNotificationDistributor>& sender,
                            const RCPtr<LNotification>& notification);
    HRESULT OnChannelHover(const RCPtr<LNotificationDistributor>& sender,
                           const RCPtr<LNotification>& notification);
    HRESULT OnThumbDrag(const RCPtr<LNotificationDistributor>& sender,
                        const RCPtr<LNotification>& notification);
    HRESULT OnThumbMove(const RCPtr<LNotificationDistributor>& sender,
                        const RCPtr<LNotification>& notification);
    HRESULT OnArrowRepeat(const RCPtr<LNotificationDistributor>& sender,
                          const RCPtr<LNotification>& notification);
    HRESULT OnSiblingKey(const RCPtr<LNotificationDistributor>& sender,
                         const RCPtr<LNotification>& notification);

private:
    // The thumb's coordinate along the bar, in the channel's client area.
    double ThumbPosition() const;
    // The thumb's free travel: trackEnd - trackStart - thumbLength (0 or less: none).
    double FreeTravel() const { return trackEnd - trackStart - thumbLength; }
    // Moves the thumb along the bar to a coordinate of the channel's client area.
    void MoveThumbTo(double position);
    // The thumb's position from the value (nothing while dragging).
    void PlaceThumb();
    // The side of the thumb a point along the bar (channel client coordinates) lies on: 1 before
    // it, 2 after it, 0 on it or outside the track.
    LONG SideOf(double point) const;
    // The pointer's coordinate along the bar in the channel's client area.
    double PointerAlongChannel() const;
    // Whether the pointer hovers the channel on the side being paged toward.
    bool PointerOnPagingSide() const;
    void PageStep();
    void UpdateChannelLook();
    void StopPaging();

    RCPtr<LNotificationHandler<LScrollbar>> barHandler;
    LONG vertical = 1;
    RCPtr<LControl> channel;
    RCPtr<LControl> thumb;
    RCPtr<LControl> dec;
    RCPtr<LControl> inc;
    double minThumbLength = 10.0;
    double thumbLength = 0;
    double trackStart = 0;
    double trackEnd = 0;
    double trackOrigin = 0;
    bool dragging = false;
    PointT<LONG> grabOffset{0, 0};
    LONG pageDirection = 0;
    // Paging: from the press to the first repeat, and between repeats (seconds).
    double pageInterval = 0.2;
    double pageDelay = 0.4;
    RepeatCountdown pageRepeat;
    double pendingValue = -1.0;
    uint8_t keyMask = 0;
    bool siblingKeysBound = false;
};

} // namespace VX
