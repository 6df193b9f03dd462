// The device context as the timers, the transport and the runtime see it: the remove lock that
// every armed timer, deferred work item and request in flight holds, whether the device is
// started, and the device objects of its stack. The kernel-streaming device context implements it.
#pragma once

#include "platform/nt/DeviceObject.h"

class IDeviceContext {
public:
    // STATUS_SUCCESS with one more holder, or a failure (STATUS_DELETE_PENDING once removal has
    // begun) with nothing held. The tag names the holder in the kernel's report.
    virtual NTSTATUS AcquireRemoveLock(PVOID tag) = 0;
    virtual void ReleaseRemoveLock(PVOID tag) = 0;
    // Whether the device is in its started Plug and Play state (1).
    virtual BOOLEAN IsStarted() = 0;
    // The device's functional device object (work items run for it), its physical device object
    // and the device object below the function driver, to which USB requests go.
    virtual PDEVICE_OBJECT GetFunctionalDeviceObject() = 0;
    virtual PDEVICE_OBJECT GetPhysicalDeviceObject() = 0;
    virtual PDEVICE_OBJECT GetLowerDeviceObject() = 0;

protected:
    ~IDeviceContext() = default;
};
