// PurgableObjectCache: keeps at most a fixed number of expensive objects (fonts, display lists,
// textures, bitmaps, paths) keyed by a handle, or by a key from which GetHandle derives one.
// Entries are taken in array order while the cache fills; then a new key takes the first entry
// emptied by a purge or discard, else the least recently used entry, ties going to the one used
// fewer times, then to the lowest index. The use clock advances by one on every lookup and
// stamps the entry looked up; it and the stamps are 32-bit and wrap, so ages are taken as
// unsigned differences. A hashed list indexes the entries that carry a handle. After
// construction only the list's pairs for new keys are allocated. Not locked.
#pragma once

#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/Utilities/Storage/HashedList.h"

#include <memory>

namespace VX {

// One cache slot: its handle, its object (null when empty), when it was last used and how often.
template <class Obj, class Handle>
class PurgableCacheEntry {
public:
    virtual bool IsEmpty() const { return !m_object; }
    virtual ~PurgableCacheEntry() = default;

    // Empty and unused; the handle stays.
    void Reset() {
        m_useCount = 0;
        m_stamp = 0;
        m_object = nullptr;
    }

    Handle m_handle{};
    RCPtr<Obj> m_object;
    ULONG m_stamp = 0;
    ULONG m_useCount = 0; // stops at 0xFFFFFFFF
};

// The handle of a key that is its own handle.
template <class K>
const K& GetSelf(const K& key) {
    return key;
}

template <class Obj, class Key, class Handle, auto GetHandle, int Bits = 8,
          auto Hash = &GetBits<Bits, 4, Handle>>
class PurgableObjectCache {
public:
    using Entry = PurgableCacheEntry<Obj, Handle>;

    static Handle GetEntryID(Entry* const& entry) { return entry->m_handle; }

    explicit PurgableObjectCache(int capacity) : m_capacity(capacity) {
        if (capacity < 1) {
            const std::string operation = "VX::PurgableObjectCache<" + TypeName<Obj>() + "," +
                                          TypeName<Key>() + "," + TypeName<Handle>() + "," +
                                          std::to_string(Bits) + ">::PurgableObjectCache";
            ThrowException<std::invalid_argument>(
                {operation, "Utilities\\Storage\\PurgableObjectCache", 131}, "capacity below 1");
        }
        m_entries = std::make_unique<Entry[]>(static_cast<std::size_t>(capacity));
    }
    PurgableObjectCache(const PurgableObjectCache&) = delete;
    PurgableObjectCache& operator=(const PurgableObjectCache&) = delete;
    // The objects and the entries go first, then the list's pairs.
    virtual ~PurgableObjectCache() { m_entries.reset(); }

    // The object slot of the key's entry, which a miss gives empty for the caller to fill; with
    // discard set, a hit empties it too.
    RCPtr<Obj>& GetByHandle(const Handle& handle, bool discard) {
        Entry* entry = FindEntry(handle);
        if (entry) {
            if (discard)
                entry->Reset();
        } else if (m_list.GetCount() < m_capacity) {
            entry = &m_entries[static_cast<std::size_t>(m_list.GetCount())];
            Rekey(*entry, handle, false);
        } else {
            entry = &m_entries[ReusableIndex()];
            Rekey(*entry, handle, true);
        }
        if (entry->m_useCount != 0xFFFFFFFF)
            ++entry->m_useCount;
        entry->m_stamp = ++m_clock;
        return entry->m_object;
    }

    RCPtr<Obj>& Get(const Key& key, bool discard) { return GetByHandle(GetHandle(key), discard); }

    // Empties the handle's entry (which keeps its handle): 0, or 1 when the handle is unknown.
    int Purge(const Handle& handle) {
        Entry* entry = FindEntry(handle);
        if (!entry)
            return 1;
        entry->Reset();
        return 0;
    }

    // Empties every entry last used before the stamp (a negative signed difference, so the
    // test holds across a wrap of the clock); returns how many, already empty ones included.
    int PurgeOlderThan(ULONG stamp) {
        int count = 0;
        for (int i = 0; i < m_capacity; ++i) {
            Entry& entry = m_entries[static_cast<std::size_t>(i)];
            if (static_cast<LONG>(entry.m_stamp - stamp) < 0) {
                entry.Reset();
                ++count;
            }
        }
        return count;
    }

    int GetCapacity() const { return m_capacity; }
    ULONG GetUseClock() const { return m_clock; }
    ULONG GetPurgeMark() const { return m_purgeMark; }
    void SetPurgeMark(ULONG mark) { m_purgeMark = mark; }

protected:
    Entry* FindEntry(const Handle& handle) {
        Entry** found = m_list.Find(handle, nullptr);
        return found ? *found : nullptr;
    }

    // Gives an entry a new handle, empty and unused.
    void Rekey(Entry& entry, const Handle& handle, bool listed) {
        if (listed)
            m_list.Remove(entry.m_handle);
        entry.Reset();
        entry.m_handle = handle;
        m_list.Add(&entry);
    }

    // In a full cache: the first empty entry, else the oldest (fewest uses, lowest index first).
    std::size_t ReusableIndex() const {
        std::size_t victim = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(m_capacity); ++i) {
            const Entry& entry = m_entries[i];
            if (entry.IsEmpty())
                return i;
            const Entry& best = m_entries[victim];
            ULONG age = m_clock - entry.m_stamp;
            ULONG bestAge = m_clock - best.m_stamp;
            if (age > bestAge || (age == bestAge && entry.m_useCount < best.m_useCount))
                victim = i;
        }
        return victim;
    }

    int m_capacity;
    ULONG m_clock = 0;
    std::unique_ptr<Entry[]> m_entries;
    HashedList<Entry*, Handle, &GetEntryID, Bits, Hash> m_list;
    ULONG m_purgeMark = 0;
};

} // namespace VX
