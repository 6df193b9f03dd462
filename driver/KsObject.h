// The base of every context object that kernel streaming owns through an object bag (the device
// context, the control filter, and the filter, pin and factory contexts): its one virtual
// operation is the deleting destructor, which the bag's free routine DeleteKsObject runs.
#pragma once

#include "driver/KernelAllocated.h"
#include "platform/base/Types.h"

class KsObject : public KernelAllocated {
public:
    virtual ~KsObject() = default;
};

// The free routine of a bag item that is a KsObject.
void DeleteKsObject(PVOID object);
