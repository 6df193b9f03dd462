// LControl: the base of every control. A window's content is one tree of controls: the root
// control is attached to a window host (LRootWindow), every other control has one parent, which
// owns it through its ChildControlList. A control
// - is created by the control factory's creator in a fixed order: construct (parent, name),
//   ApplyDescriptor, CreateChildren, Initialize, OnCreated, then `created`; notifications reach
//   it only from then on;
// - is placed by its own copy of the skin's layout descriptor (ControlLayout.cpp), drawn through
//   its looks, and keeps condition flags (focus, hover, capture, buttons) that it reports as
//   condition notifications (ControlConditions.cpp);
// - reports dirty areas upwards to the window host (ControlInvalidation.cpp) and keeps the focus
//   order of its children (ControlFocus.cpp);
// - leaves its parent through RemoveChild, which hides it at once and closes it on the next idle
//   pass, and goes when its last counted reference does (ReleaseReferences breaks the cycles).
// Sources are split by job: Control.cpp (construction, creation, looks, value), ChildControlList,
// ControlProperties (descriptor application and setters), ControlLayout, ControlConditions,
// ControlFocus, ControlInvalidation, ControlContent (scroll offset, text, font), ControlDraw,
// ControlHitTest, ControlHotKeys (the control's own hot keys), ControlMouse (mouse input and the
// wheel), ControlDrag (dragging, drop targets, kinetic scrolling), ControlKeys (the key path and
// Tab), ControlInput (base hooks derived controls fill in).
// UI thread only.
#pragma once

#include "VXFramework/Application/InputParams.h"
#include "VXFramework/ControlBase/ControlDescriptor.h"
#include "VXFramework/ControlBase/ControlParams.h"
#include "VXFramework/ControlBase/Look.h"
#include "VXFramework/ControlBase/UITarget.h"
#include "VXFramework/Notification/NotificationClient.h"
#include "VXFramework/Notification/NotificationDistributor.h"
#include "VXFramework/Notification/NotificationHandler.h"
#include "VXFramework/ObjectBase/TaggableObject.h"
#include "VXFramework/Renderer/FontRenderer/Font.h"
#include "VXFramework/System/HotKeys.h"
#include "VXFramework/Utilities/Geometry/RectT.h"
#include "VXFramework/Utilities/Storage/ArrayBuffer.h"
#include "platform/user32/UserTypes.h"

#include <vector>

namespace VX {

class LRootWindow;
class LRenderer;
class LRectList;
class LNotificationCenter;
class LMenuDescriptor;
struct LMenuItemInfo;

// The child list's naming part: children found and renamed by their names.
class LNamedList {
public:
    using Text = StringT<WCHAR, char>;

