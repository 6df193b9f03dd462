/*
 * Records which clients want which ID and calls them, while letting a client register, unregister
 * or send again in the middle of a delivery. SendNotification finds the pool by ID, and the pool
 * walks its registrations downwards with the position kept in a Delivery record that RemoveClient
 * corrects. Around the pools the distributor keeps the reference counts: its first registration
 * enters it in ActiveDistributors and its last one takes it out. The pool list and the
 * registrations change under NotificationQueueMutex, and clients are called after it is left.
 */
#include "VXFramework/Notification/NotificationDistributor.h"

#include "VXFramework/Notification/NotificationClient.h"
#include "VXFramework/Notification/NotificationQueue.h"

#include <algorithm>
#include <utility>

namespace VX {

using Pool = LNotificationDistributor::LNotificationClientPool;
using Registration = LNotificationDistributor::LNotificationRegisteredClientInfo;

// The entries are counted references, so a distributor stays alive while it is listed.
RCPtrArray<LNotificationDistributor, 1, 0>& ActiveDistributors() {
    static RCPtrArray<LNotificationDistributor, 1, 0> distributors;
    return distributors;
}

// ---- registrations

Registration::LNotificationRegisteredClientInfo(const RCPtr<LNotificationClient>& client,
                                                ULONG flags)
    : m_client(client), m_flags(flags) {}

Registration::~LNotificationRegisteredClientInfo() = default;

RCPtr<Registration> Registration::Create(const RCPtr<LNotificationClient>& client, ULONG flags) {
    return RCPtr<Registration>(new Registration(client, flags));
}

// ---- pools

// Links a delivery into its pool for the time it runs, exceptions included.
class Pool::ActiveDelivery {
public:
    // The former head becomes the outer delivery, so the pool's chain runs from the innermost
    // delivery to the outermost.
    ActiveDelivery(Pool& pool, LONG index) : m_pool(pool), m_delivery{index, pool.m_deliveries} {
        pool.m_deliveries = &m_delivery;
    }
    // Deliveries nest like the calls that make them, so the one that ends is the head and its
    // outer takes over.
    ~ActiveDelivery() { m_pool.m_deliveries = m_delivery.outer; }
    // The pool points at the m_delivery inside this object; a copy would unlink the chain a second
    // time.
    ActiveDelivery(const ActiveDelivery&) = delete;
    ActiveDelivery& operator=(const ActiveDelivery&) = delete;

