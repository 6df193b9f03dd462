// LScrollView: the scrolling container. Its children are its content, which may be larger than
// the visible area; the view keeps the content's size (the client extent, optionally computed
// from the undocked children), shows the bars "hBar" and "vBar" (and sizes the "corner" part)
// when the content does not fit, keeps the bars' ranges, steps and values in step with the
// extent and the scroll offset, and turns bar movements and wheel turns into scroll offsets.
//
// Feedback between bar layout, child layout and scrolling is cut by three flags, each set and
// cleared within one call: layingOutBars, inScrollOffset and inRectChange. The bars' value
// notifications are muted while the view itself moves them. UI thread only.
#pragma once

#include "VXFramework/ControlBase/Control.h"
#include "VXFramework/Controls/ScrollBar.h"

namespace VX {

class LScrollView : public LControl {
public:
    LScrollView(const RCPtr<LControl>& parent, const Text& name);

    // LControl's operations this view replaces.
    void BeginChildLayout() override;
    void EndChildLayout() override;
    void OnClientAreaChanged(const PointT<double>& oldOffset,
                             const PointT<double>& newOffset) override;
    LONG AddChildDirtyArea(const RCPtr<LControl>& child) override;
    void SetScrollOffset(const PointT<double>& offset) override;
    // (0, 0, extent - visible size) per axis, not below 0; 2^52 on an axis whose extent is 0 or
    // less.
    HRESULT GetScrollLimits(RectT<double>& limits, const RCPtr<LControl>& asking) override;
    // The client area without the room of the shown bars.
    RectT<double> GetClientRect() override;
    void OnConditionsChanged(const RCPtr<LConditionsParam>& param) override;
    void OnChildRemoved(const RCPtr<LControl>& child, LONG index) override;
    HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor) override;
    HRESULT OnWheel(const RCPtr<LMouseWheelParam>& param) override;
    HRESULT OnHorizontalWheel(const RCPtr<LMouseWheelParam>& param) override;
    HRESULT Initialize() override;
    HRESULT ApplyProperties() override;
    RectT<double> GetVisibleClientRect() override;

    // Added operations: after every stored extent change (lays the bars out); after the client
    // area changed size; after a bar was shown or hidden (0 horizontal, 1 vertical).
    virtual void UpdateClientExtent();
    virtual void OnClientRectChanged();
    virtual void OnScrollBarShown(LONG axis);

    // mode bit 1: the X extent follows the content, bit 2: the Y extent; extra is added to the
    // automatic extent. (0, 0, 0) switches automatic extents off. 0.
    HRESULT SetClientExtent(LONG mode, LONG extraX, LONG extraY);
    // 1 when both values are within 2.220446049250313e-15 of the stored extent; else stores it,
    // lays the bars out, sends "NID_CLIENT_EXTENT_CHANGE" and gives 0.
    HRESULT NotifyClientExtentChange(const PointT<double>& extent);
    // 1 when automatic extents are off; else NotifyClientExtentChange's result (0 for a mode
    // other than 1, 2, 3).
    HRESULT UpdateAutoClientExtent();
    // The right and bottom edges of the children not docked on that axis (0 when none).
    PointT<double> GetContentExtent() const;
    // The room the bars take: the corner's size, else the vertical bar's width and the
    // horizontal bar's height.
    PointT<double> GetBarThickness() const;
    // Shows the bars the extent needs; 1 when called again from inside, else 0.
    HRESULT LayoutScrollBars();
    // Ranges, steps, thumb sizes and values of the bars from the extent.
    void UpdateScrollBars();

    PointT<double> GetClientExtent() const { return {extentX, extentY}; }
    const RCPtr<LScrollbar>& GetHorizontalBar() const { return hBar; }
    const RCPtr<LScrollbar>& GetVerticalBar() const { return vBar; }

protected:
    ~LScrollView() override;

    // Reads the bars' thickness, subscribes to their values (once, during creation) and lays
    // them out. 0.
    HRESULT BindScrollBars();
    void ShowScrollBar(LONG axis, bool show);
    HRESULT OnBarValueChange(const RCPtr<LNotificationDistributor>& sender,
                             const RCPtr<LNotification>& notification);
    static bool IsBarShown(const RCPtr<LScrollbar>& bar);
    bool InLineMode() const { return vLineMode && vLineSize > 0; }

    RCPtr<LNotificationHandler<LScrollView>> viewHandler;
    bool layingOutBars = false;
    bool inScrollOffset = false;
    bool inRectChange = false;
    RCPtr<LScrollbar> hBar;
    RCPtr<LScrollbar> vBar;
    RCPtr<LControl> corner;
    double extentX = 0;
    double extentY = 0;
    double thicknessX = 0;
    double thicknessY = 0;
    LONG hLineMode = 0;
    LONG vLineMode = 0;
    LONG hLineSize = 0;
    LONG vLineSize = 0;
    LONG autoExtentMode = 0;
    LONG autoExtraX = 0;
    LONG autoExtraY = 0;
    LONG kineticOnDrag = 0;
    double minViewWidth = 0;
    double minViewHeight = 0;
};

} // namespace VX
