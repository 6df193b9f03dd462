#include "VXFramework/Notification/Notification.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace VX {

namespace {

// The stored names and, for the lookups, each name's text against its ID (the text lives in the
// stored copy, which never moves or goes) and each ID against its name's index.
struct NameTable {
    StringArrayT<WCHAR, char> names;
    std::unordered_map<std::u16string_view, const WCHAR*> ids;
    std::unordered_map<const WCHAR*, ULONG> indices;
};

NameTable& Names() {
    NotificationLock();
    static NameTable table;
    return table;
}

// Each thread's recent lookups by the address of the name: a literal names the same ID at every
// call, so a hit takes one pass over the text (the address may since hold another name) and no
// lock. The stored names never move or go, so a cached ID stays valid.
struct CachedID {
    const WCHAR* name;
    const WCHAR* id;
};
constexpr std::size_t kCachedIDs = 64;
thread_local CachedID t_cachedIDs[kCachedIDs];

CachedID& CacheSlot(const WCHAR* name) {
    const auto address = reinterpret_cast<std::uintptr_t>(name);
    return t_cachedIDs[((address >> 1) ^ (address >> 7)) % kCachedIDs];
}

bool SameText(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        if (*a != *b)
            return false;
        if (*a == 0)
            return true;
    }
}

struct PoolState {
    std::atomic<bool> pooling{false};
    NotificationPoolArray pool;

    // At exit the pool empties itself with pooling off, so that no notification re-enters it.
    ~PoolState() {
        pooling.store(false);
        pool.SetCount(0);
    }
};

// The lock is made first, so that it outlives the table and the pool at exit.
PoolState& Pool() {
    NotificationLock();
    static PoolState state;
    return state;
}

} // namespace

Mutex& NotificationLock() {
    static Mutex lock;
    return lock;
}

StringArrayT<WCHAR, char>& GetNotificationNameTable() {
    return Names().names;
}

NotificationPoolArray& NotificationPool() {
    return Pool().pool;
}

const WCHAR* GetNotificationID(const WCHAR* name) {
    if (!name || !name[0])
        return nullptr;
    CachedID& cached = CacheSlot(name);
    if (cached.name == name && SameText(name, cached.id))
        return cached.id;
    const WCHAR* id = nullptr;
    {
        CAutoLock lock(&NotificationLock());
        NameTable& table = Names();
        const std::u16string_view text(name);
        if (auto found = table.ids.find(text); found != table.ids.end()) {
            id = found->second;
        } else {
            const ULONG count = table.names.GetCount();
            table.names.AppendItem(StringT<WCHAR, char>(name));
            id = table.names.GetData()[count].c_str();
            table.ids.emplace(std::u16string_view(id, text.size()), id);
            table.indices.emplace(id, count);
        }
    }
    cached = {name, id};
    return id;
}

StringT<WCHAR, char> GetNotificationName(const WCHAR* id) {
    if (id) {
        CAutoLock lock(&NotificationLock());
        const NameTable& table = Names();
        if (auto found = table.indices.find(id); found != table.indices.end())
            return table.names.GetData()[found->second];
    }
    return GetEmptyString();
}

LNotification::LNotification(const WCHAR* id, const RCPtr<LRefCountedObject>& parameter)
    : m_id(id), m_parameter(parameter) {}

RCPtr<LNotification> LNotification::Create(const WCHAR* name,
                                           const RCPtr<LRefCountedObject>& parameter) {
    const WCHAR* id = GetNotificationID(name);
    if (!id)
        return nullptr;
    return RCPtr<LNotification>(new LNotification(id, parameter));
}

LONG LNotification::Release() {
    if (!m_recycling.load() && GetReferenceCount() == 1) {
        m_recycling.store(true);
        Recycle();
        m_recycling.store(false);
    }
    return LRefCountedObject::Release();
}

void LNotification::Recycle() {
    if (!IsPosted())
        m_parameter = nullptr;
    if (Pool().pooling.load()) {
        CAutoLock lock(&NotificationLock());
        Pool().pool.AppendItem(RCPtr<LNotification>(this));
    }
}

RCPtr<LNotification> CreateNotification(const WCHAR* name,
                                        const RCPtr<LRefCountedObject>& parameter) {
    PoolState& state = Pool();
    if (!state.pooling.load())
        return LNotification::Create(name, parameter);
    const WCHAR* id = GetNotificationID(name);
    if (!id)
        return nullptr;
    CAutoLock lock(&NotificationLock());
    RCPtr<LNotification> notification;
    if (state.pool.RemoveLastItem(notification) < 0)
        return RCPtr<LNotification>(new LNotification(id, parameter));
    // Whatever the notification went through before, it is handed out fresh.
    notification->m_id = id;
    notification->m_parameter = parameter;
    notification->SetPosted(false);
    return notification;
}

void SetNotificationPooling(bool pooling) {
    PoolState& state = Pool();
    state.pooling.store(pooling);
    if (!pooling) {
        CAutoLock lock(&NotificationLock());
        state.pool.SetCount(0);
    }
}

} // namespace VX