    // 1 when the name is unchanged, E_FAIL when another entry has the new name, E_INVALIDARG when
    // the control is not in the list; else the control takes the name, later entries' position
    // and size references follow it, 0.
    HRESULT Rename(const RCPtr<LControl>& control, const Text& newName);
    // The last entry of that name, or the null control.
    const RCPtr<LControl>& FindByName(const Text& name) const;
    const RCPtr<LControl>& FindByName(const WCHAR* name) const;
    ULONG GetCount() const { return items.GetCount(); }

protected:
    // The children in insertion order.
    RCPtrArray<LControl> items;
};

class LControl : public virtual LNotificationClient,
                 public virtual LNotificationDistributor,
                 public virtual LTaggableObject,
                 public virtual UITarget {
public:
    using Text = StringT<WCHAR, char>;

    // A control's children with two cached sort orders (1 drawing order, 2 tab order; 0 is
    // insertion order). Both are rebuilt together on the first access after changeCount moved.
    class ChildControlList : public LNamedList {
    public:
        enum Order : LONG { kInsertion = 0, kLayout = 1, kTab = 2 };

        explicit ChildControlList(LControl* owner) : owner(owner) {}
        ChildControlList(const ChildControlList&) = delete;
        ChildControlList& operator=(const ChildControlList&) = delete;

        // Throws Exception<std::runtime_error> for an index not below the count or another order.
        RCPtr<LControl>& GetAt(ULONG index, LONG order = kInsertion);
        const RCPtr<LControl>& GetAt(ULONG index, LONG order = kInsertion) const;
        // 0; E_INVALIDARG for a null child, E_FAIL when a child has its name.
        HRESULT Add(const RCPtr<LControl>& child);
        // -1 when the child is not in the list; else the index it had.
        LONG Remove(const RCPtr<LControl>& child);
        // Removes every child, last first; true when there were none.
        bool RemoveAll();
        // The index of the child in the order, searching from the end; -1 when absent.
        LONG IndexOf(const LControl* child, LONG order) const;
        // A sort key of a child changed.
        void MarkChanged() { ++changeCount; }
        // The children in insertion order (a counted copy of each).
        void CopyItems(RCPtrArray<LControl>& out) const;

    private:
        friend class LControl;

        // The constructor's attachment: as Add, for a control no counted pointer holds yet.
        HRESULT AddNew(LControl* child);

        // Tab order: by TabStop, ties by insertion index.
        struct TabOrderLess {
            const RCPtrArray<LControl>* items;
            bool operator()(ULONG a, ULONG b) const;
        };
        // Drawing order: clipping first, fewer docked axes, lower Z_Order, insertion index.
        struct LayoutOrderLess {
            const RCPtrArray<LControl>* items;
            bool operator()(ULONG a, ULONG b) const;
        };

        void SortIfStale() const;
        // GetAt's work; each twin throws with its own source lines.
        const RCPtr<LControl>& At(ULONG index, LONG order, LONG rangeLine, LONG orderLine) const;
        void Detach(ULONG index);

        mutable ArrayBuffer<ULONG, 1, 0, 1, 8> tabOrder;
        mutable ArrayBuffer<ULONG, 1, 0, 1, 8> layoutOrder;
        LONG changeCount = 1;
        mutable LONG sortedAt = 0;
        LControl* owner;
    };

    // Construction attaches the control to the parent (when there is one) and fetches its
    // property table; it makes no layout and no looks.
    LControl(const RCPtr<LControl>& parent, const Text& name);

    // The virtual operations, in declared order.
    virtual bool SetText(const Text& text);
    virtual double SetValue(double value);
    virtual void OnValueChanged();
    virtual HRESULT SetRange(double minimum, double maximum, LONG scale);
    virtual void BeginChildLayout();
    virtual void EndChildLayout();
    virtual void OnClientAreaChanged(const PointT<double>& oldOffset,
                                     const PointT<double>& newOffset);
    virtual LONG AddChildDirtyArea(const RCPtr<LControl>& child);
    virtual bool SetClipToParent(bool clip);
    virtual void SetScrollOffset(const PointT<double>& offset);
    virtual RCPtr<LStringTable> GetPropertyTable() const;
    virtual bool IsEditTarget();
    virtual RCPtr<LControl> GetEditTarget();
    virtual bool CanPerformEdit(LONG command);
    virtual HRESULT PerformEdit(LONG command);
    virtual HRESULT SetDragMode(LONG mode, LONG flags);
    virtual HRESULT BeginDragMove();
    virtual void UpdateDragBase();
    virtual HRESULT DragMove(const RCPtr<LPointWithModifiersParam>& param);
    virtual void OnDragMoved(const RCPtr<LPointWithModifiersParam>& param);
    virtual HRESULT EndDragMove();
    virtual RCPtr<LControl>& FindDropTarget(RCPtr<LControl>& result, const RCPtr<LControl>& dragged,
                                            const PointT<double>& point);
    virtual bool AcceptsDrop(const RCPtr<LControl>& dragged);
    virtual LONG GetDropAutoScroll(const RCPtr<LControl>& dragged);
    virtual HRESULT GetScrollLimits(RectT<double>& limits, const RCPtr<LControl>& asking);
    virtual RectT<double> GetClientRect();
    virtual void ConstrainDrag(RectT<double>& area);
    virtual void OnDragEnter(const RCPtr<LControl>& dragged);
    virtual void OnDragOver(const RCPtr<LControl>& dragged, const PointT<LONG>& windowPoint);
    virtual void OnDragLeave(const RCPtr<LControl>& dragged);
    virtual HRESULT OnDrop(const RCPtr<LControl>& dragged);
    virtual HRESULT SetFocus(bool forward);
    virtual void SetNotFocusable(bool notFocusable);
    virtual bool HasFocusableDescendant();
    virtual void OnConditionsChanged(const RCPtr<LConditionsParam>& param);
    virtual HRESULT Close();
    virtual void OnHostChanged();
    virtual void OnChildRemoved(const RCPtr<LControl>& child, LONG index);
    virtual bool SetVisible(bool visible);
    virtual bool IsTransparentAt(const PointT<LONG>& point);
    virtual DWORD GetLookColorAt(const PointT<LONG>& point, LONG lookIndex);
    virtual LONG QueryCommand(const RCPtr<LMenuDescriptor>& menu, LONG index, const WCHAR* command,
                              LMenuItemInfo& state);
    virtual RCPtr<LMenuDescriptor>& GetContextMenuRef();
    virtual void OnContextMenuOpening(const RCPtr<LControl>& menu);
    virtual HRESULT SelectLook(LONG index);
    virtual LONG AddLook(const RCPtr<LLook>& look);
    virtual LONG AdjustWindowRect(RectT<LONG>& rect);
    virtual void SetEnabled(bool enabled);
    virtual HRESULT ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor);
    virtual HRESULT Draw(const ConstRCPtr<LRenderer>& renderer, const LRectList& dirty,
                         RCPtrArray<LControl>& unclipped, bool unclippedPass);
    virtual HRESULT InvalidateUp(const RectT<double>& rootRect, bool clip,
                                 const RectT<double>& rect);
    virtual HRESULT Invalidate(const RectT<double>& rect, bool clip);
    virtual RCPtr<LControl>& HitTest(RCPtr<LControl>& result, const PointT<LONG>& point,
                                     bool inChain, PointT<LONG>& hitPoint, LONG& bestZ);
    virtual void OnFontChanged();
    virtual HRESULT FocusFromClick(const RCPtr<LControl>& pressed);
    virtual void OnLeftDown(const RCPtr<LMouseButtonParam>& param);
    virtual void OnLeftUp(const RCPtr<LMouseButtonParam>& param);
    virtual void OnMiddleDown(const RCPtr<LMouseButtonParam>& param);
    virtual void OnMiddleUp(const RCPtr<LMouseButtonParam>& param);
    virtual void OnRightDown(const RCPtr<LMouseButtonParam>& param);
    virtual void OnRightUp(const RCPtr<LMouseButtonParam>& param);
    virtual void OnMouseMoved(const RCPtr<LPointWithModifiersParam>& param);
    virtual HRESULT OnWheel(const RCPtr<LMouseWheelParam>& param);
    virtual HRESULT OnHorizontalWheel(const RCPtr<LMouseWheelParam>& param);
    virtual HRESULT OnClick(const RCPtr<LMouseButtonParam>& param);
    virtual HRESULT OnLeftClick(const RCPtr<LMouseButtonParam>& param);
    virtual HRESULT OnMiddleClick(const RCPtr<LMouseButtonParam>& param);
    virtual HRESULT OnRightClick(const RCPtr<LMouseButtonParam>& param);
    virtual void OnLeftClicked(const RCPtr<LMouseButtonParam>& param);
    virtual void OnMiddleClicked(const RCPtr<LMouseButtonParam>& param);
    virtual void OnRightClicked(const RCPtr<LMouseButtonParam>& param);
    virtual bool ContainsPoint(const PointT<LONG>& point);
    virtual const RCPtr<LControl>& NextTabControl(const RCPtr<LControl>& from, bool backward);
    virtual HRESULT OnKeyDown(const RCPtr<LKeyParam>& key);
    virtual bool SendSiblingKey(const RCPtr<LKeyParam>& key);
    virtual void OnChildKey(const RCPtr<LKeyParam>& key);
    virtual void OnTabKey(const RCPtr<LKeyParam>& key);
    virtual HRESULT
    OrderSiblingKeyReceivers(const RCPtr<LSiblingKeyParam>& param,
                             const LNotificationDistributor::LNotificationClientPool& receivers,
                             Array<ULONG>& order);
    virtual HRESULT UpdateFont();
    virtual HRESULT OnParentScrolled(const PointT<double>& oldOffset,
                                     const PointT<double>& newOffset);
    virtual HRESULT OnChildLayoutChanged(const RCPtr<LControl>& child);
    virtual void OnIdle();
    virtual HRESULT DrawContent(const ConstRCPtr<LRenderer>& renderer);
    virtual HRESULT DrawOverlay(const ConstRCPtr<LRenderer>& renderer);
    virtual HRESULT CreateChildren(const RCPtr<LControlDescriptor>& descriptor);
    virtual HRESULT Initialize();
    virtual HRESULT ApplyProperties();
    virtual HRESULT AttachChild(const RCPtr<LControl>& child,
                                const RCPtr<LControlDescriptor>& descriptor);
    virtual HRESULT OnCreated();
    virtual Text GetToolTipText() const;
    virtual HRESULT ShowToolTip(bool show);
    virtual RectT<double> GetVisibleClientRect();

