// LNotificationReceiver: what a distributor delivers to. Clients (LNotificationClient) and the
// posting receivers of notification queues implement it.
#pragma once

#include "VXFramework/Notification/Notification.h"

namespace VX {

class LNotificationDistributor;

class LNotificationReceiver : public virtual LRefCountedObject {
public:
    // Delivers a notification; the sender may be null (a notification handed straight to the
    // receiver).
    virtual HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                        const RCPtr<LNotification>& notification) = 0;
    // The distributor asks the receiver to drop its registration for the ID.
    virtual HRESULT Unsubscribe(const RCPtr<LNotificationDistributor>& sender, const WCHAR* id) = 0;
};

} // namespace VX
