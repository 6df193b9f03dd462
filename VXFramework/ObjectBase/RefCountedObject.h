// The framework's object model. Every shared object derives (virtually) from LRefCountedObject
// and is held through the counted pointers ConstRCPtr<T> and RCPtr<T>:
// - the reference count says how many references are held; the release that brings it to 0
//   destroys the object;
// - the internal reference count says how many of those references are held by structures that
//   the object can give back itself (ReleaseReferences); when only they remain besides the one
//   being released, Release asks the object to give them back, breaking cycles;
// - an object marked unshareable (SetUnshareable) is copied (CreateCopy) whenever a counted
//   pointer takes a second reference to it: copy-on-share, the basis of the strings' buffers.
// Counts change by interlocked operations only, so objects may be shared between threads.
#pragma once

#include "platform/base/Status.h"
#include "platform/base/Types.h"

namespace VX {

template <class Ch, class Other>
class StringT;
template <class T>
class ConstRCPtr;

class IStringable {
public:
    // Text that describes the object; by default the name of its dynamic class.
    virtual StringT<WCHAR, char> ToString() const;

protected:
    ~IStringable() = default;
};

class IUndoable : public IStringable {
public:
    virtual void Undo() = 0;

protected:
    ~IUndoable() = default;
};

class LRefCountedObject : public IUndoable {
public:
    LRefCountedObject() = default;
    // A copy is a new object: it starts without references and shareable.
    LRefCountedObject(const LRefCountedObject&) : IUndoable() {}
    LRefCountedObject& operator=(const LRefCountedObject&) { return *this; }

    // Always throws: no class undoes anything.
    void Undo() override;
    virtual LONG AddRef();
    virtual LONG Release();
    // Gives back the internal references. The base has none to give: 0 when no internal
    // reference remains and only the caller's reference is held, else E_FAIL.
    virtual HRESULT ReleaseReferences();
    // A new shareable copy of the object; the base throws.
    virtual ConstRCPtr<LRefCountedObject> CreateCopy() const;
    virtual ~LRefCountedObject();

    // true marks the object unshareable (throws when more than one reference is held), false
    // shareable again.
    void SetUnshareable(bool unshareable);
    bool IsShareable() const { return m_shareable; }

    LONG GetReferenceCount() const;
    LONG GetInternalReferenceCount() const;
    // Interlocked changes of the internal reference count; they return the new count. An owner
    // raises it together with an AddRef for each reference that ReleaseReferences will give back.
    LONG AddInternalReferences(LONG count = 1);
    LONG RemoveInternalReferences(LONG count = 1);

private:
    LONG m_referenceCount = 0;
    LONG m_internalReferenceCount = 0;
    LONG m_releaseGuard = 0;
    bool m_shareable = true;
};

} // namespace VX

#include "VXFramework/ObjectBase/RCPtr.h"
