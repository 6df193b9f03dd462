// The layer's record of one thread (the KTHREAD that KeGetCurrentThread returns): its IRQL, what
// it holds (spin locks, kernel mutexes) and which kind of kernel thread it is, so that the checks
// can tell what a caller may do.
#pragma once

#include "platform/nt/Irql.h"

struct KTHREAD {
    enum class Kind { Other, Dpc, Worker };

    DWORD id = 0;
    KIRQL irql = PASSIVE_LEVEL;
    Kind kind = Kind::Other;
    LONG spinLocksHeld = 0;
    LONG mutexesHeld = 0;
    void* worker = nullptr; // the scheduler's record of a work-queue thread
};

namespace nt {

KTHREAD& CurrentThread();

} // namespace nt
