/*
 * Carries a control through construction, child creation and initialization to its removal, and
 * holds its looks and its value. The constructor attaches the control to its parent;
 * CreateChildren then builds the subtree from the descriptor, and Initialize sets up the
 * notification handler, tool tip and hot keys. Look queries share one cached active index, which
 * adding a look or changing a weight resets. The value is stored between 0 and 1, and the range
 * only maps it to and from outside units. RemoveChild merely hides and queues a child, with idle
 * work running while the queue has entries.
 */
#include "VXFramework/ControlBase/Control.h"

#include "VXFramework/Application/FrameworkApp.h"
#include "VXFramework/Application/RootWindow.h"
#include "VXFramework/ControlBase/ControlFactory.h"
#include "VXFramework/Controls/MenuDescriptor.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/ObjectBase/Exception.h"

#include <cmath>

namespace VX {

namespace {

constexpr char kSource[] = "include\\../ControlBase/Control";

const RCPtr<LLook>& NullLook() {
    static const RCPtr<LLook> null;
    return null;
}

} // namespace

// Case and outer blanks do not matter: " True " passes, "1" and "yes" do not.
bool IsTrueText(const StringT<WCHAR, char>& text) {
    return text.ToLower().TrimLeft(u" \t\r\n").TrimRight(u" \t\r\n") == u"true";
}

HCURSOR GetCursorByName(const StringT<WCHAR, char>& name) {
    LFrameworkApp* app = GetFrameworkApp();
    return app ? app->LoadCursorByName(name) : nullptr;
}

const RCPtr<LControl>& LControl::Null() {
    static const RCPtr<LControl> null;
    return null;
}

LControl::LControl(const RCPtr<LControl>& parentControl, const Text& controlName)
    : name(controlName), children(this) {
    conditionsParam = LConditionsParam::Create(0, 0, {0, 0});
    LFrameworkApp* app = GetFrameworkApp();
    if (app)
        font = app->GetDefaultFont();
    // Attached as SetParent does for a control without a parent, but without a counted
    // reference to this half-built object: a refused name leaves it an orphan, not deleted.
    if (parentControl) {
        parentControl->CloseTransientChildren();
        parentControl->children.AddNew(this);
    }
    // Uses the member parent, not the argument: after a refused name it is still null, so the
    // table is looked up as for a parentless control.
    if (app && app->GetControlFactory())
        propertyTable = app->GetControlFactory()->GetControlStringTable(parent, name);
}

LControl::~LControl() = default;

// Tree.

const RCPtr<LControl>& LControl::FindChild(const Text& childName) const {
    return children.FindByName(childName);
}

const RCPtr<LControl>& LControl::FindChild(const WCHAR* childName) const {
    return children.FindByName(childName);
}

LONG LControl::IndexOfChild(const RCPtr<LControl>& child, LONG order) const {
    return children.IndexOf(child.Get(), order);
}

// Does not take the child out of the child list, only hides and queues it. The queue shares one
// idle registration: the first entry starts it, and a child already queued is not added twice.
// ForgetRemoval ends it when it takes out the last entry.
HRESULT LControl::RemoveChild(const RCPtr<LControl>& child) {
    if (!child || child->parent.Get() != this)
        return E_INVALIDARG;
    if (child->captured)
        child->OnCaptureLost();
    child->SetVisible(false);
    for (ULONG i = 0; i < pendingRemovals.GetCount(); ++i)
        if (pendingRemovals.GetAt(i) == child)
            return S_OK;
    if (pendingRemovals.AppendItem(child) < 0)
        return E_INVALIDARG;
    if (pendingRemovals.GetCount() == 1)
        BeginIdle();
    return S_OK;
}

void LControl::ForgetRemoval(const RCPtr<LControl>& child) {
    for (ULONG i = 0; i < pendingRemovals.GetCount(); ++i)
        if (pendingRemovals.GetAt(i) == child) {
            pendingRemovals.RemoveItems(i, 1);
            if (pendingRemovals.GetCount() == 0)
                EndIdle();
            return;
        }
}

RCPtr<LControl> LControl::GetRootControl() {
    LControl* control = this;
    while (control->parent)
        control = control->parent.Get();
    return RCPtr<LControl>(control);
}

const RCPtr<LRootWindow>& LControl::GetRootHostRef() {
    LControl* control = this;
    while (control->parent)
        control = control->parent.Get();
    return control->host;
}

HRESULT LControl::Rename(const Text& newName) {
    if (!parent) {
        name = newName;
        return S_OK;
    }
    return parent->children.Rename(RCPtr<LControl>(this), newName);
}

// The walk also stops at a root or at a control that does not use its parent's tool tip, so the
// owner's text can still be empty.
RCPtr<LControl> LControl::GetToolTipOwner() {
    LControl* owner = this;
    while (owner->toolTipText.IsEmpty() && owner->useParentToolTip && owner->parent)
        owner = owner->parent.Get();
    return RCPtr<LControl>(owner);
}

// Looks.

const RCPtr<LLook>& LControl::GetLook(LONG index) const {
    // An index in range answers that look, even a null entry. Any other index, such as -1, gives
    // the active look, or the first non-null one when no weight is above 0.
    ULONG count = looks.GetCount();
    if (index >= 0 && static_cast<ULONG>(index) < count)
        return looks.GetAt(index);
    LONG active = GetActiveLookIndex();
    if (active >= 0)
        return looks.GetAt(active);
    for (ULONG i = 0; i < count; ++i)
        if (looks.GetAt(i))
            return looks.GetAt(i);
    return NullLook();
}

// The answer is the lowest index with a non-null look and a weight above 0: weights 0, 0.5, 1 give
// 1. The field holds -2 for not computed and -1 for none, so a control without an active look is
// not searched again either.
LONG LControl::GetActiveLookIndex() const {
    if (activeLookIndex != -2)
        return activeLookIndex;
    activeLookIndex = -1;
    for (ULONG i = 0; i < looks.GetCount(); ++i)
        if (looks.GetAt(i) && GetLookWeight(i) > 0) {
            activeLookIndex = static_cast<LONG>(i);
            break;
        }
    return activeLookIndex;
}

float LControl::GetLookWeight(ULONG index) const {
    return index < lookWeights.GetCount() ? lookWeights.GetAt(index) : 0.0f;
}

LONG LControl::AddLook(const RCPtr<LLook>& look) {
    LONG index = static_cast<LONG>(looks.GetCount());
    looks.AppendItem(look);
    // A new look starts at weight 0, so it becomes the active one only once SelectLook or
    // SetLookWeight raises it.
    if (lookWeights.GetCount() < looks.GetCount())
        lookWeights.AppendItem(0.0f);
    activeLookIndex = -2;
    return index;
}

HRESULT LControl::SelectLook(LONG index) {
    // A negative index turns into a huge unsigned one, -1 into 4294967295, which SetLookWeight
    // refuses with E_INVALIDARG.
    return SetLookWeight(static_cast<ULONG>(index), 1.0f, true);
}

HRESULT LControl::SetLookWeight(ULONG index, float weight, bool exclusive) {
    if (index >= looks.GetCount())
        return E_INVALIDARG;
    bool changed = false;
    // A weight outside 0 to 1, or NaN, is ignored without an error; the exclusive pass below still
    // clears the other weights.
    if (weight >= 0 && weight <= 1 && lookWeights.GetAt(index) != weight) {
        lookWeights.GetAt(index) = weight;
        changed = true;
    }
    if (exclusive)
        for (ULONG i = 0; i < lookWeights.GetCount(); ++i)
            if (i != index && lookWeights.GetAt(i) != 0) {
                lookWeights.GetAt(i) = 0;
                changed = true;
            }
    if (changed) {
        // Reset before the repaint is requested, or drawing could pick the old look from the
        // cache.
        activeLookIndex = -2;
        InvalidateWhole();
    }
    return S_OK;
}

HRESULT LControl::SetLookRegion(LONG index, const LRectList& region) {
    const RCPtr<LLook>& look = GetLook(index);
    if (!look)
        return E_INVALIDARG;
    look->GetRegion().Clear();
    look->GetRegion().AddList(region);
    InvalidateWhole();
    return S_OK;
}

HRESULT LControl::SetLookPart(const ConstRCPtr<LBitmap>& bitmap, LONG resizeType, LONG index,
                              bool replacesClientPart) {
    const RCPtr<LLook>& look = GetLook(index);
    if (!look)
        return E_FAIL;
    HRESULT result = look->SetClientImage(bitmap, resizeType, replacesClientPart);
    if (result != 1 && index == GetActiveLookIndex())
        InvalidateWhole();
    return result;
}

HRESULT LControl::SetLookPart(const ConstRCPtr<LVisualPart>& part, LONG index,
                              bool replacesClientPart) {
    const RCPtr<LLook>& look = GetLook(index);
    if (!look)
        return E_FAIL;
    HRESULT result = look->SetClientImage(part, replacesClientPart);
    if (result != 1 && index == GetActiveLookIndex())
        InvalidateWhole();
    return result;
}

HRESULT LControl::SetLookObject(const ConstRCPtr<LVisualPart>& part, LONG index) {
    const RCPtr<LLook>& look = GetLook(index);
    if (!look)
        return E_FAIL;
    if (!part)
        return E_INVALIDARG;
    look->SetTextForegroundPart(part);
    return S_OK;
}

void LControl::ClearLookRegion(LONG index) {
    if (const RCPtr<LLook>& look = GetLook(index))
        look->GetRegion().Clear();
}

void LControl::ClearAllLookRegions() {
    for (ULONG i = looks.GetCount(); i-- > 0;)
        ClearLookRegion(static_cast<LONG>(i));
}

HRESULT LControl::SetLookRegionExclusive(LONG a, LONG b) {
    // Look a gets the whole control minus look b's region: for a 100 by 20 control with b covering
    // x 0 to 40 at full height, a keeps x 40 to 100.
    const RCPtr<LLook>& lookA = GetLook(a);
    const RCPtr<LLook>& lookB = GetLook(b);
    if (!lookA || !lookB)
        return E_INVALIDARG;
    LRectList& region = lookA->GetRegion();
    region.Clear();
    region.InitFromRect({0, 0, RoundToWhole(rect.width), RoundToWhole(rect.height)});
    // Copied first, since Subtract changes region, and a and b may resolve to the same look, whose
    // list would then change under the walk.
    std::vector<RECT> cut;
    for (const RectNode* node = lookB->GetRegion().GetFirst(); node; node = node->next)
        cut.push_back(node->rect);
    for (const RECT& piece : cut)
        region.Subtract(piece);
    region.Normalize();
    InvalidateWhole();
    return S_OK;
}

bool LControl::IsTextClipped() const {
    const RCPtr<LLook>& look = GetLook(-1);
    if (!look)
        return false;
    // Label room is right edge minus left edge, each a share of the width plus an offset: at width
    // 200, shares 1 and 0 with offsets -10 and 10 give 190 - 10 = 180. Without a text box it stays
    // 0.
    float width = ToFloatCoordinate(rect.width);
    float available = 0;
    if (const ConstRCPtr<LLookDescriptor>& lookDescriptor = look->GetDescriptor();
        lookDescriptor && lookDescriptor->hasText)
        available = (lookDescriptor->textRightRel * width + lookDescriptor->textRightAbs) -
                    (lookDescriptor->textLeftRel * width + lookDescriptor->textLeftAbs);
    if (const RCPtr<LFontText>& fontText = look->GetFontText())
        return LLookList::GetAtOrDefault(*fontText, 0).width > available;
    return !text.IsEmpty() || 0 > available;
}

// Value.

HRESULT LControl::SetRange(double minimum, double maximum, LONG scale) {
    if (scale != 0 && scale != 1)
        return E_INVALIDARG;
    // Scale 1 works with the ratio rangeMax / rangeMin and its logarithm, so both ends must be
    // above 0; written as a negation, the test also refuses NaN.
    if (scale == 1 && !(minimum > 0 && maximum > 0))
        return E_INVALIDARG;
    rangeMin = minimum;
    rangeMax = maximum;
    rangeScale = scale;
    return S_OK;
}

double LControl::ValueFromNormalized(double normalized) const {
    // Equal steps multiply by equal factors: 20 to 20000 at 0.5 gives 20 * 1000^0.5, about 632,
    // where the linear scale gives 10010.
    if (rangeScale == 1)
        return rangeMin * std::pow(rangeMax / rangeMin, normalized);
    return rangeMin + (rangeMax - rangeMin) * normalized;
}

double LControl::NormalizedFromValue(double scaled) const {
    // The range may run downwards, so clamping needs its ends sorted: from 10 to 0, the value 2.5
    // gives (2.5 - 10) / (0 - 10) = 0.75. NaN is taken as the larger end.
    double low = std::min(rangeMin, rangeMax);
    double high = std::max(rangeMin, rangeMax);
    double x = std::isnan(scaled) ? high : std::clamp(scaled, low, high);
    if (rangeMin == rangeMax)
        return 0;
    if (rangeScale == 1)
        return std::log(x / rangeMin) / std::log(rangeMax / rangeMin);
    return (x - rangeMin) / (rangeMax - rangeMin);
}

double LControl::SetValue(double newValue) {
    // A value that is not a number changes nothing (it would be stored and notified every time).
    if (std::isnan(newValue))
        return value;
    double clamped = std::clamp(newValue, 0.0, 1.0);
    if (clamped == value)
        return value;
    value = clamped;
    OnValueChanged();
    // Read again, as an override of OnValueChanged may have altered the value; the return below
    // likewise reflects what notified clients did to it.
    double stored = value;
    if (HasClientPools())
        LNotificationDistributor::SendNotification(CreateNotification(
            u"NID_VALUE_CHANGE", LValueParam::Create(stored, ValueFromNormalized(stored))));
    return value;
}

void LControl::OnValueChanged() {}

// Properties.

RCPtr<LStringTable> LControl::GetPropertyTable() const {
    return propertyTable;
}

LControl::Text LControl::GetPropertyText(const Text& key) const {
    Text result;
    if (propertyTable)
        propertyTable->GetString(key, result);
    return result;
}

LControl::Text LControl::GetToolTipText() const {
    return toolTipText;
}

RCPtr<LMenuItemUpdater>& LControl::GetMenuItemUpdater() {
    if (!menuItemUpdater) {
        menuItemUpdater = LMenuItemUpdater::Create(this);
        AddInternalReferences();
    }
    return menuItemUpdater;
}

RCPtr<LMenuDescriptor>& LControl::GetContextMenuRef() {
    return contextMenu;
}

void LControl::OnContextMenuOpening(const RCPtr<LControl>&) {}

LONG LControl::QueryCommand(const RCPtr<LMenuDescriptor>&, LONG, const WCHAR*, LMenuItemInfo&) {
    return 1;
}

bool LControl::IsEditTarget() {
    return false;
}

RCPtr<LControl> LControl::GetEditTarget() {
    if (IsEditTarget())
        return RCPtr<LControl>(this);
    if (parent)
        return parent->GetEditTarget();
    return nullptr;
}

bool LControl::CanPerformEdit(LONG) {
    return false;
}

HRESULT LControl::PerformEdit(LONG) {
    ThrowException<std::logic_error>({"VX::LControl::PerformEdit", kSource, 580},
                                     "LControl::PerformEdit must be overridden");
}

// Notifications.

HRESULT LControl::ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                      const RCPtr<LNotification>& notification) {
    if (!created)
        return S_OK;
    for (size_t i = 0; i < handlerChain.size(); ++i) {
        // A copy with its counted handler, taken by index: a handler may join the chain while it
        // runs, which could move the vector's storage.
        HandlerLink link = handlerChain[i];
        HRESULT result = link.receive(link.object, sender, notification);
        // A handler may also bring the control to its end; once created is cleared, the remaining
        // handlers are not asked.
        if (result != 0 || !created)
            return result;
    }
    if (handler)
        return handler->ReceiveNotification(sender, notification);
    return S_OK;
}

