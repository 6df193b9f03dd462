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
    LONG poolExemptions = 0; // nt::PoolFaultExemption scopes open
    void* worker = nullptr;  // the scheduler's record of a work-queue thread
};

namespace nt {

KTHREAD& CurrentThread();

// While one lives, the calling thread acts as `thread`: CurrentThread() is that record, so that
// what runs meanwhile has its IRQL, kind and held locks.
class ActAs {
public:
    explicit ActAs(KTHREAD& thread);
    ~ActAs();
    ActAs(const ActAs&) = delete;
    ActAs& operator=(const ActAs&) = delete;

private:
    KTHREAD* previous_;
};

} // namespace nt
