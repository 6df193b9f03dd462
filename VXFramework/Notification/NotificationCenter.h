// LNotificationCenter: a named object that is a distributor and a queue at once, its queue linked
// to its own distributor part (a link counted as an internal reference). The process-wide
// LNotificationCenterManager makes centers by name and dispatches all of them from the
// application's idle work; worker threads post to the center named "application".
#pragma once

#include "VXFramework/Notification/NotificationQueue.h"

namespace VX {

class LNotificationCenter : public LNotificationDistributor, public LNotificationQueue {
public:
    static RCPtr<LNotificationCenter> Create(const StringT<WCHAR, char>& name);

    const StringT<WCHAR, char>& GetName() const { return m_name; }

    // The queue's Shutdown; the self-link stops counting as internal before it goes.
    void Shutdown();
    // Removes every client and shuts the queue down; 0 when no internal reference remains and
    // only the caller's reference is held, else E_FAIL.
    HRESULT ReleaseReferences() override;

protected:
    ~LNotificationCenter() override;

private:
    explicit LNotificationCenter(const StringT<WCHAR, char>& name) : m_name(name) {}

    StringT<WCHAR, char> m_name;
    bool m_selfLinkCounted = false;
};

// The manager is made once, by the first GetInstance of any thread, under one lock; the
// application releases it at its end by setting GetInstance's pointer to null. From then on the
// manager is shut down: GetInstance gives the null pointer and makes no other, so that a worker
// that posts late finds no center (its post is refused) instead of a new manager and center that
// nobody dispatches. Restart opens a new life (a test that runs another application after one
// has ended).
class LNotificationCenterManager : public virtual LRefCountedObject {
public:
    // The process-wide manager, made on first use; the null pointer once it was released.
    static RCPtr<LNotificationCenterManager>& GetInstance();
    // After a release: lets the next GetInstance make a new manager. Nothing while one lives.
    static void Restart();

    // The center of that name, made and kept on first use (once, under the manager's lock); a
    // null pointer for an empty name. The reference stays valid until another center is made.
    const RCPtr<LNotificationCenter>& GetNotificationCenter(const StringT<WCHAR, char>& name);
    // Every center's ProcessPendingNotifications, from the newest center to the oldest; true
    // when any still has notifications pending.
    bool DispatchPendingNotifications(bool idle);

    ULONG GetCenterCount() const;

protected:
    ~LNotificationCenterManager() override;

private:
    LNotificationCenterManager() = default;

    RCPtrArray<LNotificationCenter, 1, 0> m_centers;
};

// The center named "application"; the null pointer once the manager was released.
const RCPtr<LNotificationCenter>& GetApplicationNotificationCenter();

} // namespace VX