    Delivery& Get() { return m_delivery; }

private:
    Pool& m_pool;
    Delivery m_delivery;
};

RCPtr<Pool> Pool::Create(const WCHAR* id) {
    return RCPtr<Pool>(new Pool(id));
}

// A client occurs at most once in a pool, because AddClient searches before it appends.
LONG Pool::FindClient(const LNotificationClient* client) const {
    for (ULONG i = m_registrations.GetCount(); i-- > 0;)
        if (m_registrations.GetAt(i)->m_client.Get() == client)
            return static_cast<LONG>(i);
    return -1;
}

HRESULT Pool::AddClient(const RCPtr<LNotificationClient>& client, ULONG flags) {
    if (!client)
        return E_INVALIDARG;
    CAutoLock lock(&NotificationQueueMutex());
    LONG index = FindClient(client.Get());
    if (index < 0) {
        m_registrations.AppendItem(Registration::Create(client, flags));
        m_flags |= flags;
        return S_OK;
    }
    Registration& registration = *m_registrations.GetAt(static_cast<ULONG>(index));
    // The OR is rebuilt from all registrations, since OR-ing in the new flags could not clear a
    // bit. If A has 1 and B has 0, the pool has 1; when A registers again with 0, the pool drops
    // to 0 and PostLatest returns at once.
    if (registration.m_flags != flags) {
        registration.m_flags = flags;
        ULONG all = 0;
        for (ULONG i = 0; i < m_registrations.GetCount(); ++i)
            all |= m_registrations.GetAt(i)->m_flags;
        m_flags = all;
    }
    return S_FALSE;
}

HRESULT Pool::RemoveClient(const RCPtr<LNotificationClient>& client) {
    RCPtr<Registration> removed; // released once the lock is left
    CAutoLock lock(&NotificationQueueMutex());
    LONG index = FindClient(client.Get());
    if (index < 0)
        return S_FALSE;
    m_registrations.RemoveItem(static_cast<ULONG>(index), removed);
    // Removing an entry below a running delivery shifts the current one down, so its index must
    // follow. With A, B, C, D and the delivery at D (3), removing B lowers the index to 2 and the
    // next step reaches C at 1; without this, D would be called twice. Removing the current entry
    // or one above it needs no change, as the walk goes downwards. The whole chain is corrected,
    // because outer deliveries of the same ID are still in progress.
    for (Delivery* delivery = m_deliveries; delivery; delivery = delivery->outer)
        if (index < delivery->index)
            --delivery->index;
    return S_OK;
}

void Pool::DeliverAt(Delivery& delivery, const RCPtr<LNotificationDistributor>& sender,
                     const RCPtr<LNotification>& notification) {
    // Both are counted copies: the client may unregister itself inside ReceiveNotification, which
    // drops the pool's hold on the registration and the client.
    RCPtr<Registration> registration = m_registrations.GetAt(static_cast<ULONG>(delivery.index));
    RCPtr<LNotificationClient> client = registration->m_client;
    if (registration->m_flags & LatestPostedOnly) {
        RCPtr<LNotification> latest; // released once the lock is left
        CAutoLock lock(&NotificationQueueMutex());
        // Only the notification recorded by the last PostLatest passes. If N1 and then N2 were
        // posted, m_latest is N2, so N1 is skipped here and N2 delivered. Moving m_latest out
        // means the same notification does not pass a second time unless it is posted again.
        if (registration->m_latest.Get() != notification.Get())
            return;
        latest = std::move(registration->m_latest);
    }
    client->ReceiveNotification(sender, notification);
}

HRESULT Pool::Distribute(LNotificationDistributor* sender,
                         const RCPtr<LNotification>& notification) {
    if (m_registrations.GetCount() == 0)
        return S_FALSE;
    // Keeps the sender alive even if its last registration is removed by a client during the walk.
    RCPtr<LNotificationDistributor> from(sender);
    // The walk starts at the entry that is last now; clients that register during it are appended
    // above and are not called for this notification.
    ActiveDelivery active(*this, static_cast<LONG>(m_registrations.GetCount()) - 1);
    Delivery& delivery = active.Get();
    while (delivery.index >= 0) {
        // A client may have removed registrations, so the index is held within the current count
        // before the array is read; an emptied pool gives -1 and ends the walk.
        delivery.index = std::min(delivery.index, static_cast<LONG>(GetCount()) - 1);
        if (delivery.index < 0)
            break;
        DeliverAt(delivery, from, notification);
        --delivery.index;
    }
    return S_OK;
}

LONG Pool::DeliverToClient(LNotificationDistributor* sender, LONG index,
                           const RCPtr<LNotification>& notification) {
    // An index outside the pool delivers nothing and comes back unchanged.
    if (index < 0 || index >= static_cast<LONG>(GetCount()))
        return index;
    RCPtr<LNotificationDistributor> from(sender);
    ActiveDelivery active(*this, index);
    DeliverAt(active.Get(), from, notification);
    // Read while the delivery is still linked, so it includes the corrections of RemoveClient: for
    // index 4, if the client removes registration 2, the result is 3.
    return active.Get().index;
}

void Pool::PostLatest(const RCPtr<LNotification>& notification) {
    // m_flags may still carry the bit after the last such registration went; that costs only a
    // walk that finds nothing.
    if (!(m_flags & LatestPostedOnly))
        return;
    for (ULONG i = m_registrations.GetCount(); i-- > 0;) {
        Registration& registration = *m_registrations.GetAt(i);
        // Overwriting m_latest is what makes an earlier pending notification fail the comparison
        // in DeliverAt.
        if (registration.m_flags & LatestPostedOnly)
            registration.m_latest = notification;
    }
}

// ---- the distributor

LNotificationDistributor::LNotificationDistributor() = default;

LNotificationDistributor::~LNotificationDistributor() = default;

// IDs are compared as pointers, so the argument must be interned; an equal text at another address
// finds nothing.
Pool* LNotificationDistributor::FindPool(const WCHAR* id) const {
    for (ULONG i = m_pools.GetCount(); i-- > 0;) {
        Pool* pool = m_pools.GetAt(i).Get();
        if (pool->GetID() == id)
            return pool;
    }
    return nullptr;
}

bool LNotificationDistributor::HasClients(const WCHAR* id) const {
    const Pool* pool = FindPool(id);
    // A pool outlives its registrations, so finding one does not yet mean that somebody listens.
    return pool && pool->GetCount() > 0;
}

RCPtr<Pool> LNotificationDistributor::GetClientPool(const WCHAR* id) const {
    return RCPtr<Pool>(FindPool(id));
}

HRESULT LNotificationDistributor::SendNotification(const RCPtr<LNotification>& notification) {
    if (!notification)
        return E_INVALIDARG;
    // The counted reference keeps the pool alive through the delivery, whatever the clients do to
    // this distributor.
    RCPtr<Pool> pool = GetClientPool(notification->GetID());
    if (!pool)
        return S_FALSE;
    return pool->Distribute(this, notification);
}

HRESULT LNotificationDistributor::AddClient(const RCPtr<LNotificationClient>& client,
                                            const WCHAR* name, ULONG flags) {
    if (!client)
        return E_INVALIDARG;
    const WCHAR* id = GetNotificationID(name);
    if (!id)
        return S_FALSE;
    Pool* pool = FindPool(id);
    // Settled before anything changes: a repeated registration only replaces flags and must take
    // no references.
    bool registered = pool && pool->FindClient(client.Get()) >= 0;
    if (!registered) {
        // Each new registration adds one reference, marked internal. The first also adds the one
        // held by ActiveDistributors, so one registration accounts for two internal references and
        // two registrations for three.
        AddRef();
        AddInternalReferences(1);
        if (++m_registrationCount == 1) {
            ActiveDistributors().AppendItem(RCPtr<LNotificationDistributor>(this));
            AddInternalReferences(1);
        }
    }
    if (!pool) {
        RCPtr<Pool> created = Pool::Create(id);
        // Posting threads search m_pools under this lock, so the list may grow only while it is
        // held. The plain pointer kept below stays valid because the list holds the pool.
        CAutoLock lock(&NotificationQueueMutex());
        m_pools.AppendItem(created);
        pool = created.Get();
    }
    pool->AddClient(client, flags);
    return registered ? S_FALSE : S_OK;
}

HRESULT LNotificationDistributor::RemoveClient(const RCPtr<LNotificationClient>& client,
                                               const WCHAR* id) {
    if (!client || !id)
        return E_INVALIDARG;
    // Interning first lets a caller pass the plain name as well as the ID.
    Pool* pool = FindPool(GetNotificationID(id));
    if (!pool || pool->RemoveClient(client) != S_OK)
        return S_FALSE;
    // The last registration takes the distributor out of the active list, undoing what AddClient
    // did for the first.
    if (--m_registrationCount == 0) {
        RCPtrArray<LNotificationDistributor, 1, 0>& active = ActiveDistributors();
        for (ULONG i = active.GetCount(); i-- > 0;) {
            if (active.GetAt(i).Get() == this) {
                // The internal count goes down before the local drops the list's reference, so it
                // does not count a reference that is already gone.
                RemoveInternalReferences(1);
                RCPtr<LNotificationDistributor> removed;
                active.RemoveItem(i, removed);
                break;
            }
        }
    }
    RemoveInternalReferences(1);
    Release(); // the registration's reference; the caller holds one of its own
    return S_OK;
}

LONG LNotificationDistributor::RemoveClientFromAll(const RCPtr<LNotificationClient>& client) {
    if (!client)
        return E_INVALIDARG;
    // RemoveClient releases one reference for each registration; this one keeps the distributor
    // alive until the loop is done.
    RCPtr<LNotificationDistributor> self(this);
    LONG removed = 0;
    for (ULONG i = m_pools.GetCount(); i-- > 0;)
        if (i < m_pools.GetCount() && RemoveClient(client, m_pools.GetAt(i)->GetID()) == S_OK)
            ++removed;
    return removed;
}

bool LNotificationDistributor::HasClient(const RCPtr<LNotificationClient>& client) const {
    for (ULONG i = 0; i < m_pools.GetCount(); ++i)
        if (m_pools.GetAt(i)->FindClient(client.Get()) >= 0)
            return true;
    return false;
}

HRESULT LNotificationDistributor::GetClientFlags(const RCPtr<LNotificationClient>& client,
                                                 const WCHAR* name, ULONG& flags) const {
    // Looking up a name interns it, so a name never used before enters the name table even though
    // the call then fails. On failure flags is left as it was.
    const WCHAR* id = GetNotificationID(name);
    Pool* pool = id ? FindPool(id) : nullptr;
    LONG index = pool ? pool->FindClient(client.Get()) : -1;
    if (index < 0)
        return E_FAIL;
    flags = pool->GetRegistration(static_cast<ULONG>(index))->GetFlags();
    return S_OK;
}

HRESULT LNotificationDistributor::RemoveAllClients() {
    RCPtr<LNotificationDistributor> self(this);
    for (ULONG p = m_pools.GetCount(); p-- > 0;) {
        if (p >= m_pools.GetCount())
            continue;
        // Holds the pool, and with it the ID passed to Unsubscribe, while clients change the
        // registrations.
        RCPtr<Pool> pool = m_pools.GetAt(p);
        // Downwards; a client that leaves several registrations at once moves the walk down.
        for (LONG i = static_cast<LONG>(pool->GetCount()) - 1; i >= 0;
             i = std::min(i - 1, static_cast<LONG>(pool->GetCount()) - 1)) {
            // The client is held because unsubscribing can drop its last other reference. The
            // index falls on every round, so a client that stays registered is passed once and
            // cannot stall the loop; if i is 4 and only two registrations remain afterwards, the
            // next i is min(3, 1) = 1.
            RCPtr<LNotificationClient> client =
                pool->GetRegistration(static_cast<ULONG>(i))->GetClient();
            // Going through the client rather than RemoveClient lets it correct its own
            // registration count and distributor list too.
            client->Unsubscribe(self, pool->GetID());
        }
    }
    return S_OK;
}

} // namespace VX
