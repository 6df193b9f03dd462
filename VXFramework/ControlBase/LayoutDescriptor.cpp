/*
 * Compares placement records and moves them in and out of a layout by axis. The axis methods check
 * the index before they touch anything, then choose the X or Y member. LControl's placement
 * setters store records, lay out, read them back and use these comparisons to see whether the
 * request held.
 */
#include "VXFramework/ControlBase/LayoutDescriptor.h"

namespace VX {

// The numbers are compared exactly, with no tolerance, so any adjustment after storing shows up as
// a difference. The docking flag counts too, which is why GetAxis fills it in.
bool LPositionSpec::operator==(const LPositionSpec& other) const {
    return anchor == other.anchor && kind == other.kind && rel == other.rel && abs == other.abs &&
           docked == other.docked && (kind != kNamed || control == other.control);
}

bool LSizeSpec::operator==(const LSizeSpec& other) const {
    return kind == other.kind && rel == other.rel && abs == other.abs &&
           (kind != kNamed || control == other.control);
}

bool LSizeLimitSpec::operator==(const LSizeLimitSpec& other) const {
    return named == other.named && rel == other.rel && abs == other.abs &&
           (!named || control == other.control);
}

RCPtr<LLayoutDescriptor> LLayoutDescriptor::Create() {
    return RCPtr<LLayoutDescriptor>(new LLayoutDescriptor);
}

LLayoutDescriptor::~LLayoutDescriptor() = default;

// Gives callers a writable layout of the exact type. The const overload serves copying through the
// base class.
RCPtr<LLayoutDescriptor> LLayoutDescriptor::CreateCopy() {
    return RCPtr<LLayoutDescriptor>(new LLayoutDescriptor(*this));
}

ConstRCPtr<LRefCountedObject> LLayoutDescriptor::CreateCopy() const {
    return ConstRCPtr<LRefCountedObject>(new LLayoutDescriptor(*this));
}

HRESULT LLayoutDescriptor::GetAxis(LONG axis, LPositionSpec& position, LSizeSpec& size) const {
    if (axis != 0 && axis != 1)
        return E_INVALIDARG;
    position = axis == 0 ? xPosition : yPosition;
    // The axis's own flag is the one that counts. It replaces the copy inside the record, which
    // may be stale if the flag was set directly.
    position.docked = axis == 0 ? xIsDocked : yIsDocked;
    size = axis == 0 ? xSize : ySize;
    return 0;
}

HRESULT LLayoutDescriptor::SetAxis(LONG axis, const LPositionSpec& position,
                                   const LSizeSpec& size) {
    if (axis != 0 && axis != 1)
        return E_INVALIDARG;
    (axis == 0 ? xPosition : yPosition) = position;
    (axis == 0 ? xIsDocked : yIsDocked) = position.docked;
    (axis == 0 ? xSize : ySize) = size;
    return 0;
}

HRESULT LLayoutDescriptor::GetAxisLimits(LONG axis, LSizeLimitSpec& minimum,
                                         LSizeLimitSpec& maximum) const {
    if (axis != 0 && axis != 1)
        return E_INVALIDARG;
    minimum = axis == 0 ? xMinSize : yMinSize;
    maximum = axis == 0 ? xMaxSize : yMaxSize;
    return 0;
}

HRESULT LLayoutDescriptor::SetAxisLimits(LONG axis, const LSizeLimitSpec& minimum,
                                         const LSizeLimitSpec& maximum) {
    if (axis != 0 && axis != 1)
        return E_INVALIDARG;
    (axis == 0 ? xMinSize : yMinSize) = minimum;
    (axis == 0 ? xMaxSize : yMaxSize) = maximum;
    return 0;
}

// The names are compared whatever the record's kind, so a name not in use at the moment is renamed
// as well. Passing the same name twice still returns false when a reference matches, because the
// assignment counts as a change.
bool LLayoutDescriptor::RenameReference(const StringT<WCHAR, char>& oldName,
                                        const StringT<WCHAR, char>& newName) {
    bool none = true;
    for (StringT<WCHAR, char>* reference :
         {&xPosition.control, &xSize.control, &yPosition.control, &ySize.control}) {
        if (*reference == oldName) {
            *reference = newName;
            none = false;
        }
    }
    return none;
}

} // namespace VX
