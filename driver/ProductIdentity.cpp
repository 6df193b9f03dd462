/*
 * Holds the product's identity as parallel arrays, where one index picks the names and IDs of the
 * same function, so entries must be added or reordered in all of them together. The searches turn
 * a product ID into that index; 0x203B gives 1. A result of 0 means either entry 0 or no match.
 */
#include "driver/ProductIdentity.h"

const WCHAR* const ProductManufacturerNames[ProductEntries] = {u"Harlex", u"Harlex", u"Harlex"};
const WCHAR* const ProductFunctionNames[ProductEntries] = {u"Tavrin Audio", u"Tavrin Graphics",
                                                           u"Tavrin Control"};
const char* const ProductFunctionNamesA[ProductEntries] = {"Tavrin Audio", "Tavrin Graphics",
                                                           "Tavrin Control"};
const ULONG ProductReserved[4] = {0, 0, 0, 0};
const ULONG ProductVendorIds[ProductEntries] = {0x7A51, 0x7A51, 0x7A51};
const ULONG ProductProductIds[ProductEntries] = {0x103B, 0x203B, 0x003B};

ULONG ProductIdAt(ULONG index) {
    return index < ProductEntries ? ProductProductIds[index] : 0;
}

ULONG ProductIndexByScan(ULONG productId) {
    for (ULONG i = 0; i < ProductEntries; ++i) {
        if (ProductIdAt(i) == productId)
            return i;
    }
    return 0;
}

ULONG ProductIndexByLookup(ULONG productId) {
    if (ProductProductIds[2] == productId)
        return 2;
    if (ProductProductIds[1] == productId)
        return 1;
    return 0;
}
