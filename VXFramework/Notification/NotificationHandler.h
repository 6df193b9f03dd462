// LNotificationHandler<T>: an object's dispatch table from (sender, notification ID) to a member
// function of T, which derives from LNotificationClient. AddHandler subscribes the owner to the
// sender and stores the callback; a delivered notification is handed to the callback of its pair.
// A direct entry (null sender) takes notifications that are handed to the owner with no sender
// (SendNotificationTo). A class and its subclasses may each keep one handler.
// CAutoNotificationDisabler<T> mutes one pair for its scope. Used on the UI thread only.
#pragma once

#include "VXFramework/Notification/NotificationClient.h"
#include "VXFramework/Notification/NotificationDistributor.h"
#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/ObjectBase/TypeName.h"

#include <exception>
#include <map>
#include <string>

namespace VX {

// The key of a handler map, ordered by the sender pointer, then by the ID pointer.
class Receivable {
public:
    Receivable(const LNotificationDistributor* sender, const WCHAR* id) : sender(sender), id(id) {}
    virtual ~Receivable() = default;
    Receivable(const Receivable&) = default;
    Receivable& operator=(const Receivable&) = default;

    bool operator<(const Receivable& other) const {
        return sender != other.sender ? sender < other.sender : id < other.id;
    }

    const LNotificationDistributor* sender;
    const WCHAR* id;
};

template <class T>
class LNotificationHandler : public virtual LRefCountedObject {
public:
    using Callback = HRESULT (T::*)(const RCPtr<LNotificationDistributor>& sender,
                                    const RCPtr<LNotification>& notification);

    static RCPtr<LNotificationHandler> Create(T* owner) {
        return RCPtr<LNotificationHandler>(new LNotificationHandler(owner));
    }

    T* GetOwner() const { return m_owner; }

    // Subscribes the owner to the sender with the flags and stores the callback; an existing
    // entry keeps its callback (the registration takes the new flags). E_INVALIDARG for a null
    // sender, E_FAIL when the name interns to null; else 0.
    HRESULT AddHandler(Callback callback, const RCPtr<LNotificationDistributor>& sender,
                       const WCHAR* name, ULONG flags) {
        if (!sender)
            return E_INVALIDARG;
        const WCHAR* id = Client().RegisterForNotification(sender, name, flags);
        if (!id)
            return E_FAIL;
        m_map.emplace(Receivable(sender.Get(), id), callback);
        return S_OK;
    }

    // Stores the callback under a null sender without subscribing; E_FAIL for a name that
    // interns to null.
    HRESULT AddDirectHandler(Callback callback, const WCHAR* name) {
        const WCHAR* id = GetNotificationID(name);
        if (!id)
            return E_FAIL;
        m_map.emplace(Receivable(nullptr, id), callback);
        return S_OK;
    }

    // Removes the entry; does not unregister the owner. true when there was one.
    bool RemoveHandler(const RCPtr<LNotificationDistributor>& sender, const WCHAR* name) {
        return m_map.erase(Receivable(sender.Get(), GetNotificationID(name))) > 0;
    }

    // E_FAIL when there is no entry; else the callback, and the result of the sender's
    // GetClientFlags for the owner's registration.
    HRESULT GetHandler(const RCPtr<LNotificationDistributor>& sender, const WCHAR* name,
                       Callback& callback, ULONG& flags) const {
        const WCHAR* id = GetNotificationID(name);
        auto entry = m_map.find(Receivable(sender.Get(), id));
        if (entry == m_map.end())
            return E_FAIL;
        callback = entry->second;
        if (!sender)
            return E_FAIL;
        return sender->GetClientFlags(RCPtr<LNotificationClient>(&Client()), id, flags);
    }

    // The callback's result, or 0 when there is no entry for the pair. A null notification has
    // no entry: 0, so that an owner that offers it to its class's handler and then to its base
    // class's goes on down the chain.
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification) {
        if (!notification)
            return S_OK;
        auto entry = m_map.find(Receivable(sender.Get(), notification->GetID()));
        if (entry == m_map.end() || !m_owner)
            return S_OK;
        return (m_owner->*entry->second)(sender, notification);
    }

protected:
    ~LNotificationHandler() override { m_owner = nullptr; }

private:
    explicit LNotificationHandler(T* owner) : m_owner(owner) {}
    LNotificationClient& Client() const { return *static_cast<LNotificationClient*>(m_owner); }

    T* m_owner;
    std::map<Receivable, Callback> m_map;
};

// Mutes one (sender, ID) pair of a handler for its scope: the owner is unregistered and the entry
// removed, and both come back, with the flags they had, when the scope ends. Failures throw
// Exception<FailedResultException>.
template <class T>
class CAutoNotificationDisabler {
public:
    CAutoNotificationDisabler(const RCPtr<LNotificationHandler<T>>& handler,
                              const RCPtr<LNotificationDistributor>& sender, const WCHAR* name)
        : m_handler(handler), m_sender(sender), m_id(GetNotificationID(name)) {
        HRESULT found = m_handler->GetHandler(m_sender, m_id, m_callback, m_flags);
        if (FAILED(found))
            ThrowFailedResult(found, Site("CAutoNotificationDisabler", 247));
        HRESULT unregistered = static_cast<LNotificationClient*>(m_handler->GetOwner())
                                   ->UnregisterForNotification(m_sender, m_id);
        bool removed = m_handler->RemoveHandler(m_sender, m_id);
        if (!removed)
            ThrowFailedResult(E_FAIL, Site("CAutoNotificationDisabler", 248));
        if (FAILED(unregistered))
            ThrowFailedResult(unregistered, Site("CAutoNotificationDisabler", 248));
    }

    // Throws when the entry cannot be restored, unless an exception is already unwinding
    // through the scope: then the failure is dropped rather than ending the program.
    ~CAutoNotificationDisabler() noexcept(false) {
        if (std::uncaught_exceptions() != m_unwinding) {
            try {
                m_handler->AddHandler(m_callback, m_sender, m_id, m_flags);
            } catch (...) {
            }
            return;
        }
        HRESULT restored = m_handler->AddHandler(m_callback, m_sender, m_id, m_flags);
        if (FAILED(restored))
            ThrowFailedResult(restored, Site("~CAutoNotificationDisabler", 253));
    }

    CAutoNotificationDisabler(const CAutoNotificationDisabler&) = delete;
    CAutoNotificationDisabler& operator=(const CAutoNotificationDisabler&) = delete;

private:
    using Callback = typename LNotificationHandler<T>::Callback;

    struct SiteText {
        std::string operation;
        int line;
        operator ThrowSite() const {
            return {operation, "notification\\NotificationHandler", line};
        }
    };
    static SiteText Site(const char* method, int line) {
        return {"VX::CAutoNotificationDisabler<class " + TypeName<T>() + ">::" + method, line};
    }

    RCPtr<LNotificationHandler<T>> m_handler;
    RCPtr<LNotificationDistributor> m_sender;
    const WCHAR* m_id;
    ULONG m_flags = 0;
    Callback m_callback = nullptr;
    int m_unwinding = std::uncaught_exceptions();
};

// Creates a notification and hands it to the receiver with no sender; nothing happens when the
// receiver is null or the name interns to null.
void SendNotificationTo(const RCPtr<LNotificationReceiver>& receiver, const WCHAR* name,
                        const RCPtr<LRefCountedObject>& parameter);

} // namespace VX
