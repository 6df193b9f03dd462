// The insertion rule of the arrays that keep their elements bit for bit in a BufferT.
#pragma once

#include "VXFramework/Utilities/Storage/IArray.h"

#include <cstring>

namespace VX {

// Inserts howMany zeroed elements before index: howMany 0 changes nothing; an index past the end
// or a count past the maximum is refused; at the end the array grows through SetCount; elsewhere
// grow (total) makes room, the tail moves up and the gap is zeroed. Returns the new count.
template <class T, class Grow>
LONG InsertSlots(IArray<T>& array, ULONG index, ULONG howMany, Grow grow) {
    ULONG count = array.GetCount();
    if (howMany == 0)
        return static_cast<LONG>(count);
    ULONGLONG total = static_cast<ULONGLONG>(count) + howMany;
    if (index > count || total > array.GetMaxCount())
        return E_INVALIDARG;
    if (index == count)
        return array.SetCount(static_cast<ULONG>(total));
    LONG result = grow(static_cast<ULONG>(total));
    if (result < 0)
        return result;
    auto* items = reinterpret_cast<BYTE*>(array.GetData());
    std::memmove(items + (index + howMany) * sizeof(T), items + index * sizeof(T),
                 static_cast<size_t>(count - index) * sizeof(T));
    std::memset(items + index * sizeof(T), 0, static_cast<size_t>(howMany) * sizeof(T));
    return static_cast<LONG>(total);
}

} // namespace VX
