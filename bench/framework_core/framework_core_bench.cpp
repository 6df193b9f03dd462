// The framework core's hot paths: counted pointers, strings, UTF-8 conversion, pointer arrays and
// the reuse pools. Heap calls are counted through the system allocator's hook and reported per
// iteration (heap_calls); the pool's new blocks are reported as new_blocks. A pointer that is used
// after DoNotOptimize is passed as const: the writable form's two-alternative constraint lets g++
// with AddressSanitizer hand the pointer's own address on.
#include "bench/HeapCalls.h"

#include "VXFramework/Utilities/Storage/ConvertUTF.h"
#include "VXFramework/Utilities/Storage/RCPtrArray.h"
#include "VXFramework/Utilities/Storage/ReuseAllocator.h"
#include "VXFramework/Utilities/Storage/StringT.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using bench::HeapCalls;

class Object : public virtual VX::LRefCountedObject {};

// Each benchmark thread runs this whole function, so the pointer is static and thread 0 alone
// creates and deletes it. The framework holds the threads together at the start and end of the
// timed loop: the others read shared only once it is set, and the delete comes after their last
// copy.
void RCPtrCopyDestroy(benchmark::State& state) {
    static VX::RCPtr<Object>* shared = nullptr;
    if (state.thread_index() == 0)
        shared = new VX::RCPtr<Object>(new Object());
    for (auto _ : state) {
        VX::RCPtr<Object> copy(*shared);
        benchmark::DoNotOptimize(copy.Get());
    }
    if (state.thread_index() == 0) {
        delete shared;
        shared = nullptr;
    }
}
BENCHMARK(RCPtrCopyDestroy)->Threads(1)->Threads(2)->UseRealTime();

void StringCopy(benchmark::State& state) {
    VX::StringT<WCHAR, char> text(u"a label of moderate length");
    // Declared after text, so building the source string is not counted.
    HeapCalls calls(state);
    for (auto _ : state) {
        VX::StringT<WCHAR, char> copy(text);
        benchmark::DoNotOptimize(copy.c_str());
    }
}
BENCHMARK(StringCopy);

void StringAppend(benchmark::State& state) {
    VX::StringT<WCHAR, char> tail(u"xyz");
    for (auto _ : state) {
        // Built anew in each iteration, because appending to one string would make it longer every
        // time; the reported time includes this construction.
        VX::StringT<WCHAR, char> text(u"prefix");
        text.Append(tail);
        benchmark::DoNotOptimize(text.c_str());
    }
}
BENCHMARK(StringAppend);

void StringFormatInt(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        VX::StringT<WCHAR, char> text = VX::StringT<WCHAR, char>::Format(u"%d", ++i);
        benchmark::DoNotOptimize(text.c_str());
    }
}
BENCHMARK(StringFormatInt);

void Utf8ToUtf16(benchmark::State& state) {
    std::string text;
    while (text.size() < 4096)
        text += "Sample rate 44.1 kHz \xE2\x80\x94 caf\xC3\xA9 \xF0\x9F\x8E\xB5 ";
    // The cut can fall inside a multi-byte character, so the loop below strips trailing
    // continuation bytes and lead bytes: a tail of F0 9F 8E would go entirely. With this 36-byte
    // phrase, 113 copies make 4068 bytes and the other 28 end at the "f" of "caf", so nothing is
    // stripped.
    text.resize(4096);
    while ((static_cast<unsigned char>(text.back()) & 0xC0) == 0x80 ||
           static_cast<unsigned char>(text.back()) >= 0xC0)
        text.pop_back();
    // UTF-8 never yields more UTF-16 units than it has bytes (a four-byte character becomes two
    // units), so the output fits.
    std::vector<WCHAR> target(text.size() + 1);
    for (auto _ : state) {
        const auto* source = reinterpret_cast<const BYTE*>(text.data());
        WCHAR* out = target.data();
        VX::ConversionResult result =
            VX::ConvertUTF8ToUTF16(&source, source + text.size(), &out,
                                   target.data() + target.size(), VX::LenientConversion);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(Utf8ToUtf16);

void PointerArrayAppendRemove(benchmark::State& state) {
    VX::RCPtrArray<Object> array;
    VX::RCPtr<Object> object(new Object());
    // These sixteen entries stay; each iteration adds a seventeenth and takes it off again, so the
    // length is the same at every start.
    for (int i = 0; i < 16; ++i)
        array.AppendItem(object);
    VX::RCPtr<Object> out;
    for (auto _ : state) {
        array.AppendItem(object);
        array.RemoveLastItem(out);
    }
}
BENCHMARK(PointerArrayAppendRemove);

struct Param {
    double value;
    ULONG flags;
};

void ReuseAllocatorAllocateFree(benchmark::State& state) {
    VX::ReuseAllocator<Param, 4> pool(false);
    std::vector<void*> warm;
    // Eight elements are held at once and then freed, so the timed loop, which holds one at a
    // time, has freed elements to reuse.
    for (int i = 0; i < 8; ++i)
        warm.push_back(pool.Allocate(sizeof(Param)));
    for (void* p : warm)
        pool.Free(p);
    ULONG blocks = pool.GetBlockCount();
    {
        HeapCalls calls(state);
        for (auto _ : state) {
            void* p = pool.Allocate(sizeof(Param));
            benchmark::DoNotOptimize(std::as_const(p));
            pool.Free(p);
        }
    }
    // Growth since the warm-up; 0 means the loop needed no new block.
    state.counters["new_blocks"] = static_cast<double>(pool.GetBlockCount() - blocks);
}
BENCHMARK(ReuseAllocatorAllocateFree);

// The system allocator at the same size, as the yardstick for the pool.
void MallocFree(benchmark::State& state) {
    for (auto _ : state) {
        void* p = std::malloc(sizeof(Param));
        benchmark::DoNotOptimize(std::as_const(p));
        std::free(p);
    }
}
BENCHMARK(MallocFree);

} // namespace
