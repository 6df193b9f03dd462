// IArray<T>: the one interface of every indexed container, 26 operations in a fixed order. Its
// base IIterable<T> is what Append and comparisons read another container through. An iterator is
// {container, position}, the position being the address of an element (null for an empty
// container). Results are a non-negative count or index, or E_INVALIDARG / E_FAIL.
#pragma once

#include "platform/base/Status.h"
#include "platform/base/Types.h"

#include <cstdint>
#include <utility>

namespace VX {

template <class T>
class IIterable;

template <class T>
struct Iterator {
    const IIterable<T>* container;
    T* position;

    T& operator*() const { return const_cast<IIterable<T>*>(container)->Deref(position); }
    Iterator& operator++() {
        position = container->Advance(position, 1);
        return *this;
    }
    bool operator==(const Iterator& other) const { return position == other.position; }
};

template <class T>
class IIterable {
public:
    virtual ULONG GetCount() const = 0;
    virtual ULONG GetMaxCount() const = 0;
    virtual Iterator<T> Begin() = 0;
    virtual Iterator<T> Begin() const = 0;
    virtual Iterator<T> End() = 0;
    virtual Iterator<T> End() const = 0;
    virtual T& Deref(T* position) = 0;
    virtual const T& Deref(T* position) const = 0;
    virtual T& GetAt(ULONG index) = 0;
    virtual const T& GetAt(ULONG index) const = 0;
    // The position moved by n elements, clamped to [begin position, end position].
    virtual T* Advance(T* position, LONG n) const = 0;
    virtual T* GetBeginPosition() const = 0;
    virtual T* GetEndPosition() const = 0;

protected:
    ~IIterable() = default;
};

template <class T>
class IArray : public IIterable<T> {
public:
    ULONG GetMaxCount() const override { return 0x7FFFFFFF; }
    Iterator<T> Begin() override { return std::as_const(*this).Begin(); }
    Iterator<T> Begin() const override { return {this, GetBeginPosition()}; }
    Iterator<T> End() override { return std::as_const(*this).End(); }
    Iterator<T> End() const override { return {this, GetEndPosition()}; }
    T& Deref(T* position) override { return const_cast<T&>(std::as_const(*this).Deref(position)); }
    const T& Deref(T* position) const override { return *position; }
    T& GetAt(ULONG index) override { return GetData()[index]; }
    const T& GetAt(ULONG index) const override { return GetData()[index]; }

    T* Advance(T* position, LONG n) const override {
        auto begin = reinterpret_cast<std::uintptr_t>(GetBeginPosition());
        auto end = reinterpret_cast<std::uintptr_t>(GetEndPosition());
        auto at = reinterpret_cast<std::uintptr_t>(position);
        // Offsets from the begin position in 64-bit arithmetic: nothing is computed on a null
        // position, and nothing wraps.
        LONGLONG offset = static_cast<LONGLONG>(at - begin) +
                          static_cast<LONGLONG>(n) * static_cast<LONGLONG>(sizeof(T));
        if (at < begin || offset < 0)
            return reinterpret_cast<T*>(begin);
        if (offset > static_cast<LONGLONG>(end - begin))
            return reinterpret_cast<T*>(end);
        return reinterpret_cast<T*>(begin + static_cast<std::uintptr_t>(offset));
    }

    T* GetBeginPosition() const override {
        return this->GetCount() == 0 ? nullptr : const_cast<T*>(GetData());
    }
    T* GetEndPosition() const override {
        return this->GetCount() == 0 ? nullptr : const_cast<T*>(GetData()) + this->GetCount();
    }

    virtual LONG SetCount(ULONG count) = 0;
    // Inserts howMany empty elements before index.
    virtual LONG InsertItems(ULONG index, ULONG howMany) = 0;
    virtual LONG RemoveItems(ULONG index, ULONG howMany) = 0;

    virtual LONG RemoveAll() { return SetCount(0) == 0 ? S_OK : E_FAIL; }

    virtual LONG InsertItem(ULONG index, const T& item) {
        T copy(item); // item may be an element that the insertion moves
        LONG result = InsertItems(index, 1);
        if (result >= 0)
            GetAt(index) = std::move(copy);
        return result;
    }

    virtual LONG RemoveItem(ULONG index, T& out) {
        out = GetAt(index);
        return RemoveItems(index, 1);
    }

    // Appends copies of all elements of another container (which may be this one).
    virtual LONG Append(const IIterable<T>& other) {
        ULONG count = this->GetCount();
        ULONGLONG total = static_cast<ULONGLONG>(count) + other.GetCount();
        if (total <= count)
            return static_cast<LONG>(total);
        if (total > GetMaxCount() ||
            SetCount(static_cast<ULONG>(total)) != static_cast<LONG>(total))
            return E_FAIL;
        T* data = GetData();
        T* position = other.Begin().position;
        for (ULONG i = count; i < total; ++i) {
            T* current = position;
            position = other.Advance(position, 1);
            data[i] = other.Deref(current);
        }
        return static_cast<LONG>(total);
    }

    virtual LONG AppendItem(const T& item) { return InsertItem(this->GetCount(), item); }
    virtual LONG RemoveLastItem(T& out) { return RemoveItem(this->GetCount() - 1, out); }

    virtual LONG Assign(const IIterable<T>& other) {
        if (&other == static_cast<const IIterable<T>*>(this))
            return static_cast<LONG>(this->GetCount());
        SetCount(0);
        return Append(other);
    }

    virtual LONG Swap(ULONG i, ULONG j) {
        if (i >= this->GetCount() || j >= this->GetCount())
            return E_INVALIDARG;
        T temporary(std::move(GetAt(i)));
        GetAt(i) = std::move(GetAt(j));
        GetAt(j) = std::move(temporary);
        return S_OK;
    }

    virtual T* GetData() { return const_cast<T*>(std::as_const(*this).GetData()); }
    virtual const T* GetData() const = 0;

    // Index of the first element equal to value, -1 when none.
    LONG Find(const T& value) const {
        ULONG count = this->GetCount();
        for (ULONG i = 0; i < count; ++i)
            if (GetAt(i) == value)
                return static_cast<LONG>(i);
        return -1;
    }

    // Whether the other container holds as many elements, pairwise equal.
    bool IsEqual(const IArray& other) const {
        ULONG count = this->GetCount();
        if (other.GetCount() != count)
            return false;
        for (ULONG i = 0; i < count; ++i)
            if (!(GetAt(i) == other.GetAt(i)))
                return false;
        return true;
    }

protected:
    ~IArray() = default;
};

} // namespace VX
