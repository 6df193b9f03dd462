// LMenuDescriptor: a menu, an ordered list of items, each itself a menu descriptor; a leaf item
// carries the command it sends. LMenuItemInfo: the state a control reports for one menu item when
// it is asked (QueryCommand). A control keeps its context menu as an LMenuDescriptor.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Storage/RCPtrArray.h"
#include "VXFramework/Utilities/Storage/StringT.h"

namespace VX {

class LMenuDescriptor : public virtual LRefCountedObject {
public:
    static RCPtr<LMenuDescriptor> Create();

    RCPtrArray<LMenuDescriptor> items;

protected:
    LMenuDescriptor() = default;
    ~LMenuDescriptor() override;
};

struct LMenuItemInfo {
    bool enabled = true;
    bool checked = false;
};

} // namespace VX
