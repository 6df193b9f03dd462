/*
 * Creates the parameter objects that controls send with their notifications, and the updater kept
 * for menu items. Each Create allocates an object, fills its fields and returns it in a counted
 * reference. The condition and value parameters replace operator new and delete, so their storage
 * is taken from and given back to one static pool per class.
 */
#include "VXFramework/ControlBase/ControlParams.h"

#include "VXFramework/ControlBase/Control.h"

namespace VX {

// The pool is a local static, so it is built at the first allocation and does not depend on the
// initialization order of other files.
ReuseAllocator<LConditionsParam, 4>& LConditionsParam::Pool() {
    static ReuseAllocator<LConditionsParam, 4> pool(false);
    return pool;
}

void* LConditionsParam::operator new(std::size_t size) {
    return Pool().Allocate(size);
}

void LConditionsParam::operator delete(void* pointer) {
    Pool().Free(pointer);
}

RCPtr<LConditionsParam> LConditionsParam::Create(ULONG previous, ULONG conditions,
                                                 const PointT<double>& point) {
    RCPtr<LConditionsParam> param(new LConditionsParam);
    param->previous = previous;
    param->conditions = conditions;
    param->point = point;
    return param;
}

LConditionsParam::~LConditionsParam() = default;

ReuseAllocator<LValueParam, 4>& LValueParam::Pool() {
    static ReuseAllocator<LValueParam, 4> pool(false);
    return pool;
}

void* LValueParam::operator new(std::size_t size) {
    return Pool().Allocate(size);
}

void LValueParam::operator delete(void* pointer) {
    Pool().Free(pointer);
}

RCPtr<LValueParam> LValueParam::Create(double normalized, double scaled) {
    RCPtr<LValueParam> param(new LValueParam);
    param->normalized = normalized;
    param->scaled = scaled;
    return param;
}

LValueParam::~LValueParam() = default;

RCPtr<LSiblingKeyParam> LSiblingKeyParam::Create(const KeyCode& key,
                                                 const RCPtr<LControl>& control) {
    RCPtr<LSiblingKeyParam> param(new LSiblingKeyParam);
    param->key = key;
    param->control = control;
    return param;
}

LSiblingKeyParam::~LSiblingKeyParam() = default;

// The updater holds a counted reference to its owner, so the owner's count cannot reach zero while
// that reference is held.
RCPtr<LMenuItemUpdater> LMenuItemUpdater::Create(LControl* owner) {
    RCPtr<LMenuItemUpdater> updater(new LMenuItemUpdater);
    updater->owner = RCPtr<LControl>(owner);
    return updater;
}

LMenuItemUpdater::~LMenuItemUpdater() = default;

} // namespace VX
