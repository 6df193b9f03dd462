#include "platform/nt/Pool.h"

#include "platform/nt/BugCheck.h"
#include "platform/nt/Checks.h"
#include "platform/nt/KernelThread.h"
#include "platform/nt/PoolControl.h"
#include "platform/nt/Scheduler.h"
#include "platform/nt/SpareNodes.h"
#include "platform/nt/Symbols.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

constexpr BYTE NewBlockFill = 0xC5;
constexpr BYTE FreedBlockFill = 0xDF;

struct BlockRecord {
    ULONG tag;
    POOL_TYPE poolType;
    SIZE_T bytes;
    ULONG64 serial; // allocation order, so reports list the oldest blocks first
    void* site[nt::kSiteDepth];
    bool permanent = false; // kept out of the accounting and the report
};

struct TagState {
    NtSim::PoolTagStats stats;
    NtSim::FaultPlan plan = NtSim::FaultPlan::Never();
    ULONG64 plannedCalls = 0;
};

using BlockTable = std::unordered_map<const void*, BlockRecord>;

// Table entries of freed blocks, kept for the next blocks: an allocation and a free each cost the
// table no heap call of its own once the pool has been as full before.
constexpr size_t kSpareEntries = 1 << 16;

struct PoolState {
    std::mutex lock;
    BlockTable blocks;
    nt::SpareNodes<BlockTable> spare{kSpareEntries};
    std::map<ULONG, TagState> tags;
    ULONG64 serial = 0;
    NtSim::FaultPlan everyTagPlan = NtSim::FaultPlan::Never();
    ULONG64 everyTagCalls = 0;
};

// Never destroyed: blocks may be freed by static destructors of modules after main returns.
PoolState& State() {
    static PoolState* state = new PoolState;
    return *state;
}

std::string DescribeSite(const BlockRecord& record) {
    return nt::DescribeSite(record.site);
}

void Account(TagState& tag, LONG64 blocks, LONG64 bytes) {
    NtSim::PoolTagStats& s = tag.stats;
    s.liveBlocks += blocks;
    s.liveBytes += bytes;
    s.peakBlocks = std::max(s.peakBlocks, s.liveBlocks);
    s.peakBytes = std::max(s.peakBytes, s.liveBytes);
}

// The table entry of a live block; a pointer that is not a live block stops the run. Lock held.
BlockTable::iterator FindLive(PoolState& state, PVOID block, const char* call) {
    auto it = state.blocks.find(block);
    if (it == state.blocks.end())
        NtSim::StopRun(BAD_POOL_CALLER, 0x46, reinterpret_cast<ULONG_PTR>(block), 0, 0,
                       "%s: %p is not a live pool block (freed twice, or never allocated)", call,
                       block);
    return it;
}

// Removes a live block from the table and returns its record; a tag other than the block's when
// one is required stops the run.
BlockRecord Unregister(PVOID block, const ULONG* requiredTag, const char* call) {
    PoolState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    auto it = FindLive(state, block, call);
    BlockRecord record = it->second;
    if (requiredTag != nullptr && *requiredTag != record.tag)
        NtSim::StopRun(BAD_POOL_CALLER, 0x0A, reinterpret_cast<ULONG_PTR>(block), record.tag,
                       *requiredTag,
                       "%s: block %p of tag \"%s\" (%zu bytes, allocated at %s) freed with tag "
                       "\"%s\"",
                       call, block, NtSim::TagName(record.tag).c_str(), record.bytes,
                       DescribeSite(record).c_str(), NtSim::TagName(*requiredTag).c_str());
    state.spare.Erase(state.blocks, it);
    if (!record.permanent) {
        TagState& tag = state.tags[record.tag];
        Account(tag, -1, -static_cast<LONG64>(record.bytes));
        ++tag.stats.frees;
    }
    return record;
}

void Release(PVOID block, const BlockRecord& record) {
    std::memset(block, FreedBlockFill, record.bytes);
    std::free(block);
}

void RequirePageable(const char* call, ULONG tag) {
    KIRQL irql = KeGetCurrentIrql();
    if (irql > APC_LEVEL)
        NtSim::StopRun(BAD_POOL_CALLER, 0x9, irql, tag, 0,
                       "%s: paged pool (tag \"%s\") at IRQL %u, above APC_LEVEL", call,
                       NtSim::TagName(tag).c_str(), irql);
}

