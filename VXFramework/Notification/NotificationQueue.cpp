#include "VXFramework/Notification/NotificationQueue.h"

#include <utility>

namespace VX {

namespace {

// Clears the dispatching flag at the end of a pass, also when a client threw.
class DispatchingScope {
public:
    explicit DispatchingScope(bool& dispatching) : m_dispatching(dispatching) {
        m_dispatching = true;
    }
    ~DispatchingScope() { m_dispatching = false; }
    DispatchingScope(const DispatchingScope&) = delete;
    DispatchingScope& operator=(const DispatchingScope&) = delete;

private:
    bool& m_dispatching;
};

} // namespace

Mutex& NotificationQueueMutex() {
    static Mutex mutex;
    return mutex;
}

LNotificationQueue::LNotificationQueue() : m_ring(&NotificationQueueMutex(), 256) {
    m_postingReceiver = RCPtr<LPostingReceiver>(new LPostingReceiver(this));
    AddInternalReferences(1);
    m_idle = CreateNotification(u"NID_IDLE", nullptr);
}

LNotificationQueue::~LNotificationQueue() {
    DiscardPendingNotifications();
}

HRESULT LNotificationQueue::PostNotification(const RCPtr<LNotification>& notification) {
    CAutoLock lock(&NotificationQueueMutex());
    if (!notification || notification->IsPosted())
        return E_INVALIDARG;
    if (!m_distributor)
        return E_FAIL;
    if (RCPtr<LNotificationDistributor::LNotificationClientPool> pool =
            m_distributor->GetClientPool(notification->GetID()))
        pool->PostLatest(notification);
    notification->SetPosted(true);
    m_ring.Enqueue(notification);
    return S_OK;
}

HRESULT LNotificationQueue::PostNamedNotification(const WCHAR* name,
                                                  const RCPtr<LRefCountedObject>& parameter) {
    RCPtr<LNotification> notification = CreateNotification(name, parameter);
    if (!notification)
        return E_INVALIDARG;
    return PostNotification(notification);
}

bool LNotificationQueue::ProcessPendingNotifications(bool idle) {
    // The link may go while clients run (Shutdown); the pass keeps the distributor alive.
    RCPtr<LNotificationDistributor> distributor = m_distributor;
    if (!m_dispatching) {
        DispatchingScope dispatching(m_dispatching);
        // A client may discard or shut down this queue meanwhile, so the count is checked too.
        for (ULONG pending = m_ring.GetCount(); pending > 0 && m_ring.GetCount() > 0; --pending) {
            RCPtr<LNotification> notification = m_ring.Dequeue();
            // Unmarked after its delivery, also when a client threw.
            struct Delivered {
                LNotification& notification;
                ~Delivered() { notification.SetPosted(false); }
            } delivered{*notification};
            if (distributor)
                distributor->SendNotification(notification);
        }
    }
    if (idle && distributor)
        distributor->SendNotification(m_idle);
    return m_ring.GetCount() > 0;
}

bool LNotificationQueue::DiscardPendingNotifications() {
    for (ULONG pending = m_ring.GetCount(); pending > 0 && m_ring.GetCount() > 0; --pending)
        m_ring.Dequeue()->SetPosted(false);
    return m_ring.GetCount() > 0;
}

HRESULT LNotificationQueue::SetDistributor(const RCPtr<LNotificationDistributor>& distributor) {
    CAutoLock lock(&NotificationQueueMutex());
    if (m_distributor || !m_postingReceiver)
        return E_FAIL;
    if (distributor)
        m_distributor = distributor;
    return S_OK;
}

RCPtr<LNotificationReceiver> LNotificationQueue::GetPostingReceiver() const {
    return RCPtr<LNotificationReceiver>(m_postingReceiver);
}

void LNotificationQueue::Shutdown() {
    Detach();
}

RCPtr<LNotificationDistributor> LNotificationQueue::Detach() {
    RCPtr<LNotificationDistributor> distributor;
    RCPtr<LPostingReceiver> receiver;
    RCPtr<LNotificationQueue> binding;
    {
        CAutoLock lock(&NotificationQueueMutex());
        distributor = std::move(m_distributor);
        receiver = std::move(m_postingReceiver);
        if (receiver)
            binding = std::move(receiver->m_queue);
    }
    // Unlinked first, so that nothing is posted after the discard.
    DiscardPendingNotifications();
    // The receiver's reference stops counting as internal before it goes, so that letting it go
    // is not taken for the release of the last outside reference. The receiver goes after its
    // reference to the queue.
    if (binding)
        RemoveInternalReferences(1);
    binding = nullptr;
    receiver = nullptr;
    return distributor;
}

HRESULT LNotificationQueue::LPostingReceiver::ReceiveNotification(
    const RCPtr<LNotificationDistributor>&, const RCPtr<LNotification>& notification) {
    if (!notification)
        return E_INVALIDARG;
    CAutoLock lock(&NotificationQueueMutex());
    if (!m_queue)
        return E_FAIL;
    return m_queue->PostNotification(
        CreateNotification(notification->GetID(), notification->GetParameter()));
}

HRESULT LNotificationQueue::LPostingReceiver::Unsubscribe(const RCPtr<LNotificationDistributor>&,
                                                          const WCHAR*) {
    return E_FAIL;
}

} // namespace VX
