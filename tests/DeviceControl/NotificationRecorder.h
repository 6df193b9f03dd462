// Records the engine's notifications as the control panel's UI thread receives them: posted to
// the "application" center, delivered when the test thread drains it.
#pragma once

#include "DeviceControl/GeneratedCode/Engine/Inc/RootModuleEngine.h"
#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/Notification/NotificationClient.h"
#include "VXFramework/ObjectBase/Holder.h"
#include "VXFramework/ObjectBase/Wrapper.h"
#include "VXFramework/Utilities/Storage/ParamPair.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace engine::test {

using ParamPair = VX::LPair<VX::ParamDescriptor, VX::Variant, VX::ParamDescriptorToString>;

// Registers for three engine notifications and keeps what arrives in records; the query methods
// walk that list afresh on each call. Nothing is added until Drain or DrainUntil runs the
// application center. The list has no lock, so draining and querying belong on one thread.
class NotificationRecorder : public VX::LNotificationClient {
public:
    struct Record {
        std::u16string name;
        VX::RCPtr<VX::LRefCountedObject> parameter;
    };

    static VX::RCPtr<NotificationRecorder> Create() {
        VX::RCPtr<NotificationRecorder> recorder(new NotificationRecorder());
        for (const WCHAR* name :
             {u"NID_PARAM_MODULE_STATE_CHANGE", u"NID_DEVICE_CONNECTION_STATE_CHANGE",
              u"NID_REMOTE_DEVICE_LIST_CHANGE"})
            recorder->RegisterForNotification(VX::GetApplicationNotificationCenter(), name, 0);
        return recorder;
    }

    HRESULT ReceiveNotification(const VX::RCPtr<VX::LNotificationDistributor>&,
                                const VX::RCPtr<VX::LNotification>& notification) override {
        // The ID is turned into its name so that tests can compare text, and the parameter is held
        // by a counted reference, which keeps it alive after the notification itself is gone.
        records.push_back(
            {VX::GetNotificationName(notification->GetID()).c_str(), notification->GetParameter()});
        return S_OK;
    }

    // Delivers what is pending, as an idle pass of the UI thread does.
    void Drain() { VX::GetApplicationNotificationCenter()->ProcessPendingNotifications(false); }
    // Drains until the condition holds; false after 5 s.
    bool DrainUntil(const std::function<bool()>& condition) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            // Draining comes first, so a notification already pending can meet the condition on
            // the first pass. The deadline is looked at only after the condition has failed on
            // freshly drained records.
            Drain();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            // This is a real pause, not the engine's replaceable sleep, so a virtual clock does
            // not shorten it and other threads get time to post.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::size_t Count(const std::u16string& name) const {
        std::size_t count = 0;
        for (const Record& record : records)
            count += record.name == name;
        return count;
    }
    // The values of every "NID_PARAM_MODULE_STATE_CHANGE" in order, lists taken apart.
    std::vector<std::pair<std::int32_t, VX::Variant>> Values() const {
        std::vector<std::pair<std::int32_t, VX::Variant>> values;
        for (const Record& record : records) {
            if (record.name != u"NID_PARAM_MODULE_STATE_CHANGE")
                continue;
            // A change arrives either as a single ID and value pair or as a wrapped list. A pair
            // adds one entry and a list of three adds three, in list order; a parameter of another
            // type adds nothing.
            if (auto pair = VX::RCPtr<ParamPair>::DynamicCast(record.parameter)) {
                values.emplace_back(pair->GetKey().id, pair->GetValue());
            } else if (auto list = VX::RCPtr<VX::LWrapper<VX::ParamValues>>::DynamicCast(
                           record.parameter)) {
                VX::Variant value, key;
                std::int32_t id;
                // No length is asked for: the first index that GetParamValue answers with
                // something other than 0 ends the list, and id is read only after an answer of 0.
                for (ULONG i = 0; list->GetParamValue(i, value, id, key) == 0; ++i)
                    values.emplace_back(id, value);
            }
        }
        return values;
    }
    // The values reported for one ID.
    std::vector<VX::Variant> ValuesOf(std::int32_t id) const {
        std::vector<VX::Variant> found;
        for (const auto& [reported, value] : Values())
            if (reported == id)
                found.push_back(value);
        return found;
    }
    // The connection states posted, in order.
    std::vector<int> ConnectionStates() const {
        std::vector<int> states;
        // Records are picked by the type their parameter holds, not by name, so the other
        // notifications drop out when the cast gives null.
        for (const Record& record : records)
            if (auto holder =
                    VX::RCPtr<VX::LHolder<LRootModuleEngine::DeviceConnectionState>>::DynamicCast(
                        record.parameter))
                states.push_back(holder->GetValue());
        return states;
    }
    // The remote-device counts posted, in order.
    std::vector<unsigned> RemoteCounts() const {
        std::vector<unsigned> counts;
        for (const Record& record : records)
            if (auto holder = VX::RCPtr<VX::LHolder<unsigned>>::DynamicCast(record.parameter))
                counts.push_back(holder->GetValue());
        return counts;
    }

    // Nothing in this class empties the list, so counts cover everything since Create unless the
    // test clears it.
    std::vector<Record> records;
};

} // namespace engine::test
