// Range-checked sorting of a pointer array, and of an index array by a comparison over another
// array.
#pragma once

#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/Utilities/Storage/IArray.h"

#include <algorithm>

namespace VX::ArrayUtils {

// Sorts elements start .. start + count - 1 with less (a strict weak order over two elements);
// equal elements may change order. A count below 2 is not checked.
template <class Container, class Less>
void Sort(Container& array, ULONG start, ULONG count, Less less) {
    if (count < 2)
        return;
    if (static_cast<ULONGLONG>(start) + count > array.GetCount())
        ThrowException<std::out_of_range>(
            {"VX::ArrayUtils::Sort", "Utilities\\Storage\\ArrayUtils", 254});
    auto* data = array.GetData();
    std::sort(data + start, data + start + count, less);
}

// Fills indices with start .. start + count - 1 and sorts them with less, which compares two
// indices into items. The sort is stable: indices whose items compare equal keep their order.
template <class Items, class Less>
void SortIndecies(IArray<ULONG>& indices, const Items& items, ULONG start, ULONG count, Less less) {
    if (static_cast<ULONGLONG>(start) + count > items.GetCount())
        ThrowException<std::out_of_range>(
            {"VX::ArrayUtils::SortIndecies", "Utilities\\Storage\\ArrayUtils", 266});
    ThrowIfFailed(indices.SetCount(count),
                  {"VX::ArrayUtils::SortIndecies", "Utilities\\Storage\\ArrayUtils", 266});
    ULONG* data = indices.GetData();
    for (ULONG i = 0; i < count; ++i)
        data[i] = start + i;
    if (count >= 2)
        std::stable_sort(data, data + count, less);
}

} // namespace VX::ArrayUtils
