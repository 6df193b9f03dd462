// LNotificationClient: the subscribing side of an object. It registers with distributors and
// keeps what it needs to leave all of them at once: its registration count and the list of
// distributors it joined. Each registration holds a counted reference to the client that the
// client counts as internal, so that when the last outside reference goes, Release calls
// ReleaseReferences, which unregisters everywhere and lets the client be destroyed. Used on the
// UI thread only.
#pragma once

#include "VXFramework/Notification/NotificationReceiver.h"
#include "VXFramework/Utilities/Storage/Array.h"

namespace VX {

class LNotificationClient : public LNotificationReceiver {
public:
    // Does nothing; subclasses hand the notification to their handlers.
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification) override;
    // UnregisterForNotification.
    HRESULT Unsubscribe(const RCPtr<LNotificationDistributor>& sender, const WCHAR* id) override;
    // UnregisterAll; then 0 when no internal reference remains and only the caller's reference
    // is held, else E_FAIL.
    HRESULT ReleaseReferences() override;

    // The interned ID, or null when the sender is null or the name interns to null.
    // Registering again for the same (sender, ID) replaces the flags and counts nothing.
    const WCHAR* RegisterForNotification(const RCPtr<LNotificationDistributor>& sender,
                                         const WCHAR* name, ULONG flags);
    // 0 when a registration was removed; 1 when the client has no registrations at all or none
    // for the ID; E_INVALIDARG for a null sender or ID.
    HRESULT UnregisterForNotification(const RCPtr<LNotificationDistributor>& sender,
                                      const WCHAR* id);
    // Leaves every distributor; returns the number of registrations removed.
    LONG UnregisterAll();

    LONG GetRegistrationCount() const { return m_registrationCount; }

protected:
    // Does not unregister: registrations keep the client alive, so none can remain here.
    ~LNotificationClient() override;

private:
    LONG m_registrationCount = 0;
    // Each joined distributor once, in order of first registration.
    Array<LNotificationDistributor*> m_distributors;
};

} // namespace VX
