// Counted objects and the process-wide handle table.
//
// Model: every object that a HANDLE can name derives from `Object`, which carries the object's
// kind (`ObjectType`, compared by address: each kind defines one constant instance, as the event,
// mutex and thread kinds do and later layers may for their own kinds), a reference count and a
// count of open handles. An object is deleted when its last reference goes; the table holds one
// reference per open handle, and anyone else (a wait in progress, the kernel layer's reference to
// the object behind a user handle) holds its own through `Ref<T>`, so an object outlives
// `CloseHandle` until the last holder lets go. When the last handle closes,
// `Object::OnLastHandleClosed` runs (a named object drops its name there, a device file runs its
// clean-up) while the object is still alive.
//
// Kinds use single inheritance from `Object`, so a pointer to the object and to its kind's class
// have the same address: a `PVOID` handed across a layer boundary can be cast either way.
//
// Handle values are small multiples of 4 below 2^28, never 0 and never the pseudo-handles -1 and
// -2, so they survive a trip through a 32-bit field. A closed value is not reused until a few
// hundred other handles have been closed after it, so a stale handle reads as invalid.
#pragma once

#include "platform/base/Types.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace plat {

class Waitable;

// The kind of an object ("Event", "Mutex", "Thread", "File", ...). One constant instance per kind.
struct ObjectType {
    const char* name;
};

class Object {
public:
    explicit Object(const ObjectType& type) noexcept : type_(&type) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const ObjectType& Type() const noexcept { return *type_; }
    bool Is(const ObjectType& type) const noexcept { return type_ == &type; }

    // A new object starts with one reference, its creator's.
    void AddRef() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept;
    LONG References() const noexcept { return refs_.load(std::memory_order_relaxed); }
    LONG Handles() const noexcept { return handles_.load(std::memory_order_relaxed); }

    // The waitable core of the object, or null when handles of this kind cannot be waited on.
    virtual Waitable* AsWaitable() noexcept { return nullptr; }

protected:
    virtual ~Object() = default;
    // Runs when the last handle to the object is closed; the object is still referenced.
    virtual void OnLastHandleClosed() {}

private:
    friend class HandleTable;
    const ObjectType* type_;
    std::atomic<LONG> refs_{1};
    std::atomic<LONG> handles_{0};
};

// Counting pointer to an Object kind.
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    // Takes a new reference to p.
    explicit Ref(T* p) noexcept : p_(p) {
        if (p_)
            p_->AddRef();
    }
    Ref(const Ref& o) noexcept : Ref(o.p_) {}
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    Ref(Ref<U>&& o) noexcept : p_(o.Detach()) {}
    ~Ref() { Reset(); }
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    // Wraps p, taking over a reference its caller already holds (as from `new`).
    static Ref Adopt(T* p) noexcept {
        Ref r;
        r.p_ = p;
        return r;
    }
    // Gives up the pointer without releasing its reference.
    T* Detach() noexcept { return std::exchange(p_, nullptr); }
    void Reset() noexcept {
        if (T* p = std::exchange(p_, nullptr))
            p->Release();
    }

    T* Get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

template <class T, class... Args>
Ref<T> MakeRef(Args&&... args) {
    return Ref<T>::Adopt(new T(std::forward<Args>(args)...));
}

// Ref to the same object as a kind T when it is of T's kind (T::kType), else null.
template <class T>
Ref<T> RefAs(Ref<Object> o) noexcept {
    if (!o || !o->Is(T::kType))
        return nullptr;
    return Ref<T>::Adopt(static_cast<T*>(o.Detach()));
}

class HandleTable {
public:
    // The one table of the process.
    static HandleTable& Process();

    HandleTable() = default;
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // Opens a handle to the object; the table takes its own reference. Null when the table is
    // full.
    HANDLE Insert(Object& object);
    // A new reference to the object behind an open handle; null for anything else (null,
    // closed, pseudo-handles).
    Ref<Object> Reference(HANDLE handle) const;
    template <class T>
    Ref<T> ReferenceAs(HANDLE handle) const {
        return RefAs<T>(Reference(handle));
    }
    // Closes an open handle and drops the table's reference; false when it is not open.
    bool Close(HANDLE handle);
    // Open handles.
    size_t Count() const;

    static constexpr size_t kCapacity = (size_t{1} << 18) - 1;

private:
    struct Slot {
        Object* object = nullptr;
        ULONG generation = 0;
    };
    Slot* Find(HANDLE handle);
    const Slot* Find(HANDLE handle) const;

    mutable std::mutex lock_;
    std::vector<Slot> slots_;
    std::deque<ULONG> free_; // closed slots, reused oldest first
    size_t open_ = 0;
};

} // namespace plat
