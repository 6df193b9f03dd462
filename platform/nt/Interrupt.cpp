/*
 * Ties the scheduler's EnterInterrupt and LeaveInterrupt to the lifetime of one scope object.
 */
#include "platform/nt/Interrupt.h"

#include "platform/nt/Scheduler.h"

namespace nt {

InterruptScope::InterruptScope() {
    Scheduler::Instance().EnterInterrupt();
}

InterruptScope::~InterruptScope() {
    Scheduler::Instance().LeaveInterrupt();
}

} // namespace nt
