// LWrapperStringable: a string that is itself a counted, taggable object, whose text is the
// string (list and combo box items, notification parameters, clipboard text).
#pragma once

#include "VXFramework/ObjectBase/TaggableObject.h"
#include "VXFramework/Utilities/Storage/StringT.h"

namespace VX {

// The text of a string: a copy of it.
inline StringT<WCHAR, char> StringToString(const StringT<WCHAR, char>& text) {
    return text;
}

template <class S = StringT<WCHAR, char>,
          StringT<WCHAR, char> (*ToStringFn)(const S&) = StringToString,
          class Base = LTaggableObject>
class LWrapperStringable : public S, public Base {
public:
    explicit LWrapperStringable(const S& value) : S(value) {}

    static RCPtr<LWrapperStringable> Create(const S& value) {
        return RCPtr<LWrapperStringable>(new LWrapperStringable(value));
    }

    StringT<WCHAR, char> ToString() const override { return ToStringFn(*this); }

    // A copy of the held value.
    S GetValue() const { return *this; }
};

} // namespace VX
