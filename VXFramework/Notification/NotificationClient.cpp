/*
 * Keeps a client's registration count, internal references and list of joined distributors in step
 * with what the distributors hold. RegisterForNotification adds to all three,
 * UnregisterForNotification takes one registration back, and UnregisterAll, which
 * ReleaseReferences runs, empties everything distributor by distributor.
 */
#include "VXFramework/Notification/NotificationClient.h"

#include "VXFramework/Notification/NotificationDistributor.h"

#include <cassert>

namespace VX {

LNotificationClient::~LNotificationClient() {
    assert(m_registrationCount == 0);
}

HRESULT LNotificationClient::ReceiveNotification(const RCPtr<LNotificationDistributor>&,
                                                 const RCPtr<LNotification>&) {
    return S_OK;
}

HRESULT LNotificationClient::Unsubscribe(const RCPtr<LNotificationDistributor>& sender,
                                         const WCHAR* id) {
    return UnregisterForNotification(sender, id);
}

HRESULT LNotificationClient::ReleaseReferences() {
    UnregisterAll();
    return GetInternalReferenceCount() == 0 && GetReferenceCount() == 1 ? S_OK : E_FAIL;
}

const WCHAR*
LNotificationClient::RegisterForNotification(const RCPtr<LNotificationDistributor>& sender,
                                             const WCHAR* name, ULONG flags) {
    const WCHAR* id = GetNotificationID(name);
    if (!sender || !id)
        return nullptr;
    HRESULT result = sender->AddClient(RCPtr<LNotificationClient>(this), id, flags);
    if (FAILED(result))
        return nullptr;
    // S_FALSE means the pool already had this client and only replaced its flags, so no further
    // reference exists to count.
    if (result == S_OK) {
        AddInternalReferences(1);
        ++m_registrationCount;
    }
    // Two IDs at one sender give a count of 2 but a single entry here.
    if (m_distributors.Find(sender.Get()) < 0)
        m_distributors.AppendItem(sender.Get());
    return id;
}

HRESULT
LNotificationClient::UnregisterForNotification(const RCPtr<LNotificationDistributor>& sender,
                                               const WCHAR* id) {
    // This test comes first, so a client without registrations gets S_FALSE even for a null
    // sender.
    if (m_registrationCount == 0)
        return S_FALSE;
    if (!sender || !id)
        return E_INVALIDARG;
    RCPtr<LNotificationClient> self(this);
    HRESULT result = sender->RemoveClient(self, id);
    if (result == S_OK) {
        RemoveInternalReferences(1);
        --m_registrationCount;
        // The entry must stay while another ID of this sender still lists the client, or
        // UnregisterAll would miss that registration.
        if (!sender->HasClient(self)) {
            LONG index = m_distributors.Find(sender.Get());
            if (index >= 0)
                m_distributors.RemoveItems(static_cast<ULONG>(index), 1);
        }
    }
    return result;
}

LONG LNotificationClient::UnregisterAll() {
    if (m_registrationCount < 1)
        return 0;
    // The whole count is given up here because RemoveClientFromAll works on the distributor alone
    // and does not touch this client's counters.
    RemoveInternalReferences(m_registrationCount);
    RCPtr<LNotificationClient> self(this);
    LONG removed = 0;
    for (ULONG i = m_distributors.GetCount(); i-- > 0;) {
        if (i >= m_distributors.GetCount())
            continue;
        // The list holds plain pointers; this reference keeps the distributor alive while its
        // registrations, and the references they hold, go.
        RCPtr<LNotificationDistributor> distributor(m_distributors.GetAt(i));
        LONG count = distributor->RemoveClientFromAll(self);
        // A failure code comes back as a negative LONG and must not enter the sum.
        if (count > 0)
            removed += count;
        m_distributors.RemoveItems(i, 1);
    }
    m_registrationCount = 0;
    return removed;
}

} // namespace VX
