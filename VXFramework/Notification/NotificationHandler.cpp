/*
 * Hands one notification straight to a receiver, without a distributor; the receiver's result is
 * dropped, so callers never learn of a failure.
 */
#include "VXFramework/Notification/NotificationHandler.h"

namespace VX {

void SendNotificationTo(const RCPtr<LNotificationReceiver>& receiver, const WCHAR* name,
                        const RCPtr<LRefCountedObject>& parameter) {
    if (!receiver)
        return;
    RCPtr<LNotification> notification = CreateNotification(name, parameter);
    if (notification)
        receiver->ReceiveNotification(nullptr, notification);
}

} // namespace VX
