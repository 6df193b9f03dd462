// The parameter objects of the controls' own notifications: the conditions of a condition change
// and the value of a value change, both from reuse pools of four blocks (they are created at every
// change); the key of a sibling-key offer (pooled too: one is made for every key); and the
// menu-item updater a control keeps for its menus.
#pragma once

#include "VXFramework/Application/InputParams.h"
#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Geometry/PointT.h"
#include "VXFramework/Utilities/Storage/ReuseAllocator.h"

namespace VX {

class LControl;

class LConditionsParam : public virtual LRefCountedObject {
public:
    static RCPtr<LConditionsParam> Create(ULONG previous, ULONG conditions,
                                          const PointT<double>& point);
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer);
    static ReuseAllocator<LConditionsParam, 4>& Pool();

    ULONG previous = 0;
    ULONG conditions = 0;
    PointT<double> point{0, 0};

protected:
    LConditionsParam() = default;
    ~LConditionsParam() override;
};

class LValueParam : public virtual LRefCountedObject {
public:
    static RCPtr<LValueParam> Create(double normalized, double scaled);
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer);
    static ReuseAllocator<LValueParam, 4>& Pool();

    double normalized = 0;
    double scaled = 0;

protected:
    LValueParam() = default;
    ~LValueParam() override;
};

// The key a control offers to its siblings; the sibling that consumes it sets `unconsumed` to 0.
class LSiblingKeyParam : public virtual LRefCountedObject, public PoolAllocated<LSiblingKeyParam> {
public:
    static RCPtr<LSiblingKeyParam> Create(const KeyCode& key, const RCPtr<LControl>& control);

    KeyCode key;
    RCPtr<LControl> control;
    LONG unconsumed = -1;

protected:
    LSiblingKeyParam() = default;
    ~LSiblingKeyParam() override;
};

// Keeps a control's menu items in step with it; created on the first request, its reference to
// the owner counts as one of the owner's internal references.
class LMenuItemUpdater : public virtual LRefCountedObject {
public:
    static RCPtr<LMenuItemUpdater> Create(LControl* owner);

    RCPtr<LControl> owner;

protected:
    LMenuItemUpdater() = default;
    ~LMenuItemUpdater() override;
};

} // namespace VX
