// LThreadWorker: the unit of work that a threader runs on its thread.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"

namespace VX {

class LThreadWorker : public virtual LRefCountedObject {
public:
    // Runs once on the threader's thread with the work item's parameter; the threaders ignore
    // the result.
    virtual int Run(RCPtr<LRefCountedObject>& parameter) = 0;
};

} // namespace VX
