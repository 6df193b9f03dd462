/*
 * Keeps the process's list of multimedia task registrations, each tied to a handle.
 * AvSetMmThreadCharacteristicsW checks the name, picks an index and makes a TaskObject, whose
 * constructor adds it to the shared Registrations and whose destructor takes it out, so the list
 * follows object lifetime. One mutex guards the list, the refusal code, the index counter and the
 * priorities. RefuseMmcss affects later joins and leaves existing registrations in place.
 */
#include "platform/win32/Avrt.h"

#include "platform/base/Status.h"
#include "platform/base/ThreadScheduling.h"
#include "platform/base/Utf16.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Threads.h"

#include <algorithm>
#include <mutex>

namespace {

class TaskObject final : public plat::Object {
public:
    static const plat::ObjectType kType;
    explicit TaskObject(plat::MmcssTask task);
    ~TaskObject() override;
    plat::MmcssTask task;
};

const plat::ObjectType TaskObject::kType{"MmcssTask"};

struct Registrations {
    std::mutex lock;
    std::vector<TaskObject*> live;
    DWORD refusal = 0;
    DWORD nextIndex = 1;
};

// Allocated once and not deleted, so a TaskObject destroyed during process exit still finds the
// mutex and the list.
Registrations& TheRegistrations() {
    static Registrations& r = *new Registrations;
    return r;
}

TaskObject::TaskObject(plat::MmcssTask t) : Object(kType), task(std::move(t)) {
    Registrations& r = TheRegistrations();
    std::lock_guard lock(r.lock);
    r.live.push_back(this);
}

// The body runs before the task member is destroyed, so MmcssTasks, which follows the raw pointers
// under the same lock, cannot meet a half-destroyed entry.
TaskObject::~TaskObject() {
    Registrations& r = TheRegistrations();
    std::lock_guard lock(r.lock);
    r.live.erase(std::find(r.live.begin(), r.live.end(), this));
}

constexpr const char16_t* kTasks[] = {u"Audio",    u"Capture",   u"Distribution",  u"Games",
                                      u"Playback", u"Pro Audio", u"Window Manager"};

} // namespace

HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR taskName, LPDWORD taskIndex) {
    if (!taskName || !taskIndex) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto known = std::find_if(std::begin(kTasks), std::end(kTasks), [&](const char16_t* t) {
        return plat::Utf16EqualNoCase(t, plat::View(taskName));
    });
    if (known == std::end(kTasks)) {
        SetLastError(ERROR_INVALID_TASK_NAME);
        return nullptr;
    }
    Registrations& r = TheRegistrations();
    DWORD index;
    {
        // This lock must end before MakeRef below, because the TaskObject constructor takes the
        // same non-recursive mutex.
        std::lock_guard lock(r.lock);
        if (r.refusal != 0) {
            SetLastError(r.refusal);
            return nullptr;
        }
        // With nextIndex at 1, a caller passing 0 gets 1 and the counter moves to 2; a caller
        // passing 7 keeps 7 and the counter stays.
        index = *taskIndex != 0 ? *taskIndex : r.nextIndex++;
    }
    auto task = plat::MakeRef<TaskObject>(
        plat::MmcssTask{GetCurrentThreadId(), *known, index, AVRT_PRIORITY_NORMAL});
    HANDLE h = plat::HandleTable::Process().Insert(*task);
    // Returning here drops the local reference, so the destructor withdraws the registration;
    // *taskIndex still holds what the caller passed.
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    *taskIndex = index;
    plat::SetCurrentThreadRealTime(true); // a refusal leaves the thread as it was
    plat::RecordThreadScheduling("MMCSS " + plat::Utf16ToUtf8(*known),
                                 plat::SchedulingClass::Multimedia);
    return h;
}

HANDLE AvSetMmThreadCharacteristicsA(LPCSTR taskName, LPDWORD taskIndex) {
    if (!taskName)
        return AvSetMmThreadCharacteristicsW(nullptr, taskIndex);
    return AvSetMmThreadCharacteristicsW(plat::Utf8ToUtf16(taskName).c_str(), taskIndex);
}

BOOL AvRevertMmThreadCharacteristics(HANDLE avrtHandle) {
    auto task = plat::ReferenceHandle<TaskObject>(avrtHandle);
    if (!task)
        return FALSE;
    // SetCurrentThreadRealTime acts on the calling thread, so a revert from another thread ends
    // the registration without changing that thread's own scheduling.
    if (task->task.threadId == GetCurrentThreadId())
        plat::SetCurrentThreadRealTime(false);
    CloseHandle(avrtHandle);
    return TRUE;
}

BOOL AvSetMmThreadPriority(HANDLE avrtHandle, AVRT_PRIORITY priority) {
    auto task = plat::ReferenceHandle<TaskObject>(avrtHandle);
    if (!task)
        return FALSE;
    if (priority < AVRT_PRIORITY_VERYLOW || priority > AVRT_PRIORITY_CRITICAL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Registrations& r = TheRegistrations();
    // MmcssTasks copies the priority under this lock, so the write needs it too.
    std::lock_guard lock(r.lock);
    task->task.priority = priority;
    return TRUE;
}

std::vector<plat::MmcssTask> plat::MmcssTasks() {
    Registrations& r = TheRegistrations();
    std::lock_guard lock(r.lock);
    std::vector<MmcssTask> tasks;
    for (TaskObject* t : r.live)
        tasks.push_back(t->task);
    return tasks;
}

void plat::RefuseMmcss(DWORD error) {
    Registrations& r = TheRegistrations();
    std::lock_guard lock(r.lock);
    r.refusal = error;
}
