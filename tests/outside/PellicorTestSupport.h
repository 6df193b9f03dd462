// Test support for the stand-in client library: a holder of one loaded build with its control API
// and call log, and a receiver of callbacks.
#pragma once

#include "DeviceControl/GeneratedCode/Engine/Inc/PellicorInterface.h"
#include "outside/Pellicor/PellicorSim.h"
#include "tests/support/StandInModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pellicor::test {

using testsupport::CallLog;

// One build of the stand-in, loaded by the test with a reference of its own.
class StandIn : public testsupport::StandInModule<PellicorSimControl> {
public:
    explicit StandIn(const char16_t* module = u"Pellicor.dll") : StandInModule(module) {}

    // Waits until every queued batch has been delivered.
    void Settle() { ASSERT_EQ(m_control.WaitIdle(5000), 0); }
};

// Collects the batches a connection receives, with the thread each arrived on.
struct Batches {
    static void Callback(void* context, const VX::Variant*, const VX::Variant* values) {
        auto* self = static_cast<Batches*>(context);
        std::lock_guard lock(self->lock);
        self->lists.emplace_back(*values);
        self->threads.push_back(std::this_thread::get_id());
    }

    std::size_t Count() {
        std::lock_guard guard(lock);
        return lists.size();
    }
    // The IDs of batch i in order.
    std::vector<std::int32_t> Ids(std::size_t i) {
        std::lock_guard guard(lock);
        std::vector<std::int32_t> ids;
        VX::Variant value, key;
        std::int32_t id;
        for (ULONG e = 0; lists.at(i).GetParamValue(e, value, id, key) == 0; ++e)
            ids.push_back(id);
        return ids;
    }
    // The value of element e of batch i.
    VX::Variant Value(std::size_t i, ULONG e = 0) {
        std::lock_guard guard(lock);
        VX::Variant value, key;
        std::int32_t id;
        lists.at(i).GetParamValue(e, value, id, key);
        return value;
    }

    std::mutex lock;
    std::vector<VX::ParamValues> lists;
    std::vector<std::thread::id> threads;
};

// The number of live threads of this process that carry the library's delivery-thread name.
inline int DeliveryThreadCount() {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        count += name == "PellicorDeliver";
    }
    closedir(tasks);
    return count;
}

// Whether `done` comes to hold within a bound. A thread that a join has waited for leaves the
// process's task list a moment later (its thread-local state and the kernel's exit still run), so
// a count of tasks is waited for; a thread left behind never leaves it.
inline bool TasksSettle(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); !done();) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

inline VX::Variant Text(const char* text) {
    VX::Variant v;
    v.SetString(text);
    return v;
}

inline VX::Variant Int(std::int32_t value) {
    VX::Variant v;
    v.SetInt(value);
    return v;
}

inline VX::Variant Double(double value) {
    VX::Variant v;
    v.SetDouble(value);
    return v;
}

inline VX::Variant Bool(bool value) {
    VX::Variant v;
    BYTE byte = value;
    v.Set(VX::VariantType::Bool, &byte, 1);
    return v;
}

// A 256-byte information block with the watch flag set or clear.
inline std::vector<BYTE> InfoBlock(bool watched) {
    std::vector<BYTE> info(VX::Xctl::kDeviceInfoSize, 0);
    info[VX::Xctl::kDeviceInfoWatchFlag] = watched;
    return info;
}

} // namespace pellicor::test
