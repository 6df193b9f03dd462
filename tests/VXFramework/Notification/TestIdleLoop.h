// Stands in for the application shell's idle handler in tests: one idle period dispatches the
// notification centers (and any extra queues, as root windows do) with the idle request on the
// first pass only, and asks for another pass only while something is pending and fewer than
// three passes were made.
#pragma once

#include "VXFramework/Notification/NotificationCenter.h"

#include <vector>

namespace VX::test {

// Returns the number of passes made.
inline int RunIdlePeriod(const std::vector<RCPtr<LNotificationQueue>>& queues = {}) {
    for (int idleCount = 0;; ++idleCount) {
        bool first = idleCount == 0;
        bool pending =
            LNotificationCenterManager::GetInstance()->DispatchPendingNotifications(first);
        for (const RCPtr<LNotificationQueue>& queue : queues)
            pending = queue->ProcessPendingNotifications(first) || pending;
        if (!pending || idleCount >= 2)
            return idleCount + 1;
    }
}

} // namespace VX::test
