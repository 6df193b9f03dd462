// LNotificationQueue: the deferred half of notifications. Any thread may post a notification to a
// queue; the UI thread later delivers what is pending, in posting order, through the distributor
// that the queue is linked to, and sends the queue's idle notification "NID_IDLE" when asked
// (the first pass of an idle period). A delivery pass takes only what was pending when it
// started, so notifications posted meanwhile wait for the next pass.
//
// All queues of the process share one re-entrant mutex, NotificationQueueMutex, for their rings,
// their distributor links and the distributors' registrations that posting reads; it is never
// held while a client runs, so a client may post from inside a delivery.
//
// States: unlinked (no distributor; posting fails) -> linked (SetDistributor) -> shut down
// (Shutdown: the distributor and the posting receiver are let go; posting fails).
#pragma once

#include "VXFramework/Notification/NotificationDistributor.h"
#include "VXFramework/Utilities/Storage/RCPtrQueue.h"

namespace VX {

Mutex& NotificationQueueMutex();

class LNotificationQueue : public virtual LRefCountedObject {
public:
    class LPostingReceiver;

    LNotificationQueue();

    // Queues the notification: E_INVALIDARG when it is null or already posted, E_FAIL when the
    // queue has no distributor (nothing is marked or queued then); else 0.
    HRESULT PostNotification(const RCPtr<LNotification>& notification);
    // CreateNotification, then PostNotification; E_INVALIDARG for a null or empty name.
    HRESULT PostNamedNotification(const WCHAR* name, const RCPtr<LRefCountedObject>& parameter);
    // On the UI thread: delivers what was pending at entry (unless a delivery of this queue is
    // already running further up the stack), then sends "NID_IDLE" when idle is set. true when
    // notifications are still pending. An exception from a client leaves the queue usable and
    // propagates.
    bool ProcessPendingNotifications(bool idle);
    // Drops what was pending at entry; true when notifications are still pending.
    bool DiscardPendingNotifications();
    // Links the queue once: E_FAIL when it is linked already or shut down; a null distributor
    // changes nothing; else 0. An owner that links the queue to itself counts the link as an
    // internal reference.
    HRESULT SetDistributor(const RCPtr<LNotificationDistributor>& distributor);
    // The receiver that re-posts what it receives into this queue (null once shut down).
    RCPtr<LNotificationReceiver> GetPostingReceiver() const;
    // Discards what is pending and lets go of the distributor and the posting receiver.
    void Shutdown();

    ULONG GetPendingCount() const { return m_ring.GetCount(); }

protected:
    ~LNotificationQueue() override;
    const RCPtr<LNotificationDistributor>& GetDistributor() const { return m_distributor; }
    // Shutdown, except that the distributor link is handed to the caller instead of released, so
    // that an owner that counted the link as internal can stop counting it first.
    RCPtr<LNotificationDistributor> Detach();

private:
    bool m_dispatching = false;
    RCPtrQueue<LNotification, 256> m_ring;
    RCPtr<LNotificationDistributor> m_distributor;
    RCPtr<LPostingReceiver> m_postingReceiver;
    RCPtr<LNotification> m_idle;
};

// Re-posts a fresh copy of each notification it receives into its queue, while bound to it.
// Its reference to the queue is counted as an internal reference of the queue.
class LNotificationQueue::LPostingReceiver : public LNotificationReceiver {
public:
    // E_FAIL once the queue has shut down (the notification is dropped); else the post's result.
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification) override;
    // E_FAIL: a posting receiver has no registrations of its own.
    HRESULT Unsubscribe(const RCPtr<LNotificationDistributor>& sender, const WCHAR* id) override;

private:
    friend class LNotificationQueue;

    explicit LPostingReceiver(LNotificationQueue* queue) : m_queue(queue) {}

    RCPtr<LNotificationQueue> m_queue; // under NotificationQueueMutex
};

} // namespace VX
