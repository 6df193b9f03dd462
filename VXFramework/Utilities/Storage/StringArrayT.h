// StringArrayT: an array of strings with searches by text and by character address.
#pragma once

#include "VXFramework/Utilities/Storage/Array.h"
#include "VXFramework/Utilities/Storage/StringT.h"

namespace VX {

template <class Ch, class Other>
class StringArrayT : public Array<StringT<Ch, Other>> {
public:
    // Index of the first element equal to the string (sharing its buffer counts as equal), or
    // equal ignoring case (_wcsicmp) when caseSensitive is false; -1 when none.
    LONG Find(const StringT<Ch, Other>& text, bool caseSensitive) const;
    // Index of the last element whose characters are at that very address, -1 when none.
    LONG FindIdentical(const Ch* characters) const;
};

extern template class StringArrayT<WCHAR, char>;

} // namespace VX
