// Test doubles for the notification tests: an owner distributor that removes its clients when its
// last outside reference goes, a client that records what it receives, a counted parameter, and
// a fixture that leaves the process-wide notification state as it found it.
#pragma once

#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/Notification/NotificationClient.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace VX::test {

// Counts destructions into an optional counter.
class DestructionCounter {
public:
    explicit DestructionCounter(int* counter) : m_counter(counter) {}
    ~DestructionCounter() {
        if (m_counter)
            ++*m_counter;
    }

private:
    int* m_counter;
};

class LParam : public virtual LRefCountedObject {
public:
    static RCPtr<LParam> Create(int value, int* destroyed = nullptr) {
        return RCPtr<LParam>(new LParam(value, destroyed));
    }
    const int value;

private:
    LParam(int value, int* destroyed) : value(value), m_counter(destroyed) {}
    DestructionCounter m_counter;
};

// A distributor whose owner part does what controls and root windows do: its ReleaseReferences
// removes every client.
class LOwner : public LNotificationDistributor {
public:
    static RCPtr<LOwner> Create(int* destroyed = nullptr) {
        return RCPtr<LOwner>(new LOwner(destroyed));
    }
    HRESULT ReleaseReferences() override {
        RemoveAllClients();
        return LRefCountedObject::ReleaseReferences();
    }

private:
    explicit LOwner(int* destroyed) : m_counter(destroyed) {}
    DestructionCounter m_counter;
};

// A client that appends its name to a shared log for every notification it receives and then
// runs an optional action.
class LRecorder : public LNotificationClient {
public:
    using Action =
        std::function<void(const RCPtr<LNotificationDistributor>&, const RCPtr<LNotification>&)>;

    static RCPtr<LRecorder> Create(std::vector<std::string>* log, std::string name,
                                   int* destroyed = nullptr) {
        return RCPtr<LRecorder>(new LRecorder(log, std::move(name), destroyed));
    }

    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification) override {
        if (m_log)
            m_log->push_back(m_name);
        received.push_back(notification.Get());
        parameters.push_back(notification->GetParameter());
        if (onReceive)
            onReceive(sender, notification);
        return S_OK;
    }

    std::vector<const LNotification*> received;
    std::vector<RCPtr<LRefCountedObject>> parameters; // kept alive for inspection
    Action onReceive;

private:
    LRecorder(std::vector<std::string>* log, std::string name, int* destroyed)
        : m_log(log), m_name(std::move(name)), m_counter(destroyed) {}

    std::vector<std::string>* m_log;
    std::string m_name;
    DestructionCounter m_counter;
};

// Leaves pooling off, the center manager released and no distributor active after each test.
class NotificationFixture : public ::testing::Test {
protected:
    void TearDown() override {
        SetNotificationPooling(false);
        LNotificationCenterManager::GetInstance() = nullptr;
        LNotificationCenterManager::Restart(); // the next test is a new application
        EXPECT_EQ(ActiveDistributors().GetCount(), 0u);
        EXPECT_EQ(NotificationPool().GetCount(), 0u);
    }
};

} // namespace VX::test
