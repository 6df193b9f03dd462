// The notification hot paths: a direct send to 1 and 8 clients, a post and its delivery with
// notification pooling on, a known name interned among 16 and 1,024 names, and the counted-pointer
// ring queue alone and with two producers.
// Heap calls, through operator new and delete (CountingNew.cpp) as well as the system allocator,
// are reported per iteration (heap_calls), counted only inside the timed loop, after a warm-up.
#include "bench/HeapCalls.h"

#include "VXFramework/Notification/NotificationCenter.h"
#include "VXFramework/Notification/NotificationClient.h"
#include "VXFramework/Utilities/Storage/RCPtrQueue.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using bench::HeapCalls;

class LSink : public VX::LNotificationClient {
public:
    HRESULT ReceiveNotification(const VX::RCPtr<VX::LNotificationDistributor>&,
                                const VX::RCPtr<VX::LNotification>& notification) override {
        benchmark::DoNotOptimize(notification.Get());
        ++received;
        return S_OK;
    }
    long long received = 0;
};

class LOwner : public VX::LNotificationDistributor {
public:
    HRESULT ReleaseReferences() override {
        RemoveAllClients();
        return LRefCountedObject::ReleaseReferences();
    }
};

void SendToClients(benchmark::State& state) {
    VX::RCPtr<LOwner> owner(new LOwner());
    std::vector<VX::RCPtr<LSink>> sinks;
    for (int i = 0; i < state.range(0); ++i) {
        sinks.emplace_back(new LSink());
        sinks.back()->RegisterForNotification(owner, u"NID_VALUE_CHANGE", 0);
    }
    VX::RCPtr<VX::LNotification> notification =
        VX::CreateNotification(u"NID_VALUE_CHANGE", nullptr);
    owner->SendNotification(notification);
    {
        HeapCalls calls(state);
        for (auto _ : state)
            owner->SendNotification(notification);
    }
    sinks.clear();
}
BENCHMARK(SendToClients)->Arg(1)->Arg(8);

void PostAndDispatchPooled(benchmark::State& state) {
    VX::SetNotificationPooling(true);
    {
        VX::RCPtr<VX::LNotificationCenter> center = VX::GetApplicationNotificationCenter();
        VX::RCPtr<LSink> sink(new LSink());
        const WCHAR* id = VX::GetNotificationID(u"NID_PARAM_MODULE_STATE_CHANGE");
        sink->RegisterForNotification(center, id, 0);
        for (int i = 0; i < 4; ++i) { // warm-up: the pool and the ring reach their size
            center->PostNamedNotification(id, nullptr);
            center->ProcessPendingNotifications(false);
        }
        {
            HeapCalls calls(state);
            for (auto _ : state) {
                center->PostNamedNotification(id, nullptr);
                center->ProcessPendingNotifications(false);
            }
        }
        sink->UnregisterAll();
    }
    VX::LNotificationCenterManager::GetInstance() = nullptr;
    VX::LNotificationCenterManager::Restart(); // the benchmark runs this function again
    VX::SetNotificationPooling(false);
}
BENCHMARK(PostAndDispatchPooled);

// A sender's name (a literal, not the ID) interned when the table holds at least N names: the
// lookup should not grow with N.
void InternKnownName(benchmark::State& state) {
    std::u16string last;
    for (int i = 0; i < state.range(0); ++i) {
        last = u"NID_BENCH_INTERN_";
        for (int rest = i; rest > 0 || last.back() == u'_'; rest /= 26)
            last += static_cast<char16_t>(u'A' + rest % 26);
        VX::GetNotificationID(last.c_str());
    }
    const std::u16string name = last;
    HeapCalls calls(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(VX::GetNotificationID(name.c_str()));
}
BENCHMARK(InternKnownName)->Arg(16)->Arg(1024);

// The name of the first of N names interned: the lookup should not grow with the names after it.
void NameOfAnEarlyID(benchmark::State& state) {
    const WCHAR* first = nullptr;
    for (int i = 0; i < state.range(0); ++i) {
        std::u16string name = u"NID_BENCH_NAME_";
        for (int rest = i; rest > 0 || name.back() == u'_'; rest /= 26)
            name += static_cast<char16_t>(u'A' + rest % 26);
        const WCHAR* id = VX::GetNotificationID(name.c_str());
        if (!first)
            first = id;
    }
    HeapCalls calls(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(VX::GetNotificationName(first));
}
BENCHMARK(NameOfAnEarlyID)->Arg(16)->Arg(1024);

class LItem : public virtual VX::LRefCountedObject {};

void QueueEnqueueDequeue(benchmark::State& state) {
    VX::Mutex mutex;
    VX::RCPtrQueue<LItem, 256> queue(&mutex, 256);
    VX::RCPtr<LItem> item(new LItem());
    HeapCalls calls(state);
    for (auto _ : state) {
        queue.Enqueue(item);
        benchmark::DoNotOptimize(queue.Dequeue().Get());
    }
}
BENCHMARK(QueueEnqueueDequeue);

// Two producers; the first thread is also the one consumer and drains what is there.
VX::Mutex g_queueMutex;
VX::RCPtrQueue<LItem, 256>* g_queue = nullptr;

void QueueTwoProducers(benchmark::State& state) {
    if (state.thread_index() == 0)
        g_queue = new VX::RCPtrQueue<LItem, 256>(&g_queueMutex, 256);
    VX::RCPtr<LItem> item(new LItem());
    for (auto _ : state) {
        g_queue->Enqueue(item);
        if (state.thread_index() == 0)
            while (g_queue->GetCount() > 0)
                benchmark::DoNotOptimize(g_queue->Dequeue().Get());
    }
    if (state.thread_index() == 0) {
        delete g_queue; // the other thread has left the loop: the framework waits for it
        g_queue = nullptr;
    }
}
BENCHMARK(QueueTwoProducers)->Threads(2)->UseRealTime();

} // namespace
