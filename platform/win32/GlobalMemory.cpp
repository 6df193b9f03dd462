/*
 * Keeps a table of live blocks keyed by handle, guarded by one mutex, and checks handles against
 * it before touching a block. GlobalAlloc adds an entry and GlobalFree removes it; the lock,
 * unlock and size calls reach theirs through LiveBlock, which holds the mutex for as long as it
 * exists. Only movable blocks count their locks.
 */
#include "platform/win32/GlobalMemory.h"

#include "platform/base/Status.h"
#include "platform/base/UserFaults.h"
#include "platform/win32/LastError.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

struct Block {
    BYTE* bytes = nullptr; // null for a movable block of 0 bytes
    SIZE_T size = 0;
    bool movable = false;
    unsigned locks = 0;

    ~Block() { std::free(bytes); }
};

// Live blocks by handle: a fixed block's handle is its bytes, a movable block's is its record.
struct Blocks {
    std::mutex lock;
    // The map holds pointers, so a record keeps its address when the table grows; a movable
    // block's handle depends on that.
    std::unordered_map<HGLOBAL, std::unique_ptr<Block>> live;

    // The caller must hold the lock, and the result is valid only while it does.
    Block* Find(HGLOBAL memory) {
        auto found = live.find(memory);
        return found == live.end() ? nullptr : found->second.get();
    }
};

Blocks& TheBlocks() {
    // Never destroyed, so calls made while the process is shutting down still find the table.
    static Blocks& blocks = *new Blocks;
    return blocks;
}

// A live block with the blocks' lock held; false, with ERROR_INVALID_HANDLE set, when the
// handle names none.
class LiveBlock {
public:
    explicit LiveBlock(HGLOBAL memory)
        : guard_(TheBlocks().lock), block_(TheBlocks().Find(memory)) {
        if (!block_)
            SetLastError(ERROR_INVALID_HANDLE);
    }
    explicit operator bool() const { return block_ != nullptr; }
    Block* operator->() const { return block_; }

private:
    // Must stay declared before block_: members are initialised in that order, and the lookup
    // needs the lock. The mutex is not recursive, so a thread must not create a second LiveBlock
    // while one is alive.
    std::lock_guard<std::mutex> guard_;
    Block* block_;
};

plat::UserFaultSite allocSite("GlobalAlloc");
plat::UserFaultSite lockSite("GlobalLock");

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (flags & ~(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (allocSite.Fails()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto block = std::make_unique<Block>();
    block->size = bytes;
    block->movable = (flags & GMEM_MOVEABLE) != 0;
    // A fixed block always has an address of its own, even for 0 bytes.
    if (bytes > 0 || !block->movable) {
        // Asking for 0 fixed bytes allocates 1 so that the handle is a distinct address, while
        // size stays 0 and GlobalSize reports 0.
        SIZE_T n = bytes > 0 ? bytes : 1;
        block->bytes =
            static_cast<BYTE*>((flags & GMEM_ZEROINIT) ? std::calloc(n, 1) : std::malloc(n));
        if (!block->bytes) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    // Read before the move below, which empties block.
    HGLOBAL handle = block->movable ? static_cast<HGLOBAL>(block.get()) : block->bytes;
    Blocks& blocks = TheBlocks();
    std::lock_guard guard(blocks.lock);
    blocks.live.emplace(handle, std::move(block));
    return handle;
}

LPVOID GlobalLock(HGLOBAL memory) {
    LiveBlock block(memory);
    if (!block)
        return nullptr;
    if (!block->movable)
        return block->bytes;
    if (!block->bytes) {
        SetLastError(ERROR_DISCARDED);
        return nullptr;
    }
    if (lockSite.Fails()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    ++block->locks;
    return block->bytes;
}

BOOL GlobalUnlock(HGLOBAL memory) {
    LiveBlock block(memory);
    if (!block)
        return FALSE;
    if (!block->movable)
        return TRUE;
    if (block->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    // After two locks, the first unlock leaves 1 and gives TRUE, the second reaches 0 and gives
    // FALSE with NO_ERROR, and a third fails with ERROR_NOT_LOCKED.
    if (--block->locks > 0)
        return TRUE;
    SetLastError(NO_ERROR);
    return FALSE;
}

SIZE_T GlobalSize(HGLOBAL memory) {
    LiveBlock block(memory);
    if (!block)
        return 0;
    return block->size;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    if (!memory)
        return nullptr;
    // Declared outside the locked scope so that the bytes are freed after the mutex is released.
    std::unique_ptr<Block> block;
    {
        Blocks& blocks = TheBlocks();
        std::lock_guard guard(blocks.lock);
        auto found = blocks.live.find(memory);
        if (found == blocks.live.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return memory;
        }
        block = std::move(found->second);
        blocks.live.erase(found);
    }
    return nullptr;
}

size_t plat::LiveGlobalBlocks() {
    Blocks& blocks = TheBlocks();
    std::lock_guard guard(blocks.lock);
    return blocks.live.size();
}