    // UITarget.
    HRESULT OnMouseEnter() override;
    HRESULT OnMouseMove(const RCPtr<LPointWithModifiersParam>& param) override;
    HRESULT OnMouseDown(const RCPtr<LMouseButtonParam>& param) override;
    HRESULT OnMouseUp(const RCPtr<LMouseButtonParam>& param) override;
    HRESULT OnMouseLeave() override;
    HRESULT BeginCapture(LONG button, LONG x, LONG y) override;
    HRESULT OnCaptureLost() override;
    void OnKey(const RCPtr<LKeyParam>& param) override;
    HRESULT OnMouseWheel(const RCPtr<LMouseWheelParam>& param) override;
    HRESULT OnMouseWheelHorizontal(const RCPtr<LMouseWheelParam>& param) override;
    HRESULT OnLayoutTarget(LONG width, LONG height) override;
    bool CanReleaseFocus() override;
    bool OnKillFocus() override;

    // LNotificationReceiver: offered to the class handlers, most derived first, only while
    // `created` is set; the first that reports it handled (non-zero) ends the walk.
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification) override;
    HRESULT Unsubscribe(const RCPtr<LNotificationDistributor>& sender, const WCHAR* id) override;
    // Drops the distributor's clients, the menu-item updater's back reference, the children and
    // every registration; 0 when only the caller's reference remains, else E_FAIL.
    HRESULT ReleaseReferences() override;

    // Tree.
    const Text& GetName() const { return name; }
    const RCPtr<LControl>& GetParent() const { return parent; }
    ChildControlList& GetChildren() { return children; }
    const ChildControlList& GetChildren() const { return children; }
    const RCPtr<LControl>& FindChild(const Text& childName) const;
    // As above, for a name the caller holds as characters (no string is made for it).
    const RCPtr<LControl>& FindChild(const WCHAR* childName) const;
    LONG IndexOfChild(const RCPtr<LControl>& child, LONG order) const;
    HRESULT RemoveChild(const RCPtr<LControl>& child);
    RCPtr<LControl> GetRootControl();
    const RCPtr<LRootWindow>& GetRootHostRef();
    const RCPtr<LRootWindow>& GetHost() const { return host; }
    // The parent's child list renames the control; without a parent only the name changes (0).
    HRESULT Rename(const Text& newName);
    HRESULT SetParent(const RCPtr<LControl>& newParent);
    HRESULT SetHost(const RCPtr<LRootWindow>& newHost);
    // The control whose tool tip shows for this one: itself, or while its tool-tip text is empty
    // and it uses its parent's tool tip, its parent, upwards.
    RCPtr<LControl> GetToolTipOwner();
    bool IsCreated() const { return created; }
    const RCPtr<LControlDescriptor>& GetDescriptor() const { return descriptor; }
    const RCPtr<LLayoutDescriptor>& GetLayout() const { return layout; }
    const RCPtr<LNotificationHandler<LControl>>& GetHandler() const { return handler; }
    LONG GetUnclippedDescendants() const { return unclippedDescendants; }
    LONG GetIdleUsers() const { return idleUsers; }
    ULONG GetPendingRemovalCount() const { return pendingRemovals.GetCount(); }

    // Looks.
    const RCPtr<LLook>& GetLook(LONG index) const;
    LONG GetActiveLookIndex() const;
    ULONG GetLookCount() const { return looks.GetCount(); }
    float GetLookWeight(ULONG index) const;
    HRESULT SetLookWeight(ULONG index, float weight, bool exclusive);
    HRESULT SetLookRegion(LONG index, const LRectList& region);
    HRESULT SetLookPart(const ConstRCPtr<LBitmap>& bitmap, LONG resizeType, LONG index,
                        bool replacesClientPart);
    // The same with a part of any kind (a colour part too) as the look's overlay; null clears.
    HRESULT SetLookPart(const ConstRCPtr<LVisualPart>& part, LONG index, bool replacesClientPart);
    HRESULT SetLookObject(const ConstRCPtr<LVisualPart>& part, LONG index);
    void ClearLookRegion(LONG index);
    void ClearAllLookRegions();
    HRESULT SetLookRegionExclusive(LONG a, LONG b);
    // Whether the label does not fit the text box of the active look.
    bool IsTextClipped() const;

    // Properties and value.
    Text GetPropertyText(const Text& key) const;

    // The control's own hot keys ("LHK." properties): whether the command has a key, and its
    // first key (the no-key code 0x80000000 when it has none).
    bool HasHotKey(const Text& command) const;
    KeyCode GetFirstHotKey(const Text& command) const;
    // Their manager, made on first use: most controls have none.
    const RCPtr<LGlobalHotKeyManager>& GetHotKeys() const;
    // The handler of "NID_SIBLING_KEY" that Initialize registers, from the parent and direct,
    // when the control has hot keys: a key bound in `hotKeys` is consumed and its command sent
    // to the control itself. 1.
    HRESULT OnSiblingKey(const RCPtr<LNotificationDistributor>& sender,
                         const RCPtr<LNotification>& notification);

    // The context menu (ControlContextMenu.cpp). Its commands that are hot-key commands of the
    // window or of the application are bound: choosing one acts as pressing its key
    // (OnMenuCommand, a direct handler of the command). SetContextMenu unbinds the old menu,
    // keeps the new one (null allowed) and binds it; 0. BindMenuHotKeys walks the menu's tree
    // (an item with items is a sub-menu); E_INVALIDARG for a null menu, else 0.
    HRESULT SetContextMenu(const RCPtr<LMenuDescriptor>& menu);
    HRESULT BindMenuHotKeys(const RCPtr<LMenuDescriptor>& menu, bool bind);
    HRESULT OnMenuCommand(const RCPtr<LNotificationDistributor>& sender,
                          const RCPtr<LNotification>& notification);
    // Appends the menus of the "CONTEXT_MENU" properties: the "CONTEXT_MENU." entries make one;
    // without them each group "CONTEXT_MENU<name>." makes one, in group-name order. 1.
    LONG BuildContextMenuDescriptor(RCPtrArray<LMenuDescriptor>& out);
    // The skin's top-level "contextMenu" popup made a child of this control, given the menu,
    // offered to OnContextMenuOpening, placed at the pointer and focused. 0.
    HRESULT ShowContextMenu(const RCPtr<LMenuDescriptor>& menu);

    double GetValue() const { return value; }
    double ValueFromNormalized(double normalized) const;
    double NormalizedFromValue(double scaled) const;
    double GetRangeMin() const { return rangeMin; }
    double GetRangeMax() const { return rangeMax; }
    LONG GetRangeScale() const { return rangeScale; }
    const Text& GetText() const { return text; }
    // true when the text changed.
    bool SetTextInternal(const Text& newText, bool relayout);
    const ConstRCPtr<LFont>& GetFontSpecRef() const { return font; }
    HRESULT SetFont(const Text& face, float size, LONG style, bool sizeIsRelative);
    HRESULT ApplyFont(const ConstRCPtr<LFont>& newFont);
    void SetForcedHover(bool forced);
    // A suppressed control is never the result of a hit test; its children still can be.
    void SetHitTestSuppressed(bool suppressed) { hitTestSuppressed = suppressed; }
    bool IsHitTestSuppressed() const { return hitTestSuppressed; }
    HRESULT SetDragThreshold(LONG pixels);
    void SetCursorId(HCURSOR cursor);
    HCURSOR GetCursorId() const { return cursorId; }
    void ApplyCursor();
    bool GetWantsTab() const { return wantsTab; }
    bool GetUseParentToolTip() const { return useParentToolTip; }
    void SetUseParentToolTip(bool use) { useParentToolTip = use; }
    RCPtr<LMenuItemUpdater>& GetMenuItemUpdater();

    // Placement and layout.
    const RectT<double>& GetRect() const { return rect; }
    float GetOpacity() const { return opacity; }
    const PointT<double>& GetScrollOffset() const { return scrollOffset; }
    HRESULT SetPlacement(const LPositionSpec& xPosition, const LSizeSpec& xSize,
                         const LPositionSpec& yPosition, const LSizeSpec& ySize);
    HRESULT SetAxisPlacement(LONG axis, const LPositionSpec& position, const LSizeSpec& size);
    // The four placement records, the docked flags in the position records. The layout exists.
    void GetPlacement(LPositionSpec& xPosition, LSizeSpec& xSize, LPositionSpec& yPosition,
                      LSizeSpec& ySize) const;
    // Both axes fill the client area of the parent (a root control: of its window): positions
    // Client 0 with anchor 0, sizes Client 1.0; names and docking kept. SetPlacement's result.
    HRESULT FillClientArea();
    HRESULT SetAxisPlacementFrom(LONG axis, const LSizeLimitSpec& minimum,
                                 const LSizeLimitSpec& maximum);
    HRESULT UpdateLayout();
    HRESULT SetRect(const PointT<double>& position, const PointT<double>& size);
    HRESULT LayoutChildrenPass2(PointT<double>& position, PointT<double>& size);
    HRESULT LayoutChildrenPass1(PointT<double>& position, PointT<double>& size);
    PointT<double> ComputeSizeLimits() const;
    PointT<double> ComputeLayoutRect();

    // Geometry and focus order.
    bool IsVisible(bool inherit) const;
    bool IsEnabled(bool inherit) const;
    RectT<double> GetLookRect(LONG index) const;
    PointT<double> GetPositionInRoot() const;
    PointT<double> GetRectInRoot() const;
    void MapPointFromControl(const RCPtr<LControl>& other, PointT<double>& point) const;
    RectT<double> GetChildrenBounds() const;
    RectT<double> GetParentAreaRect();
    const RCPtr<LControl>& FirstTabControl();
    const RCPtr<LControl>& LastTabControl();
    const RCPtr<LControl>& FocusedChild() const;
    bool CanTakeFocus();
    // Visible, enabled and focusable where it stands, whatever its descendants.
    bool IsFocusableItself() const;
    bool IsNotFocusable(bool inherit) const;
    bool HasFocus() const { return hasFocus; }
    bool ContainsFocus() const { return containsFocus; }
    LONG EffectiveZOrder() const;

    // Invalidation.
    void InvalidateUnclipped();
    LONG CollectUnclipped(RCPtrArray<LControl>& list, bool requireShown, bool includeSelf);
    // The whole control with its own ClipToParent.
    void InvalidateWhole();

    // Conditions, idle work, lifecycle.
    ULONG GetConditions() const;
    void UpdateConditions();
    const RCPtr<LConditionsParam>& GetConditionsParam() const { return conditionsParam; }
    HRESULT BeginIdle();
    HRESULT EndIdle();
    HRESULT OnIdleNotification(const RCPtr<LNotificationDistributor>& sender,
                               const RCPtr<LNotification>& notification);
    HRESULT CloseTransientChildren();
    bool OnDescendantFocused(const RCPtr<LControl>& child);

    // Input: visible with its ancestors and enabled with them.
    bool AcceptsInput() const;
    // The wheel's walk: the control, then its clipping ancestors, then what lies under the
    // pointer outside an unclipped control, until one handles it; 1 when none did, -1 for a
    // null parameter.
    HRESULT DispatchMouseWheel(const RCPtr<LMouseWheelParam>& param);
    LONG GetDragMode() const { return dragMode; }
    LONG GetDragFlags() const { return dragFlags; }
    const RCPtr<LControl>& GetDropTarget() const { return dropTarget; }

    // Kinetic scrolling of this control's content on an axis (0 X, 1 Y): the scroll offset moves
    // by velocity pixels a second on each idle pass, kept in [minimum, maximum]; a target is a
    // dragged control moved along. 0. Stopping gives 1 when the axis was not moving, else 0.
    HRESULT StartKineticScroll(LONG axis, double velocity, double maximum, double minimum,
                               const RCPtr<LControl>& target);
    HRESULT StopKineticScroll(LONG axis);
    bool IsKineticScrolling(LONG axis) const { return kinetic[axis & 1].moving; }
    double GetKineticVelocity(LONG axis) const { return kinetic[axis & 1].velocity; }

    // The null control, returned by reference where nothing is found.
    static const RCPtr<LControl>& Null();

