// The identity of the product's USB functions (audio, graphics, control): names, vendor and
// product IDs, as parallel arrays of three entries, and the two look-ups by product ID. Both
// look-ups fall back to entry 0, the audio function.
#pragma once

#include "platform/base/Types.h"

constexpr ULONG ProductEntries = 3;

extern const WCHAR* const ProductManufacturerNames[ProductEntries];
extern const WCHAR* const ProductFunctionNames[ProductEntries];
extern const char* const ProductFunctionNamesA[ProductEntries];
extern const ULONG ProductReserved[4];
extern const ULONG ProductVendorIds[ProductEntries];
extern const ULONG ProductProductIds[ProductEntries];

// The product's own hardware ID.
inline constexpr WCHAR ProductHardwareId[] = u"USB\\VID_7A51&PID_1033";

// The product ID of entry `index`, 0 for an index past the table.
ULONG ProductIdAt(ULONG index);
// The first of entries 0, 1, 2 whose product ID is `productId`, else 0 (the order of the
// configuration's layout choice).
ULONG ProductIndexByScan(ULONG productId);
// Entry 2 when its product ID matches, then entry 1, else 0 (the order of the name and value
// look-ups).
ULONG ProductIndexByLookup(ULONG productId);
