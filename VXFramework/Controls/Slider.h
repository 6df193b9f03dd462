// LSlider: a value control whose thumb moves along a straight track between two skin markers,
// "thumbStart" (value 0) and "thumbEnd" (value 1), both hidden once the slider is created. The
// track runs from the top-left corner of one marker to that of the other and may be horizontal,
// vertical or oblique; the thumb's top-left corner always lies on it. The thumb ("thumb") is a
// copy of "thumbStart" that the slider generates, unless an owner attaches its own.
//
// The user drags the thumb (the pointer is projected onto the track), holds the track to page
// toward the pointer (after 0.3 s, then every 0.1 s), clicks it for one page step, turns the
// wheel or presses the arrow keys (one range unit a step). The value is the base control's
// normalized value, by default over the range 0 to 127, linear; the square law makes the value
// the square of the position along the track. A value set by program while the thumb is
// dragged waits for the drag to end. Looks: 0 normal, 1 focus inside, 2 disabled. UI thread
// only.
#pragma once

#include "VXFramework/Controls/Panel.h"
#include "VXFramework/Controls/ValueControlTiming.h"

namespace VX {

class LSlider : public LPanel {
public:
    LSlider(const RCPtr<LControl>& parent, const Text& name);

    // Deferred while the thumb is dragged; else the base operation and the thumb placed.
    double SetValue(double newValue) override;
    // Finds an attached "thumb" and places it (no extent update of the slider's own).
    void EndChildLayout() override;
    // Track paging on press and release, the end of a key series and the track's look.
    void OnConditionsChanged(const RCPtr<LConditionsParam>& param) override;
    // One range unit up (codes 1 and 3) or down (0 and 2); handled (0).
    HRESULT OnWheel(const RCPtr<LMouseWheelParam>& param) override;
    HRESULT OnHorizontalWheel(const RCPtr<LMouseWheelParam>& param) override;
    // One page step toward the click point.
    void OnLeftClicked(const RCPtr<LMouseButtonParam>& param) override;
    // The arrow keys without modifiers step by one range unit; the rest go to the panel.
    void OnChildKey(const RCPtr<LKeyParam>& key) override;
    // Repeated paging while the track is held.
    void OnIdle() override;
    // Finds the markers, generates the thumb and subscribes to it, range 0 to 127 linear, drag
    // threshold 0. E_FAIL when the panel fails.
    HRESULT Initialize() override;
    // A child without descriptor is accepted only under the name "thumb", placed as the
    // generated thumb would be; any other gives E_FAIL.
    HRESULT AttachChild(const RCPtr<LControl>& child,
                        const RCPtr<LControlDescriptor>& childDescriptor) override;
    // Hides the markers, takes the point of the thumb that follows the pointer when paging.
    HRESULT OnCreated() override;

    // 1 when unchanged; else switches the square law, places the thumb and gives 0.
    HRESULT SetQuadratic(bool quadratic);
    bool IsQuadratic() const { return squareLaw; }
    // Places the thumb from the value (nothing while dragging).
    void UpdateThumbPlacement();

    bool IsDragging() const { return dragging; }
    bool IsPaging() const { return paging; }
    const RCPtr<LControl>& GetThumb() const { return thumb; }

    // Step of track paging, normalized.
    double pageStep = 0.1;
    // A value set during a drag is applied when it ends; with sendFinalValueAtDragEnd one equal
    // to the current value is still reported.
    bool applyPendingAtDragEnd = true;
    bool sendFinalValueAtDragEnd = false;

protected:
    ~LSlider() override;

    HRESULT OnThumbDrag(const RCPtr<LNotificationDistributor>& sender,
                        const RCPtr<LNotification>& notification);
    HRESULT OnThumbMove(const RCPtr<LNotificationDistributor>& sender,
                        const RCPtr<LNotification>& notification);

private:
    // The thumb's layout: thumbStart's, undocked, tab stop 0, relative positions and anchors 0.
    RCPtr<LLayoutDescriptor> ThumbLayout() const;
    // Subscribes to the thumb's moves and drag conditions; it keeps its pressed look outside.
    void BindThumb();
    // The track's ends: the markers' top-left corners, rounded.
    PointT<double> TrackStart() const;
    PointT<double> TrackEnd() const;
    // The track's length between the markers' top-left corners (0 when they coincide).
    double TrackLength() const;
    // The thumb's top-left corner, rounded.
    PointT<double> ThumbCorner() const;
    void MoveThumbTo(const PointT<double>& corner);
    // A dragged pointer point (slider coordinates, less the grab offset) on the track.
    PointT<double> Project(const PointT<double>& point) const;
    // The value the thumb's position stands for; nothing on a track without length.
    void ValueFromThumb();
    // A point local to the slider, in the coordinates of its children.
    PointT<double> ToTrack(const PointT<double>& local);
    // One page step toward a point (slider coordinates).
    void PageToward(const PointT<double>& point);
    // The value one range unit up or down.
    double UnitStep(double direction) const;
    void SendKeyUp(const RCPtr<LRefCountedObject>& key);

    RCPtr<LNotificationHandler<LSlider>> sliderHandler;
    RCPtr<LControl> thumb;
    RCPtr<LControl> thumbStart;
    RCPtr<LControl> thumbEnd;
    bool dragging = false;
    PointT<LONG> grabOffset{0, 0};
    bool paging = false;
    RepeatCountdown pageRepeat;
    double pendingValue = -1.0;
    bool keySeries = false;
    bool squareLaw = false;
    PointT<LONG> grabCentre{0, 0};
};

} // namespace VX
