#include "platform/win32/Mutexes.h"

#include "platform/base/SyncObjects.h"
#include "platform/win32/NamedObjects.h"
#include "platform/win32/SystemNames.h"

using plat::MutexObject;

namespace plat {

const ObjectType kForeignMutexType{"Mutex"};

namespace {

constexpr std::string_view kKind = "mutex";

// A named mutex of this process: its name is bound for the other processes while it has one.
class SystemNamedMutex final : public MutexObject {
public:
    SystemNamedMutex(std::u16string name, SystemName bound, bool owned)
        : MutexObject(owned), name_(std::move(name)), bound_(std::move(bound)) {}

protected:
    void OnLastHandleClosed() override {
        ForgetObjectName(*this, name_, [this] { bound_.Close(); });
    }

private:
    std::u16string name_;
    SystemName bound_;
};

// What a handle to a mutex of another process names: existence only.
class ForeignMutex final : public Object {
public:
    ForeignMutex() : Object(kForeignMutexType) {}
};

Ref<Object> MakeForeign() {
    return MakeRef<ForeignMutex>();
}

// The name without a leading "Local\"; null stays null.
const WCHAR* LocalName(const WCHAR* name) {
    constexpr std::u16string_view prefix = u"Local\\";
    if (name && View(name).substr(0, prefix.size()) == prefix)
        return name + prefix.size();
    return name;
}

} // namespace

} // namespace plat

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    bool owned = initialOwner != FALSE;
    return plat::CreateOrOpenObject(
        plat::LocalName(name), MutexObject::kType,
        [&] { return plat::MakeRef<MutexObject>(owned); },
        [&](std::u16string n) -> plat::Ref<plat::Object> {
            plat::SystemName bound;
            // A name that cannot be bound for a reason of this machine stays this process's.
            if (bound.Bind(plat::kKind, n) == plat::SystemName::Result::HeldElsewhere)
                return nullptr;
            return plat::MakeRef<plat::SystemNamedMutex>(std::move(n), std::move(bound), owned);
        },
        plat::MakeForeign);
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) {
    return CreateMutexW(attributes, initialOwner, plat::WideName(name).Get());
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
    return plat::OpenNamedObject(
        plat::LocalName(name), MutexObject::kType,
        [](const std::u16string& n) { return plat::SystemNameHeldElsewhere(plat::kKind, n); },
        plat::MakeForeign);
}

BOOL ReleaseMutex(HANDLE mutex) {
    if (plat::Ref<plat::Object> object = plat::ReferenceObject(mutex);
        object && object->Is(plat::kForeignMutexType)) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    auto object = plat::ReferenceHandle<MutexObject>(mutex);
    if (!object)
        return FALSE;
    if (!object->Leave()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}
