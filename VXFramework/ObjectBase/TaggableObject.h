// A counted object that carries one counted tag object of its user's choice (null at first,
// released with the object).
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"

namespace VX {

class LTaggableObject : public virtual LRefCountedObject {
public:
    const RCPtr<LRefCountedObject>& GetTag() const { return m_tag; }
    void SetTag(const RCPtr<LRefCountedObject>& tag) { m_tag = tag; }
    ~LTaggableObject() override;

private:
    RCPtr<LRefCountedObject> m_tag;
};

} // namespace VX