// The block leaves the table in one hold of the lock; the checks after it stop the run when they
// fail, so no table entry is needed for the block afterwards.
void Free(PVOID block, const ULONG* requiredTag, const char* call) {
    const BlockRecord record = Unregister(block, requiredTag, call);
    if (record.poolType == PagedPool)
        RequirePageable(call, record.tag);
    else
        nt::RequireIrqlAtMost(DISPATCH_LEVEL, call, block);
    nt::Scheduler::Instance().CheckFree(block, record.bytes, call);
    Release(block, record);
}

} // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag) {
    if (poolType == PagedPool)
        RequirePageable("ExAllocatePoolWithTag", tag);
    else
        nt::RequireIrqlAtMost(DISPATCH_LEVEL, "ExAllocatePoolWithTag", nullptr);
    PoolState& state = State();
    BlockRecord record{tag, poolType, numberOfBytes, 0, {}};
    nt::CaptureSite(__builtin_return_address(0), record.site);
    // The block is made and filled before the lock, which is then taken once: a block the plan
    // fails, or that the table cannot take, goes back to the heap.
    // malloc(0) gives a unique block of no usable bytes; every access to it is an overrun.
    void* block = std::malloc(numberOfBytes);
    if (block != nullptr)
        std::memset(block, NewBlockFill, numberOfBytes);
    {
        std::lock_guard<std::mutex> guard(state.lock);
        TagState& tagState = state.tags[tag];
        bool fails = false;
        if (nt::CurrentThread().poolExemptions == 0) {
            fails =
                !state.everyTagPlan.IsNever() && state.everyTagPlan.Fails(++state.everyTagCalls);
            fails |= !tagState.plan.IsNever() && tagState.plan.Fails(++tagState.plannedCalls);
        }
        fails |= block == nullptr && numberOfBytes != 0;
        if (!fails) {
            record.serial = ++state.serial;
            state.spare.Insert(state.blocks, block, record);
            Account(tagState, 1, static_cast<LONG64>(numberOfBytes));
            ++tagState.stats.allocations;
            return block;
        }
        ++tagState.stats.failures;
    }
    std::free(block);
    return nullptr;
}

void ExFreePoolWithTag(PVOID block, ULONG tag) {
    Free(block, &tag, "ExFreePoolWithTag");
}

void ExFreePool(PVOID block) {
    Free(block, nullptr, "ExFreePool");
}

namespace nt {

PoolFaultExemption::PoolFaultExemption() {
    ++CurrentThread().poolExemptions;
}

PoolFaultExemption::~PoolFaultExemption() {
    --CurrentThread().poolExemptions;
}

void KeepOutOfReport(PVOID block) {
    PoolState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    auto it = state.blocks.find(block);
    if (it == state.blocks.end() || it->second.permanent)
        return;
    it->second.permanent = true;
    Account(state.tags[it->second.tag], -1, -static_cast<LONG64>(it->second.bytes));
}

} // namespace nt

namespace NtSim {

PoolTagStats PoolStats(ULONG tag) {
    PoolState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    auto it = state.tags.find(tag);
    return it == state.tags.end() ? PoolTagStats{} : it->second.stats;
}

ULONG64 PoolLiveBlocks() {
    PoolState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return std::count_if(state.blocks.begin(), state.blocks.end(),
                         [](const auto& b) { return !b.second.permanent; });
}

void ResetPoolPeaks() {
    PoolState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    for (auto& [tag, tagState] : state.tags) {
        tagState.stats.peakBlocks = tagState.stats.liveBlocks;
        tagState.stats.peakBytes = tagState.stats.liveBytes;
    }
}

std::string TagName(ULONG tag) {
    std::string name;
    for (int i = 0; i < 4; ++i) {
        auto c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        name += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return name;
}

std::string PoolReport() {
    constexpr size_t SitesPerTag = 3;
    PoolState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    std::map<ULONG, std::vector<std::pair<const void*, BlockRecord>>> live;
    for (const auto& [block, record] : state.blocks)
        if (!record.permanent)
            live[record.tag].emplace_back(block, record);
    std::string report;
    char line[256];
    for (auto& [tag, blocks] : live) {
        const PoolTagStats& s = state.tags[tag].stats;
        std::snprintf(line, sizeof line, "pool tag \"%s\": %llu live blocks, %llu bytes\n",
                      TagName(tag).c_str(), static_cast<unsigned long long>(s.liveBlocks),
                      static_cast<unsigned long long>(s.liveBytes));
        report += line;
        std::sort(blocks.begin(), blocks.end(),
                  [](const auto& a, const auto& b) { return a.second.serial < b.second.serial; });
        for (size_t i = 0; i < blocks.size() && i < SitesPerTag; ++i) {
            std::snprintf(line, sizeof line, "  %zu bytes at %p, allocated at ",
                          blocks[i].second.bytes, blocks[i].first);
            report += line + DescribeSite(blocks[i].second) + "\n";
        }
        if (blocks.size() > SitesPerTag)
            report += "  ...\n";
    }
    return report;
}

void SetPoolFaultPlan(ULONG tag, const FaultPlan& plan) {
    PoolState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    TagState& tagState = state.tags[tag];
    tagState.plan = plan;
    tagState.plannedCalls = 0;
}

void SetPoolFaultPlanForEveryTag(const FaultPlan& plan) {
    PoolState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.everyTagPlan = plan;
    state.everyTagCalls = 0;
}

void ClearPoolFaultPlans() {
    PoolState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.everyTagPlan = FaultPlan::Never();
    state.everyTagCalls = 0;
    for (auto& [tag, tagState] : state.tags) {
        tagState.plan = FaultPlan::Never();
        tagState.plannedCalls = 0;
    }
}

} // namespace NtSim
