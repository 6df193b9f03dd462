// LHolder<T>: one value of a scalar type made a counted object, for notification parameters and
// shared file descriptors. The value lives in a cell of its own, zero from the start, and is
// read and written in place.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"

namespace VX {

template <class T>
class LHolder : public virtual LRefCountedObject {
public:
    LHolder() : m_value(new T()) {}
    LHolder(const LHolder&) = delete;
    LHolder& operator=(const LHolder&) = delete;
    ~LHolder() override { delete m_value; }

    // A new holder of zero.
    static RCPtr<LHolder> Create() { return RCPtr<LHolder>(new LHolder()); }

    T& GetValue() { return *m_value; }
    const T& GetValue() const { return *m_value; }
    void SetValue(const T& value) { *m_value = value; }

private:
    T* m_value;
};

} // namespace VX
