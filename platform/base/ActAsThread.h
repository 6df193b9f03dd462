// Lends the calling thread another thread's identity for a while: what runs meanwhile waits and
// owns mutexes as that thread (the simulated kernel runs work items on fibers of the thread that
// drives its clock).
#pragma once

#include "platform/base/Waitable.h"

namespace plat {

// While one lives, the calling thread acts as the thread that `record` stands for:
// CurrentThreadId() and CurrentThreadRecord() answer for it.
class ActAsThread {
public:
    explicit ActAsThread(ThreadRecord& record);
    ~ActAsThread();
    ActAsThread(const ActAsThread&) = delete;
    ActAsThread& operator=(const ActAsThread&) = delete;

private:
    ThreadRecord* previous_;
};

} // namespace plat
