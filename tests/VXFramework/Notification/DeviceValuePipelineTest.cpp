// The control panel's thread model end to end: a callback thread hands lists of parameter values
// to a ring queue and sets an event; a gated worker thread drains the queue and posts each list to
// the "application" center; the UI thread's idle periods deliver them, in order, with "NID_IDLE"
// once per period.
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/ObjectBase/Wrapper.h"
#include "VXFramework/Utilities/Storage/ParamLists.h"
#include "VXFramework/Utilities/Storage/RCPtrQueue.h"
#include "VXFramework/Utilities/Threading/EventGatedThreader.h"
#include "platform/win32/Time.h"

#include "tests/VXFramework/Notification/NotificationTestSupport.h"
#include "tests/VXFramework/Notification/TestIdleLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace VX::test {
namespace {

using ValueList = LWrapper<ParamValues, LRefCountedObject>;
using ValueQueue = RCPtrQueue<ValueList, 256>;

constexpr int kValues = 3000;
constexpr std::int32_t kFirstID = 0x100;

// The device-communication state: the queue with its own lock.
struct DeviceState {
    Mutex lock;
    ValueQueue queue{&lock, 256};
};

// Drains the queue and posts each list as the parameter of "NID_PARAM_MODULE_STATE_CHANGE".
class LDrainWorker : public LThreadWorker {
public:
    explicit LDrainWorker(DeviceState& state) : m_state(state) {}

    int Run(RCPtr<LRefCountedObject>&) override {
        while (m_state.queue.GetCount() > 0) {
            RCPtr<ValueList> values = m_state.queue.Dequeue();
            if (GetApplicationNotificationCenter()->PostNamedNotification(
                    u"NID_PARAM_MODULE_STATE_CHANGE", values) != S_OK)
                ++failedPosts;
        }
        return 0;
    }

    int failedPosts = 0; // read after the thread has ended

private:
    DeviceState& m_state;
};

// On the UI thread: checks that the values arrive in order and counts the idle notifications.
class LValueClient : public LNotificationClient {
public:
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>&,
                                const RCPtr<LNotification>& notification) override {
        if (notification->GetID() == GetNotificationID(u"NID_IDLE")) {
            ++idles;
            return S_OK;
        }
        auto* list = dynamic_cast<const ValueList*>(notification->GetParameter().Get());
        Variant value, key;
        std::int32_t id = -1;
        if (!list || list->GetParamValue(0, value, id, key) != 0 || value.GetInt() != next ||
            id != kFirstID + next % 3)
            ++wrong;
        ++next;
        return S_OK;
    }

    int next = 0;
    int wrong = 0;
    int idles = 0;
};

TEST(DeviceValuePipelineTest, ValuesFromTheCallbackThreadReachTheUIThreadInOrder) {
    SetNotificationPooling(true);
    const RCPtr<LNotificationCenter>& center = GetApplicationNotificationCenter(); // before threads
    RCPtr<LValueClient> client(new LValueClient());
    client->RegisterForNotification(center, u"NID_PARAM_MODULE_STATE_CHANGE", 0);
    client->RegisterForNotification(center, u"NID_IDLE", 0);

    DeviceState state;
    RCPtr<LEvent> gate = LEvent::Create();
    RCPtr<LDrainWorker> worker(new LDrainWorker(state));
    RCPtr<LEventGatedThreader> threader =
        LEventGatedThreader::Create(gate, worker, nullptr, THREAD_PRIORITY_NORMAL);

    std::thread callback([&state, gate] {
        for (int i = 0; i < kValues; ++i) {
            ParamValues values;
            Variant value;
            value.SetInt(i);
            values.SetValue(ParamDescriptor{kFirstID + i % 3, Variant()}, value);
            state.queue.Enqueue(ValueList::Create(values));
            gate->Set();
            if (i % 500 == 0)
                Sleep(1);
        }
    });

    int periods = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (client->next < kValues && std::chrono::steady_clock::now() < deadline) {
        RunIdlePeriod();
        ++periods;
        Sleep(1);
    }
    callback.join();
    threader = nullptr; // stops and waits for the worker's thread

    EXPECT_EQ(client->next, kValues);
    EXPECT_EQ(client->wrong, 0);
    EXPECT_EQ(client->idles, periods);
    EXPECT_EQ(worker->failedPosts, 0);
    EXPECT_EQ(state.queue.GetCount(), 0u);
    EXPECT_EQ(center->GetPendingCount(), 0u);

    client->UnregisterAll();
    LNotificationCenterManager::GetInstance() = nullptr;
    LNotificationCenterManager::Restart();
    SetNotificationPooling(false);
    EXPECT_EQ(ActiveDistributors().GetCount(), 0u);
}

} // namespace
} // namespace VX::test
