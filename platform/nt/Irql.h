// Interrupt request levels and the kernel's thread object as drivers see them.
//
// Every thread carries its own IRQL: the layer's DPC thread runs DPCs at DISPATCH_LEVEL, its
// work-queue threads run work items at PASSIVE_LEVEL, and any other thread (a test, a user-mode
// thread inside a request) starts at PASSIVE_LEVEL. Raising and lowering follow the Windows rules:
// KeRaiseIrql to a lower level or KeLowerIrql to a higher one stops the run. A raised IRQL
// changes nothing else here (other threads still run), so code must not rely on it to exclude
// them: that is what spin locks are for.
#pragma once

#include "platform/base/Types.h"

using KIRQL = UCHAR;
using PKIRQL = KIRQL*;

constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL LOW_LEVEL = 0;
constexpr KIRQL APC_LEVEL = 1;
constexpr KIRQL DISPATCH_LEVEL = 2;
constexpr KIRQL HIGH_LEVEL = 15;

using KPRIORITY = LONG;
enum KPROCESSOR_MODE : CHAR { KernelMode = 0, UserMode = 1 };
using MODE = KPROCESSOR_MODE;

KIRQL KeGetCurrentIrql();
// Raises to newIrql (at or above the current level) and stores the old level.
void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql);
// Lowers to newIrql (at or below the current level).
void KeLowerIrql(KIRQL newIrql);
KIRQL KeRaiseIrqlToDpcLevel();

// The calling thread's kernel thread object: one per OS thread, made on first use.
struct KTHREAD;
using PKTHREAD = KTHREAD*;
using PRKTHREAD = KTHREAD*;
using PETHREAD = KTHREAD*;
PKTHREAD KeGetCurrentThread();
PETHREAD PsGetCurrentThread();
