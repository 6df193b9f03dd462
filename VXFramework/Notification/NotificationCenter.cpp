#include "VXFramework/Notification/NotificationCenter.h"

namespace VX {

RCPtr<LNotificationCenter> LNotificationCenter::Create(const StringT<WCHAR, char>& name) {
    RCPtr<LNotificationCenter> center(new LNotificationCenter(name));
    if (!center->GetDistributor() && center->GetPostingReceiver() &&
        center->SetDistributor(RCPtr<LNotificationDistributor>(center)) == S_OK) {
        center->AddInternalReferences(1);
        center->m_selfLinkCounted = true;
    }
    return center;
}

LNotificationCenter::~LNotificationCenter() = default;

void LNotificationCenter::Shutdown() {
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

RCPtr<LNotificationCenterManager>& LNotificationCenterManager::GetInstance() {
    // What the centers use when they go at exit is made first, so that it is still there.
    NotificationLock();
    GetNotificationNameTable();
    NotificationPool();
    NotificationQueueMutex();
    ActiveDistributors();
    static RCPtr<LNotificationCenterManager> instance;
    if (!instance)
        instance = RCPtr<LNotificationCenterManager>(new LNotificationCenterManager());
    return instance;
}

LNotificationCenterManager::~LNotificationCenterManager() = default;

const RCPtr<LNotificationCenter>&
LNotificationCenterManager::GetNotificationCenter(const StringT<WCHAR, char>& name) {
    static const RCPtr<LNotificationCenter> none;
    if (name.IsEmpty())
        return none;
    for (ULONG i = 0; i < m_centers.GetCount(); ++i)
        if (m_centers.GetAt(i)->GetName() == name)
            return m_centers.GetAt(i);
    m_centers.AppendItem(LNotificationCenter::Create(name));
    return m_centers.GetAt(m_centers.GetCount() - 1);
}

bool LNotificationCenterManager::DispatchPendingNotifications(bool idle) {
    bool pending = false;
    for (ULONG i = m_centers.GetCount(); i-- > 0;) {
        if (i >= m_centers.GetCount())
            continue;
        RCPtr<LNotificationCenter> center = m_centers.GetAt(i);
        if (center->ProcessPendingNotifications(idle))
            pending = true;
    }
    return pending;
}

const RCPtr<LNotificationCenter>& GetApplicationNotificationCenter() {
    static const StringT<WCHAR, char> name(u"application");
    return LNotificationCenterManager::GetInstance()->GetNotificationCenter(name);
}

} // namespace VX