HRESULT LControl::Unsubscribe(const RCPtr<LNotificationDistributor>& sender, const WCHAR* id) {
    for (const HandlerLink& link : handlerChain)
        link.remove(link.object, sender, id);
    if (handler)
        handler->RemoveHandler(sender, id);
    return LNotificationClient::Unsubscribe(sender, id);
}

// Creation.

HRESULT LControl::CreateChildren(const RCPtr<LControlDescriptor>& controlDescriptor) {
    // Clears earlier children first, so a second call does not have its names refused as
    // duplicates.
    children.RemoveAll();
    LFrameworkApp* app = GetFrameworkApp();
    if (controlDescriptor && app && app->GetControlFactory()) {
        RCPtr<LControl> self(this);
        for (ULONG i = 0; i < controlDescriptor->children.GetCount(); ++i) {
            RCPtr<LControlDescriptor> childDescriptor = controlDescriptor->children.GetAt(i);
            Text deferred;
            if (childDescriptor->createParams &&
                childDescriptor->createParams->GetString(u"DEFER_CREATE", deferred) &&
                IsTrueText(deferred))
                continue;
            app->GetControlFactory()->CreateControl(childDescriptor, self);
        }
    }
    UpdateLayout();
    return S_OK;
}

HRESULT LControl::Initialize() {
    notificationCenter = GetApplicationNotificationCenter();
    handler = LNotificationHandler<LControl>::Create(this);
    ApplyProperties();
    // Without a property table there is no tool-tip text and there are no hot keys to load; the
    // handler above exists either way, ready for ReceiveNotification.
    if (!propertyTable)
        return S_OK;
    propertyTable->GetString(u"TOOLTIP", toolTipText);
    InitializeHotKeys();
    return S_OK;
}

HRESULT LControl::OnCreated() {
    return S_OK;
}

} // namespace VX
