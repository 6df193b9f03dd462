// Two values are the same when type and bytes agree (NaN included, unlike ==).
#pragma once

#include "VXFramework/Utilities/Storage/Variant.h"

#include <cstring>

inline bool SameVariant(const VX::Variant& a, const VX::Variant& b) {
    std::size_t sizeA = 0;
    std::size_t sizeB = 0;
    const void* dataA = a.GetData(sizeA);
    const void* dataB = b.GetData(sizeB);
    return a.GetType() == b.GetType() && sizeA == sizeB &&
           (sizeA == 0 || std::memcmp(dataA, dataB, sizeA) == 0);
}
