/*
 * Counts the references to an object and destroys it when the last one goes. Release compares the
 * two counts first; when one outside reference is left beside the internal ones, it calls the
 * virtual ReleaseReferences, and only then subtracts the caller's own reference. Undo and
 * CreateCopy throw until a class overrides them.
 */
#include "VXFramework/ObjectBase/RefCountedObject.h"

#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/ObjectBase/TypeName.h"
#include "VXFramework/Utilities/Storage/StringT.h"
#include "platform/win32/Sync.h"

#include <typeinfo>

namespace VX {

namespace {

constexpr const char* kSource = "ObjectBase\\RefCountedObject";

// An atomic load works on a const member, so the const getters can use it too.
LONG ReadCount(const LONG& count) {
    return __atomic_load_n(&count, __ATOMIC_SEQ_CST);
}

} // namespace

StringT<WCHAR, char> IStringable::ToString() const {
    return StringT<WCHAR, char>(TypeName(typeid(*this)).c_str());
}

LRefCountedObject::~LRefCountedObject() = default;

void LRefCountedObject::Undo() {
    ThrowException<std::logic_error>({"VX::LRefCountedObject::Undo", kSource, 155},
                                     "Undo() not implemented for RefCountedObject");
}

LONG LRefCountedObject::AddRef() {
    return InterlockedIncrement(&m_referenceCount);
}

LONG LRefCountedObject::Release() {
    LONG count = ReadCount(m_referenceCount);
    LONG internal = ReadCount(m_internalReferenceCount);
    // With one outside and one internal reference, count is 2 and internal 1, so 2 == 1 + 1 holds
    // and the object gives its own back. That drop calls Release again; the guard keeps it from
    // entering here a second time. The caller's reference is still counted meanwhile, which keeps
    // the object alive until the decrement below.
    if (count == internal + 1 && ReadCount(m_releaseGuard) == 0 && internal > 0) {
        InterlockedIncrement(&m_releaseGuard);
        ReleaseReferences();
        InterlockedDecrement(&m_releaseGuard);
    }
    LONG remaining = InterlockedDecrement(&m_referenceCount);
    if (remaining == 0)
        delete this;
    // A local copy, because the members no longer exist after delete.
    return remaining;
}

HRESULT LRefCountedObject::ReleaseReferences() {
    return ReadCount(m_internalReferenceCount) == 0 && ReadCount(m_referenceCount) == 1 ? S_OK
                                                                                        : E_FAIL;
}

ConstRCPtr<LRefCountedObject> LRefCountedObject::CreateCopy() const {
    ThrowException<std::logic_error>({"VX::LRefCountedObject::CreateCopy", kSource, 228},
                                     "CreateCopy() not implemented for RefCountedObject");
}

void LRefCountedObject::SetUnshareable(bool unshareable) {
    // The holder's own reference may exist, so counts 0 and 1 pass; at 2 it throws before the flag
    // changes.
    if (unshareable && ReadCount(m_referenceCount) > 1)
        ThrowException<std::runtime_error>({"VX::LRefCountedObject::SetUnshareable", kSource, 29});
    m_shareable = !unshareable;
}

LONG LRefCountedObject::GetReferenceCount() const {
    return ReadCount(m_referenceCount);
}

LONG LRefCountedObject::GetInternalReferenceCount() const {
    return ReadCount(m_internalReferenceCount);
}

LONG LRefCountedObject::AddInternalReferences(LONG count) {
    return InterlockedExchangeAdd(&m_internalReferenceCount, count) + count;
}

LONG LRefCountedObject::RemoveInternalReferences(LONG count) {
    // The exchange returns the old count, so the amount is subtracted again: from 3, removing 2
    // returns 1.
    return InterlockedExchangeAdd(&m_internalReferenceCount, -count) - count;
}

} // namespace VX

namespace VX {

void ThrowUnshareFailed(const std::type_info& type) {
    std::string name = TypeName(type);
    ThrowException<std::logic_error>(
        {"VX::ConstRCPtr<" + name + ">::Unshare", "ObjectBase\\RefCountedObject", 369}, name);
}

} // namespace VX
