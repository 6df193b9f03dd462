// Counted pointers: ConstRCPtr<T> gives const access to a counted object, RCPtr<T> non-const
// access; both hold one reference for every non-null pointer and are one machine pointer wide.
// Every reference is taken through the pointer-side AddRef, which replaces an object marked
// unshareable by a copy of it when the object already had another reference (Unshare).
#pragma once

#include "platform/base/Types.h"

#include <cstddef>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace VX {

class LRefCountedObject;
template <class Ch, class Other>
class StringT;

// Throws the logic error of an Unshare whose copy is not a T.
[[noreturn]] void ThrowUnshareFailed(const std::type_info& type);

template <class T>
class ConstRCPtr {
public:
    ConstRCPtr() noexcept = default;
    ConstRCPtr(std::nullptr_t) noexcept {}
    ConstRCPtr(const T* object) : m_object(const_cast<T*>(object)) { Take(); }
    ConstRCPtr(const ConstRCPtr& other) : m_object(other.m_object) { Take(); }
    ConstRCPtr(ConstRCPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> ConstRCPtr(const ConstRCPtr<U>& other)
        : m_object(other.m_object) {
        Take();
    }
    ~ConstRCPtr() {
        if (m_object)
            m_object->Release();
    }

    ConstRCPtr& operator=(const ConstRCPtr& other) {
        Assign(other.m_object);
        return *this;
    }
    ConstRCPtr& operator=(ConstRCPtr&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(m_object, std::exchange(other.m_object, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }
    template <class U>
    requires std::is_convertible_v<U*, T*> ConstRCPtr& operator=(const ConstRCPtr<U>& other) {
        Assign(other.m_object);
        return *this;
    }
    ConstRCPtr& operator=(std::nullptr_t) {
        Assign(nullptr);
        return *this;
    }

    // The source's object as a T, tested at run time; null when it is not a T. Never throws on
    // a failed cast, and leaves the source unchanged.
    template <class U>
    static ConstRCPtr DynamicCast(const ConstRCPtr<U>& source) {
        return ConstRCPtr(dynamic_cast<T*>(source.m_object));
    }

    // Takes a reference for this pointer's object, copying it when it is unshareable and shared.
    void AddRef() {
        if (m_object) {
            m_object->AddRef();
            if (!m_object->IsShareable())
                Unshare();
        }
    }

    // When the object has more than one reference, replaces it by its CreateCopy. Throws when
    // the copy is not a T, leaving this pointer null.
    void Unshare();

    // The object's text, or an empty string for a null pointer.
    StringT<WCHAR, char> ToString() const;

    const T* Get() const { return m_object; }
    const T* operator->() const { return m_object; }
    const T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    template <class U>
    bool operator==(const ConstRCPtr<U>& other) const {
        return m_object == other.m_object;
    }
    bool operator==(std::nullptr_t) const { return m_object == nullptr; }

protected:
    template <class U>
    friend class ConstRCPtr;

    // Taking the first reference in a constructor: when Unshare throws, the reference taken is
    // given back before the exception leaves, since no destructor will run.
    void Take() {
        try {
            AddRef();
        } catch (...) {
            if (m_object)
                m_object->Release();
            throw;
        }
    }

    // The new reference is taken before the old one is dropped.
    void Assign(T* object) {
        if (object == m_object)
            return;
        T* old = std::exchange(m_object, object);
        try {
            AddRef();
        } catch (...) {
            if (old)
                old->Release();
            throw;
        }
        if (old)
            old->Release();
    }

    T* m_object = nullptr;
};

template <class T>
class RCPtr : public ConstRCPtr<T> {
public:
    RCPtr() noexcept = default;
    RCPtr(std::nullptr_t) noexcept {}
    RCPtr(T* object) : ConstRCPtr<T>(object) {}
    RCPtr(const RCPtr& other) : ConstRCPtr<T>(other) {}
    RCPtr(RCPtr&& other) noexcept : ConstRCPtr<T>(std::move(other)) {}
    template <class U>
    requires std::is_convertible_v<U*, T*> RCPtr(const RCPtr<U>& other) : ConstRCPtr<T>(other) {}

    RCPtr& operator=(const RCPtr& other) {
        ConstRCPtr<T>::operator=(other);
        return *this;
    }
    RCPtr& operator=(RCPtr&& other) noexcept {
        ConstRCPtr<T>::operator=(std::move(other));
        return *this;
    }
    template <class U>
    requires std::is_convertible_v<U*, T*> RCPtr& operator=(const RCPtr<U>& other) {
        ConstRCPtr<T>::operator=(other);
        return *this;
    }
    RCPtr& operator=(std::nullptr_t) {
        ConstRCPtr<T>::operator=(nullptr);
        return *this;
    }

    template <class U>
    static RCPtr DynamicCast(const RCPtr<U>& source) {
        return RCPtr(dynamic_cast<T*>(RawObject(source)));
    }

    T* Get() const { return this->m_object; }
    T* operator->() const { return this->m_object; }
    T& operator*() const { return *this->m_object; }

private:
    template <class U>
    static U* RawObject(const RCPtr<U>& source) {
        return source.Get();
    }
};

template <class T>
void ConstRCPtr<T>::Unshare() {
    if (!m_object || m_object->GetReferenceCount() <= 1)
        return;
    {
        ConstRCPtr<LRefCountedObject> copy = m_object->CreateCopy();
        ConstRCPtr cast = DynamicCast(copy);
        *this = cast;
    }
    if (!m_object)
        ThrowUnshareFailed(typeid(T));
}

} // namespace VX
