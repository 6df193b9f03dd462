/*
 * Hands out handles that encode a slot number and a generation, and counts references to the
 * objects behind them. Insert fills a slot, Reference looks it up, and Close empties it and
 * advances its generation, so older handles to that slot stop matching. The lock guards slots,
 * free list and open count.
 */
#include "platform/base/HandleTable.h"

namespace plat {

namespace {

constexpr unsigned kIndexBits = 18;
constexpr ULONG kGenerationMask = 0xFF;

HANDLE Encode(size_t index, ULONG generation) {
    // The index is raised by one so that no handle is 0: slot 0 gives 4 at generation 0 and
    // 1048580 at generation 1.
    auto value = ((static_cast<ULONG_PTR>(generation & kGenerationMask) << kIndexBits) |
                  static_cast<ULONG_PTR>(index + 1))
                 << 2;
    return reinterpret_cast<HANDLE>(value);
}

} // namespace

void Object::Release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

HandleTable& HandleTable::Process() {
    // Never destroyed: threads may still close handles while the process exits.
    static HandleTable& table = *new HandleTable;
    return table;
}

const HandleTable::Slot* HandleTable::Find(HANDLE handle) const {
    auto value = reinterpret_cast<ULONG_PTR>(handle);
    // Two low zero bits, 18 index bits and 8 generation bits make 28.
    if (value == 0 || (value & 3) != 0 || value >= (ULONG_PTR{1} << 28))
        return nullptr;
    value >>= 2;
    size_t index = (value & ((ULONG_PTR{1} << kIndexBits) - 1));
    ULONG generation = static_cast<ULONG>(value >> kIndexBits);
    if (index == 0 || index > slots_.size())
        return nullptr;
    const Slot& slot = slots_[index - 1];
    if (!slot.object || (slot.generation & kGenerationMask) != generation)
        return nullptr;
    return &slot;
}

HandleTable::Slot* HandleTable::Find(HANDLE handle) {
    return const_cast<Slot*>(std::as_const(*this).Find(handle));
}

HANDLE HandleTable::Insert(Object& object) {
    std::lock_guard lock(lock_);
    size_t index;
    if (!free_.empty()) {
        index = free_.front();
        free_.pop_front();
    } else if (slots_.size() < kCapacity) {
        index = slots_.size();
        slots_.emplace_back();
    } else {
        return nullptr;
    }
    object.AddRef();
    object.handles_.fetch_add(1, std::memory_order_relaxed);
    slots_[index].object = &object;
    ++open_;
    return Encode(index, slots_[index].generation);
}

Ref<Object> HandleTable::Reference(HANDLE handle) const {
    std::lock_guard lock(lock_);
    const Slot* slot = Find(handle);
    // The reference is taken under the lock, so a concurrent Close cannot free the object between
    // lookup and count.
    return slot ? Ref<Object>(slot->object) : nullptr;
}

bool HandleTable::Close(HANDLE handle) {
    Object* object;
    {
        // The lock ends with this block: the hook and a destructor may use the table again, and
        // std::mutex is not recursive.
        std::lock_guard lock(lock_);
        Slot* slot = Find(handle);
        if (!slot)
            return false;
        object = slot->object;
        slot->object = nullptr;
        // Only the low 8 bits are compared, so a slot's handle values repeat after 256 closes.
        ++slot->generation;
        free_.push_back(static_cast<ULONG>(slot - slots_.data()));
        --open_;
    }
    // The table's reference keeps the object alive through the hook.
    if (object->handles_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        object->OnLastHandleClosed();
    object->Release();
    return true;
}

size_t HandleTable::Count() const {
    std::lock_guard lock(lock_);
    return open_;
}

} // namespace plat
