// A value list as the outside library hands it to its callback: the input is the block of a List
// value, passed through the device communication's callback into its receive queue and worker,
// and on into a fresh root module each run. Checked: nothing crashes or leaks; the cache of a
// device parameter changes only through a readable element with that parameter's ID, and an
// offset set only by unqualified elements holds the last non-empty value of them.
#include "DeviceControl/GeneratedCode/Engine/Inc/RootModule.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/SameVariant.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

using namespace VX;

namespace {

constexpr std::int32_t kFirst = 0;
constexpr std::int32_t kMarker = 5000; // outside the device: reported when the worker reaches it

// Waits for the marker that follows each input through the worker.
struct MarkerWait {
    std::mutex lock;
    std::condition_variable seen;
    bool arrived = false;

    static void Report(void* context, const IArray<ParamValue>& values) {
        auto* self = static_cast<MarkerWait*>(context);
        for (ULONG i = 0; i < values.GetCount(); ++i) {
            if (values.GetAt(i).id == kMarker) {
                std::lock_guard guard(self->lock);
                self->arrived = true;
                self->seen.notify_all();
            }
        }
    }
};

LDeviceCommunicationInterface& Communication() {
    // One device communication (and its worker thread) for the whole run, without a library.
    static RCPtr<LDeviceCommunicationInterface> communication =
        LDeviceCommunicationInterface::Create();
    return *communication;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Variant list;
    list.Set(VariantType::List, data, size);

    MarkerWait wait;
    RCPtr<LParamCache> cache = LParamCache::Create(11);
    RCPtr<LRootModule> root = LRootModule::Create(false);
    root->Attach(&MarkerWait::Report, &wait, cache,
                 RCPtr<LDeviceCommunicationInterface>(&Communication()), kFirst);
    Variant before[11];
    for (std::int32_t i = 0; i < 11; ++i)
        cache->GetValue(ParamDescriptor{i, Variant()}, before[i]);

    LDeviceCommunicationInterface::OnClientParamValues(&Communication(), nullptr, &list);
    ParamValues marker;
    Variant one;
    one.SetInt(1);
    marker.SetValue(ParamDescriptor{kMarker, Variant()}, one);
    LDeviceCommunicationInterface::OnClientParamValues(&Communication(), nullptr, &marker);
    {
        std::unique_lock guard(wait.lock);
        FUZZ_CHECK(
            wait.seen.wait_for(guard, std::chrono::seconds(10), [&] { return wait.arrived; }));
    }

    // What the readable elements of the input say about each device offset.
    bool touched[11] = {};
    bool qualified[11] = {};
    Variant last[11];
    ParamValues values(list);
    ULONG count = values.GetElementCount();
    for (ULONG i = 0; i < count; ++i) {
        Variant value, key;
        std::int32_t id;
        if (values.GetParamValue(i, value, id, key) != 0)
            continue;
        auto offset = static_cast<std::uint32_t>(id - kFirst);
        if (offset >= 11)
            continue;
        touched[offset] = true;
        qualified[offset] |= key.GetType() != VariantType::Empty;
        if (value.GetType() != VariantType::Empty)
            last[offset] = value;
    }
    for (std::int32_t i = 0; i < 11; ++i) {
        Variant now;
        cache->GetValue(ParamDescriptor{i, Variant()}, now);
        if (!touched[i])
            FUZZ_CHECK(SameVariant(now, before[i]));
        else if (!qualified[i] && last[i].GetType() != VariantType::Empty)
            FUZZ_CHECK(SameVariant(now, last[i]));
    }
    root->Detach();
    return 0;
}
