/*
 * Holds the peak words in non-paged pool, because the meters update them through Values at
 * DISPATCH_LEVEL, and empties them on Take.
 */
#include "driver/engine/PeakTable.h"

#include "driver/KernelNew.h"

#include <algorithm>
#include <cstring>

bool PeakTable::Allocate(ULONG n) {
    Free();
    if (n == 0)
        return true;
    values = static_cast<ULONG*>(KernelNew(SIZE_T{n} * sizeof(ULONG), NonPagedPool));
    if (values == nullptr)
        return false;
    // Set only once the array exists, so a failed allocation behaves like an empty table.
    count = n;
    return true;
}

void PeakTable::Free() {
    KernelDelete(values);
    values = nullptr;
    count = 0;
}

ULONG PeakTable::Take(ULONG* destination, ULONG n) {
    const ULONG copied = std::min(count, n);
    if (copied > 0)
        std::memcpy(destination, values, copied * sizeof(ULONG));
    if (count > 0)
        std::memset(values, 0, count * sizeof(ULONG));
    return copied;
}
