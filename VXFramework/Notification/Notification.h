// Named notifications: the framework's event mechanism. A notification is a small counted object,
// LNotification, that carries a notification ID and an optional counted parameter; a sender hands
// it to the clients registered for its ID, at once (LNotificationDistributor) or later on the UI
// thread through a queue (LNotificationQueue).
//
// A notification ID is the address of the one stored copy of a name ("NID_IDLE") in the
// process-wide name table: equal names give the same ID, so IDs are compared as pointers and an
// ID interns to itself. Names are never removed. The table and the notification pool (idle
// notifications kept for reuse while pooling is on) are guarded by one re-entrant lock,
// NotificationLock; any thread may intern names and create or release notifications.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Storage/Mutex.h"
#include "VXFramework/Utilities/Storage/RCPtrArray.h"
#include "VXFramework/Utilities/Storage/StringT.h"

#include <atomic>

namespace VX {

class LNotificationQueue;

// The name table: one string per name ever interned, in order of first use.
StringArrayT<WCHAR, char>& GetNotificationNameTable();
Mutex& NotificationLock();

// The ID of a name (interned on first use); null for a null or empty name.
const WCHAR* GetNotificationID(const WCHAR* name);
// The stored name of an ID; an empty string when the pointer is not an ID.
StringT<WCHAR, char> GetNotificationName(const WCHAR* id);

class LNotification : public virtual LRefCountedObject {
public:
    // Always a new notification; null for a null or empty name. The name may be an ID.
    static RCPtr<LNotification> Create(const WCHAR* name,
                                       const RCPtr<LRefCountedObject>& parameter);

    const WCHAR* GetID() const { return m_id; }
    const RCPtr<LRefCountedObject>& GetParameter() const { return m_parameter; }
    // Set while the notification waits in a notification queue.
    bool IsPosted() const { return m_posted.load(std::memory_order_acquire); }

    // Dropping the last reference while pooling is on puts the notification into the pool.
    LONG Release() override;
    // Drops the parameter (unless still posted) and, while pooling is on, pools the
    // notification.
    void Recycle();

private:
    friend class LNotificationQueue;
    friend RCPtr<LNotification> CreateNotification(const WCHAR*, const RCPtr<LRefCountedObject>&);

    LNotification(const WCHAR* id, const RCPtr<LRefCountedObject>& parameter);
    void SetPosted(bool posted) { m_posted.store(posted, std::memory_order_release); }

    const WCHAR* m_id;
    RCPtr<LRefCountedObject> m_parameter;
    std::atomic<bool> m_posted{false};
    std::atomic<bool> m_recycling{false};
};

// The way every sender makes a notification: from the pool while pooling is on and the pool has
// one, else new. Null for a null or empty name (the pool is left alone).
RCPtr<LNotification> CreateNotification(const WCHAR* name,
                                        const RCPtr<LRefCountedObject>& parameter);

// The pool of idle notifications, used last in, first out, under NotificationLock. It keeps
// spare slots, so that taking and returning notifications in the steady state allocates nothing.
using NotificationPoolArray = RCPtrArray<LNotification, 64, 64>;
NotificationPoolArray& NotificationPool();

// Switches recycling on or off; switching off destroys every pooled notification.
void SetNotificationPooling(bool pooling);

} // namespace VX
