// The value paths of the device-control traffic and the renderer caches: writing, reading and
// updating an 11-element parameter-value list (the device's eleven parameters), hashed-list
// look-ups and purgeable-cache look-ups. Every figure is reported per operation and as elements
// per second; list writes also report their storage requests per list (storage_requests).
#include "VXFramework/Utilities/Storage/HashedList.h"
#include "VXFramework/Utilities/Storage/ParamLists.h"
#include "VXFramework/Utilities/Storage/PurgableObjectCache.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace VX;

namespace {

constexpr std::int32_t kParameters = 11;

// A parameter-value list that counts its storage requests.
class CountingValues : public ParamValues {
public:
    void* AllocateData(std::size_t size) override {
        ++requests;
        return ParamValues::AllocateData(size);
    }
    long long requests = 0;
};

std::vector<ParamValue> DeviceValues() {
    std::vector<ParamValue> values;
    for (std::int32_t id = 0; id < kParameters; ++id) {
        Variant value;
        value.SetDouble(48000.0 + id);
        values.emplace_back(id, Variant(), value);
    }
    return values;
}

void BM_WriteParamValues(benchmark::State& state) {
    std::vector<ParamValue> values = DeviceValues();
    CountingValues list;
    for (auto _ : state) {
        list.SetValues(values.data(), kParameters);
        benchmark::DoNotOptimize(list.m_data.pointer);
    }
    state.SetItemsProcessed(state.iterations() * kParameters);
    state.counters["storage_requests"] =
        benchmark::Counter(static_cast<double>(list.requests), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WriteParamValues);

// The device-value worker's path: every element of a received list read in turn.
void BM_ReadParamValues(benchmark::State& state) {
    std::vector<ParamValue> values = DeviceValues();
    ParamValues list;
    list.SetValues(values.data(), kParameters);
    Variant value;
    Variant key;
    std::int32_t id;
    for (auto _ : state) {
        ULONG count = list.GetElementCount();
        for (ULONG i = 0; i < count; ++i) {
            list.GetParamValue(i, value, id, key);
            benchmark::DoNotOptimize(id);
        }
    }
    state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_ReadParamValues);

// A changed value into the 11-element list (alternating, so that every call rewrites it).
void BM_SetParamValue(benchmark::State& state) {
    std::vector<ParamValue> values = DeviceValues();
    CountingValues list;
    list.SetValues(values.data(), kParameters);
    list.requests = 0;
    Variant rates[2];
    rates[0].SetDouble(44100.0);
    rates[1].SetDouble(96000.0);
    ParamDescriptor descriptor{4, Variant()};
    std::size_t turn = 0;
    for (auto _ : state) {
        LONG result = list.SetParamValue(descriptor, rates[turn++ & 1]);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["storage_requests"] =
        benchmark::Counter(static_cast<double>(list.requests), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SetParamValue);

struct Glyph {
    LONG code;
    float advance;
    static LONG GetUniqueID(const Glyph& glyph) { return glyph.code; }
};
using GlyphList = HashedList<Glyph, LONG, &Glyph::GetUniqueID, 8, &GetBits<8, 0, LONG>>;

// Look-ups in a list of 1024 glyphs (4 per bucket): every key present, or every key absent.
void BM_HashedListFind(benchmark::State& state) {
    const bool hit = state.range(0) != 0;
    GlyphList list;
    for (LONG code = 0; code < 1024; ++code)
        list.Add({code, 1.0f});
    Glyph missing{0, 0};
    LONG code = 0;
    for (auto _ : state) {
        Glyph* glyph = list.Find(hit ? (code & 1023) : (code | 1024), &missing);
        benchmark::DoNotOptimize(glyph);
        ++code;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(hit ? "hit" : "miss");
}
BENCHMARK(BM_HashedListFind)->Arg(1)->Arg(0);

class Texture : public virtual LRefCountedObject {};
using TextureCache = PurgableObjectCache<Texture, int, int, &GetSelf<int>>;

// A full cache of 256 textures: handles that are all cached, or a new handle every time, each
// evicting the least recently used entry.
void BM_CacheGetByHandle(benchmark::State& state) {
    const bool hit = state.range(0) != 0;
    constexpr int kCapacity = 256;
    TextureCache cache(kCapacity);
    RCPtr<Texture> texture(new Texture);
    for (int i = 0; i < kCapacity; ++i)
        cache.GetByHandle(i << 4, false) = texture;
    int handle = 0;
    for (auto _ : state) {
        RCPtr<Texture>& slot =
            cache.GetByHandle(hit ? (handle % kCapacity) << 4 : (kCapacity + handle) << 4, false);
        if (!slot)
            slot = texture;
        benchmark::DoNotOptimize(slot);
        ++handle;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(hit ? "hit" : "evicting");
}
BENCHMARK(BM_CacheGetByHandle)->Arg(1)->Arg(0);

} // namespace
