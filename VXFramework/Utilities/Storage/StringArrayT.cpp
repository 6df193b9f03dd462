/*
 * Searches an array of strings, forward by text or backward by character address; the forward
 * search tries for a shared buffer or address before it compares characters.
 */
#include "VXFramework/Utilities/Storage/StringArrayT.h"

#include "platform/win32/RuntimeText.h"

namespace VX {

template <class Ch, class Other>
LONG StringArrayT<Ch, Other>::Find(const StringT<Ch, Other>& text, bool caseSensitive) const {
    ULONG count = this->GetCount();
    for (ULONG i = 0; i < count; ++i) {
        const StringT<Ch, Other>& item = this->GetAt(i);
        bool found = caseSensitive ? item.GetBuffer() == text.GetBuffer() || item == text
                                   : item.c_str() == text.c_str() ||
                                         _wcsicmp(item.c_str(), text.c_str()) == 0;
        if (found)
            return static_cast<LONG>(i);
    }
    return -1;
}

template <class Ch, class Other>
LONG StringArrayT<Ch, Other>::FindIdentical(const Ch* characters) const {
    // The test comes before the decrement, so an empty array ends at once and i stays a valid
    // index in the body.
    for (ULONG i = this->GetCount(); i-- > 0;)
        if (this->GetAt(i).c_str() == characters)
            return static_cast<LONG>(i);
    return -1;
}

template class StringArrayT<WCHAR, char>;

} // namespace VX
