// HashedList: a hash table of unique keys over a fixed number of buckets (2^Bits, 256 in every
// instance). Each bucket is an array of counted (key, element) pairs, scanned from the last pair
// to the first; the key of an element is GetKey (element) and its bucket Hash (key). A pair's
// text is the name of the key type. Not locked: each list belongs to one thread.
#pragma once

#include "VXFramework/ObjectBase/Pair.h"
#include "VXFramework/ObjectBase/TypeName.h"
#include "VXFramework/Utilities/Storage/RCPtrArray.h"

#include <type_traits>

namespace VX {

// (value >> Shift) & (2^Bits - 1): the bucket of an integer key or handle.
template <int Bits, int Shift, class T>
ULONG GetBits(const T& value) {
    using Unsigned = std::make_unsigned_t<T>;
    return static_cast<ULONG>((static_cast<Unsigned>(value) >> Shift) & ((1u << Bits) - 1));
}

// The interface of a hashed list of elements T with keys K.
template <class T, class K>
class IHashedList {
public:
    virtual int GetCount() const = 0;
    // Empties every bucket.
    virtual void Clear() = 0;
    // true when a new pair was added, false when the element replaced that of an equal key.
    virtual bool Add(const T& element) = 0;
    // The element stored for the key, or the given default.
    virtual T* Find(const K& key, T* defaultValue) = 0;
    // true when a pair was removed.
    virtual bool Remove(const K& key) = 0;
    virtual ~IHashedList() = default;
};

template <class T, class K, auto GetKey, int Bits, auto Hash>
class HashedList : public IHashedList<T, K> {
public:
    // The text of every pair: the name of the key type, whatever the key's value.
    static StringT<WCHAR, char> KeyToString(const K&) {
        return StringT<WCHAR, char>(TypeName<K>().c_str());
    }

    using Pair = LPair<K, T, KeyToString>;
    using Bucket = RCPtrArray<Pair>;
    static constexpr ULONG kBucketCount = 1u << Bits;

    HashedList() = default;
    HashedList(const HashedList&) = delete;
    HashedList& operator=(const HashedList&) = delete;

    int GetCount() const override { return m_count; }

    void Clear() override {
        for (Bucket& bucket : m_buckets)
            if (bucket.GetCount() != 0)
                bucket.RemoveAll();
        m_count = 0;
    }

    bool Add(const T& element) override {
        K key = GetKey(element);
        Bucket& bucket = BucketOf(key);
        LONG index = IndexOf(bucket, key);
        if (index >= 0) {
            bucket.GetAt(static_cast<ULONG>(index))->GetValue() = element;
            return false;
        }
        bucket.AppendItem(Pair::Create(key, element));
        ++m_count;
        return true;
    }

    T* Find(const K& key, T* defaultValue = nullptr) override {
        Bucket& bucket = BucketOf(key);
        LONG index = IndexOf(bucket, key);
        return index >= 0 ? &bucket.GetAt(static_cast<ULONG>(index))->GetValue() : defaultValue;
    }

    bool Remove(const K& key) override {
        Bucket& bucket = BucketOf(key);
        LONG index = IndexOf(bucket, key);
        if (index < 0)
            return false;
        RCPtr<Pair> removed;
        bucket.RemoveItem(static_cast<ULONG>(index), removed);
        --m_count;
        return true;
    }

    const Bucket& GetBucket(ULONG index) const { return m_buckets[index]; }

private:
    Bucket& BucketOf(const K& key) { return m_buckets[Hash(key) & (kBucketCount - 1)]; }

    // The index of the key's pair in its bucket, from the last pair back; -1 when none.
    static LONG IndexOf(const Bucket& bucket, const K& key) {
        for (ULONG i = bucket.GetCount(); i-- > 0;)
            if (bucket.GetAt(i)->GetKey() == key)
                return static_cast<LONG>(i);
        return -1;
    }

    int m_count = 0;
    Bucket m_buckets[kBucketCount];
};

} // namespace VX
