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

class LNotificationCenterManager : public virtual LRefCountedObject {
public:
    // The process-wide manager, made on first use; the application releases it at its end by
    // setting this pointer to null.
    static RCPtr<LNotificationCenterManager>& GetInstance();

    // The center of that name, made and kept on first use; a null pointer for an empty name. The
    // reference stays valid until another center is made. Lookups from other threads only read.
    const RCPtr<LNotificationCenter>& GetNotificationCenter(const StringT<WCHAR, char>& name);
    // Every center's ProcessPendingNotifications, from the newest center to the oldest; true
    // when any still has notifications pending.
    bool DispatchPendingNotifications(bool idle);

    ULONG GetCenterCount() const { return m_centers.GetCount(); }

protected:
    ~LNotificationCenterManager() override;

private:
    LNotificationCenterManager() = default;

    RCPtrArray<LNotificationCenter, 1, 0> m_centers;
};

// The center named "application".
const RCPtr<LNotificationCenter>& GetApplicationNotificationCenter();

} // namespace VX
