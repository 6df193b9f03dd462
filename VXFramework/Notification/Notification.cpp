#include "VXFramework/Notification/Notification.h"

namespace VX {

namespace {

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
    NotificationLock();
    static StringArrayT<WCHAR, char> table;
    return table;
}

NotificationPoolArray& NotificationPool() {
    return Pool().pool;
}

const WCHAR* GetNotificationID(const WCHAR* name) {
    if (!name || !name[0])
        return nullptr;
    CAutoLock lock(&NotificationLock());
    StringArrayT<WCHAR, char>& table = GetNotificationNameTable();
    ULONG count = table.GetCount();
    const StringT<WCHAR, char>* entries = table.GetData();
    for (ULONG i = count; i-- > 0;)
        if (entries[i].c_str() == name)
            return name;
    for (ULONG i = 0; i < count; ++i)
        if (entries[i] == name)
            return entries[i].c_str();
    table.AppendItem(StringT<WCHAR, char>(name));
    return table.GetData()[count].c_str();
}

StringT<WCHAR, char> GetNotificationName(const WCHAR* id) {
    if (id) {
        CAutoLock lock(&NotificationLock());
        const StringArrayT<WCHAR, char>& table = GetNotificationNameTable();
        const StringT<WCHAR, char>* entries = table.GetData();
        for (ULONG i = table.GetCount(); i-- > 0;)
            if (entries[i].c_str() == id)
                return entries[i];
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
