// RCPtrMap<K,V,Bits>: a map from counted key objects to counted values, keyed by the key
// object's identity: the handle is the address of its LRefCountedObject part (pointer width, so
// that objects 4 GiB apart stay apart), its bucket (handle >> 4) & (2^Bits - 1). Each element is
// a counted (key, value) pair; looking up a missing key gives a shared null pointer.
#pragma once

#include "VXFramework/Utilities/Storage/HashedList.h"

#include <cstdint>

namespace VX {

// The handle of a counted object: the address of its LRefCountedObject part (0 for null).
template <class K>
std::uintptr_t GetFirstRCPtr(const ConstRCPtr<K>& key) {
    return reinterpret_cast<std::uintptr_t>(static_cast<const LRefCountedObject*>(key.Get()));
}

template <class K, class V>
struct RCPtrHalfMapHelper {
    using Entry = LPair<ConstRCPtr<K>, RCPtr<V>>;
    static std::uintptr_t GetKey(const RCPtr<Entry>& entry) {
        return GetFirstRCPtr(entry->GetKey());
    }
};

template <class K, class V, int Bits = 8>
class RCPtrMap : public HashedList<RCPtr<LPair<ConstRCPtr<K>, RCPtr<V>>>, std::uintptr_t,
                                   &RCPtrHalfMapHelper<K, V>::GetKey, Bits,
                                   &GetBits<Bits, 4, std::uintptr_t>> {
public:
    using Entry = LPair<ConstRCPtr<K>, RCPtr<V>>;

    // The stored pair of the key object, or a null pointer.
    virtual const RCPtr<Entry>& FindEntry(const ConstRCPtr<K>& key) {
        RCPtr<Entry>* entry = this->Find(GetFirstRCPtr(key), nullptr);
        return entry ? *entry : NullOf<Entry>();
    }
    virtual bool RemoveEntry(const ConstRCPtr<K>& key) { return this->Remove(GetFirstRCPtr(key)); }
    // The value of the key object, or a null pointer.
    virtual const RCPtr<V>& Lookup(const ConstRCPtr<K>& key) {
        const RCPtr<Entry>& entry = FindEntry(key);
        return entry ? entry->GetValue() : NullOf<V>();
    }
    // true when a new pair was added, false when the key's value was replaced.
    virtual bool Set(const ConstRCPtr<K>& key, const RCPtr<V>& value) {
        return this->Add(Entry::Create(key, value));
    }

private:
    template <class T>
    static const RCPtr<T>& NullOf() {
        static const RCPtr<T> null;
        return null;
    }
};

} // namespace VX
