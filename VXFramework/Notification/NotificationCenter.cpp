/*
 * Makes named centers that act as their own distributor and keeps the process-wide list of them. A
 * caller comes in through GetInstance and GetNotificationCenter, which create on demand;
 * DispatchPendingNotifications then walks the list and lets each center work off its queue. One
 * static ManagerLife holds the manager pointer, the flag that tells "not made yet" from
 * "released", and the lock for both and for the list.
 */
#include "VXFramework/Notification/NotificationCenter.h"

namespace VX {

RCPtr<LNotificationCenter> LNotificationCenter::Create(const StringT<WCHAR, char>& name) {
    RCPtr<LNotificationCenter> center(new LNotificationCenter(name));
    // The link is a counted reference from the center to itself. Counting it as internal keeps it
    // from passing for an outside owner.
    if (!center->GetDistributor() && center->GetPostingReceiver() &&
        center->SetDistributor(RCPtr<LNotificationDistributor>(center)) == S_OK) {
        center->AddInternalReferences(1);
        center->m_selfLinkCounted = true;
    }
    return center;
}

LNotificationCenter::~LNotificationCenter() = default;

void LNotificationCenter::Shutdown() {
    // The local holds the detached link until the function returns, so the internal count drops
    // before the reference does. Clearing the flag makes a second Shutdown subtract nothing.
    RCPtr<LNotificationDistributor> link = Detach();
    if (link && m_selfLinkCounted) {
        m_selfLinkCounted = false;
        RemoveInternalReferences(1);
    }
}

HRESULT LNotificationCenter::ReleaseReferences() {
    RemoveAllClients();
    Shutdown();
    return GetInternalReferenceCount() == 0 && GetReferenceCount() == 1 ? S_OK : E_FAIL;
}

namespace {

// The manager's life: made by the first GetInstance, shut down once the application has set the
// pointer to null (made, and no longer there), and opened again only by Restart. Its lock also
// guards the list of centers.
struct ManagerLife {
    Mutex lock;
    RCPtr<LNotificationCenterManager> instance;
    bool made = false;
};

ManagerLife& Life() {
    static ManagerLife life;
    return life;
}

} // namespace

RCPtr<LNotificationCenterManager>& LNotificationCenterManager::GetInstance() {
    // What the centers use when they go at exit is made first, so that it is still there.
    NotificationLock();
    GetNotificationNameTable();
    NotificationPool();
    NotificationQueueMutex();
    ActiveDistributors();
    ManagerLife& life = Life();
    CAutoLock guard(&life.lock);
    // The test is on made, not on the pointer: after the application sets the pointer to null,
    // made is still true and the null pointer is returned.
    if (!life.made) {
        life.instance = RCPtr<LNotificationCenterManager>(new LNotificationCenterManager());
        life.made = true;
    }
    return life.instance;
}

void LNotificationCenterManager::Restart() {
    ManagerLife& life = Life();
    CAutoLock guard(&life.lock);
    // With a null pointer made becomes false and the next GetInstance builds a manager; with a
    // live one it stays true.
    life.made = static_cast<bool>(life.instance);
}

LNotificationCenterManager::~LNotificationCenterManager() = default;

const RCPtr<LNotificationCenter>&
LNotificationCenterManager::GetNotificationCenter(const StringT<WCHAR, char>& name) {
    static const RCPtr<LNotificationCenter> none;
    if (name.IsEmpty())
        return none;
    // Search and creation share one lock hold, so two threads asking for the same new name get the
    // same center.
    CAutoLock guard(&Life().lock);
    for (ULONG i = 0; i < m_centers.GetCount(); ++i)
        if (m_centers.GetAt(i)->GetName() == name)
            return m_centers.GetAt(i);
    m_centers.AppendItem(LNotificationCenter::Create(name));
    return m_centers.GetAt(m_centers.GetCount() - 1);
}

bool LNotificationCenterManager::DispatchPendingNotifications(bool idle) {
    bool pending = false;
    // The lock is taken for each step and left before the center runs, so clients may look up or
    // make centers meanwhile. A center appended during the walk lies above i and waits for the
    // next call.
    for (ULONG i = GetCenterCount(); i-- > 0;) {
        RCPtr<LNotificationCenter> center;
        {
            CAutoLock guard(&Life().lock);
            if (i >= m_centers.GetCount())
                continue;
            center = m_centers.GetAt(i);
        }
        if (center->ProcessPendingNotifications(idle))
            pending = true;
    }
    return pending;
}

ULONG LNotificationCenterManager::GetCenterCount() const {
    CAutoLock guard(&Life().lock);
    return m_centers.GetCount();
}

const RCPtr<LNotificationCenter>& GetApplicationNotificationCenter() {
    static const StringT<WCHAR, char> name(u"application");
    static const RCPtr<LNotificationCenter> none;
    const RCPtr<LNotificationCenterManager>& manager = LNotificationCenterManager::GetInstance();
    return manager ? manager->GetNotificationCenter(name) : none;
}

} // namespace VX
