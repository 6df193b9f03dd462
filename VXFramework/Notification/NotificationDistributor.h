// LNotificationDistributor: the sending side of notifications. Every object that emits
// notifications derives from it (controls, root windows, notification centers). It keeps one pool
// of registrations per notification ID; SendNotification calls the pool's clients at once, on
// the caller's thread, from the last registered to the first.
//
// Reference bookkeeping: each registration holds the client (counted as an internal reference
// of the client) and one reference to the distributor (counted as an internal reference of the
// distributor: it stands for the client's plain pointer back); while the distributor has any
// registration, ActiveDistributors holds it too (internal as well). So registrations keep both
// sides alive until the owner's ReleaseReferences calls RemoveAllClients.
//
// Threads: registration, removal and delivery run on the UI thread. Posting threads look up a
// pool and set its registrations' latest fields (LNotificationQueue::PostNotification); those
// reads, and the UI thread's changes to pools, registrations and latest fields, run under
// NotificationQueueMutex, which is never held while a client runs.
#pragma once

#include "VXFramework/Notification/NotificationReceiver.h"

namespace VX {

class LNotificationClient;

class LNotificationDistributor : public virtual LRefCountedObject {
public:
    // Registration flag: only posted notifications of the ID, and of several pending ones only
    // the latest.
    static constexpr ULONG LatestPostedOnly = 1;

    class LNotificationRegisteredClientInfo;
    class LNotificationClientPool;

    LNotificationDistributor();

    // Delivers at once: E_INVALIDARG for a null notification; 1 when no client is registered
    // for its ID; else 0.
    HRESULT SendNotification(const RCPtr<LNotification>& notification);
    // 0 for a new registration; 1 when the client was registered for the ID already (its flags
    // are replaced) or the name interns to null; E_INVALIDARG for a null client.
    HRESULT AddClient(const RCPtr<LNotificationClient>& client, const WCHAR* name, ULONG flags);
    // 0 when a registration was removed; 1 when there was none; E_INVALIDARG for a null client
    // or ID.
    HRESULT RemoveClient(const RCPtr<LNotificationClient>& client, const WCHAR* id);
    // The number of registrations removed over all IDs; E_INVALIDARG for a null client.
    LONG RemoveClientFromAll(const RCPtr<LNotificationClient>& client);
    bool HasClient(const RCPtr<LNotificationClient>& client) const;
    // The pool of an ID, or null.
    RCPtr<LNotificationClientPool> GetClientPool(const WCHAR* id) const;
    // 0 with the flags of the client's registration; E_FAIL when there is none.
    HRESULT GetClientFlags(const RCPtr<LNotificationClient>& client, const WCHAR* name,
                           ULONG& flags) const;
    // Asks every registered client to unsubscribe; 0.
    HRESULT RemoveAllClients();

    LONG GetRegistrationCount() const { return m_registrationCount; }
    // Whether a client ever registered here (pools stay while the distributor lives): when none
    // did, a sender need not make the notification at all.
    bool HasClientPools() const { return m_pools.GetCount() > 0; }
    // Whether a client is registered for the ID now: when none is, a sender need not make that
    // notification.
    bool HasClients(const WCHAR* id) const;

protected:
    ~LNotificationDistributor() override;

private:
    LNotificationClientPool* FindPool(const WCHAR* id) const;

    // One pool per ID that ever had a registration; pools stay while the distributor lives.
    RCPtrArray<LNotificationClientPool, 1, 0> m_pools;
    LONG m_registrationCount = 0;
};

// One registration: the client, its flags and the latest posted notification of the ID that is
// still waiting for it.
class LNotificationDistributor::LNotificationRegisteredClientInfo
    : public virtual LRefCountedObject {
public:
    static RCPtr<LNotificationRegisteredClientInfo> Create(const RCPtr<LNotificationClient>& client,
                                                           ULONG flags);

    const RCPtr<LNotificationClient>& GetClient() const { return m_client; }
    ULONG GetFlags() const { return m_flags; }

protected:
    ~LNotificationRegisteredClientInfo() override;

private:
    friend class LNotificationClientPool;

    LNotificationRegisteredClientInfo(const RCPtr<LNotificationClient>& client, ULONG flags);

    RCPtr<LNotificationClient> m_client;
    RCPtr<LNotification> m_latest;
    ULONG m_flags;
};

// The registrations for one ID, in order of registration, and the deliveries in progress.
class LNotificationDistributor::LNotificationClientPool : public virtual LRefCountedObject {
public:
    static RCPtr<LNotificationClientPool> Create(const WCHAR* id);

    const WCHAR* GetID() const { return m_id; }
    // The OR of the registrations' flags (not lowered when a registration goes).
    ULONG GetFlags() const { return m_flags; }
    ULONG GetCount() const { return m_registrations.GetCount(); }
    const RCPtr<LNotificationRegisteredClientInfo>& GetRegistration(ULONG index) const {
        return m_registrations.GetAt(index);
    }

    // 0 for a new registration, 1 when the client had one (its flags are replaced);
    // E_INVALIDARG for a null client.
    HRESULT AddClient(const RCPtr<LNotificationClient>& client, ULONG flags);
    // 0 when the client's registration was removed, 1 when it had none.
    HRESULT RemoveClient(const RCPtr<LNotificationClient>& client);
    // The index of the client's registration, -1 when none.
    LONG FindClient(const LNotificationClient* client) const;
    // Delivers to every registration, from the last to the first; 1 when there is none.
    HRESULT Distribute(LNotificationDistributor* sender, const RCPtr<LNotification>& notification);
    // Delivers to the one registration at index, by the rules of Distribute; returns this
    // delivery's index after the call (lowered when registrations below it went meanwhile).
    LONG DeliverToClient(LNotificationDistributor* sender, LONG index,
                         const RCPtr<LNotification>& notification);
    // On the posting thread, under NotificationQueueMutex: the notification becomes the latest
    // of every LatestPostedOnly registration.
    void PostLatest(const RCPtr<LNotification>& notification);

private:
    // One delivery in progress, linked from the innermost outwards; each keeps its own index,
    // so that nested deliveries of the ID do not disturb one another.
    struct Delivery {
        LONG index;
        Delivery* outer;
    };
    class ActiveDelivery;

    explicit LNotificationClientPool(const WCHAR* id) : m_id(id) {}
    void DeliverAt(Delivery& delivery, const RCPtr<LNotificationDistributor>& sender,
                   const RCPtr<LNotification>& notification);

    ULONG m_flags = 0;
    const WCHAR* m_id;
    RCPtrArray<LNotificationRegisteredClientInfo, 1, 0> m_registrations;
    Delivery* m_deliveries = nullptr;
};

// Every distributor that has at least one registration, once.
RCPtrArray<LNotificationDistributor, 1, 0>& ActiveDistributors();

} // namespace VX