protected:
    ~LControl() override;

    // A derived class that subscribes in its own right joins its handler here (in its
    // Initialize, after its base's): handlers are asked from the most derived class down.
    template <class T>
    void JoinHandlerChain(const RCPtr<LNotificationHandler<T>>& classHandler) {
        HandlerLink link;
        link.handler = RCPtr<LRefCountedObject>(classHandler.Get());
        link.object = classHandler.Get();
        link.receive = [](void* h, const RCPtr<LNotificationDistributor>& sender,
                          const RCPtr<LNotification>& notification) {
            return static_cast<LNotificationHandler<T>*>(h)->ReceiveNotification(sender,
                                                                                 notification);
        };
        link.remove = [](void* h, const RCPtr<LNotificationDistributor>& sender, const WCHAR* id) {
            static_cast<LNotificationHandler<T>*>(h)->RemoveHandler(sender, id);
        };
        handlerChain.insert(handlerChain.begin(), link);
    }

    // Layout helpers (ControlLayout.cpp).
    RectT<double> ChildBox(const LControl& child, const PointT<double>& position, int axis,
                           bool dockedCorrection) const;
    bool LimitBox(const LSizeLimitSpec& limit, const PointT<double>& position, int axis,
                  float anchor, bool clippedOnly, bool skipDockedFirst, RectT<double>& box) const;
    double NonClientExtent(int axis) const;
    HRESULT GetRootLayoutInputs(RectT<double>& whole, PointT<double>& clientSize,
                                PointT<double>& fallback);
    void InvalidateAreaAndUnclipped();
    // Invalidate and InvalidateUp: the area, in this control's coordinates, clipped on the way up
    // while clip holds and reported to the host; without rootRect, at the area's place in the root.
    HRESULT InvalidateWalk(const RectT<double>* rootRect, bool clip, const RectT<double>& area);
    // The parent's child order is stale.
    void MarkParentOrderChanged();
    // Adds delta to the unclipped counts of every ancestor, starting with start.
    static void AddUnclippedToAncestors(LControl* start, LONG delta);
    bool IsShown() const;
    // A create parameter of the control's descriptor.
    bool GetCreateParam(const char16_t* key, Text& out) const;
    // Clears the focus flags of the control and its subtree.
    void ClearFocusFlags();
    // One idle step of a moving kinetic axis; the fling a left release of a kinetic drag starts.
    void KineticStep(LONG axis);
    void StartFling();
    // The drag-step parts of DragMove: the allowed delta, the step applied to the placement or the
    // content, the drop target under the pointer and the automatic scrolling of the scroll host.
    struct DragStep;
    void LimitDragDelta(DragStep& step);
    void ApplyDragDelta(DragStep& step);
    void TrackDropTarget(DragStep& step);
    void AutoScroll(DragStep& step);

    struct HandlerLink {
        RCPtr<LRefCountedObject> handler;
        void* object = nullptr;
        HRESULT(*receive)
        (void*, const RCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&) = nullptr;
        void (*remove)(void*, const RCPtr<LNotificationDistributor>&, const WCHAR*) = nullptr;
    };

    // Fields, in the order of the data model.
    RCPtr<LNotificationHandler<LControl>> handler;
    Text name;
    RCPtr<LControlDescriptor> descriptor;
    RCPtr<LLayoutDescriptor> layout;
    RectT<double> rect{0, 0, 0, 0};
    PointT<double> scrollOffset{0, 0};
    LONG unclippedDescendants = 0;
    RCPtr<LConditionsParam> conditionsParam;
    bool hasFocus = false;
    bool containsFocus = false;
    bool mouseOver = false;
    bool captured = false;
    bool leftDown = false;
    bool middleDown = false;
    bool rightDown = false;
    bool leftDrag = false;
    bool middleDrag = false;
    bool rightDrag = false;
    bool forcedHover = false;
    bool hitTestSuppressed = false;
    RCPtr<LMouseButtonParam> lastPressParam;
    PointT<double> pressPoint{0, 0};
    PointT<double> dragScrollOffset{0, 0};
    LONG dragMode = 0;
    LONG dragFlags = 0;
    PointT<double> dragStartSize{0, 0};
    double dragStartPlacement[4] = {0, 0, 0, 0};
    bool dragWasUnclipped = false;
    bool dragDockedX = false;
    bool dragDockedY = false;
    RCPtr<LControl> dropTarget;
    PointT<double> lastDragDelta{0, 0};
    LONG dragThreshold = 1;
    ULONG lastMoveTime = 0;
    ULONG previousMoveTime = 0;
    double value = 0;
    double rangeMin = 0;
    double rangeMax = 0;
    LONG rangeScale = 0;
    // Both grown eight looks at a time: a skin's look list is added one look after another.
    RCPtrArray<LLook, 8> looks;
    ArrayBuffer<float, 8, 0, 1, 8> lookWeights;
    // GetActiveLookIndex's answer, kept until the looks or their weights change (-2: not known).
    mutable LONG activeLookIndex = -2;
    float opacity = 1.0f;
    RCPtr<LControl> parent;
    RCPtr<LRootWindow> host;
    RCPtr<LStringTable> propertyTable;
    bool wantsTab = false;
    mutable RCPtr<LGlobalHotKeyManager> hotKeys;
    bool notFocusable = true;
    bool focusBoundary = false;
    bool lookContentScrolls = false;
    bool fontInheritsFromParent = false;
    bool fontUseBaseFace = false;
    bool fontUseBaseSize = false;
    bool fontStyleFromBase = false;
    bool fontSizeIsRelative = false;
    float fontSizeScale = 1.0f;
    ConstRCPtr<LFont> font;
    Text text;
    RCPtr<LMenuDescriptor> contextMenu;
    Text toolTipText;
    bool useParentToolTip = false;
    bool created = false;
    // While the descriptor is first applied: its layout follows, so a font change need not lay
    // the control out or repaint it.
    bool applyingFirstDescriptor = false;
    bool inChildRelayout = false;
    LONG idleUsers = 0;
    struct KineticAxis {
        bool moving = false;
        bool decelerating = false;
        double lastTime = 0;
        double velocity = 0;
        double minimum = 0;
        double maximum = 0;
        RCPtr<LControl> target;
        double velocitySample = 0;
    };
    KineticAxis kinetic[2];
    ULONG flingReleaseTime = 0;
    double kineticDeceleration = 1000.0;
    HCURSOR cursorId = nullptr;
    HCURSOR savedCursor = nullptr;
    RCPtrArray<LControl> pendingRemovals;
    RCPtr<LMenuItemUpdater> menuItemUpdater;
    RCPtr<LNotificationCenter> notificationCenter;
    ChildControlList children;
    bool inSetScrollOffset = false;
    bool inChildLayout = false;
    // Handlers of derived classes, most derived first; LControl's own `handler` comes last.
    std::vector<HandlerLink> handlerChain;

    friend class LNamedList;
    template <class T>
    friend RCPtr<LControl> ControlCreator(RCPtr<LControl>& parent,
                                          RCPtr<LControlDescriptor>& descriptor);

