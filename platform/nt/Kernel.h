// Everything the kernel layer offers drivers, in one include: the executive (IRQL, spin locks,
// events, mutexes, waits, timers, DPCs, work items, remove locks, pool, time, version, strings),
// the I/O manager (devices, IRPs, control requests, MDLs, object references, device interfaces,
// Plug and Play and power) and the registry calls. Tests add platform/nt/Sim.h.
#pragma once

#include "platform/nt/BugCheck.h"
#include "platform/nt/DeviceInterface.h"
#include "platform/nt/DeviceObject.h"
#include "platform/nt/Dispatcher.h"
#include "platform/nt/Dpc.h"
#include "platform/nt/Interlocked.h"
#include "platform/nt/IoControl.h"
#include "platform/nt/Irp.h"
#include "platform/nt/Irql.h"
#include "platform/nt/KernelRegistry.h"
#include "platform/nt/Mdl.h"
#include "platform/nt/ObjectRef.h"
#include "platform/nt/Pnp.h"
#include "platform/nt/Pool.h"
#include "platform/nt/RemoveLock.h"
#include "platform/nt/RtlRegistry.h"
#include "platform/nt/SpinLock.h"
#include "platform/nt/Strings.h"
#include "platform/nt/Time.h"
#include "platform/nt/Timer.h"
#include "platform/nt/Version.h"
#include "platform/nt/WorkItem.h"
