// LWrapper<T,Base>: a value class made a counted object by deriving from both; it adds no data.
// Its instance LWrapper<ParamValues> lets a parameter-value list travel in counted pointers and
// queues.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"

namespace VX {

template <class T, class Base = LRefCountedObject>
class LWrapper : public T, public virtual Base {
public:
    LWrapper() = default;
    // The wrapped value built from the arguments (a deep copy of a value).
    template <class... Args>
    explicit LWrapper(const Args&... args) : T(args...) {}

    template <class... Args>
    static RCPtr<LWrapper> Create(const Args&... args) {
        return RCPtr<LWrapper>(new LWrapper(args...));
    }
};

} // namespace VX
