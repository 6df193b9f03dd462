// A notification recorder that notes when each notification came on the application's
// millisecond clock: lines "<ms since the start> <sender> <notification>", the start being the
// clock when the log was made or Restart last ran.
#pragma once

#include "tests/support/ControlHarness.h"

#include <string>
#include <vector>

namespace VX::test {

class TimedLog : public NotificationRecorder {
public:
    static RCPtr<TimedLog> Create(ControlHarness& harness) {
        RCPtr<TimedLog> log(new TimedLog);
        log->harness = &harness;
        log->Restart();
        return log;
    }
    void Restart() {
        start = harness->app->GetMilliseconds();
        lines.clear();
    }
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification) override {
        NotificationRecorder::ReceiveNotification(sender, notification);
        lines.push_back(std::to_string(harness->app->GetMilliseconds() - start) + " " +
                        events.back());
        return S_OK;
    }

    std::vector<std::string> lines;

private:
    ControlHarness* harness = nullptr;
    ULONG start = 0;
};

} // namespace VX::test