private:
    // Initialize's hot-key steps: loads the "LHK." properties and, with a parent and a hot key,
    // listens to the sibling keys of the parent and of the control itself.
    void InitializeHotKeys();
    // Takes a child off the queue of removed children (it moves to another parent).
    void ForgetRemoval(const RCPtr<LControl>& child);

    // A copy of the unclipped controls found by InvalidateUnclipped, kept for reuse.
    RCPtrArray<LControl> unclippedScratch;
};

// Keeps a control out of hit tests for its lifetime (a dragged control is not found under
// itself): sets the control's suppressed flag, and clears it on destruction.
class CHitTestSuppressor {
public:
    explicit CHitTestSuppressor(const RCPtr<LControl>& control) : control(control) {
        if (control)
            control->SetHitTestSuppressed(true);
    }
    ~CHitTestSuppressor() {
        if (control)
            control->SetHitTestSuppressed(false);
    }
    CHitTestSuppressor(const CHitTestSuppressor&) = delete;
    CHitTestSuppressor& operator=(const CHitTestSuppressor&) = delete;

private:
    RCPtr<LControl> control;
};

// The creator of control class T, the form every registered create function takes: construct T
// (parent, the descriptor's name), ApplyDescriptor, CreateChildren, Initialize, OnCreated, then
// `created`. The results of the steps are not used.
template <class T>
RCPtr<LControl> ControlCreator(RCPtr<LControl>& parent, RCPtr<LControlDescriptor>& descriptor) {
    RCPtr<T> made(new T(parent, descriptor->name));
    RCPtr<LControl> control(made.Get());
    control->ApplyDescriptor(descriptor);
    control->CreateChildren(descriptor);
    control->Initialize();
    control->OnCreated();
    control->created = true;
    return control;
}

// The operating-system cursor the application gives for a cursor name.
HCURSOR GetCursorByName(const StringT<WCHAR, char>& name);

// Text that, lower-cased and trimmed of blanks, is "true".
bool IsTrueText(const StringT<WCHAR, char>& text);

} // namespace VX
