// The face's own opening of device files: CreateFile's device branch and the children of
// KsCreatePin and KsCreateClock.
#pragma once

#include "platform/ks/user/DeviceFile.h"

namespace ksuser {

// Creates a file object named `name` on the stack of `device` (IRP_MJ_CREATE) and opens a handle
// to it; a Win32 error code.
DWORD OpenFile(PDEVICE_OBJECT device, std::u16string name, DeviceFile* related, bool client32,
               bool overlapped, PHANDLE handle);

// Whether handles opened on this thread now get 32-bit clients.
bool Client32OnThisThread();

} // namespace ksuser
