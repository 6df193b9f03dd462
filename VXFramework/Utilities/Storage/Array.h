// Array<T>: elements of any copyable type in a standard vector, seen through IArray<T>.
#pragma once

#include "VXFramework/Utilities/Storage/IArray.h"

#include <stdexcept>
#include <vector>

namespace VX {

// Keeps the elements in a std::vector, so they are constructed, copied and destroyed as real
// objects. Indexes and counts are checked before the vector sees them: a refused change returns
// E_INVALIDARG and leaves the elements as they were, whereas GetAt throws. Pointers and references
// into the array must not be kept across a change of count, which may move the elements.
template <class T>
class Array : public IArray<T> {
public:
    Array() = default;
    virtual ~Array() = default;

    using IArray<T>::GetAt;
    using IArray<T>::GetData;

    ULONG GetCount() const override { return static_cast<ULONG>(m_items.size()); }

    const T& GetAt(ULONG index) const override {
        if (index >= m_items.size())
            throw std::out_of_range("invalid vector<T> subscript");
        return m_items[index];
    }
    // The cast only takes back the const that as_const added, so both overloads share one range
    // check.
    T& GetAt(ULONG index) override { return const_cast<T&>(std::as_const(*this).GetAt(index)); }

    LONG SetCount(ULONG count) override {
        if (count > this->GetMaxCount())
            return E_INVALIDARG;
        m_items.resize(count);
        return static_cast<LONG>(count);
    }

    LONG InsertItems(ULONG index, ULONG howMany) override {
        if (index > m_items.size() ||
            m_items.size() + static_cast<ULONGLONG>(howMany) > this->GetMaxCount())
            return E_INVALIDARG;
        m_items.insert(m_items.begin() + index, howMany, T());
        return static_cast<LONG>(m_items.size());
    }

    // An index equal to the count is refused even when howMany is 0.
    LONG RemoveItems(ULONG index, ULONG howMany) override {
        if (index >= m_items.size() || index + static_cast<ULONGLONG>(howMany) > m_items.size())
            return E_INVALIDARG;
        m_items.erase(m_items.begin() + index, m_items.begin() + index + howMany);
        return static_cast<LONG>(m_items.size());
    }

    // Returns the position of the new element, not the new count as InsertItems does.
    LONG InsertItem(ULONG index, const T& item) override {
        if (index > m_items.size() || m_items.size() >= this->GetMaxCount())
            return E_INVALIDARG;
        m_items.insert(m_items.begin() + index, item);
        return static_cast<LONG>(index);
    }

    const T* GetData() const override { return m_items.empty() ? nullptr : m_items.data(); }

private:
    std::vector<T> m_items;
};

} // namespace VX
